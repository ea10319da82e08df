// What GLUT cannot do it reports in its own words and ends the process:
// never a crash, a hang, or a zero status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "case_name.hpp"
#include "frame.hpp"
#include "frame_assert.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

struct Failure {
    const char* name;
    std::vector<std::string> server_args;  // how the private server is started
    std::vector<std::string> args;         // the program's arguments
    std::vector<std::string> (*env)();     // its changes to the environment (the server's DISPLAY first)
    bool kill_server = false;              // end the server once the window is up
    const char* stderr_says;               // key words of the toolkit's or Xlib's message
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

std::vector<std::string> unchanged() { return {}; }
std::vector<std::string> no_display() { return {"DISPLAY"}; }
// A display name that no server answers: no socket of that number exists.
std::vector<std::string> unanswered_display()
{
    for (int n = 5999;; --n) {
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) return {"DISPLAY=:" + std::to_string(n)};
    }
}
// A Gallium driver that does not exist: Mesa 22 and 25 both honour the
// name and find no screen (Mesa 25 no longer reads LIBGL_DRIVERS_PATH).
std::vector<std::string> no_such_gl_driver() { return {"GALLIUM_DRIVER=no-such-driver"}; }

class StartUpFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(StartUpFailure, EndsNonZeroWithinSecondsWithTheMessageAndNoCore)
{
    const Failure& f = GetParam();
    const std::vector<std::string> env = f.env();
    Session s(f.server_args);
    s.spawn(vemra_command(f.args), env);
    if (f.kill_server) {
        ASSERT_TRUE(s.wait_for_window()) << s.report();
        ASSERT_FRAME(s.wait_for_frame());
        s.x.stop();
    } else {
        // No window comes: the wait for it ends with the program, not at the start's deadline.
        const auto asked = Clock::now();
        EXPECT_FALSE(s.wait_for_window()) << s.report();
        EXPECT_LT(Clock::now() - asked, kStep) << "the wait for a window outlived the program\n" << s.report();
    }
    auto st = s.app->wait(kStep);
    ASSERT_TRUE(st) << "still running " << kStep.count() << " s later\n" << s.report();
    EXPECT_TRUE(WIFEXITED(*st)) << describe_status(*st) << "\n" << s.report();
    EXPECT_NE(describe_status(*st), "exit 0") << s.report();
    EXPECT_NE(s.app->err().find(f.stderr_says), std::string::npos) << s.report();
    EXPECT_EQ(s.app->out(), "") << s.report();
}

const Failure kFailures[] = {
    {"NoDisplayVariable", {}, {}, no_display, false, "failed to open display"},
    {"NoServerAnswers", {}, {}, unanswered_display, false, "failed to open display"},
    {"DisplayOptionWithoutName",
     {},
     {"-display"},
     unchanged,
     false,
     "-display parameter must be followed by display name"},
    {"ServerWithoutGlx", {"-extension", "GLX"}, {}, unchanged, false, "GLX extension not supported"},
    {"NoUsableGlDriver", {}, {}, no_such_gl_driver, false, "Unable to create OpenGL"},
    {"ServerGoesAway", {}, {}, unchanged, true, "X connection to"},
};
INSTANTIATE_TEST_SUITE_P(Toolkit, StartUpFailure, ::testing::ValuesIn(kFailures), CaseName());

}  // namespace
