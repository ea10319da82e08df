// What users do with the release files in dist/ (scripts/package.sh): the
// files themselves, then the Debian package as a user has it: installed
// with apt, upgraded from an earlier build, started from its launcher, its
// manual read, and purged. All of that happens in a throw-away root
// (scripts/package-root.sh), never on the machine that runs the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "answer_assert.hpp"
#include "frame.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;
namespace fs = std::filesystem;

namespace {

// The version of the files: the tree's, or for a tree that differs from its
// commit, that with "+modified" (scripts/package.sh).
const fs::path dist = VEMRA_DIST_DIR;
std::string dist_version()
{
    static const std::regex deb_name(R"(vemra_([^_]+)_amd64\.deb)");
    for (const auto& e : fs::directory_iterator(dist)) {
        std::smatch m;
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, m, deb_name)) return m[1];
    }
    return VEMRA_VERSION;
}
const std::string version = dist_version();
const fs::path deb = dist / ("vemra_" + version + "_amd64.deb");
const fs::path dsc = dist / ("vemra_" + version + ".dsc");
const std::string zip_top = "vemra-" + version + "-windows-x86_64";
const fs::path zip = dist / (zip_top + ".zip");
const fs::path page = dist / ("vemra-" + version + ".html");
// The throw-away root, made by the first install test and removed by the purge.
const std::string root = VEMRA_PACKAGE_ROOT;

struct Run {
    std::string status, out, err;
    std::string said() const { return status + "\nstdout:\n" + out + "\nstderr:\n" + err; }
};

Run run(std::vector<std::string> argv, const std::vector<std::string>& env = {}, bool as_root = false)
{
    if (as_root && geteuid() != 0) argv.insert(argv.begin(), {"sudo", "-n"});
    Process p(argv, env);
    const auto st = p.wait(Seconds(900));
    return {st ? describe_status(*st) : "still running after 900 s: " + p.command_line(), p.out(), p.err()};
}

// A command as it runs in the root, with these variables: root's own.
std::vector<std::string> in_root(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    std::vector<std::string> line;
    if (geteuid() != 0) line = {"sudo", "-n"};
    line.emplace_back("env");
    line.insert(line.end(), env.begin(), env.end());
    line.insert(line.end(), {"chroot", root});
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

Run run_in_root(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    return run(in_root(argv, env));
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.push_back(l);
    return v;
}

// apt's own words, in English and without prompts.
const std::vector<std::string> apt_env = {"DEBIAN_FRONTEND=noninteractive", "LC_ALL=C"};

Run apt(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"apt-get", "-q", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_in_root(argv, apt_env);
}

std::string installed_version()
{
    const auto r = run_in_root({"dpkg-query", "-W", "-f=${Status} ${Version}", "vemra"});
    return r.out.rfind("install ok installed ", 0) == 0 ? r.out.substr(21) : "";
}

// What no user of the program needs: headers and static libraries,
// compilers, build tools.
bool is_build_package(const std::string& name)
{
    static const std::regex build(
        R"(.*-dev|(gcc|g\+\+|cpp|clang)(-[0-9.]+)?(-x86-64-linux-gnu)?|binutils(-.*)?|make|cmake|ninja-build|)"
        R"(dpkg-dev|pkg-config|pkgconf|autoconf|automake|libtool)");
    return std::regex_match(name, build);
}

std::string build_packages_among(const std::set<std::string>& names)
{
    std::string found;
    for (const auto& n : names)
        if (is_build_package(n)) found += " " + n;
    return found;
}

// Every package that the .deb's Depends reach, with their Recommends, which
// apt installs too: all that installing it could ever add, whatever the
// machine already has (here, the root's release).
std::set<std::string> dependency_closure()
{
    std::vector<std::string> argv = {"apt-cache",      "depends",     "--recurse",     "--no-suggests",
                                     "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"};
    const std::string depends = run({"dpkg-deb", "-f", deb.string(), "Depends"}).out;
    static const std::regex name(R"(([a-z0-9][a-z0-9+.-]+)(\s*\([^)]*\))?)");
    for (std::sregex_iterator i(depends.begin(), depends.end(), name), end; i != end; ++i) argv.push_back((*i)[1]);
    std::set<std::string> names;
    for (const auto& l : lines(run_in_root(argv).out))
        if (l[0] != ' ' && l[0] != '<') names.insert(l);
    return names;
}

// The installed package's file whose path ends so, as the root names it.
std::string installed_file(const std::string& suffix)
{
    for (const auto& f : lines(run_in_root({"dpkg-query", "-L", "vemra"}).out))
        if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) return f;
    return "";
}

