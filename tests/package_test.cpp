// What users do with the release files in dist/ (scripts/package.sh): the
// files themselves, then the Debian package installed with apt, started
// from its launcher, its manual read, and purged. The install tests change
// the machine, so they leave alone a vemra package they did not install.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

const std::string version = VEMRA_VERSION;
const fs::path dist = VEMRA_DIST_DIR;
const fs::path deb = dist / ("vemra_" + version + "_amd64.deb");
const fs::path zip = dist / ("vemra-" + version + "-windows-x86_64.zip");
const fs::path page = dist / ("vemra-" + version + ".html");
// Says that these tests installed the package, and so may purge it.
const fs::path marker = VEMRA_INSTALL_MARKER;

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
    std::vector<std::string> argv = {"apt-get", "-q", "-y", "-o", "DPkg::Lock::Timeout=600"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, apt_env, true);
}

bool vemra_installed() { return run({"dpkg-query", "-W", "-f=${Status}", "vemra"}).out == "install ok installed"; }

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
// machine already has.
std::set<std::string> dependency_closure()
{
    std::vector<std::string> argv = {"apt-cache",      "depends",     "--recurse",     "--no-suggests",
                                     "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"};
    const std::string depends = run({"dpkg-deb", "-f", deb.string(), "Depends"}).out;
    static const std::regex name(R"(([a-z0-9][a-z0-9+.-]+)(\s*\([^)]*\))?)");
    for (std::sregex_iterator i(depends.begin(), depends.end(), name), end; i != end; ++i) argv.push_back((*i)[1]);
    std::set<std::string> names;
    for (const auto& l : lines(run(argv).out))
        if (l[0] != ' ' && l[0] != '<') names.insert(l);
    return names;
}

// The installed package's file whose path ends so.
std::string installed_file(const std::string& suffix)
{
    for (const auto& f : lines(run({"dpkg-query", "-L", "vemra"}).out))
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

TEST(Release, DistHoldsTheThreeFilesOfTheProjectsVersion)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dist)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{deb.filename(), zip.filename(), page.filename()}));
    EXPECT_EQ(run({"dpkg-deb", "-f", deb.string(), "Version"}).out, version + "\n");
    TempDir tree;
    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), tree.path}).status, "exit 0");
    // The manual page and the metainfo say the same version.
    const auto man = run({"zcat", tree.path + "/usr/share/man/man1/vemra.1.gz"});
    EXPECT_NE(man.out.find("\"Vemra " + version + "\""), std::string::npos) << man.said();
    const auto metainfo = run({"sh", "-c", "cat \"$0\"/usr/share/metainfo/*.metainfo.xml", tree.path});
    EXPECT_NE(metainfo.out.find("<release version=\"" + version + "\""), std::string::npos) << metainfo.said();
}

