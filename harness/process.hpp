// Child processes and scratch folders: every program a test runs (X
// servers, window managers, the program itself, Wine, the browser driver)
// is a Process in its own group with its output in files, and every
// deadline is one of the waits here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemra {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How long a start may take: a fresh machine builds its font and shader
// caches on first use, and a slow one may run only two tests at a time.
constexpr Seconds kColdStart{90};
// How long a program has to end once asked to: its window closed, a signal.
constexpr Seconds kEnd{30};
// How long a quick step may take on a loaded machine: a helper command such
// as wmctrl, a resize reaching the server.
constexpr Seconds kStep{10};
// How often a wait looks by default, for questions as cheap as a process's
// status or a window's name; a frame's grabs go at their own rate.
constexpr Seconds kPoll{0.005};

// Polls pred until it holds or the deadline passes; returns its last answer.
bool wait_until(Seconds timeout, const std::function<bool()>& pred, Seconds poll = kPoll);

// The whole content of a file; "" if it cannot be read.
std::string read_file(const std::string& path);

// A scratch directory, in the build tree's scratch folder or in parent,
// removed when the object goes. Its name starts with the process id: the
// folders of a process that is gone, killed at its time limit, are
// removed by the next one that makes a scratch directory there.
struct TempDir {
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// A descriptor of ours that a child gets under a number of its own, such as
// the pipe on which Xvfb writes its display number.
struct PassedFd {
    int ours = -1;
    int as = -1;  // its number in the child
};

// A child process in its own process group, with stdout and stderr captured
// to files. The whole group is killed when the object goes.
class Process {
public:
    // env entries "NAME=value" set a variable, a bare "NAME" removes it.
    explicit Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     PassedFd passed = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit and returns the raw wait status, or nothing on time-out.
    std::optional<int> wait(Seconds timeout);
    void kill_group(int sig) const;
    std::string out() const;
    std::string err() const;
    // The command line with its changes to the environment, as a shell
    // line that runs it again: env -u NAME NAME=value ... argv.
    const std::string& command_line() const { return command_line_; }

private:
    TempDir dir_;
    std::string command_line_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Describes a wait status: "exit 0", "signal 11 (core)", ...
std::string describe_status(int status);

// A word quoted for the shell where it needs it.
std::string shell_quote(const std::string& word);

}  // namespace vemra
