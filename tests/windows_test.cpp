// The Windows build, vemra.exe, cross-built by scripts/build-windows.sh and
// run under Wine on a private X server: its window, its frame, how it ends,
// and what its executable asks of Windows.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "case_name.hpp"
#include "frame.hpp"
#include "frame_assert.hpp"
#include "process.hpp"
#include "session.hpp"
#include "wine.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

const std::string kExe = VEMRA_WINDOWS_EXE;
const std::string kTemplate = VEMRA_WINE_TEMPLATE;

std::string missing_exe()
{
    return std::filesystem::exists(kExe) ? "" : kExe + " is missing: run scripts/build-windows.sh";
}

// How the window is closed: directly by WM_DELETE_WINDOW, or through openbox.
struct Desktop {
    const char* name;
    bool openbox;
};
void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

class UnderWine : public ::testing::TestWithParam<Desktop> {};

TEST_P(UnderWine, Window400x400WithTheDiscClosesWithStatusZeroAndNoOutput)
{
    ASSERT_EQ(missing_exe(), "");
    Session s;
    if (GetParam().openbox) {
        ASSERT_EQ(s.start_manager(), "");
    }
    WinePrefix wine(kTemplate);
    ASSERT_TRUE(s.start(WinePrefix::command(kExe), wine.env())) << s.report();
    // On Windows the frame, not the client area, is placed at (0, 0): only the size is the program's.
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->width, g->height}), (std::vector<int>{400, 400}));
    // Wine renders GL into a child X window covering the client area; the
    // top window's image includes it.
    EXPECT_FRAME(s.wait_for_frame());
    if (GetParam().openbox) {
        ASSERT_TRUE(s.close_through_manager());
    } else {
        send_delete(s.x.dpy(), s.win);
    }
    EXPECT_EQ(s.outcome(), "exit 0") << "after the window was closed";
}

const Desktop kDesktops[] = {{"NoWindowManager", false}, {"Openbox", true}};
INSTANTIATE_TEST_SUITE_P(Windows, UnderWine, ::testing::ValuesIn(kDesktops), CaseName());

// scripts/run-windows.sh, the README's way to run the Windows build, which
// the harness runs too: what reaches the program, and how it ends.
class RunWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(missing_exe(), ""); }
    Session s;
    WinePrefix wine{kTemplate};
};

// An argument reaches the program, and the program's status comes back:
// GLUT's -display without a name ends it with its message and status 1.
TEST_F(RunWindows, PassesArgumentsAndTheProgramsStatus)
{
    Process run(WinePrefix::command(kExe, {"-display"}), display_env(s.x, wine.env()));
    auto st = run.wait(kColdStart);
    ASSERT_TRUE(st) << "still running";
    EXPECT_EQ(describe_status(*st), "exit 1");
    EXPECT_NE(run.err().find("-display parameter must be followed by display name"), std::string::npos)
        << "stderr: " << run.err();
}

