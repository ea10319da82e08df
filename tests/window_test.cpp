// The window, its first frame and its close, on a private X server.
#include <gtest/gtest.h>

#include "answer_assert.hpp"
#include "frame.hpp"
#include "frame_assert.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

TEST(Window, OneTopLevelWindowTitledVemra400x400AtTopLeft)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    EXPECT_EQ(windows_named(s.x.dpy(), disc::kWindowTitle).size(), 1u);
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, disc::kWindowSize);
    EXPECT_EQ(g->height, disc::kWindowSize);
}

TEST(Window, FirstFrameIsRedDiscOfRadius133CentredOnWhite)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    EXPECT_FRAME(s.wait_for_frame());
}

TEST(Window, DeleteWindowEndsProcessWithStatusZeroAndNoOutput)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    ASSERT_FRAME(s.wait_for_frame());
    s.close();
    EXPECT_ANSWER(s.outcome(), "exit 0") << "after WM_DELETE_WINDOW";
}

// With fewer than three vertices the polygon covers nothing: every repaint
// leaves a plain white frame, and the program still runs and closes cleanly.
// The vertex count is a program-wide variable; the debugger sets it in the
// unchanged program before main runs, and prints it back, so that a build
// in which it cannot be set fails as such rather than on the disc it draws.
class FewVertices : public ::testing::TestWithParam<int> {};

TEST_P(FewVertices, FrameIsPlainWhiteAndRepaintsAndCloses)
{
    if (!vemra_emulator().empty())
        GTEST_SKIP() << "gdb cannot set the variable: qemu's user-mode emulator gives a debugger no ptrace of the "
                        "program it runs";
    Session s;
    const std::string n = std::to_string(GetParam());
    const std::vector<std::string> gdb = {"gdb",    "-q",
                                          "-batch", "-nx",
                                          "-ex",    "break main",
                                          "-ex",    "run",
                                          "-ex",    "set var {int}&circle_points = " + n,
                                          "-ex",    "printf \"circle_points is %d\\n\", {int}&circle_points",
                                          "-ex",    "continue",
                                          "--args"};
    ASSERT_TRUE(s.start(vemra_command({}, gdb))) << s.report();
    const bool set = s.app->out().find("circle_points is " + n + "\n") != std::string::npos;
    ASSERT_TRUE(set)
        << "gdb could not set circle_points to " << n
        << ": this test needs it as a writable global variable with a symbol in the program (not static, not "
           "const). gdb said:\n"
        << s.report();
    ASSERT_FRAME(s.wait_for_frame(blank_mismatch));
    damage(s.x.dpy(), s.win);
    EXPECT_FRAME(s.wait_for_frame(blank_mismatch)) << "not repainted after exposure";
    auto st = s.close();
    ASSERT_TRUE(st);
    EXPECT_EQ(describe_status(*st), "exit 0") << s.report();
    EXPECT_NE(s.app->out().find("exited normally"), std::string::npos) << s.report();
}

INSTANTIATE_TEST_SUITE_P(CirclePoints, FewVertices, ::testing::Values(0, 1, 2, -5));
