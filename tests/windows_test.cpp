// The Windows build, vemra.exe, cross-built by scripts/build-windows.sh and
// run under Wine on a private X server: its window, its frame, how it ends,
// and what its executable asks of Windows.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "answer_assert.hpp"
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
    EXPECT_ANSWER(s.outcome(), "exit 0") << "after the window was closed";
}

const Desktop kDesktops[] = {{"NoWindowManager", false}, {"Openbox", true}};
INSTANTIATE_TEST_SUITE_P(Windows, UnderWine, ::testing::ValuesIn(kDesktops), CaseName());

// The toolchain's objdump on the executable's PE headers: a console
// program, as on Linux, so that a terminal waits for it.
TEST(WindowsExecutable, Is64BitConsoleProgramImportingOnlySystemDlls)
{
    ASSERT_EQ(missing_exe(), "");
    Process dump({VEMRA_MINGW_OBJDUMP, "-p", kExe});
    auto st = dump.wait(kEnd);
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
    EXPECT_EQ(subsystem, "00000003\t(Windows CUI)");
    // Windows' own DLLs: no freeglut, libstdc++, libgcc or winpthread DLL to ship beside it.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",  "opengl32.dll",
                                          "glu32.dll",    "winmm.dll",  "msvcrt.dll", "advapi32.dll"};
    std::vector<std::string> foreign;
    std::set_difference(imports.begin(), imports.end(), system.begin(), system.end(), std::back_inserter(foreign));
    EXPECT_EQ(foreign, std::vector<std::string>{}) << "imports beyond Windows' own DLLs";
    EXPECT_TRUE(imports.count("opengl32.dll") && imports.count("glu32.dll")) << "no OpenGL or GLU import";
}

// scripts/run-windows.sh, the README's way to run the Windows build, which
// the harness runs too: what reaches the program, and how it ends.
class RunWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(missing_exe(), ""); }
    Session s;
    WinePrefix wine{kTemplate};
};

// How run ended: "exit N", or that it still runs after within.
std::string ending(Process& run, Seconds within = kColdStart)
{
    const auto st = run.wait(within);
    return st ? describe_status(*st) : "still running";
}

