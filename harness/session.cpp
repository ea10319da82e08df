/*
 * Runs one program on a private X server: builds its command line, starts it with the server's
 * DISPLAY, then waits for its window, its pixels and its end. A start fills app with the child and
 * win with the window found; the frame wait and the close work on these, so they need a successful
 * start first. Unless a caller sets its own timeout, waits up to the first good frame draw on one
 * shared deadline.
 */
#include "session.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace vemra {

std::string vemra_bin()
{
    const char* env = std::getenv("VEMRA_BIN");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : VEMRA_DEFAULT_BIN;
}

std::vector<std::string> vemra_emulator()
{
    const char* env = std::getenv("VEMRA_EMULATOR");
    // Splits at whitespace and knows no quotes, so a path with a space becomes two words.
    std::istringstream words(env ? env : "");
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

std::vector<std::string> vemra_command(const std::vector<std::string>& args, const std::vector<std::string>& wrapper)
{
    std::vector<std::string> argv = wrapper;
    const std::vector<std::string> emulator = vemra_emulator();
    argv.insert(argv.end(), emulator.begin(), emulator.end());
    argv.push_back(vemra_bin());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::string Session::start_manager()
{
    wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, display_env(x));
    if (wait_for_manager(x.dpy(), until_started())) return "";
    return "openbox does not manage windows: " + wm->err() + "\n  run: " + wm->command_line();
}

bool Session::close_through_manager() const
{
    Process close_cmd({"wmctrl", "-c", disc::kWindowTitle}, display_env(x));
    const auto st = close_cmd.wait(kStep);
    return st && *st == 0;
}

void Session::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    // A program already held in app is destroyed first, and its group killed, before the new one
    // starts.
    app.emplace(argv, display_env(x, env));
}

bool Session::wait_for_window()
{
    // A program that has ended shows no window: say so at once, not at the deadline.
    win = vemra::wait_for_window(x.dpy(), until_started(), [this] { return app && !app->running(); });
    return win != 0;
}

bool Session::start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    spawn(argv, env);
    return wait_for_window();
}

std::string Session::wait_for_frame(const FrameCheck& check, const WaitOptions& options)
{
    WaitOptions o = options;
    // A caller's own timeout wins. Otherwise, if the server and the window took 25 s of the 90,
    // the first frame has 65 s left.
    if (!o.timeout) o.timeout = drawn_ ? kRepaint : until_started();
    std::string answer = vemra::wait_for_frame(x.dpy(), win, check, o);
    drawn_ = drawn_ || answer.empty();
    return answer;
}

// Clamped to zero, since the difference is negative once the deadline has passed.
Seconds Session::until_started() const { return std::max(Seconds(0), Seconds(start_by - Clock::now())); }

std::optional<int> Session::close(Seconds timeout)
{
    send_delete(x.dpy(), win);
    return app->wait(timeout);
}

std::string Session::outcome(Seconds timeout)
{
    const auto st = app->wait(timeout);
    if (!st) return "still running " + std::to_string(static_cast<int>(timeout.count())) + " s later\n" + report();
    const std::string printed = app->out() + app->err();
    // Any output rules out the bare answer: status 0 with the text w gives "exit 0, and printed:
    // w" and the run line.
    if (*st == 0 && printed.empty()) return "exit 0";
    return describe_status(*st) + (printed.empty() ? "" : ", and printed: " + printed) +
           "\n  run: " + app->command_line();
}

std::string Session::report() const
{
    if (!app) return "nothing was started";
    return "run: " + app->command_line() + "\nstdout: " + app->out() + "\nstderr: " + app->err();
}

}  // namespace vemra
