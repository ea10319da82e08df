#include "session.hpp"

#include <cstdlib>

namespace vemra {

std::string vemra_bin()
{
    const char* env = std::getenv("VEMRA_BIN");
    return env && *env ? env : VEMRA_DEFAULT_BIN;
}

std::vector<std::string> vemra_command(const std::vector<std::string>& args, const std::vector<std::string>& wrapper)
{
    std::vector<std::string> argv = wrapper;
    argv.push_back(vemra_bin());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool Session::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::vector<std::string>& wrapper)
{
    return launch(vemra_command(args, wrapper), env);
}

bool Session::start_manager()
{
    wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, display_env(x));
    return wait_for_manager(x.dpy());
}

bool Session::close_through_manager()
{
    Process close_cmd({"wmctrl", "-c", "Vemra"}, display_env(x));
    const auto st = close_cmd.wait(Seconds(10));
    return st && *st == 0;
}

bool Session::launch(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    app.emplace(argv, display_env(x, env));
    win = wait_for_window(x.dpy());
    return win != 0;
}

std::optional<int> Session::close(Seconds timeout)
{
    send_delete(x.dpy(), win);
    return app->wait(timeout);
}

std::string Session::outcome(Seconds timeout)
{
    const auto st = app->wait(timeout);
    if (!st) return "still running " + std::to_string(static_cast<int>(timeout.count())) + " s later";
    const std::string printed = app->out() + app->err();
    return describe_status(*st) + (printed.empty() ? "" : ", and printed: " + printed);
}

}  // namespace vemra
