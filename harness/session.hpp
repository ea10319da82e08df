// One run of a program under test on an X server of its own, optionally
// under openbox: start it, find its window, close it as a desktop does.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "x11.hpp"

namespace vemra {

// Path of the program under test: $VEMRA_BIN, else the build's vemra.
std::string vemra_bin();

// Starts vemra (after an optional wrapper command) with these arguments.
std::vector<std::string> vemra_command(const std::vector<std::string>& args = {},
                                       const std::vector<std::string>& wrapper = {});

struct Session {
    explicit Session(const std::vector<std::string>& server_args = {}) : x(server_args) {}
    XServer x;
    std::optional<Process> app;
    std::optional<Process> wm;  // the window manager, once started
    Window win = 0;
    // Starts openbox and waits until it really manages windows; false if it
    // does not (wm->err() says why).
    bool start_manager();
    // Asks the manager to close the window, as its close button does; false
    // if it could not be asked.
    bool close_through_manager();
    // Starts the program and waits for its window; false if none appeared.
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::vector<std::string>& wrapper = {});
    // The same for any command line, such as a Windows build under Wine.
    bool launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Closes the window as a desktop does and waits for the process to end.
    std::optional<int> close(Seconds timeout = Seconds(15));
    // Waits for the program to end and says how: "exit 0" for status 0 and
    // no output; otherwise its status and what it printed, or that it is
    // still running.
    std::string outcome(Seconds timeout = Seconds(30));
};

}  // namespace vemra