// The value of a key in a desktop entry's or control file's text.
std::string field(const std::string& text, const std::string& key)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\n]*)")) ? m[2].str() : "";
}

}  // namespace

// The files, before anything is installed.

TEST(Release, DistHoldsTheFilesOfTheTreesVersionAndTheirChecksums)
{
    const std::string release = VEMRA_VERSION;
    EXPECT_TRUE(version == release || version == release + "+modified") << version;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dist)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{deb.filename(), dsc.filename(), "vemra_" + version + ".tar.xz",
                                            zip.filename(), page.filename(), "SHA256SUMS"}));
    const auto sums = run({"sh", "-c", "cd \"$0\" && sha256sum --strict -c SHA256SUMS", dist.string()});
    EXPECT_EQ(sums.status, "exit 0") << sums.said();
    EXPECT_EQ(lines(sums.out).size(), names.size() - 1) << sums.out;
    EXPECT_EQ(run({"dpkg-deb", "-f", deb.string(), "Version"}).out, version + "\n");
    TempDir tree;
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), tree.path}).status, "exit 0");
    // The manual page and the metainfo say the same version.
    const auto man = run({"zcat", tree.path + "/usr/share/man/man1/vemra.1.gz"});
    EXPECT_NE(man.out.find("\"Vemra " + version + "\""), std::string::npos) << man.said();
    const auto metainfo = run({"sh", "-c", "cat \"$0\"/usr/share/metainfo/*.metainfo.xml", tree.path});
    EXPECT_NE(metainfo.out.find("<release version=\"" + version + "\""), std::string::npos) << metainfo.said();
}

TEST(Release, SourceAndBinaryPackagesHaveNoLintianErrorOrWarning)
{
    const auto r =
        run({"lintian", "--pedantic", "--display-info", "--fail-on", "error,warning", dsc.string(), deb.string()});
    EXPECT_EQ(r.status, "exit 0") << r.said();
    for (const char* tag : {"\nE: ", "\nW: ", "hardening-no-"})
        EXPECT_EQ(("\n" + r.out).find(tag), std::string::npos) << r.out;
}

