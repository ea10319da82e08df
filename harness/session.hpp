// One run of a program under test on an X server of its own, optionally
// under openbox: start it, find its window, close it as a desktop does.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "frame.hpp"
#include "process.hpp"
#include "x11.hpp"

namespace vemra {

// Path of the program under test: $VEMRA_BIN, else the build's vemra.
std::string vemra_bin();

// The emulator that runs the program when it is built for another machine:
// $VEMRA_EMULATOR split at spaces (such as "qemu-aarch64 -L ROOT"), else none.
std::vector<std::string> vemra_emulator();

// Starts vemra (after an optional wrapper command, then the emulator) with
// these arguments.
std::vector<std::string> vemra_command(const std::vector<std::string>& args = {},
                                       const std::vector<std::string>& wrapper = {});

// Everything up to the program's first right frame (the server, the
// manager, the window and that frame) shares one deadline, kColdStart from
// the session's making; each later frame must come within kRepaint. So no
// test's waits add up past its time limit.
struct Session {
    explicit Session(const std::vector<std::string>& server_args = {}) : x(server_args) {}
    // Declared before x, so that the server's start counts.
    Clock::time_point start_by = Clock::now() + std::chrono::duration_cast<Clock::duration>(kColdStart);
    XServer x;
    std::optional<Process> app;
    std::optional<Process> wm;  // the window manager, once started
    Window win = 0;

    // Starts openbox and waits until it really manages windows; "" then,
    // else why not.
    std::string start_manager();
    // Asks the manager to close the window, as its close button does; false
    // if it could not be asked.
    bool close_through_manager() const;

    // Starts a command on this server, by default the program, and returns
    // at once. env changes the environment, as for Process.
    void spawn(const std::vector<std::string>& argv = vemra_command(), const std::vector<std::string>& env = {});
    // Waits for the program's window; false if none appeared.
    bool wait_for_window();
    // spawn, then wait_for_window.
    bool start(const std::vector<std::string>& argv = vemra_command(), const std::vector<std::string>& env = {});
    // Waits until the window's pixels pass check; "" then, else what was
    // seen and expected.
    std::string wait_for_frame(const FrameCheck& check = disc_mismatch, const WaitOptions& options = {});

    // Closes the window as a desktop does and waits for the process to end.
    std::optional<int> close(Seconds timeout = kEnd);
    // Waits for the program to end and says how: "exit 0" for status 0 and
    // no output; otherwise its status, what it printed and how to run it
    // again, or that it is still running.
    std::string outcome(Seconds timeout = kEnd);
    // How the program was run, as a shell line, and what it printed so far:
    // what a failure message needs to reproduce the run.
    std::string report() const;

private:
    Seconds until_started() const;  // what is left of the start's deadline
    bool drawn_ = false;            // a frame has passed its check
};

}  // namespace vemra
