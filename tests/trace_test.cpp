// The GL call stream, recorded by apitrace from the real program on a private
// X server: one set-up, then identical immediate-mode frames.
#include <gtest/gtest.h>
// After GoogleTest: the X headers define macros such as None.
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "disc.hpp"
#include "frame.hpp"
#include "frame_assert.hpp"
#include "session.hpp"
#include "trace.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

// The calls the program makes itself (GLU's 2-D orthographic projection
// reaches GL as glOrtho).
const std::set<std::string> kProgramCalls = {"glClearColor", "glMatrixMode", "glOrtho", "glClear", "glColor3f",
                                             "glBegin",      "glVertex2f",   "glEnd",   "glFlush"};
// What the toolkit issues on its own: context handling and its default reshape.
bool toolkit_call(const std::string& name)
{
    return (name.rfind("glX", 0) == 0 && name != "glXSwapBuffers") || name == "glViewport" || name == "glScissor" ||
           name == "glDrawBuffer" || name == "glReadBuffer";
}

struct Recording {
    std::vector<Call> calls;       // everything traced
    std::vector<Call> program;     // only the program's own calls, in order
    int window_doublebuffer = -1;  // GLX_DOUBLEBUFFER of the window's visual
    int window_rgba = -1;
    std::string failure;
};

int glx_attribute(Display* dpy, Window w, int attr)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return -1;
    XVisualInfo tmpl{};
    tmpl.visualid = XVisualIDFromVisual(a.visual);
    int n = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &n);
    int value = -1;
    if (vi && glXGetConfig(dpy, vi, attr, &value) != 0) value = -1;
    if (vi) XFree(vi);
    return value;
}

// Runs the program once under the tracer into file: first frame, two
// repaints after exposure, then a close. Waits for each frame to be drawn,
// whatever it shows: the calls, not the pixels, are what these tests check.
// Notes the window's visual in r; returns what went wrong, or "".
std::string run_traced(const std::string& file, Recording& r)
{
    Session s;
    if (!s.start(vemra_command({}, {"apitrace", "trace", "-o", file}))) return "no window: " + s.report();
    const FrameCheck drawn([](const Image& img) { return unpainted_window(img) ? "nothing drawn yet" : ""; });
    for (int i = 0; i < 3; ++i) {
        if (i > 0) damage(s.x.dpy(), s.win);
        const std::string m = s.wait_for_frame(drawn);
        if (!m.empty()) return "frame " + std::to_string(i) + ": " + m;
    }
    r.window_doublebuffer = glx_attribute(s.x.dpy(), s.win, GLX_DOUBLEBUFFER);
    r.window_rgba = glx_attribute(s.x.dpy(), s.win, GLX_RGBA);
    // The tracer prints its own notes, so only the status counts.
    const auto st = s.close();
    if (st && describe_status(*st) == "exit 0") return "";
    return "the traced run did not end cleanly (" + (st ? describe_status(*st) : "still running") + ")\n" + s.report();
}

// The recording of one traced run, read back call by call.
Recording record()
{
    Recording r;
    TempDir dir;
    const std::string file = dir.path + "/vemra.trace";
    r.failure = run_traced(file, r);
    if (!r.failure.empty()) return r;
    r.calls = read_trace(file);
    for (const auto& c : r.calls)
        if (kProgramCalls.count(c.name) && !c.fake) r.program.push_back(c);
    return r;
}

// apitrace records by preloading its tracer, a library of this machine, into
// the program; a program under an emulator loads only its own machine's.
bool emulated() { return !vemra_emulator().empty(); }

class Trace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rec = new Recording(emulated() ? Recording() : record()); }
    static void TearDownTestSuite() { delete rec; }
    void SetUp() override
    {
        if (emulated()) GTEST_SKIP() << "apitrace's tracer cannot be preloaded into a program under an emulator";
        ASSERT_EQ(rec->failure, "");
    }
    static Recording* rec;
};
Recording* Trace::rec = nullptr;

std::string text(const Call& c) { return c.name + "(" + c.args + ")"; }

// A number as apitrace prints it.
std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

constexpr size_t kSetUp = 3;  // clear colour, matrix mode, projection

// The calls of one frame, from disc.hpp: the vertices' own arguments are
// checked apart, so a vertex stands here by its name alone.
std::vector<std::string> expected_frame()
{
    std::vector<std::string> calls = {
        "glClear(mask = GL_COLOR_BUFFER_BIT)",
        "glColor3f(red = " + num(disc::kRed) + ", green = " + num(disc::kGreen) + ", blue = " + num(disc::kBlue) + ")",
        "glBegin(mode = GL_POLYGON)"};
    calls.insert(calls.end(), disc::kVertices, "glVertex2f");
    calls.insert(calls.end(), {"glEnd()", "glFlush()"});
    return calls;
}

// The program's calls after the set-up, cut into frames at each glClear.
std::vector<std::vector<Call>> frames(const std::vector<Call>& program)
{
    std::vector<std::vector<Call>> out;
    for (size_t i = kSetUp; i < program.size(); ++i) {
        if (program[i].name == "glClear" || out.empty()) out.emplace_back();
        out.back().push_back(program[i]);
    }
    return out;
}

// The frame's vertices.
std::vector<Call> vertices(const std::vector<Call>& frame)
{
    std::vector<Call> v;
    for (const auto& c : frame)
        if (c.name == "glVertex2f") v.push_back(c);
    return v;
}