TEST(Release, LauncherIconAndMetainfoAreValidAndNameEachOther)
{
    TempDir tree;
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), tree.path}).status, "exit 0");
    const fs::path share = fs::path(tree.path) / "usr/share";
    std::vector<fs::path> desktops, metainfos;
    for (const auto& e : fs::directory_iterator(share / "applications")) desktops.push_back(e.path());
    for (const auto& e : fs::directory_iterator(share / "metainfo")) metainfos.push_back(e.path());
    ASSERT_EQ(desktops.size(), 1u);
    ASSERT_EQ(metainfos.size(), 1u);
    const auto d = run({"desktop-file-validate", desktops[0].string()});
    EXPECT_EQ(d.status + d.out, "exit 0") << d.said();
    const auto a = run({"appstreamcli", "validate", "--no-net", "--pedantic", metainfos[0].string()});
    EXPECT_EQ(a.status, "exit 0") << a.said();

    // The metainfo's ID names the launcher, whose Icon names the disc's SVG.
    const std::string id = desktops[0].stem().string();
    EXPECT_EQ(metainfos[0].filename(), id + ".metainfo.xml");
    EXPECT_NE(read_file(metainfos[0]).find("<launchable type=\"desktop-id\">" + id + ".desktop<"), std::string::npos);
    EXPECT_EQ(field(read_file(desktops[0]), "Icon"), id);
    const std::string svg = read_file(share / "icons/hicolor/scalable/apps" / (id + ".svg"));
    EXPECT_NE(svg.find(R"(<circle cx="150" cy="150" r="100" fill="#ff0000"/>)"), std::string::npos) << svg;
}

TEST(Release, ZipHoldsAConsoleProgramItsLicenceAndFreeglutsNoticeInOneFolder)
{
    const auto list = run({"unzip", "-Z1", zip.string()});
    ASSERT_EQ(list.status, "exit 0") << list.said();
    const std::string top = zip_top + "/";
    EXPECT_EQ(lines(list.out), (std::vector<std::string>{top, top + "vemra.exe", top + "LICENSE.txt",
                                                         top + "README.txt", top + "FREEGLUT-COPYING.txt"}));
    TempDir unpacked;
    ASSERT_EQ(run({"unzip", "-q", zip.string(), "-d", unpacked.path}).status, "exit 0");
    const fs::path out = fs::path(unpacked.path) / zip_top;
    const auto header = run({VEMRA_MINGW_OBJDUMP, "-p", (out / "vemra.exe").string()});
    std::smatch subsystem;
    ASSERT_TRUE(std::regex_search(header.out, subsystem, std::regex("\nSubsystem\t[^\n]*"))) << header.said();
    EXPECT_NE(subsystem.str().find("(Windows CUI)"), std::string::npos) << subsystem.str();
    // The licences as they are, with Windows' line ends.
    std::string licence = read_file(out / "LICENSE.txt");
    licence.erase(std::remove(licence.begin(), licence.end(), '\r'), licence.end());
    EXPECT_EQ(licence, read_file(VEMRA_SOURCE_DIR "/LICENSE"));
    EXPECT_NE(read_file(out / "FREEGLUT-COPYING.txt").find("Pawel W. Olszta"), std::string::npos);
}

// A resource of the zip's vemra.exe (wrestool), as text: its UTF-16 with
// the zeros taken out.
std::string exe_resource(const fs::path& exe, const std::string& type)
{
    std::string raw = run({"wrestool", "-x", "--raw", "--type=" + type, exe.string()}).out;
    raw.erase(std::remove(raw.begin(), raw.end(), '\0'), raw.end());
    return raw;
}

TEST(Release, ZipsProgramIsStrippedWithIconVersionAndManifest)
{
    TempDir unpacked;
    ASSERT_EQ(run({"unzip", "-q", zip.string(), "-d", unpacked.path}).status, "exit 0");
    const fs::path exe = fs::path(unpacked.path) / zip_top / "vemra.exe";
    const auto sections = run({VEMRA_MINGW_OBJDUMP, "-h", exe.string()});
    ASSERT_EQ(sections.status, "exit 0") << sections.said();
    EXPECT_EQ(sections.out.find(".debug"), std::string::npos) << sections.out;
    const auto symbols = run({VEMRA_MINGW_OBJDUMP, "-t", exe.string()});
    EXPECT_NE(symbols.out.find("no symbols"), std::string::npos) << symbols.said();
    // The icon: a group of the six sizes, the largest 256 pixels.
    const auto icons = run({"wrestool", "-l", exe.string()});
    EXPECT_NE(icons.out.find("[type=group_icon "), std::string::npos) << icons.said();
    TempDir ico;
    ASSERT_EQ(run({"wrestool", "-x", "--type=group_icon", "-o", ico.path, exe.string()}).status, "exit 0");
    const auto sizes = run({"sh", "-c", "icotool -l \"$0\"/*.ico", ico.path});
    EXPECT_EQ(lines(sizes.out).size(), 6u) << sizes.said();
    EXPECT_NE(sizes.out.find("--width=256 --height=256"), std::string::npos) << sizes.said();
    // The version, as the files' names have it, for the file and the product.
    const std::string info = exe_resource(exe, "version");
    EXPECT_NE(info.find("FileVersion" + version), std::string::npos) << info;
    EXPECT_NE(info.find("ProductVersion" + version), std::string::npos) << info;
    EXPECT_NE(info.find("ProductNameVemra"), std::string::npos) << info;
    const std::string manifest = exe_resource(exe, "24");
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}

// scripts/package.sh's command line and its care for dist/, each case on a
// copy of what `package.sh deb` needs, so that the real dist/ stays as it is.

namespace {

const std::string usage_line = "usage: scripts/package.sh [deb] [windows] [web]";

// The tree that scripts/package.sh deb reads, copied into dir.
void copy_tree(const std::string& dir)
{
    for (const char* part :
         {"scripts", "debian", "cmake", "packaging", "CMakeLists.txt", "Untitled2.cpp", "LICENSE", ".gitignore"})
        fs::copy(fs::path(VEMRA_SOURCE_DIR) / part, fs::path(dir) / part, fs::copy_options::recursive);
}

}  // namespace

TEST(Script, SaysItsUsageAndRefusesUnknownArgumentsWithStatus2)
{
    TempDir tree;
    copy_tree(tree.path);
    const std::string script = tree.path + "/scripts/package.sh";
    const auto help = run({script, "--help"});
    EXPECT_EQ(help.status, "exit 0") << help.said();
    EXPECT_EQ(help.out.rfind(usage_line, 0), 0u) << help.said();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"debs"}, {"deb", "--all"}, {"-x", "web"}}) {
        std::vector<std::string> argv = {script};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = run(argv);
        EXPECT_EQ(r.status, "exit 2") << r.said();
        EXPECT_NE(r.err.find("no release file or option \"" + args[args[0] == "deb" ? 1 : 0] + "\""), std::string::npos)
            << r.said();
        EXPECT_NE(r.err.find(usage_line), std::string::npos) << r.said();
    }
    // Neither made anything.
    EXPECT_FALSE(fs::exists(tree.path + "/dist"));
    EXPECT_FALSE(fs::exists(tree.path + "/build-package"));
}