// The program's status and its words come back: GLUT's -display without a
// name ends it with its message and status 1, run directly and through
// Wine's cmd /c (which waits for it, as a Windows terminal does); and with
// a DLL that it needs missing, status 53 and Wine's words naming the DLL,
// which the script silences only in Wine's own processes of the session.
TEST_F(RunWindows, GivesTheProgramsStatusAndWords)
{
    const std::string cmd = wine.path() + "/drive_c/windows/system32/cmd.exe";
    const struct {
        const char* name;
        std::vector<std::string> command, env;
        std::string status, words;
    } cases[] = {{"directly",
                  WinePrefix::command(kExe, {"-display"}),
                  {},
                  "exit 1",
                  "-display parameter must be followed by display name"},
                 {"through cmd /c",
                  WinePrefix::command(cmd, {"/c", WinePrefix::windows_path(kExe), "-display"}),
                  {},
                  "exit 1",
                  "-display parameter must be followed by display name"},
                 {"without GLU32.dll",
                  WinePrefix::command(kExe),
                  {"WINEDLLOVERRIDES=glu32="},
                  "exit 53",
                  "GLU32.dll (which is needed by"}};
    for (const auto& [name, command, extra, status, words] : cases) {
        auto env = display_env(s.x, wine.env());
        env.insert(env.end(), extra.begin(), extra.end());
        Process run(command, env);
        EXPECT_EQ(ending(run), status) << name << ": " << run.err();
        EXPECT_NE(run.err().find(words), std::string::npos) << name << ", stderr: " << run.err();
    }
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
// typed, with the caller's locale unset (so Wine's default, not UTF-8),
// and so do the five characters that Windows' code page 1252 leaves
// unassigned and Wine passes as they are.
TEST_F(RunWindows, ArgumentsReachTheProgramAsTyped)
{
    const std::vector<std::string> args = {
        "%OS%",      "%PATH%", "!OS!", "Ünïcödé",  "€",        "a\"b c",     "",
        "a b",       "a b\\",  "\\\"", "a\\\\\"b", "\"\"",     "*.exe",      "?",
        "& | < > ^", "'",      "\t",   "one\ntwo", "-display", "\\\\server", "\u0081\u008d\u008f\u0090\u009d"};
    auto env = wine.env();
    env.insert(env.end(), {"LANG", "LC_ALL", "LC_CTYPE"});
    Process run(WinePrefix::command(VEMRA_ARGV_PROBE, args), display_env(s.x, env));
    EXPECT_EQ(ending(run), "exit 0") << run.err();
    EXPECT_EQ(probe_args(run.out()), args);
}

// What the script's refusal of a long word says: the length of the
// command line it would give Wine, and Windows' limit.
std::pair<size_t, size_t> command_line_and_limit(const std::string& err)
{
    const std::string at = "command line would be ", past = "characters, past Windows' ";
    const size_t a = err.find(at), p = err.find(past);
    if (a == std::string::npos || p == std::string::npos) return {0, 0};
    return {std::stoul(err.substr(a + at.size())), std::stoul(err.substr(p + past.size()))};
}

// Long arguments: 9,000 characters, past what cmd took, and the longest
// that Windows' command line holds after the program's path reach the
// program; one character more is refused, by the script rather than by
// Wine. The longest comes from the script's own count and limit.
TEST_F(RunWindows, LongArgumentsReachTheProgramUpToWindowsLimit)
{
    const std::string over(33000, 'x');
    Process probe(WinePrefix::command(VEMRA_ARGV_PROBE, {over}), wine.env());
    ASSERT_TRUE(probe.wait(kEnd)) << "still running";
    const auto [line, limit] = command_line_and_limit(probe.err());
    ASSERT_GT(line, over.size()) << probe.err();
    ASSERT_GT(limit, 32000U) << probe.err();
    const size_t longest = limit - (line - over.size());
    for (const auto& [length, status] :
         std::vector<std::pair<size_t, std::string>>{{9000, "exit 0"}, {longest, "exit 0"}, {longest + 1, "exit 2"}}) {
        const std::string word(length, 'x');
        Process run(WinePrefix::command(VEMRA_ARGV_PROBE, {word}), display_env(s.x, wine.env()));
        EXPECT_EQ(ending(run), status) << length << " characters: " << run.err();
        if (status == "exit 0") {
            EXPECT_TRUE(probe_args(run.out()) == std::vector<std::string>{word}) << length << " characters changed";
        }
    }
}

// What Wine would change is refused before Wine starts: a character outside
// the program's ANSI code page, a byte that is not UTF-8, a command line
// past Windows' limit; and so is a run with no display or no place for the
// prefix, in the script's own words. The prefix is not even made.
TEST(RunWindowsRefuses, WhatWineWouldChangeOrCannotRunWithStatus2BeforeWineStarts)
{
    TempDir dir;
    const std::string prefix = dir.path + "/prefix", file = dir.path + "/file", relative = "vemra-relative-prefix";
    std::ofstream(file) << "not a folder";
    std::filesystem::remove_all(relative);
    const std::vector<std::string> ok = {"DISPLAY=:0", "WINEPREFIX=" + prefix};
    const struct {
        std::string word;
        std::vector<std::string> env;
        std::string why;
    } refused[] = {{"Ω", ok, "code page 1252"},
                   {"😀", ok, "code page 1252"},
                   {"a\xff", ok, "bytes that are not UTF-8"},
                   {"\xc3", ok, "bytes that are not UTF-8"},
                   {std::string(33000, 'x'), ok, "command line would be 33"},
                   {"ok", {"DISPLAY", "WINEPREFIX=" + prefix}, "DISPLAY is not set"},
                   {"ok", {"DISPLAY=:0", "WINEPREFIX", "HOME"}, "neither WINEPREFIX nor HOME is set"},
                   {"ok", {"DISPLAY=:0", "WINEPREFIX=" + relative}, "must be an absolute path: " + relative},
                   {"ok", {"DISPLAY=:0", "WINEPREFIX=" + file}, "is not a folder: " + file}};
    for (const auto& [word, env, why] : refused) {
        Process run(WinePrefix::command(VEMRA_ARGV_PROBE, {"ok", word}), env);
        EXPECT_EQ(ending(run, kEnd), "exit 2") << word.substr(0, 20);
        EXPECT_NE(run.err().find(why), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(prefix)) << "Wine was started";
    EXPECT_FALSE(std::filesystem::exists(relative)) << "the relative prefix was made";
    EXPECT_EQ(read_file(file), "not a folder");
}

// The first process below pid, at depth levels down (1: a child), whose
// command line starts with one of starts, once there is one; 0 if none came
// before pid ended.
pid_t descendant(pid_t pid, int depth, const std::vector<std::string>& starts)
{
    const std::function<pid_t(pid_t, int)> find = [&](pid_t p, int level) -> pid_t {
        std::istringstream children(
            read_file("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children"));
        for (pid_t c = 0; children >> c;) {
            const std::string cmdline = read_file("/proc/" + std::to_string(c) + "/cmdline");
            if (level == 1) {
                for (const auto& start : starts)
                    if (cmdline.rfind(start, 0) == 0) return c;
            } else if (const pid_t below = find(c, level - 1)) {
                return below;
            }
        }
        return 0;
    };
    pid_t found = 0;
    wait_until(kColdStart, [&] { return (found = find(pid, depth)) != 0 || kill(pid, 0) != 0; });
    return found;
}

// Wine's loader runs without address randomization, so the C library's
// heap starts just above it: a heap placed over Windows' shared page, at
// 0x7ffe0000, ends Wine at once with "failed to map the shared user data".
// Randomized, the heap of Debian 12's loader (at 0x7d000000, not
// position-independent) starts anywhere in the 1 GB above it; Debian 13's
// loader is position-independent, and its heap lies beyond 4 GB.
TEST_F(RunWindows, HeapStartsWhereItCannotCoverWindowsSharedPage)
{
    ASSERT_TRUE(s.start(WinePrefix::command(kExe), wine.env())) << s.report();
    const pid_t program = descendant(s.app->pid(), 2, {kExe});
    ASSERT_NE(program, 0) << s.report();
    std::istringstream maps(read_file("/proc/" + std::to_string(program) + "/maps"));
    std::string heap;
    for (std::string line; heap.empty() && std::getline(maps, line);)
        if (line.find("[heap]") != std::string::npos) heap = line;
    ASSERT_NE(heap, "") << "the program has no heap";
    constexpr unsigned long long kSharedPage = 0x7ffe0000, k4GB = 0x100000000;
    const unsigned long long start = std::stoull(heap.substr(0, heap.find('-')), nullptr, 16);
    EXPECT_TRUE(start < kSharedPage || start >= k4GB) << heap;
}

// A process's pid, state and command line, as a line.
std::string describe_process(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string cmdline = read_file(proc + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    const std::string stat = read_file(proc + "/stat");
    const size_t state = stat.rfind(')');
    return std::to_string(pid) + " " + (state == std::string::npos ? "?" : stat.substr(state + 2, 1)) + " " + cmdline +
           "\n";
}

// Each process from pid down, described.
std::string process_tree(pid_t pid)
{
    std::string out = describe_process(pid);
    std::istringstream children(
        read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t c = 0; children >> c;) out += process_tree(c);
    return out;
}

// Waits until nothing of the prefix runs any longer; "" then, else what
// still runs, described.
std::string prefix_ends(const std::string& prefix, Seconds timeout)
{
    if (wait_until(timeout, [&] { return WinePrefix::processes(prefix).empty(); })) return "";
    std::string left;
    for (pid_t p : WinePrefix::processes(prefix)) left += describe_process(p);
    return left;
}

// A signal to the script's PID, or to its group as a terminal sends it,
// ends the program and its window within seconds, whether it comes as the
// script starts its first command, as Wine starts the program or once the
// window shows; the script's status is
// 128 + the signal, as a shell reports a program the signal ended, and the
// prefix's services and wineserver end soon after.
struct Stop {
    const char* name;
    int sig;
    bool group;
    enum : std::uint8_t { kFirstCommand, kLoader, kWine, kWindow } when;
};
void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

// How long a signalled start may take to end, window and prefix included.
constexpr Seconds kEndsWithin{15};
// How soon a process that the script has killed is gone once the script has ended.
constexpr Seconds kScriptEnded{0.5};

class RunWindowsSignal : public RunWindows, public ::testing::WithParamInterface<Stop> {};

TEST_P(RunWindowsSignal, EndsTheProgramAndItsWindowWith128PlusTheSignal)
{
    s.spawn(WinePrefix::command(kExe), wine.env());
    if (GetParam().when == Stop::kWindow) {
        ASSERT_TRUE(s.wait_for_window()) << s.report();
    }
    // Wine runs the program as the script's child.
    const pid_t script = s.app->pid();
    // The script runs its work in a copy of itself, which runs its commands
    // and Wine: the first of those commands; Wine's loader on the program,
    // before it has started the prefix's server (or, if that moment passed
    // unseen, the next); or Wine on the program once Wine has rewritten its
    // command line to start with the program.
    const std::string loader = std::string(VEMRA_WINE_LOADER) + '\0' + kExe;
    const std::vector<std::string> starts[] = {{""}, {loader, kExe}, {kExe}, {kExe}};
    const pid_t program = descendant(script, 2, starts[GetParam().when]);
    ASSERT_NE(program, 0) << "the script started nothing: " << s.report();
    if (GetParam().group)
        s.app->kill_group(GetParam().sig);
    else
        kill(script, GetParam().sig);
    const auto st = s.app->wait(kEndsWithin);
    ASSERT_TRUE(st) << "the script still runs 15 s later:\n" << process_tree(script) << s.report();
    EXPECT_EQ(describe_status(*st), "exit " + std::to_string(128 + GetParam().sig)) << s.report();
    EXPECT_TRUE(wait_until(kEndsWithin, [&] { return windows_named(s.x.dpy(), "Vemra").empty(); }))
        << "the window is still there";
    EXPECT_TRUE(wait_until(kEndsWithin, [&] { return kill(program, 0) != 0; })) << "the program is still running";
    // The session is ended whole before the script ends.
    EXPECT_ANSWER(prefix_ends(wine.path(), kScriptEnded), "") << "the prefix's processes outlive the script";
}

const Stop kStops[] = {{"TermToPid", SIGTERM, false, Stop::kWindow},
                       {"HupToPid", SIGHUP, false, Stop::kWindow},
                       {"IntToPid", SIGINT, false, Stop::kWindow},
                       {"TermToGroup", SIGTERM, true, Stop::kWindow},
                       {"HupToGroup", SIGHUP, true, Stop::kWindow},
                       {"IntToGroup", SIGINT, true, Stop::kWindow},
                       {"TermToPidAtFirstCommand", SIGTERM, false, Stop::kFirstCommand},
                       {"IntToPidAtFirstCommand", SIGINT, false, Stop::kFirstCommand},
                       {"TermToPidAsWineLoads", SIGTERM, false, Stop::kLoader},
                       {"IntToPidAsWineLoads", SIGINT, false, Stop::kLoader},
                       {"TermToPidAsWineStarts", SIGTERM, false, Stop::kWine},
                       {"IntToPidAsWineStarts", SIGINT, false, Stop::kWine}};
INSTANTIATE_TEST_SUITE_P(Windows, RunWindowsSignal, ::testing::ValuesIn(kStops), CaseName());

// A signal ends its own run alone: a program that another run started in
// the same prefix keeps running and showing its frame.
TEST_F(RunWindows, SignalLeavesTheOtherProgramsOfThePrefix)
{
    ASSERT_TRUE(s.start(WinePrefix::command(kExe), wine.env())) << s.report();
    Process other(WinePrefix::command(kExe), display_env(s.x, wine.env()));
    ASSERT_TRUE(wait_until(kColdStart, [&] { return windows_named(s.x.dpy(), "Vemra").size() == 2; }))
        << "the second run showed no window: " << other.err();
    kill(other.pid(), SIGTERM);
    EXPECT_EQ(ending(other, kEndsWithin), "exit 143") << other.err();
    ASSERT_TRUE(s.app->running()) << "the first run ended too: " << s.report();
    EXPECT_TRUE(wait_until(kEndsWithin, [&] { return windows_named(s.x.dpy(), "Vemra").size() == 1; }))
        << "the second window is still there";
    EXPECT_FRAME(s.wait_for_frame());
}

// Waits until a new prefix's services have started, or run has ended.
bool services_start(const std::string& prefix, Process& run)
{
    return wait_until(kColdStart, [&] {
        for (pid_t p : WinePrefix::processes(prefix))
            if (read_file("/proc/" + std::to_string(p) + "/cmdline").find("services.exe") != std::string::npos)
                return true;
        return !run.running();
    });
}

// A prefix that no run has made yet, in a folder of its own, and the
// environment that runs Wine on it on an X server of its own.
struct NewPrefix {
    XServer x;
    TempDir dir;
    std::string prefix = dir.path + "/prefix";
    std::vector<std::string> env = display_env(x, {"WINEPREFIX=" + prefix});
};

// A first use cut short by SIGTERM while Wine makes the prefix: status
// 143, nothing of the prefix left running, and the next run makes the
// prefix again and runs the program.
TEST(RunWindowsFirstUse, CutShortEndsThePrefixAndTheNextRunWorks)
{
    const NewPrefix p;
    const std::string& prefix = p.prefix;
    const auto& env = p.env;
    {
        Process first(WinePrefix::command(VEMRA_ARGV_PROBE, {"first"}), env);
        // Signalled once the new prefix's services have started.
        ASSERT_TRUE(services_start(prefix, first));
        kill(first.pid(), SIGTERM);
        // A first use cut short ends, prefix and all, within this.
        constexpr Seconds kCutShortEndsWithin{10};
        EXPECT_EQ(ending(first, kCutShortEndsWithin), "exit 143") << first.err();
        EXPECT_ANSWER(prefix_ends(prefix, kCutShortEndsWithin), "") << "the prefix's processes still run";
    }
    Process next(WinePrefix::command(VEMRA_ARGV_PROBE, {"next"}), env);
    EXPECT_EQ(ending(next), "exit 0") << next.err();
    EXPECT_EQ(probe_args(next.out()), std::vector<std::string>{"next"});
    WinePrefix::end(prefix);
}

// Two runs on one new prefix, the second started once Wine has begun to
// make it for the first: the second waits, and both run the program on a
// whole prefix.
TEST(RunWindowsFirstUse, TwoRunsOnOneNewPrefixBothRunTheProgram)
{
    const NewPrefix p;
    const std::string& prefix = p.prefix;
    const auto& env = p.env;
    Process first(WinePrefix::command(VEMRA_ARGV_PROBE, {"first"}), env);
    ASSERT_TRUE(wait_until(kColdStart,
                           [&] { return std::filesystem::exists(prefix + "/drive_c/windows") || !first.running(); }))
        << "Wine made nothing: " << first.err();
    Process second(WinePrefix::command(VEMRA_ARGV_PROBE, {"second"}), env);
    for (auto* run : {&first, &second}) EXPECT_EQ(ending(*run), "exit 0") << run->command_line() << ": " << run->err();
    EXPECT_EQ(probe_args(first.out()), std::vector<std::string>{"first"});
    EXPECT_EQ(probe_args(second.out()), std::vector<std::string>{"second"});
    const auto system32 = std::filesystem::directory_iterator(prefix + "/drive_c/windows/system32");
    EXPECT_GT(std::distance(begin(system32), end(system32)), 700) << "the prefix is not whole";
    WinePrefix::end(prefix);
}

// A run cut short while it makes the prefix ".../a.b" ends that prefix's
// processes only: Vemra running in ".../aXb" runs on.
TEST(RunWindowsFirstUse, CutShortLeavesAPrefixWhosePathDiffersOnlyWhereAPatternWouldMatch)
{
    ASSERT_EQ(missing_exe(), "");
    Session s;
    WinePrefix other(kTemplate, "aXb");
    ASSERT_TRUE(s.start(WinePrefix::command(kExe), other.env())) << s.report();
    const std::string making = std::filesystem::path(other.path()).parent_path().string() + "/a.b";
    {
        Process cut(WinePrefix::command(VEMRA_ARGV_PROBE, {"cut"}), display_env(s.x, {"WINEPREFIX=" + making}));
        ASSERT_TRUE(services_start(making, cut));
        kill(cut.pid(), SIGTERM);
        EXPECT_EQ(ending(cut, kEndsWithin), "exit 143") << cut.err();
    }
    WinePrefix::end(making);
    ASSERT_TRUE(s.app->running()) << "Vemra in " << other.path() << " ended: " << s.report();
    EXPECT_FRAME(s.wait_for_frame());
}

// A test that dies where no destructor runs (Ctrl-C on ./test.sh, ctest's
// time limit) leaves no Wine session of its prefix: Vemra, which a copy of
// this program ran on a display that outlives it, ends with the session.
TEST(WinePrefixOfADeadTest, EndsWithItsSession)
{
    ASSERT_EQ(missing_exe(), "");
    XServer x;
    Process holder({"/proc/self/exe", "--hold-a-wine-session"}, display_env(x, {}));
    ASSERT_TRUE(wait_until(kColdStart, [&] { return !windows_named(x.dpy(), "Vemra").empty() || !holder.running(); }))
        << holder.err();
    const std::string out = holder.out(), prefix = out.substr(0, out.find('\n'));
    ASSERT_TRUE(holder.running() && !prefix.empty()) << holder.out() << holder.err();
    kill(holder.pid(), SIGKILL);
    EXPECT_ANSWER(prefix_ends(prefix, kEndsWithin), "") << "the session of the dead test's prefix still runs";
    WinePrefix::end(prefix);
}

}  // namespace

// With --make-wine-template, makes the prefix template that the tests copy
// (a CTest fixture that each run starts with), unless the one there is
// current; otherwise runs the tests.
int main(int argc, char** argv)
{
    // For WinePrefixOfADeadTest: Vemra on a prefix of its own, whose path it
    // prints, until it is killed.
    if (argc == 2 && std::string(argv[1]) == "--hold-a-wine-session") {
        WinePrefix wine(kTemplate);
        Process app(WinePrefix::command(kExe), wine.env());
        std::cout << wine.path() << '\n' << std::flush;
        pause();
    }
    if (argc == 2 && std::string(argv[1]) == "--make-wine-template") {
        if (WinePrefix::current(kTemplate)) return 0;
        XServer x;
        WinePrefix::create(kTemplate, x, VEMRA_ARGV_PROBE);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
