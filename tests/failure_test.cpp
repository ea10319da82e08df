// What GLUT cannot do it reports in its own words and ends the process:
// never a crash, a hang, or a zero status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "frame.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

struct Failure {
    const char* name;
    std::vector<std::string> server_args;  // how the private server is started
    std::vector<std::string> args, env;    // how the program is started (the server's DISPLAY first)
    bool kill_server = false;              // end the server once the window is up
    const char* stderr_says;               // key words of the toolkit's or Xlib's message
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class StartUpFailure : public ::testing::TestWithParam<Failure> {};

// A display name that no server answers: no socket of that number exists.
std::string unanswered_display()
{
    for (int n = 5999;; --n) {
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) return "DISPLAY=:" + std::to_string(n);
    }
}

TEST_P(StartUpFailure, EndsNonZeroWithinSecondsWithTheMessageAndNoCore)
{
    const Failure& f = GetParam();
    std::vector<std::string> env = f.env;
    for (auto& e : env) {
        if (e == "DISPLAY=<unanswered>") e = unanswered_display();
    }
    Session s(f.server_args);
    s.app.emplace(vemra_command(f.args), display_env(s.x, env));
    if (f.kill_server) {
        ASSERT_TRUE(s.win = wait_for_window(s.x.dpy())) << s.app->err();
        ASSERT_EQ(wait_for_frame(s.x.dpy(), s.win, disc_mismatch), "");
        s.x.stop();
    }
    auto st = s.app->wait(Seconds(10));
    ASSERT_TRUE(st) << "still running 10 s later";
    EXPECT_TRUE(WIFEXITED(*st)) << describe_status(*st);
    EXPECT_NE(describe_status(*st), "exit 0");
    EXPECT_NE(s.app->err().find(f.stderr_says), std::string::npos) << "stderr: " << s.app->err();
    EXPECT_EQ(s.app->out(), "");
}

const Failure kFailures[] = {
    {"NoDisplayVariable", {}, {}, {"DISPLAY"}, false, "failed to open display"},
    {"NoServerAnswers", {}, {}, {"DISPLAY=<unanswered>"}, false, "failed to open display"},
    {"DisplayOptionWithoutName", {}, {"-display"}, {}, false, "-display parameter must be followed by display name"},
    {"ServerWithoutGlx", {"-extension", "GLX"}, {}, {}, false, "GLX extension not supported"},
    // A Gallium driver that does not exist: Mesa 22 and 25 both honour the
    // name and find no screen (Mesa 25 no longer reads LIBGL_DRIVERS_PATH).
    {"NoUsableGlDriver", {}, {}, {"GALLIUM_DRIVER=no-such-driver"}, false, "Unable to create OpenGL"},
    {"ServerGoesAway", {}, {}, {}, true, "X connection to"},
};
INSTANTIATE_TEST_SUITE_P(Toolkit, StartUpFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