TEST(Release, DebianPackageHasNoLintianErrorOrWarning)
{
    const auto r = run({"lintian", "--fail-on", "error,warning", deb.string()});
    EXPECT_EQ(r.status, "exit 0") << r.said();
    EXPECT_EQ(r.out.find("\nE: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nW: "), std::string::npos) << r.out;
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

TEST(Release, ZipHoldsAConsoleProgramItsLicenceAndFreeglutsNotice)
{
    const auto list = run({"unzip", "-Z1", zip.string()});
    ASSERT_EQ(list.status, "exit 0") << list.said();
    EXPECT_EQ(lines(list.out),
              (std::vector<std::string>{"vemra.exe", "LICENSE.txt", "README.txt", "FREEGLUT-COPYING.txt"}));
    TempDir out;
    ASSERT_EQ(run({"unzip", "-q", zip.string(), "-d", out.path}).status, "exit 0");
    const auto header = run({VEMRA_MINGW_OBJDUMP, "-p", out.path + "/vemra.exe"});
    std::smatch subsystem;
    ASSERT_TRUE(std::regex_search(header.out, subsystem, std::regex("\nSubsystem\t[^\n]*"))) << header.said();
    EXPECT_NE(subsystem.str().find("(Windows CUI)"), std::string::npos) << subsystem.str();
    // The licences as they are, with Windows' line ends.
    std::string licence = read_file(out.path + "/LICENSE.txt");
    licence.erase(std::remove(licence.begin(), licence.end(), '\r'), licence.end());
    EXPECT_EQ(licence, read_file(VEMRA_SOURCE_DIR "/LICENSE"));
    EXPECT_NE(read_file(out.path + "/FREEGLUT-COPYING.txt").find("Pawel W. Olszta"), std::string::npos);
}

// The package on this machine: install, use, purge, in that order (CTest's
// fixtures order them).

TEST(Install, AptAddsOnlyRuntimePackages)
{
    if (vemra_installed() && !fs::exists(marker))
        GTEST_SKIP() << "a vemra package that these tests did not install is installed; it is left alone";
    // On any machine: nothing that installing it could add is a build package.
    const auto closure = dependency_closure();
    ASSERT_GT(closure.size(), 5u);
    EXPECT_EQ(build_packages_among(closure), "") << "build packages among what the package's Depends reach";

    // What apt really adds here, in its own account (other programs may
    // install packages meanwhile), which on a fresh machine is the part of
    // that closure it lacks.
    std::ofstream(marker.string()) << "vemra installed by tests/package_test.cpp\n";
    const auto r = apt({"install", "--reinstall", fs::absolute(deb).string()});
    ASSERT_EQ(r.status, "exit 0") << r.said();
    ASSERT_TRUE(vemra_installed());
    std::set<std::string> added;
    static const std::regex unpacking(R"(\nUnpacking ([^ :]+)(:[a-z0-9]+)? )");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), unpacking), end; i != end; ++i) added.insert((*i)[1]);
    ASSERT_EQ(added.erase("vemra"), 1u) << "apt's account does not say it unpacked vemra:\n" << r.out;
    EXPECT_EQ(build_packages_among(added), "");
    for (const auto& p : added) EXPECT_TRUE(closure.count(p)) << p << " was added but is no dependency of vemra";
    std::cout << "apt added " << added.size() << " packages besides vemra\n";
}

TEST(Installed, StartsFromTheLaunchersExecLineAndShowsTheDisc)
{
    if (!fs::exists(marker)) GTEST_SKIP() << "the package was not installed by these tests";
    const std::string desktop = installed_file(".desktop");
    ASSERT_NE(desktop, "");
    const std::string exec = field(read_file(desktop), "Exec");
    // The words of the Exec line, without field codes (%f and the like).
    std::vector<std::string> argv;
    std::istringstream words(exec);
    for (std::string w; words >> w;)
        if (w.size() != 2 || w[0] != '%') argv.push_back(w);
    ASSERT_EQ(argv, std::vector<std::string>{"vemra"}) << exec;
    // As a launcher runs it: found on PATH, where the package's program must come first.
    EXPECT_EQ(run({"sh", "-c", "command -v vemra"}).out, "/usr/bin/vemra\n");

    Session s;
    s.spawn(argv);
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
    if (!fs::exists(marker)) GTEST_SKIP() << "the package was not installed by these tests";
    const auto r = run({"man", "vemra"}, {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "LC_ALL=C.UTF-8"});
    ASSERT_EQ(r.status, "exit 0") << r.said();
    EXPECT_EQ(r.err, "");
    for (const char* text :
         {"vemra - draw a red disc on white with OpenGL", "-display display", "-geometry WxH+X+Y", "-iconic", "-direct",
          "-indirect", "-gldebug", "-sync", "EXIT STATUS", "FILES", "docs/known-issues.md"})
        EXPECT_NE(r.out.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << r.out;
}

TEST(Purge, LeavesNoneOfItsFiles)
{
    if (!fs::exists(marker)) GTEST_SKIP() << "the package was not installed by these tests";
    if (!vemra_installed()) {
        fs::remove(marker);
        GTEST_SKIP() << "nothing to purge: the install did not finish";
    }
    const auto files = lines(run({"dpkg-query", "-L", "vemra"}).out);
    ASSERT_GT(files.size(), 5u);
    const auto r = apt({"purge", "vemra"});
    ASSERT_EQ(r.status, "exit 0") << r.said();
    fs::remove(marker);
    EXPECT_FALSE(vemra_installed());
    // What is left is only folders that other packages own too.
    for (const auto& f : files) {
        if (f == "/." || !fs::exists(fs::symlink_status(f))) continue;
        EXPECT_TRUE(fs::is_directory(f) && run({"dpkg-query", "-S", f}).status == "exit 0") << f << " is left";
    }
}
