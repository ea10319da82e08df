// How the window behaves on a desktop: command-line options, resizing,
// exposure, idling, a second rasteriser and a real window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "answer_assert.hpp"
#include "case_name.hpp"
#include "frame.hpp"
#include "frame_assert.hpp"
#include "proc_stats.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

// How the program is started; it must always come up the same.
struct Start {
    const char* name;
    std::vector<std::string> args, env;
    const char* rasteriser = "llvmpipe";
    bool ends_as_plain_glx = false;  // expects the status a plain GLX client ends with here
};
void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

// Mesa's llvmpipe runs threads named after it; softpipe runs none.
bool has_llvmpipe_threads(pid_t pid)
{
    std::error_code ec;
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
    return std::any_of(begin(tasks), end(tasks),
                       [](const auto& t) { return read_file(t.path() / "comm").rfind("llvmpipe", 0) == 0; });
}

// How a plain GLX client, without a toolkit, ends on this server and driver
// when its window is closed as the program's is: "exit 0" unless the
// driver itself fails at the end.
std::string plain_glx_client_ends(const XServer& x, const std::vector<std::string>& env)
{
    const std::string path = VEMRA_GLX_CLIENT;
    Process client({path}, display_env(x, env));
    const Window w = wait_for_window(x.dpy());
    if (!w) return "no window from " + path;
    const std::string frame = wait_for_frame(x.dpy(), w, disc_mismatch);
    if (!frame.empty()) return "no disc from " + path + ": " + frame;
    send_delete(x.dpy(), w);
    const auto st = client.wait(kEnd);
    return st ? describe_status(*st) : "still running " + std::to_string(static_cast<int>(kEnd.count())) + " s later";
}

class Starts : public ::testing::TestWithParam<Start> {};

TEST_P(Starts, Window400x400AtTopLeftWithTheDisc)
{
    Session s;
    ASSERT_TRUE(s.start(vemra_command(GetParam().args), GetParam().env)) << s.report();
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->x, g->y, g->width, g->height}),
              (std::vector<int>{0, 0, disc::kWindowSize, disc::kWindowSize}));
    EXPECT_FRAME(s.wait_for_frame());
    EXPECT_EQ(has_llvmpipe_threads(s.app->pid()), std::string(GetParam().rasteriser) == "llvmpipe");
    s.close();
    const std::string client_ends =
        GetParam().ends_as_plain_glx ? plain_glx_client_ends(s.x, GetParam().env) : "exit 0";
    if (client_ends == "exit 0") {
        EXPECT_ANSWER(s.outcome(), "exit 0");
    } else {
        // Mesa 25.0's softpipe crashes in XCloseDisplay as any client ends:
        // then the program must end as the plain client does, and with
        // status 0 again once Mesa is fixed.
        std::cout << "Mesa's fault, not the program's: a plain GLX client on " << GetParam().rasteriser << " ends with "
                  << client_ends << " too\n";
        const auto st = s.app->wait(kEnd);
        ASSERT_TRUE(st) << s.outcome();
        EXPECT_EQ(describe_status(*st), client_ends) << s.outcome();
    }
}

const Start kStarts[] = {
    {"GeometryOptionIsOverridden", {"-geometry", "800x600+50+60"}, {}},
    {"NegativeGeometryIsOverridden", {"-geometry", "100x100-0-0"}, {}},
    {"StrayArgumentsChangeNothing", {"foo", "--bar", "-x", "300"}, {}},
    {"GeometryAmongStrayArguments", {"foo", "-geometry", "10x10+5+5", "bar"}, {}},
    {"Softpipe", {}, {"GALLIUM_DRIVER=softpipe"}, "softpipe", true},
};
INSTANTIATE_TEST_SUITE_P(Options, Starts, ::testing::ValuesIn(kStarts), CaseName());

TEST(DisplayOption, ChoosesTheServerOverTheEnvironment)
{
    Session s;
    XServer decoy;
    ASSERT_TRUE(s.start(vemra_command({"-display", s.x.name()}), {"DISPLAY=" + decoy.name()})) << s.report();
    EXPECT_FRAME(s.wait_for_frame());
    EXPECT_TRUE(windows_named(decoy.dpy(), disc::kWindowTitle).empty());
}

// Something done to the window, after which it must show the disc stretched
// over its new size. Like every helper here, it returns what went wrong, or
// "", and the test asserts on that.
struct Disturbance {
    const char* name;
    std::function<std::string(Display*, Window)> act;
    int width, height;
};
void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

std::string resize_to(Display* d, Window w, int width, int height)
{
    if (resize(d, w, width, height)) return "";
    return "the window did not reach " + std::to_string(width) + "x" + std::to_string(height);
}

class Repaints : public ::testing::TestWithParam<Disturbance> {};

TEST_P(Repaints, FrameFitsTheWindowAfterwards)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    ASSERT_FRAME(s.wait_for_frame());
    ASSERT_EQ(GetParam().act(s.x.dpy(), s.win), "");
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->width, g->height}), (std::vector<int>{GetParam().width, GetParam().height}));
    EXPECT_FRAME(s.wait_for_frame());
    ASSERT_TRUE(s.app->running());
}

