#include "process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vemra {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool wait_until(Seconds timeout, const std::function<bool()>& pred, Seconds poll)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

namespace {

// Removes the scratch folders in dir whose process has ended.
void remove_orphans(const std::filesystem::path& dir)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (dash == std::string::npos || dash == 0 || name.find_first_not_of("0123456789") != dash) continue;
        if (kill(static_cast<pid_t>(std::stol(name.substr(0, dash))), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

TempDir::TempDir(const std::string& parent)
{
    const std::filesystem::path dir = parent.empty() ? VEMRA_SCRATCH_DIR : parent;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    remove_orphans(dir);
    std::string tmpl = (dir / (std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string shell_quote(const std::string& word)
{
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=:,./@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

std::string shell_line(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    std::string line;
    for (const auto& kv : env) line += (kv.find('=') == std::string::npos ? "-u " : "") + shell_quote(kv) + " ";
    if (!line.empty()) line = "env " + line;
    for (const auto& a : argv) line += shell_quote(a) + " ";
    if (!line.empty()) line.pop_back();
    return line;
}

// What the child reports over its close-on-exec pipe when it cannot become
// the program: the step that failed and its errno. A successful exec closes
// the pipe with nothing written.
struct ChildFailure {
    int step;  // 0: its standard streams, 1: exec
    int error;
};

[[noreturn]] void child_fails(int tell, int step)
{
    const ChildFailure f{step, errno};
    (void)!write(tell, &f, sizeof f);
    _exit(127);
}

// A raw wait status from what waitid reports.
int wait_status(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
    return info.si_status | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, PassedFd passed)
    : command_line_(shell_line(argv, env))
{
    const std::string out_path = dir_.path + "/stdout", err_path = dir_.path + "/stderr";
    // Build everything the child needs before fork: it only calls async-signal-safe functions.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        vars[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    for (const auto& kv : env) {
        auto eq = kv.find('=');
        if (eq == std::string::npos)
            vars.erase(kv);
        else
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    std::vector<std::string> envs;
    envs.reserve(vars.size());
    for (const auto& [k, v] : vars) envs.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");

    pid_ = fork();
    if (pid_ < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::system_error(error, std::generic_category(), "fork for " + argv.at(0));
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        // Dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Above the numbers the child's descriptors get, and closed by exec.
        const int tell = fcntl(report[1], F_DUPFD_CLOEXEC, 100);
        int keep = passed.ours >= 0 ? fcntl(passed.ours, F_DUPFD, 100) : -1;
        int in = open("/dev/null", O_RDONLY);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) child_fails(tell, 0);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (keep >= 0) dup2(keep, passed.as);
        for (long fd = 3; fd < max_fd; ++fd)
            if (fd != passed.as && fd != tell) close(static_cast<int>(fd));
        execvpe(cargv[0], cargv.data(), cenv.data());
        child_fails(tell, 1);
    }
    setpgid(pid_, pid_);  // also from here, so that the group exists before we signal it
    close(report[1]);
    // As posix_spawn does: the constructor returns once the child runs the
    // program, and throws, naming the program and the reason, if it cannot.
    ChildFailure f{};
    ssize_t n = 0;
    do {
        n = read(report[0], &f, sizeof f);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof f)) {
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        const std::string reason = std::generic_category().message(f.error);
        throw std::runtime_error("cannot start " + argv[0] + ": " +
                                 (f.step == 0 ? "its output files in " + dir_.path + ": " + reason : reason));
    }
}

// The child is reaped only here, after its group has been killed: until
// then it holds its number, even as a zombie, so that no other process can
// take the number and the group is still ours to signal.
Process::~Process()
{
    if (pid_ <= 0) return;
    kill_group(SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
}

bool Process::running()
{
    if (status_) return false;
    siginfo_t info{};
    // WNOWAIT: learns the status and leaves the child unreaped.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        status_ = wait_status(info);
        return false;
    }
    return true;
}

std::optional<int> Process::wait(Seconds timeout)
{
    wait_until(timeout, [&] { return !running(); });
    return status_;
}

void Process::kill_group(int sig) const
{
    if (pid_ > 0) ::kill(-pid_, sig);
}

std::string Process::out() const { return read_file(dir_.path + "/stdout"); }
std::string Process::err() const { return read_file(dir_.path + "/stderr"); }

std::string describe_status(int status)
{
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core)" : "");
    return "status " + std::to_string(status);
}

}  // namespace vemra