// The first call of a frame that differs from the expected ones, or "".
std::string first_difference(const std::vector<Call>& frame)
{
    const auto want = expected_frame();
    const size_t n = std::min(want.size(), frame.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string saw = want[i] == "glVertex2f" ? frame[i].name : text(frame[i]);
        if (saw != want[i]) return "call " + std::to_string(i) + ": expected " + want[i] + ", saw " + text(frame[i]);
    }
    if (frame.size() != want.size())
        return std::to_string(frame.size()) + " calls, expected " + std::to_string(want.size());
    return "";
}

// A trace that cannot be read is an error in apitrace's words, not an empty recording.
TEST(TraceFile, UnreadableSaysWhatApitraceSays)
{
    std::string error;
    try {
        read_trace("/nonexistent/vemra.trace");
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("failed to open /nonexistent/vemra.trace"), std::string::npos) << error;
}

}  // namespace

TEST_F(Trace, NothingButTheProgramsCallsAndTheToolkitsContextHandling)
{
    for (const auto& c : rec->calls)
        EXPECT_TRUE(kProgramCalls.count(c.name) || toolkit_call(c.name) || c.fake) << "unexpected call " << text(c);
}

TEST_F(Trace, SetUpOnceBeforeTheFirstFrame)
{
    ASSERT_GE(rec->program.size(), kSetUp);
    EXPECT_EQ(text(rec->program[0]), "glClearColor(red = 1, green = 1, blue = 1, alpha = 0)");
    EXPECT_EQ(text(rec->program[1]), "glMatrixMode(mode = GL_PROJECTION)");
    EXPECT_EQ(text(rec->program[2]), "glOrtho(left = 0, right = " + num(disc::kWorld) +
                                         ", bottom = 0, top = " + num(disc::kWorld) + ", zNear = -1, zFar = 1)");
    for (size_t i = kSetUp; i < rec->program.size(); ++i)
        EXPECT_TRUE(rec->program[i].name != "glClearColor" && rec->program[i].name != "glMatrixMode" &&
                    rec->program[i].name != "glOrtho")
            << "set-up call repeated: " << text(rec->program[i]);
}

TEST_F(Trace, EveryFrameIsClearColourPolygonEndFlush)
{
    const auto all = frames(rec->program);
    EXPECT_GE(all.size(), 3u) << "the first frame and two repaints";
    std::string first;
    size_t wrong = 0;
    for (size_t f = 0; f < all.size(); ++f) {
        const size_t n = vertices(all[f]).size();
        const std::string fault = n != static_cast<size_t>(disc::kVertices)
                                      ? std::to_string(n) + " vertices, expected " + std::to_string(disc::kVertices)
                                      : first_difference(all[f]);
        if (!fault.empty() && wrong++ == 0) first = "frame " + std::to_string(f) + ": " + fault;
    }
    EXPECT_FRAME(wrong ? first + "\n(" + std::to_string(wrong) + " of " + std::to_string(all.size()) + " frames wrong)"
                       : "");
}

TEST_F(Trace, VerticesOnTheOutlineToFourDecimalsInEveryFrame)
{
    const auto all = frames(rec->program);
    ASSERT_FALSE(all.empty());
    const auto first = vertices(all[0]);
    ASSERT_EQ(first.size(), static_cast<size_t>(disc::kVertices)) << "vertices in the first frame";
    // Some vertices differ in the fourth decimal when the angle is formed in
    // double precision throughout, or from a double 6.28.
    std::ostringstream named;
    size_t off = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        const disc::Point want = disc::vertex(static_cast<int>(i));
        if (std::abs(first[i].num("x") - want.x) <= 0.5e-4 && std::abs(first[i].num("y") - want.y) <= 0.5e-4) continue;
        if (off++ < 5)
            named << "\n  vertex " << i << ": expected (" << want.x << ", " << want.y << "), saw " << text(first[i]);
    }
    EXPECT_FRAME(off ? std::to_string(off) + " of " + std::to_string(first.size()) +
                           " vertices off by more than 0.5e-4; the first of them:" + named.str()
                     : "");
    for (size_t f = 1; f < all.size(); ++f) {
        const auto v = vertices(all[f]);
        EXPECT_TRUE(v.size() == first.size() &&
                    std::equal(v.begin(), v.end(), first.begin(),
                               [](const Call& a, const Call& b) { return a.args == b.args; }))
            << "frame " << f << "'s vertices differ from the first frame's";
    }
}

TEST_F(Trace, SingleBufferedRgbWindowAndNoBufferSwap)
{
    bool chose = false;
    for (const auto& c : rec->calls) {
        EXPECT_NE(c.name, "glXSwapBuffers");
        if (c.name != "glXChooseFBConfig" && c.name != "glXChooseVisual") continue;
        chose = true;
        const std::string attribs = c.str("attribList");
        EXPECT_EQ(attribs.find("GLX_DOUBLEBUFFER, 1"), std::string::npos) << attribs;
        EXPECT_EQ(attribs.find("GLX_DOUBLEBUFFER, True"), std::string::npos) << attribs;
        for (const char* unwanted : {"GLX_ALPHA_SIZE", "GLX_DEPTH_SIZE", "GLX_STENCIL_SIZE", "GLX_ACCUM_RED_SIZE",
                                     "GLX_COLOR_INDEX_BIT", "GLX_STEREO"})
            EXPECT_EQ(attribs.find(unwanted), std::string::npos) << attribs;
    }
    EXPECT_TRUE(chose) << "no visual was chosen through GLX";
    EXPECT_EQ(rec->window_doublebuffer, 0) << "the window's visual is double-buffered";
    EXPECT_EQ(rec->window_rgba, 1) << "the window's visual is not RGBA";
}