// What the probe's main() was given, one argument per NUL-ended record.
std::vector<std::string> probe_args(const std::string& out)
{
    std::vector<std::string> args;
    for (size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
        args.push_back(out.substr(at, end - at));
    return args;
}

// Words that a shell, cmd or a C runtime would act on reach main() as
// typed, with the caller's locale unset (so Wine's default, not UTF-8).
TEST_F(RunWindows, ArgumentsReachTheProgramAsTyped)
{
    const std::vector<std::string> args = {"%OS%",      "%PATH%", "!OS!", "Ünïcödé",  "€",        "a\"b c",    "",
                                           "a b",       "a b\\",  "\\\"", "a\\\\\"b", "\"\"",     "*.exe",     "?",
                                           "& | < > ^", "'",      "\t",   "one\ntwo", "-display", "\\\\server"};
    auto env = wine.env();
    env.insert(env.end(), {"LANG", "LC_ALL", "LC_CTYPE"});
    Process run(WinePrefix::command(VEMRA_ARGV_PROBE, args), display_env(s.x, env));
    auto st = run.wait(kColdStart);
    ASSERT_TRUE(st) << "still running";
    EXPECT_EQ(describe_status(*st), "exit 0") << run.err();
    EXPECT_EQ(probe_args(run.out()), args);
}

// Long arguments: 9,000 characters, past what cmd took, and the longest
// that Windows' command line of under 32,767 characters holds after the
// program's path, quoted as "Z:\..." and a space, reach the program; one
// character more is refused, by the script rather than by Wine.
TEST_F(RunWindows, LongArgumentsReachTheProgramUpToWindowsLimit)
{
    const size_t longest = 32767 - 1 - (std::filesystem::canonical(VEMRA_ARGV_PROBE).string().size() + 5);
    for (const auto& [length, status] :
         std::vector<std::pair<size_t, std::string>>{{9000, "exit 0"}, {longest, "exit 0"}, {longest + 1, "exit 2"}}) {
        const std::string word(length, 'x');
        Process run(WinePrefix::command(VEMRA_ARGV_PROBE, {word}), display_env(s.x, wine.env()));
        auto st = run.wait(kColdStart);
        ASSERT_TRUE(st) << "still running";
        EXPECT_EQ(describe_status(*st), status) << length << " characters: " << run.err();
        if (status == "exit 0") {
            EXPECT_TRUE(probe_args(run.out()) == std::vector<std::string>{word}) << length << " characters changed";
        }
    }
}

// What Wine would change is refused before Wine starts: a character outside
// the program's ANSI code page, a byte that is not UTF-8, a command line
// past Windows' 32,767 characters. The prefix is not even made.
TEST(RunWindowsRefuses, WhatWineWouldChangeWithStatus2BeforeWineStarts)
{
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Ω", "code page 1252"},
        {"😀", "code page 1252"},
        {"a\xff", "code page 1252"},
        {std::string(33000, 'x'), "command line would be 33"}};
    TempDir dir;
    const std::string prefix = dir.path + "/prefix";
    for (const auto& [word, why] : refused) {
        Process run(WinePrefix::command(VEMRA_ARGV_PROBE, {"ok", word}), {"WINEPREFIX=" + prefix});
        auto st = run.wait(Seconds(30));
        ASSERT_TRUE(st) << "still running";
        EXPECT_EQ(describe_status(*st), "exit 2") << word.substr(0, 20);
        EXPECT_NE(run.err().find(why), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(prefix)) << "Wine was started";
}

// A signal to the script's PID, or to its group as a terminal sends it,
// ends the program and its window within seconds; the script's status is
// 128 + the signal, as a shell reports a program the signal ended.
struct Stop {
    const char* name;
    int sig;
    bool group;
};
void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class RunWindowsSignal : public RunWindows, public ::testing::WithParamInterface<Stop> {};

TEST_P(RunWindowsSignal, EndsTheProgramAndItsWindowWith128PlusTheSignal)
{
    ASSERT_TRUE(s.start(WinePrefix::command(kExe), wine.env())) << s.report();
    // Wine runs the program as the script's one child.
    const pid_t script = s.app->pid();
    std::istringstream children(
        read_file("/proc/" + std::to_string(script) + "/task/" + std::to_string(script) + "/children"));
    pid_t program = 0;
    ASSERT_TRUE(children >> program) << "the script has no child";
    if (GetParam().group)
        s.app->kill_group(GetParam().sig);
    else
        kill(script, GetParam().sig);
    const auto st = s.app->wait(Seconds(5));
    ASSERT_TRUE(st) << "the script still runs 5 s later";
    EXPECT_EQ(describe_status(*st), "exit " + std::to_string(128 + GetParam().sig)) << s.report();
    EXPECT_TRUE(wait_until(Seconds(5), [&] { return windows_named(s.x.dpy(), "Vemra").empty(); }))
        << "the window is still there";
    EXPECT_TRUE(wait_until(Seconds(5), [&] { return kill(program, 0) != 0; })) << "the program is still running";
}

const Stop kStops[] = {{"TermToPid", SIGTERM, false},  {"HupToPid", SIGHUP, false},  {"IntToPid", SIGINT, false},
                       {"TermToGroup", SIGTERM, true}, {"HupToGroup", SIGHUP, true}, {"IntToGroup", SIGINT, true}};
INSTANTIATE_TEST_SUITE_P(Windows, RunWindowsSignal, ::testing::ValuesIn(kStops), CaseName());

// The toolchain's objdump on the executable's PE headers.
TEST(WindowsExecutable, Is64BitGuiProgramImportingOnlySystemDlls)
{
    ASSERT_EQ(missing_exe(), "");
    Process dump({VEMRA_MINGW_OBJDUMP, "-p", kExe});
    auto st = dump.wait(Seconds(30));
    ASSERT_TRUE(st);
    ASSERT_EQ(describe_status(*st), "exit 0") << VEMRA_MINGW_OBJDUMP << ": " << dump.err();
    std::istringstream lines(dump.out());
    std::string line, magic, subsystem;
    std::set<std::string> imports;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, value;
        words >> key;
        std::getline(words >> std::ws, value);
        if (key == "Magic") magic = value;
        if (key == "Subsystem") subsystem = value;
        if (line.find("DLL Name: ") != std::string::npos) {
            std::string dll = line.substr(line.find("DLL Name: ") + 10);
            std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
            imports.insert(dll);
        }
    }
    EXPECT_EQ(magic, "020b\t(PE32+)");
    EXPECT_EQ(subsystem, "00000002\t(Windows GUI)");
    // Windows' own DLLs: no freeglut, libstdc++, libgcc or winpthread DLL to ship beside it.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",  "opengl32.dll",
                                          "glu32.dll",    "winmm.dll",  "msvcrt.dll", "advapi32.dll"};
    std::vector<std::string> foreign;
    std::set_difference(imports.begin(), imports.end(), system.begin(), system.end(), std::back_inserter(foreign));
    EXPECT_EQ(foreign, std::vector<std::string>{}) << "imports beyond Windows' own DLLs";
    EXPECT_TRUE(imports.count("opengl32.dll") && imports.count("glu32.dll")) << "no OpenGL or GLU import";
}

}  // namespace

// With --make-wine-template, makes the prefix template that the tests copy
// (a CTest fixture, once per run); otherwise runs the tests.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--make-wine-template") {
        XServer x;
        WinePrefix::create(kTemplate, x, VEMRA_ARGV_PROBE);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