TEST(Script, LeavesADistItDidNotMakeAsItIs)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& d) { std::ofstream(d.string()) << "mine\n"; }, "dist is not a folder"},
        {"a link to a folder", [](const fs::path& d) { fs::create_directory_symlink(".", d); }, "dist is not a folder"},
        {"a folder with a file of someone's",
         [](const fs::path& d) {
             fs::create_directory(d);
             std::ofstream((d / "notes.txt").string()) << "mine\n";
         },
         "dist/notes.txt"},
    };
    for (const auto& c : cases) {
        TempDir tree;
        copy_tree(tree.path);
        const fs::path d = fs::path(tree.path) / "dist";
        c.make(d);
        const auto r = run({tree.path + "/scripts/package.sh", "deb"});
        EXPECT_EQ(r.status, "exit 1") << c.what << ": " << r.said();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.said();
        EXPECT_TRUE(fs::is_symlink(d) || fs::is_regular_file(d) || read_file(d / "notes.txt") == "mine\n") << c.what;
        EXPECT_FALSE(fs::exists(tree.path + "/build-package/source")) << c.what << ": it went on";
    }
}

TEST(Script, CtrlCEndsItWithStatus130AndNothingInDist)
{
    TempDir tree;
    copy_tree(tree.path);
    Process p({tree.path + "/scripts/package.sh", "deb"});
    // Ctrl-C as a terminal sends it: to the whole group, while dpkg-buildpackage runs.
    ASSERT_TRUE(wait_until(kColdStart, [&] { return p.out().find("== the Debian packages") != std::string::npos; }))
        << p.out() << p.err();
    p.kill_group(SIGINT);
    const auto st = p.wait(kEnd);
    ASSERT_TRUE(st) << "still running " << kEnd.count() << " s after Ctrl-C";
    EXPECT_EQ(describe_status(*st), "exit 130") << p.out() << p.err();
    EXPECT_TRUE(!fs::exists(tree.path + "/dist") || fs::is_empty(tree.path + "/dist"));
}

