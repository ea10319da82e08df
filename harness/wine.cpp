#include "wine.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vemra {
namespace {

const char* const kRunWindows = VEMRA_RUN_WINDOWS;
const char* const kWineserver = VEMRA_WINESERVER;

std::vector<std::string> wine_env(const std::string& prefix) { return {"WINEPREFIX=" + prefix}; }

// What a prefix is made from: Wine's version and the script that runs it.
std::string made_from()
{
    Process version({VEMRA_WINE_LOADER, "--version"});
    const auto st = version.wait(kStep);
    if (!st || *st != 0) throw std::runtime_error("wine64 --version: " + version.err());
    return version.out() + read_file(kRunWindows);
}

std::string made_from_file(const std::string& prefix) { return prefix + ".made-from"; }

}  // namespace

SessionGuard::SessionGuard(const std::string& path)
{
    // A line on the pipe lets the child go: wineserver -k on a prefix whose
    // server has ended would make the server's folder again. Otherwise it
    // ends the server, and again while one comes back: the scripts' copies
    // run on, and a Wine process that had not yet connected starts another
    // (and one that died before it connected leaves a server that waits for
    // ever); after a second with none, it removes the server's folder. The
    // prefix goes in an argument: a process with WINEPREFIX=path in its
    // environment counts as one of the prefix's.
    const std::string command = std::string(R"(read -r done && exit 0
export WINEPREFIX="$0"
none=0
for i in $(seq 60); do
    if )") + kWineserver + R"( -k; then none=0; else none=$((none + 1)); fi
    [ "$none" -lt 4 ] || break
    sleep 0.25
done
read -r name <"$0/wineserver" && case $name in wine-*/* | */*) ;; wine-*) rm -rf "/tmp/$name" ;; esac)";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 for the session guard");
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        dup2(fds[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        close_range(3, ~0U, 0);
        const char* argv[] = {"sh", "-c", command.c_str(), path.c_str(), nullptr};
        const char* env[] = {"PATH=/usr/bin:/bin", nullptr};
        execve("/bin/sh", const_cast<char* const*>(argv), const_cast<char* const*>(env));
        _exit(127);
    }
    close(fds[0]);
    pipe_ = fds[1];
    if (pid_ < 0) throw std::runtime_error("fork for the session guard");
}

SessionGuard::~SessionGuard()
{
    const ssize_t written = write(pipe_, "done\n", 5);
    static_cast<void>(written);  // if it fails, the child ends the server that is gone already
    close(pipe_);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
}

PrefixSession::PrefixSession(std::string path) : path_(std::move(path)) {}

PrefixSession::~PrefixSession() { WinePrefix::end(path_); }

// Also removes the folder in /tmp that Debian's wineserver names in the
// prefix (scripts/run-windows.sh runs Wine without TMPDIR).
void WinePrefix::end(const std::string& path)
{
    Process({kWineserver, "-k"}, wine_env(path)).wait(kEnd);
    Process({kWineserver, "-w"}, wine_env(path)).wait(kEnd);
    std::istringstream f(read_file(path + "/wineserver"));
    std::string name;
    if (f >> name && name.rfind("wine-", 0) == 0 && name.find('/') == std::string::npos) {
        std::error_code ec;
        std::filesystem::remove_all("/tmp/" + name, ec);
    }
}

bool WinePrefix::current(const std::string& path)
{
    return std::filesystem::exists(path + "/system.reg") && read_file(made_from_file(path)) == made_from();
}

void WinePrefix::create(const std::string& path, const XServer& x, const std::string& exe)
{
    const SessionGuard guard(path);
    std::filesystem::remove(made_from_file(path));
    std::filesystem::remove_all(path);
    Process boot(command(exe), display_env(x, wine_env(path)));
    const auto st = boot.wait(kColdStart);
    // The run returns once its session has ended, unless that took too
    // long; the server ends by itself once the services have saved
    // everything.
    Process({kWineserver, "-w"}, wine_env(path)).wait(kColdStart);
    end(path);
    if (!st || *st != 0 || !std::filesystem::exists(path + "/system.reg"))
        throw std::runtime_error("could not make a Wine prefix at " + path + ": " + boot.command_line() + "\n" +
                                 boot.err());
    std::filesystem::remove(path + "/wineserver");
    std::ofstream(made_from_file(path)) << made_from();
}

// Beside the template, so that hard links to it work.
WinePrefix::WinePrefix(const std::string& template_path, const std::string& name)
    : dir_(std::filesystem::path(template_path).parent_path().string()), path_(dir_.path + "/" + name)
{
    namespace fs = std::filesystem;
    if (!fs::exists(template_path + "/system.reg"))
        throw std::runtime_error("no Wine prefix template at " + template_path +
                                 ": the test Windows.WinePrefixTemplate makes it, which `ctest -L windows` runs first "
                                 "(or ./test.sh windows)");
    // Wine rewrites the registry at the top and small files such as win.ini;
    // the large files below, some 700 MB of DLLs, programs and tables, it
    // only reads, so those are hard-linked rather than copied.
    fs::create_directory(path_);
    for (auto it = fs::recursive_directory_iterator(template_path); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path to = fs::path(path_) / it->path().lexically_relative(template_path);
        if (it->is_symlink())
            fs::copy_symlink(it->path(), to);
        else if (it->is_directory())
            fs::create_directory(to);
        else if (it.depth() > 0 && it->file_size() >= std::uintmax_t{64} * 1024)
            fs::create_hard_link(it->path(), to);
        else
            fs::copy_file(it->path(), to);
    }
}

std::vector<std::string> WinePrefix::env() const { return wine_env(path_); }

std::vector<pid_t> WinePrefix::processes(const std::string& path)
{
    const std::string entry = "WINEPREFIX=" + path;
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = p.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string vars = read_file(p.path().string() + "/environ");
        for (size_t at = 0, stop; (stop = vars.find('\0', at)) != std::string::npos; at = stop + 1) {
            if (vars.compare(at, stop - at, entry) == 0) {
                found.push_back(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

std::string WinePrefix::windows_path(const std::string& unix_path)
{
    std::string windows = "Z:" + std::filesystem::canonical(unix_path).string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::vector<std::string> WinePrefix::command(const std::string& exe, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kRunWindows, "--exe", exe, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace vemra
