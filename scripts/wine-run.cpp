// The part of scripts/run-windows.sh that a shell does badly: it runs the
// script's work as its child and, on SIGINT, SIGHUP or SIGTERM, ends that
// work and exits with 128 + the signal; and it ends the Wine session that
// the run leaves when no other program of the prefix uses it, so that
// nothing of the run outlives it, in the temporary folder either.
//
//   wine-run --length EXE [ARGUMENT...]
//       prints the length of the Windows command line that Wine makes
//   wine-run WINESERVER PREFIX COMMAND...
//       runs COMMAND, with VEMRA_RUN_WINDOWS_SUPERVISED=1, and exits with
//       its status, or with 128 + the signal that came
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The length in UTF-16 units of the command line that Wine makes of the
// program's path (first, quoted, as Z:\...) and the arguments: a space
// before each, quotes around one that is empty or holds a space or tab, a
// backslash before each quote, and the backslashes before a quote or a
// closing quote doubled. The caller has refused characters outside the
// Basic Multilingual Plane, so a character is one unit.
size_t command_line_length(int argc, char** argv)
{
    const auto characters = [](const std::string& s) {
        return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    size_t length = characters(argv[0]) + 4;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        length += characters(a) + 1;
        size_t backslashes = 0;
        for (const char c : a) {
            if (c == '"') length += backslashes + 1;
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        if (a.empty() || a.find_first_of(" \t") != std::string::npos) length += backslashes + 2;
    }
    return length;
}

// What a file holds; what was read before an error, such as that of a
// process's file once the process has ended.
std::string read_file(const fs::path& path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

// A process as /proc shows it.
struct Proc {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // the kernel's, cut at 15 characters
    std::vector<std::string> args;
    bool on_prefix = false;   // WINEPREFIX is the prefix in its environment
    bool supervisor = false;  // another run's wine-run
};

class Run {
public:
    Run(std::string wineserver, std::string prefix)
        : wineserver_(std::move(wineserver)), prefix_(std::move(prefix)), self_(read_link("/proc/self/exe"))
    {
    }

    // Every process now, by pid.
    void scan()
    {
        procs_.clear();
        const std::string entry = "WINEPREFIX=" + prefix_;
        std::error_code ec;
        for (const auto& d : fs::directory_iterator("/proc", ec)) {
            const std::string name = d.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            Proc p;
            p.pid = std::stoi(name);
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const std::string stat = read_file(d.path() / "stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            if (stat.compare(close + 2, 1, "Z") == 0) continue;  // ended, not yet reaped
            p.name = stat.substr(open + 1, close - open - 1);
            std::istringstream(stat.substr(close + 4)) >> p.parent;
            p.args = split(read_file(d.path() / "cmdline"));
            const auto vars = split(read_file(d.path() / "environ"));
            p.on_prefix = std::find(vars.begin(), vars.end(), entry) != vars.end();
            p.supervisor = p.pid != getpid() && read_link(d.path() / "exe") == self_;
            procs_[p.pid] = p;
        }
    }

    // Whether pid is this run's: this process or one below it. An orphan of
    // the run (Wine's server and services detach themselves) comes to this
    // process, its subreaper, so it stays below it.
    bool ours(pid_t pid) const
    {
        return ancestor(pid, [](const Proc& p) { return p.pid == getpid(); });
    }

    // Wine's own processes for a session, which serve every program of the
    // prefix: its server, services and desktop, and its loader before it
    // takes the program's name.
    static bool wines_own(const Proc& p)
    {
        static const std::set<std::string> names = {
            "wine",         "wine64",       "wine-preloader", "wine64-preloade", "wineboot.exe", "winedevice.exe",
            "services.exe", "plugplay.exe", "svchost.exe",    "rpcss.exe",       "conhost.exe",  "winemenubuilder"};
        if (p.name.rfind("wineserver", 0) == 0 || names.count(p.name)) return true;
        return p.name == "explorer.exe" && std::find(p.args.begin(), p.args.end(), "/desktop") != p.args.end();
    }
    static bool windows_program(const Proc& p)
    {
        return !wines_own(p) && p.name.size() > 4 && p.name.compare(p.name.size() - 4, 4, ".exe") == 0;
    }

    // Ends the run's own work: the command and everything below this
    // process but Wine's own processes, again until none is left, since a
    // process forked after a look is missed by it. SIGKILL after 10 s.
    void end_work(pid_t child)
    {
        const auto start = Clock::now();
        for (;;) {
            reap();
            scan();
            std::vector<pid_t> work;
            for (const auto& [pid, p] : procs_)
                if (pid != getpid() && ours(pid) && (under(pid, child) || !wines_own(p))) work.push_back(pid);
            // Those that had ended by the look are reaped, so that none is
            // left to init as a zombie that still has its pid.
            if (work.empty()) {
                reap();
                return;
            }
            const int sig = Clock::now() - start < std::chrono::seconds(10) ? SIGTERM : SIGKILL;
            for (const pid_t pid : work) kill(pid, sig);
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    // The Wine processes of the prefix; none of them blocks the end of the
    // session if each is this run's, or Wine's own and no other run's. Nor
    // may another run of the prefix be at work: it may start Wine at once.
    std::vector<pid_t> session(bool& shared)
    {
        scan();
        std::vector<pid_t> wine;
        shared = false;
        const auto another_run = [this](const Proc& a) {
            return a.supervisor && a.args.size() > 2 && a.args[2] == prefix_;
        };
        for (const auto& [pid, p] : procs_) {
            const bool wine_or_program = wines_own(p) || windows_program(p);
            // The script of another run, below its wine-run.
            const auto parent = procs_.find(p.parent);
            if (!wine_or_program && parent != procs_.end() && another_run(parent->second)) shared = true;
            if (!p.on_prefix || pid == getpid() || !wine_or_program) continue;
            wine.push_back(pid);
            if (!ours(pid) && (windows_program(p) || ancestor(pid, another_run))) shared = true;
        }
        return wine;
    }

    // Ends the prefix's server, and with it every process connected to it;
    // one not yet connected would start another, so it is killed.
    void end_session(const std::vector<pid_t>& wine)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            setenv("WINEPREFIX", prefix_.c_str(), 1);
            execl(wineserver_.c_str(), wineserver_.c_str(), "-k", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
        for (const pid_t p : wine) kill(p, SIGKILL);
    }

    // Removes the server's folder that Debian's Wine keeps in /tmp (the
    // script runs it without TMPDIR), named in the prefix; Wine makes it
    // again under that name.
    void remove_server_folder() const
    {
        std::string name;
        std::istringstream(read_file(fs::path(prefix_) / "wineserver")) >> name;
        if (name.rfind("wine-", 0) != 0 || name.find('/') != std::string::npos) return;
        std::error_code ec;
        fs::remove_all(fs::path("/tmp") / name, ec);
    }

    // Reaps every ended child, orphans included; the wait status of child
    // if it is among them.
    static std::optional<int> reap(pid_t child = 0)
    {
        std::optional<int> ended;
        int st = 0;
        for (pid_t pid; (pid = waitpid(-1, &st, WNOHANG)) > 0;)
            if (pid == child) ended = st;
        return ended;
    }

private:
    static std::vector<std::string> split(const std::string& s)
    {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = s.find('\0', at)) != std::string::npos; at = end + 1)
            out.push_back(s.substr(at, end - at));
        return out;
    }
    static std::string read_link(const fs::path& path)
    {
        std::error_code ec;
        return fs::read_symlink(path, ec).string();
    }
    template <class Pred>
    bool ancestor(pid_t pid, Pred pred) const
    {
        for (int depth = 0; pid > 1 && depth < 256; ++depth) {
            const auto it = procs_.find(pid);
            if (it == procs_.end()) return false;
            if (pred(it->second)) return true;
            pid = it->second.parent;
        }
        return false;
    }
    bool under(pid_t pid, pid_t top) const
    {
        return ancestor(pid, [top](const Proc& p) { return p.pid == top; });
    }

    std::string wineserver_, prefix_, self_;
    std::map<pid_t, Proc> procs_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--length") == 0) {
        std::cout << command_line_length(argc - 2, argv + 2) << '\n';
        return 0;
    }
    if (argc < 4) {
        std::cerr << "usage: wine-run --length EXE [ARGUMENT...]\n       wine-run WINESERVER PREFIX COMMAND...\n";
        return 2;
    }
    Run run(argv[1], argv[2]);
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        setenv("VEMRA_RUN_WINDOWS_SUPERVISED", "1", 1);
        execvp(argv[3], argv + 3);
        std::cerr << "wine-run: " << argv[3] << ": " << std::strerror(errno) << '\n';
        _exit(127);
    }
    if (child < 0) return 1;

    // The work runs until it ends or a signal comes.
    std::optional<int> status;
    int signalled = 0;
    const timespec tick{0, 20'000'000};
    const auto wait_signal = [&] {
        const int sig = sigtimedwait(&set, nullptr, &tick);
        if (sig == SIGINT || sig == SIGHUP || sig == SIGTERM) signalled = signalled ? signalled : sig;
        if (const auto st = Run::reap(child)) status = st;
    };
    while (!status && !signalled) wait_signal();
    if (signalled) run.end_work(child);

    // The session: once the run's work has ended, by itself or after a
    // signal, the session it leaves is ended at once, and so is a server
    // that waits for ever for a client that a signal ended. Wine would end
    // an idle session itself a second or so later, but on that way out
    // Wine 10's device host may crash and say so on the program's error
    // output. A session that another run or program uses is left to it.
    const auto start = Clock::now();
    auto last_end = start - milliseconds(100);
    for (;;) {
        bool shared = false;
        const auto wine = run.session(shared);
        if (wine.empty()) {
            run.remove_server_folder();
            break;
        }
        if (shared || Clock::now() - start > std::chrono::seconds(10)) break;
        // Ended again every 100 ms until nothing of it is left.
        if (Clock::now() - last_end >= milliseconds(100)) {
            run.end_session(wine);
            last_end = Clock::now();
        }
        wait_signal();
    }
    Run::reap();
    if (signalled) return 128 + signalled;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}