TEST(Script, MakesTheSameDebianPackagesInAnotherFolder)
{
    if (version != VEMRA_VERSION) GTEST_SKIP() << "a changed tree's packages are dated at their build: " << version;
    // The whole tree as package.sh copies it, into a folder of another name and depth.
    TempDir tree;
    const std::string copy = tree.path + "/another/vemra";
    fs::create_directories(copy);
    const std::string copy_line =
        "cd \"$0\" && sed 's:/$::' .gitignore >\"$1.ignore\" && "
        "tar -c --exclude=./.git --exclude-from=\"$1.ignore\" . | tar -x -C \"$1\"";
    const auto copied = run({"sh", "-c", copy_line, VEMRA_SOURCE_DIR, copy});
    ASSERT_EQ(copied.status, "exit 0") << copied.said();
    const auto r = run({copy + "/scripts/package.sh", "deb"});
    ASSERT_EQ(r.status, "exit 0") << r.said();
    for (const auto& f : {deb.filename(), dsc.filename(), fs::path("vemra_" + version + ".tar.xz")})
        EXPECT_EQ(read_file(fs::path(copy) / "dist" / f), read_file(dist / f)) << f << " differs";
}

// The package in the throw-away root: install, upgrade, use, purge, in that
// order (CTest's fixtures order them).

TEST(Install, AnEarlierBuildThenThisOneOverIt)
{
    const auto made = run({VEMRA_SOURCE_DIR "/scripts/package-root.sh", "make", root}, {}, true);
    ASSERT_EQ(made.status, "exit 0") << made.said();
    // The earlier build: this package, as the version before it.
    TempDir tree;
    ASSERT_EQ(run({"dpkg-deb", "-R", deb.string(), tree.path + "/pkg"}).status, "exit 0");
    const std::string control = tree.path + "/pkg/DEBIAN/control";
    ASSERT_EQ(run({"sed", "-i", "s/^Version: .*/Version: " + version + "~earlier/", control}).status, "exit 0");
    const std::string earlier = "/tmp/vemra-earlier.deb", current = "/tmp/" + deb.filename().string();
    const auto built = run({"dpkg-deb", "--root-owner-group", "-b", tree.path + "/pkg", tree.path + "/earlier.deb"});
    ASSERT_EQ(built.status, "exit 0") << built.said();
    ASSERT_EQ(run({"cp", tree.path + "/earlier.deb", root + earlier}, {}, true).status, "exit 0");
    ASSERT_EQ(run({"cp", deb.string(), root + current}, {}, true).status, "exit 0");

    // Nothing that installing it could add is a build package.
    const auto closure = dependency_closure();
    ASSERT_GT(closure.size(), 5u);
    EXPECT_EQ(build_packages_among(closure), "") << "build packages among what the package's Depends reach";
    // What apt adds, in its own account: part of that closure.
    const auto first = apt({"install", earlier});
    ASSERT_EQ(first.status, "exit 0") << first.said();
    ASSERT_EQ(installed_version(), version + "~earlier");
    std::set<std::string> added;
    static const std::regex unpacking(R"(\nUnpacking ([^ :]+)(:[a-z0-9]+)? )");
    for (std::sregex_iterator i(first.out.begin(), first.out.end(), unpacking), end; i != end; ++i)
        added.insert((*i)[1]);
    ASSERT_EQ(added.erase("vemra"), 1u) << "apt's account does not say it unpacked vemra:\n" << first.out;
    EXPECT_EQ(build_packages_among(added), "");
    for (const auto& p : added) EXPECT_TRUE(closure.count(p)) << p << " was added but is no dependency of vemra";
    std::cout << "apt added " << added.size() << " packages besides vemra\n";

    // The upgrade: this build over the earlier one, every file its own.
    const auto upgrade = apt({"install", current});
    ASSERT_EQ(upgrade.status, "exit 0") << upgrade.said();
    EXPECT_NE(upgrade.out.find("Unpacking vemra (" + version + ") over (" + version + "~earlier)"), std::string::npos)
        << upgrade.out;
    EXPECT_EQ(installed_version(), version);
    const auto verify = run_in_root({"dpkg", "--verify", "vemra"});
    EXPECT_EQ(verify.status + verify.out, "exit 0") << verify.said();
}

