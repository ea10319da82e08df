// The GL call stream, recorded by apitrace from the real program on a private
// X server: one set-up, then identical immediate-mode frames.
#include <gtest/gtest.h>
// After GoogleTest: the X headers define macros such as None.
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <cmath>
#include <set>

#include "frame.hpp"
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
// repaints after exposure, then a close. Notes the window's visual in r;
// returns what went wrong, or "".
std::string run_traced(const std::string& file, Recording& r)
{
    Session s;
    if (!s.start(vemra_command({}, {"apitrace", "trace", "-o", file}))) return "no window: " + s.report();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) damage(s.x.dpy(), s.win);
        const std::string m = s.wait_for_frame();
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

class Trace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rec = new Recording(record()); }
    static void TearDownTestSuite() { delete rec; }
    void SetUp() override { ASSERT_EQ(rec->failure, ""); }
    static Recording* rec;
};
Recording* Trace::rec = nullptr;

std::string text(const Call& c) { return c.name + "(" + c.args + ")"; }

constexpr size_t kSetUp = 3, kFrame = 105;  // clear, colour, begin, 100 vertices, end, flush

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
    EXPECT_EQ(text(rec->program[2]), "glOrtho(left = 0, right = 300, bottom = 0, top = 300, zNear = -1, zFar = 1)");
    for (size_t i = kSetUp; i < rec->program.size(); ++i)
        EXPECT_TRUE(rec->program[i].name != "glClearColor" && rec->program[i].name != "glMatrixMode" &&
                    rec->program[i].name != "glOrtho")
            << "set-up call repeated: " << text(rec->program[i]);
}

TEST_F(Trace, EveryFrameIsClearRedPolygonOfHundredVerticesFlush)
{
    const auto& p = rec->program;
    ASSERT_EQ((p.size() - kSetUp) % kFrame, 0u) << p.size() << " program calls";
    const size_t frames = (p.size() - kSetUp) / kFrame;
    EXPECT_GE(frames, 3u) << "the first frame and two repaints";
    for (size_t f = 0; f < frames; ++f) {
        const size_t b = kSetUp + f * kFrame;
        EXPECT_EQ(text(p[b]), "glClear(mask = GL_COLOR_BUFFER_BIT)") << "frame " << f;
        EXPECT_EQ(text(p[b + 1]), "glColor3f(red = 1, green = 0, blue = 0)") << "frame " << f;
        EXPECT_EQ(text(p[b + 2]), "glBegin(mode = GL_POLYGON)") << "frame " << f;
        for (size_t v = 0; v < 100; ++v) {
            EXPECT_EQ(p[b + 3 + v].name, "glVertex2f") << "frame " << f << " call " << v + 3;
            EXPECT_EQ(p[b + 3 + v].args, p[kSetUp + 3 + v].args) << "frame " << f << " differs at vertex " << v;
        }
        EXPECT_EQ(text(p[b + 103]), "glEnd()") << "frame " << f;
        EXPECT_EQ(text(p[b + 104]), "glFlush()") << "frame " << f;
    }
}

TEST_F(Trace, VertexTableToFourDecimals)
{
    ASSERT_GE(rec->program.size(), kSetUp + kFrame);
    auto vertex = [&](size_t i) { return rec->program[kSetUp + 3 + i]; };
    // Vertex 75's x and vertex 98's y differ in the fourth decimal when the
    // angle is formed in single precision or from a double 6.28.
    struct Row {
        size_t i;
        double x, y;
    };
    for (Row row : {Row{0, 250.0000, 150.0000}, Row{1, 249.8029, 156.2759}, Row{25, 150.0796, 250.0000},
                    Row{50, 50.0001, 150.1593}, Row{75, 149.7611, 50.0003}, Row{98, 249.1719, 137.1571},
                    Row{99, 249.7824, 143.4063}}) {
        EXPECT_NEAR(vertex(row.i).num("x"), row.x, 0.5e-4) << "vertex " << row.i;
        EXPECT_NEAR(vertex(row.i).num("y"), row.y, 0.5e-4) << "vertex " << row.i;
    }
    // All of them on the circle, counter-clockwise, 0.0628 radian apart (a
    // hundred steps fall 0.0032 short of a full turn).
    for (size_t i = 0; i < 100; ++i) {
        const double dx = vertex(i).num("x") - 150, dy = vertex(i).num("y") - 150;
        EXPECT_NEAR(std::hypot(dx, dy), 100.0, 1e-3) << "vertex " << i;
        double a = std::atan2(dy, dx);
        if (a < -1e-9) a += 2 * M_PI;
        EXPECT_NEAR(a, 0.0628 * static_cast<double>(i), 1e-4) << "vertex " << i;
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
