/*
 * Starts child processes, collects their output and makes the scratch folders they write to. Each
 * Process owns a TempDir whose two files receive the child's output, so it can be read while the
 * child runs and after it ends, for as long as the object lives. The exit status can be collected
 * from the kernel only once, so running() stores it for wait() and the destructor.
 */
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
#include <thread>

namespace vemra {

std::string read_file(const std::string& path)
{
    // Reading to the end of the stream, not by file size, also suits /proc files, which report
    // size 0. An unopened file adds no characters, so the result is "".
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool wait_until(Seconds timeout, const std::function<bool()>& pred, Seconds poll)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Asked before the clock is read, so pred runs at least once even with a zero timeout, and
        // once more after the last sleep.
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
        // Only names of digits up to the first dash count: "123-AbCdEf" passes, "x-1" and "123"
        // are left alone, as parent may hold other things.
        if (dash == std::string::npos || dash == 0 || name.find_first_not_of("0123456789") != dash) continue;
        // Signal 0 only tests whether the process exists. Any error but ESRCH, such as EPERM for
        // another user's process, keeps the folder.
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
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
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
    // A quote cannot stand inside single quotes, so each one closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'. An empty word becomes ''.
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
    // Applied on top of the inherited variables and in order, so a later entry for the same name
    // wins.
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
    // These pointers reach into the strings of argv and envs, which must stay unchanged until the
    // fork.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    // The cap bounds the closing loop in the child where the descriptor limit is huge.
    const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 65536L);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        // Dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Moved to 100 or above first, so that the dup2 calls onto 0, 1 and 2 cannot overwrite it.
        int keep = passed.ours >= 0 ? fcntl(passed.ours, F_DUPFD, 100) : -1;
        int in = open("/dev/null", O_RDONLY);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (keep >= 0) dup2(keep, passed.as);
        // Closes what the child inherited, which could otherwise hold a pipe of ours open and keep
        // its reader from seeing the end.
        for (long fd = 3; fd < max_fd; ++fd)
            if (fd != passed.as) close(static_cast<int>(fd));
        // The program is looked up in this process's PATH, not the one in cenv.
        execvpe(cargv[0], cargv.data(), cenv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    setpgid(pid_, pid_);  // also from here, so that the group exists before we signal it
}

Process::~Process()
{
    // Killed before the wait, which would otherwise block on a running child. The output folder
    // goes last, with the members.
    kill_group(SIGKILL);
    if (!status_) {
        int st = 0;
        waitpid(pid_, &st, 0);
    }
}

bool Process::running()
{
    if (status_) return false;
    int st = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

std::optional<int> Process::wait(Seconds timeout)
{
    wait_until(timeout, [&] { return !running(); });
    return status_;
}

// A negative pid addresses the whole group, so the child's own children get the signal too.
void Process::kill_group(int sig) const { ::kill(-pid_, sig); }

std::string Process::out() const { return read_file(dir_.path + "/stdout"); }
std::string Process::err() const { return read_file(dir_.path + "/stderr"); }

std::string describe_status(int status)
{
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    // The core flag has meaning only for a death by signal: 139 is signal 11 with the core bit,
    // 128, set.
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core)" : "");
    return "status " + std::to_string(status);
}

}  // namespace vemra