std::string cover_and_uncover(Display* d, Window)
{
    Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 500, 500, 0, 0, 0x00ff00);
    XSetWindowAttributes a;
    a.override_redirect = True;
    XChangeWindowAttributes(d, cover, CWOverrideRedirect, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
    return "";
}

std::string unmap_and_map(Display* d, Window w)
{
    XUnmapWindow(d, w);
    XSync(d, False);
    const bool unmapped = wait_until(kStep, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsUnmapped;
    });
    if (!unmapped) return "the window was not unmapped";
    XMapWindow(d, w);
    XSync(d, False);
    return wait_for_window(d) ? "" : "the window was not mapped again";
}

std::string resize_and_back(Display* d, Window w)
{
    const std::string there = resize_to(d, w, 600, 300);
    return there.empty() ? resize_to(d, w, disc::kWindowSize, disc::kWindowSize) : there;
}

std::string expose(Display* d, Window w)
{
    damage(d, w);
    return "";
}

const Disturbance kDisturbances[] = {
    {"Resize600x300IsEllipse400x200", [](Display* d, Window w) { return resize_to(d, w, 600, 300); }, 600, 300},
    {"Resize300x600", [](Display* d, Window w) { return resize_to(d, w, 300, 600); }, 300, 600},
    {"ResizeSmaller150x150", [](Display* d, Window w) { return resize_to(d, w, 150, 150); }, 150, 150},
    {"ResizeLarger900x700", [](Display* d, Window w) { return resize_to(d, w, 900, 700); }, 900, 700},
    {"ResizeAndBack", resize_and_back, disc::kWindowSize, disc::kWindowSize},
    {"Exposure", expose, disc::kWindowSize, disc::kWindowSize},
    {"CoveredAndUncovered", cover_and_uncover, disc::kWindowSize, disc::kWindowSize},
    {"UnmappedAndMapped", unmap_and_map, disc::kWindowSize, disc::kWindowSize},
};
INSTANTIATE_TEST_SUITE_P(Window, Repaints, ::testing::ValuesIn(kDisturbances), CaseName());

TEST(Exposure, BurstOfThousandsKeepsFrameAndMemory)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    ASSERT_FRAME(s.wait_for_frame());
    // Groups of exposures, each ending in a repaint that must restore the
    // frame: what the first wrong one showed, or "".
    auto burst = [&](int groups) {
        for (int g = 0; g < groups; ++g) {
            for (int i = 0; i < 100; ++i) XClearArea(s.x.dpy(), s.win, 0, 0, 0, 0, True);
            damage(s.x.dpy(), s.win);
            const std::string frame = s.wait_for_frame();
            if (!frame.empty()) return "after group " + std::to_string(g) + ": " + frame;
        }
        return std::string();
    };
    ASSERT_FRAME(burst(5));  // warm-up: the driver's caches fill on the first frames
    const long before = resident_kib(s.app->pid());
    ASSERT_FRAME(burst(30));
    const long after = resident_kib(s.app->pid());
    EXPECT_LE(after - before, 256) << "resident memory grew from " << before << " KiB to " << after << " KiB";
}

TEST(Idle, UsesNoCpuWhileNothingHappens)
{
    Session s;
    ASSERT_TRUE(s.start()) << s.report();
    ASSERT_FRAME(s.wait_for_frame());
    // Measured over an interval of quiet: the process must sit in its event loop.
    const double before = cpu_seconds(s.app->pid());
    std::this_thread::sleep_for(Seconds(3));
    const double used = cpu_seconds(s.app->pid()) - before;
    EXPECT_LE(used, 0.02) << "used " << used << " s of CPU in 3 s of idling";
}

// Under a real window manager (openbox), which reparents the window into its
// frame and closes it through WM_DELETE_WINDOW.
class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(s.start_manager(), "");
        ASSERT_TRUE(s.start()) << s.report();
    }
    Session s;
};

TEST_F(UnderWindowManager, ClientAreaIs400x400InsideAFrameWithTheDisc)
{
    const Window up = parent(s.x.dpy(), s.win);
    ASSERT_NE(up, 0u) << "the window is gone";
    EXPECT_NE(up, DefaultRootWindow(s.x.dpy())) << "the manager did not reparent the window";
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->width, g->height}), (std::vector<int>{disc::kWindowSize, disc::kWindowSize}));
    EXPECT_FRAME(s.wait_for_frame());
}

TEST_F(UnderWindowManager, ResizedByTheManagerShowsTheStretchedDisc)
{
    ASSERT_FRAME(s.wait_for_frame());
    Process resize_cmd({"wmctrl", "-r", disc::kWindowTitle, "-e", "0,-1,-1,600,300"}, display_env(s.x));
    ASSERT_TRUE(resize_cmd.wait(kStep));
    ASSERT_TRUE(wait_for_size(s.x.dpy(), s.win, 600, 300));
    EXPECT_FRAME(s.wait_for_frame());
}

TEST_F(UnderWindowManager, ClosingThroughTheManagerEndsWithStatusZeroAndNoOutput)
{
    ASSERT_FRAME(s.wait_for_frame());
    ASSERT_TRUE(s.close_through_manager());
    EXPECT_ANSWER(s.outcome(), "exit 0") << "after the manager closed it";
}

}  // namespace
