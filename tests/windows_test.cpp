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
#include <optional>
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
// name ends it with its message and status 1, run directly, through
// Wine's cmd /c (which waits for it, as a Windows terminal does) and with
// TMPDIR set (with which Debian 13's Wine aborts); and with a DLL that it
// needs missing, status 53 and Wine's words naming the DLL,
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
                 {"with TMPDIR set",
                  WinePrefix::command(kExe, {"-display"}),
                  {"TMPDIR=/tmp"},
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
    Process probe(WinePrefix::command(VEMRA_ARGV_PROBE, {over}), display_env(s.x, wine.env()));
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

// The launcher's own behaviours, a row each. A run is signalled at a
// moment, or refused, or meets another run or program; it ends with its
// status, its window gone, nothing of its own run left, what runs beside it
// untouched, and nothing of it in the temporary folder.
struct Launch {
    const char* name;
    // A refused run's changes to its environment, where "@" stands for the
    // row's own folder; and the argument probe's last argument, if the row
    // runs the probe with one.
    std::vector<std::string> env;
    std::string word;
    std::string status;
    std::string words;  // in its error output
    // The signal, if any, to the script's PID or to its group, as a
    // terminal sends it; and when: as the script starts its first command,
    // as Wine's loader starts the program (before it has started the
    // prefix's server or, if that moment passed unseen, the next), as Wine
    // starts the program, once its window shows, or once a new prefix's
    // services have started.
    int sig = 0;
    // The run's prefix: a copy of the template (the run starts Vemra, or the
    // probe if the row gives it an argument), or one no run has made yet,
    // alone or beside Vemra running in ".../aXb" as ".../a.b" (the run
    // starts the argument probe).
    enum : std::uint8_t { kCopy, kNew, kNewBesideItsPatternTwin } prefix = kCopy;
    // What runs on the same prefix: nothing, Vemra started before the run,
    // or a second run started once Wine has begun to make the prefix.
    enum : std::uint8_t { kAlone, kVemraFirst, kSecondRun } beside = kAlone;
    bool group = false;
    enum : std::uint8_t { kFirstCommand, kLoader, kWine, kWindow, kServices } when = kWindow;
};
void PrintTo(const Launch& l, std::ostream* os) { *os << l.name; }

Launch signalled(const char* name, int sig, bool group, decltype(Launch::when) when)
{
    Launch l;
    l.name = name, l.sig = sig, l.group = group, l.when = when;
    l.status = "exit " + std::to_string(128 + sig);
    return l;
}
Launch refused(const char* name, std::string word, std::vector<std::string> env, std::string words)
{
    Launch l;
    l.name = name, l.prefix = Launch::kNew, l.word = std::move(word), l.env = std::move(env);
    l.status = "exit 2", l.words = std::move(words);
    return l;
}
Launch with_prefix(Launch l, decltype(Launch::prefix) prefix, decltype(Launch::beside) beside)
{
    l.prefix = prefix, l.beside = beside;
    return l;
}

constexpr bool kPid = false, kGroup = true;
// The probe's last argument with which it leaves a process of its own
// running as one of Wine's own processes of the session.
constexpr const char* kLeavesASessionProcess = "--leave-a-session-process";
// How long a signalled run may take to end, window and prefix included.
constexpr Seconds kEndsWithin{15};
// How soon a process of a run that has ended is gone: the run ends them first.
constexpr Seconds kScriptEnded{0.5};

const Launch kLaunches[] = {
    signalled("TermToPid", SIGTERM, kPid, Launch::kWindow),
    signalled("HupToPid", SIGHUP, kPid, Launch::kWindow),
    signalled("IntToPid", SIGINT, kPid, Launch::kWindow),
    signalled("TermToGroup", SIGTERM, kGroup, Launch::kWindow),
    signalled("HupToGroup", SIGHUP, kGroup, Launch::kWindow),
    signalled("IntToGroup", SIGINT, kGroup, Launch::kWindow),
    signalled("TermToPidAtFirstCommand", SIGTERM, kPid, Launch::kFirstCommand),
    signalled("IntToPidAtFirstCommand", SIGINT, kPid, Launch::kFirstCommand),
    signalled("TermToPidAsWineLoads", SIGTERM, kPid, Launch::kLoader),
    signalled("IntToPidAsWineLoads", SIGINT, kPid, Launch::kLoader),
    signalled("TermToPidAsWineStarts", SIGTERM, kPid, Launch::kWine),
    signalled("IntToPidAsWineStarts", SIGINT, kPid, Launch::kWine),
    with_prefix(signalled("TermLeavesTheOtherProgramOfThePrefix", SIGTERM, kPid, Launch::kWindow), Launch::kCopy,
                Launch::kVemraFirst),
    with_prefix(signalled("TermCuttingFirstUseShortMakesThePrefixAgainOnTheNextRun", SIGTERM, kPid, Launch::kServices),
                Launch::kNew, Launch::kAlone),
    with_prefix(
        signalled("TermCuttingFirstUseShortSparesAPrefixWhosePathAPatternWouldMatch", SIGTERM, kPid, Launch::kServices),
        Launch::kNewBesideItsPatternTwin, Launch::kAlone),
    [] {
        Launch l = with_prefix(Launch{}, Launch::kNew, Launch::kSecondRun);
        l.name = "TwoRunsOnOneNewPrefixBothRunTheProgram", l.status = "exit 0";
        return l;
    }(),
    [] {
        Launch l;
        l.name = "EndingItsWorkEndsTheSessionBeforeWineAsksItsOwnProcessesToEnd";
        l.word = kLeavesASessionProcess, l.status = "exit 0";
        return l;
    }(),
    refused("RefusesOmegaOutsideCodePage1252", "Ω", {}, "code page 1252"),
    refused("RefusesAnEmojiOutsideCodePage1252", "😀", {}, "code page 1252"),
    refused("RefusesAByteThatIsNotUtf8", "a\xff", {}, "bytes that are not UTF-8"),
    refused("RefusesAnUnfinishedUtf8Sequence", "\xc3", {}, "bytes that are not UTF-8"),
    refused("RefusesACommandLinePastWindowsLimit", std::string(33000, 'x'), {}, "command line would be 33"),
    refused("RefusesARunWithoutDisplay", "ok", {"DISPLAY"}, "DISPLAY is not set"),
    refused("RefusesARunWithoutPrefixOrHome", "ok", {"WINEPREFIX", "HOME"}, "neither WINEPREFIX nor HOME is set"),
    refused("RefusesARelativePrefix", "ok", {"WINEPREFIX=vemra-relative-prefix"},
            "must be an absolute path: vemra-relative-prefix"),
    refused("RefusesAPrefixThatIsAFile", "ok", {"WINEPREFIX=@/file"}, "is not a folder: "),
};

class Launcher : public ::testing::TestWithParam<Launch> {};

TEST_P(Launcher, Run)
{
    ASSERT_EQ(missing_exe(), "");
    const Launch& c = GetParam();
    Session s;
    TempDir dir;
    const std::string file = dir.path + "/file", relative = "vemra-relative-prefix";
    std::ofstream(file) << "not a folder";
    std::filesystem::remove_all(relative);
    std::optional<WinePrefix> copy;  // the row's prefix, or Vemra's beside it
    std::string prefix = dir.path + "/prefix";
    if (c.prefix == Launch::kCopy) {
        copy.emplace(kTemplate);
        prefix = copy->path();
    } else if (c.prefix == Launch::kNewBesideItsPatternTwin) {
        copy.emplace(kTemplate, "aXb");
        prefix = std::filesystem::path(copy->path()).parent_path().string() + "/a.b";
    }
    std::optional<PrefixSession> made;  // a new prefix's session
    if (c.prefix != Launch::kCopy) made.emplace(prefix);
    if (c.beside == Launch::kVemraFirst || c.prefix == Launch::kNewBesideItsPatternTwin) {
        ASSERT_TRUE(s.start(WinePrefix::command(kExe), copy->env())) << s.report();
    }
    const size_t others = s.app ? 1 : 0;  // Vemra's windows beside the run's

    auto env = display_env(s.x, {"WINEPREFIX=" + prefix});
    for (std::string e : c.env) {
        if (const size_t at = e.find('@'); at != std::string::npos) e.replace(at, 1, dir.path);
        env.push_back(e);
    }
    const bool vemra = c.prefix == Launch::kCopy && c.word.empty();
    const std::vector<std::string> args =
        c.word.empty() ? std::vector<std::string>{"first"} : std::vector<std::string>{"ok", c.word};
    Process run(vemra ? WinePrefix::command(kExe) : WinePrefix::command(VEMRA_ARGV_PROBE, args), env);
    std::optional<Process> second;
    if (c.beside == Launch::kSecondRun) {
        ASSERT_TRUE(wait_until(kColdStart,
                               [&] { return std::filesystem::exists(prefix + "/drive_c/windows") || !run.running(); }))
            << "Wine made nothing: " << run.err();
        second.emplace(WinePrefix::command(VEMRA_ARGV_PROBE, {"second"}), env);
    }

    pid_t program = 0;
    if (c.sig) {
        if (c.when == Launch::kServices) {
            ASSERT_TRUE(services_start(prefix, run)) << run.err();
        } else {
            if (c.when == Launch::kWindow) {
                ASSERT_TRUE(wait_until(kColdStart, [&] {
                    return windows_named(s.x.dpy(), "Vemra").size() > others || !run.running();
                })) << run.err();
            }
            // The script runs its work under wine-run, which runs the script
            // again: its first command, Wine's loader on the program, or Wine
            // once it has rewritten its command line to start with the program.
            const std::string loader = std::string(VEMRA_WINE_LOADER) + '\0' + kExe;
            const std::vector<std::string> starts[] = {{""}, {loader, kExe}, {kExe}, {kExe}};
            program = descendant(run.pid(), 2, starts[c.when]);
            ASSERT_NE(program, 0) << "the script started nothing: " << run.err();
        }
        if (c.group)
            run.kill_group(c.sig);
        else
            kill(run.pid(), c.sig);
    }
    const auto st = run.wait(c.sig ? kEndsWithin : kColdStart);
    ASSERT_TRUE(st) << "the script still runs:\n" << process_tree(run.pid()) << run.err();
    EXPECT_EQ(describe_status(*st), c.status) << run.err();
    EXPECT_NE(run.err().find(c.words), std::string::npos) << run.err();
    // A run that ends by itself prints only what the program does: Wine's
    // own processes are ended with the session before Wine would ask them
    // to end, on which they may speak.
    if (c.status == "exit 0") {
        EXPECT_EQ(run.err(), "");
    }

    if (c.sig || c.word == kLeavesASessionProcess) {
        // Nothing of the run outlives it: not the program, its window or
        // the session it started (unless Vemra beside it uses that).
        EXPECT_TRUE(wait_until(kScriptEnded, [&] { return program == 0 || kill(program, 0) != 0; }))
            << "the program is still running";
        EXPECT_TRUE(wait_until(kEndsWithin, [&] { return windows_named(s.x.dpy(), "Vemra").size() == others; }))
            << "the window is still there";
        if (!s.app || c.prefix == Launch::kNewBesideItsPatternTwin) {
            EXPECT_ANSWER(prefix_ends(prefix, kScriptEnded), "") << "the prefix's processes outlive the script";
        }
    }
    if (c.status == "exit 2") {
        EXPECT_EQ(run.out(), "");
        EXPECT_FALSE(std::filesystem::exists(prefix)) << "Wine was started";
        EXPECT_FALSE(std::filesystem::exists(relative)) << "the relative prefix was made";
        EXPECT_EQ(read_file(file), "not a folder");
    }
    if (second) {
        EXPECT_EQ(probe_args(run.out()), std::vector<std::string>{"first"});
        EXPECT_EQ(ending(*second), "exit 0") << second->err();
        EXPECT_EQ(probe_args(second->out()), std::vector<std::string>{"second"});
        std::error_code ec;
        const auto system32 = std::filesystem::directory_iterator(prefix + "/drive_c/windows/system32", ec);
        EXPECT_GT(std::distance(begin(system32), end(system32)), 700) << "the prefix is not whole";
    }
    if (c.prefix == Launch::kNew && c.sig) {
        Process next(WinePrefix::command(VEMRA_ARGV_PROBE, {"next"}), env);
        EXPECT_EQ(ending(next), "exit 0") << next.err();
        EXPECT_EQ(probe_args(next.out()), std::vector<std::string>{"next"});
    }
    if (s.app) {
        ASSERT_TRUE(s.app->running()) << "Vemra beside the run ended: " << s.report();
        EXPECT_FRAME(s.wait_for_frame());
        send_delete(s.x.dpy(), s.win);
        EXPECT_ANSWER(s.outcome(), "exit 0") << "Vemra beside the run, closed";
    }
    // Wine runs without TMPDIR, so its folder for the prefix's server, which
    // the prefix names, is in /tmp.
    std::string server;
    std::istringstream(read_file(prefix + "/wineserver")) >> server;
    EXPECT_TRUE(server.empty() || !std::filesystem::exists("/tmp/" + server))
        << "/tmp/" << server << " is left in the temporary folder";
}

INSTANTIATE_TEST_SUITE_P(Windows, Launcher, ::testing::ValuesIn(kLaunches), CaseName());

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