TEST(Installed, StartsFromTheLaunchersExecLineAndShowsTheDisc)
{
    if (installed_version() != version) GTEST_SKIP() << "the package is not installed in the root";
    const std::string desktop = installed_file(".desktop");
    ASSERT_NE(desktop, "");
    const std::string exec = field(read_file(root + desktop), "Exec");
    // The words of the Exec line, without field codes (%f and the like).
    std::vector<std::string> argv;
    std::istringstream words(exec);
    for (std::string w; words >> w;)
        if (w.size() != 2 || w[0] != '%') argv.push_back(w);
    ASSERT_EQ(argv, std::vector<std::string>{"vemra"}) << exec;
    // As a launcher runs it: found on PATH, the package's program.
    EXPECT_EQ(run_in_root({"sh", "-c", "command -v vemra"}).out, "/usr/bin/vemra\n");

    // In the root, on this test's X server.
    Session s;
    s.spawn(in_root(argv, display_env(s.x)));
    ASSERT_TRUE(s.wait_for_window()) << s.report();
    EXPECT_EQ(windows_named(s.x.dpy(), "Vemra").size(), 1u);
    const auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}), (std::vector<int>{0, 0, 400, 400}));
    EXPECT_EQ(s.wait_for_frame(), "");
    s.close();
    EXPECT_ANSWER(s.outcome(), "exit 0");
}

TEST(Installed, ManPageReads)
{
    if (installed_version() != version) GTEST_SKIP() << "the package is not installed in the root";
    const auto r = run_in_root({"man", "vemra"}, {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "LC_ALL=C.UTF-8"});
    ASSERT_EQ(r.status, "exit 0") << r.said();
    EXPECT_EQ(r.err, "");
    for (const char* text : {"vemra - draw a red disc on white with OpenGL", "-display display", "-geometry WxH+X+Y",
                             "-iconic", "-direct", "-indirect", "-gldebug", "-sync", "EXIT STATUS", "FILES",
                             "docs/known-issues.md", "SEE ALSO", "https://vemra.example/bugs"})
        EXPECT_NE(r.out.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << r.out;
}

TEST(Purge, LeavesNoneOfItsFiles)
{
    if (!fs::exists(root + "/usr/bin/apt-get")) GTEST_SKIP() << "no root was made";
    const auto files = lines(run_in_root({"dpkg-query", "-L", "vemra"}).out);
    if (installed_version().empty()) {
        run({VEMRA_SOURCE_DIR "/scripts/package-root.sh", "remove", root}, {}, true);
        GTEST_SKIP() << "nothing to purge: the install did not finish";
    }
    ASSERT_GT(files.size(), 5u);
    const auto r = apt({"purge", "vemra"});
    EXPECT_EQ(r.status, "exit 0") << r.said();
    EXPECT_EQ(installed_version(), "");
    // What is left is only folders that other packages own too.
    for (const auto& f : files) {
        if (f == "/." || !fs::exists(fs::symlink_status(root + f))) continue;
        EXPECT_TRUE(fs::is_directory(root + f) && run_in_root({"dpkg-query", "-S", f}).status == "exit 0")
            << f << " is left";
    }
    const auto removed = run({VEMRA_SOURCE_DIR "/scripts/package-root.sh", "remove", root}, {}, true);
    EXPECT_EQ(removed.status, "exit 0") << removed.said();
}
