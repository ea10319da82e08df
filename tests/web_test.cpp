// The web page in Chromium, Firefox and WebKitGTK: the same frame as the
// desktop window, checked against the same reference disc from screenshots
// of the canvas, taken in device pixels on screens of 1, 1.5 and 2 device
// pixels per CSS pixel; the page after its WebGL context is lost, in a huge
// box and under a strict policy; and what the page says when it cannot
// start or stops. Every table runs in every engine, each test named by it
// (OnScreen.X/Firefox_Dpr1); where an engine cannot do a check, the
// engine's row below says why. The pages of one process share a browser per
// engine (see shared_browser), each in place of the last;
// tests/CMakeLists.txt says which tests run in one process.
//
// Helpers assert nothing: they give back what is wrong ("" if nothing), and
// the tests assert on it, so that each failure is said once; tests skip
// only at their own top level.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "browser.hpp"
#include "frame_assert.hpp"

using namespace vemra;

namespace {

const std::string kPage = std::string(VEMRA_WEB_DIR) + "/vemra.html";
const std::string kDriver = std::string(VEMRA_BROWSER_DIR) + "/driver.mjs";

// The page's layout (web/shell.html): the canvas's frame, and the padding
// beyond its right and bottom edges that holds the resize grip.
constexpr int kFrame = disc::kWindowSize;
constexpr int kGripPadding = 16;
// Where a drag of the grip starts: in the padding, beyond the canvas's
// lower-right corner.
constexpr int kGrip = kFrame + kGripPadding / 2;

// What each engine cannot be made to do here; "" where it can.
struct EngineRow {
    const char* name;
    Engine engine;
    const char* no_fractional_ratio;
    const char* no_ratio_change;
    const char* no_phone_width;
    bool hides_errors_from_disk;  // "Script error." for a file: page's own script
};
const EngineRow kEngines[] = {
    {"Chromium", Engine::Chromium, "", "", "", false},
    {"Firefox", Engine::Firefox, "", "", "", false},
    {"WebKit", Engine::WebKit, "WebKitGTK takes its ratio from GDK_SCALE, a whole number",
     "WebKitGTK's ratio (GDK_SCALE) is fixed when it starts",
     "MiniBrowser's window is at least 447 CSS pixels wide, for its toolbar", true},
};

void PrintTo(const EngineRow& e, std::ostream* os) { *os << e.name; }

// A table in every engine: the engine is the first parameter, and the
// first word of each test's parameter name. The instantiations have no
// name of their own, which gtest then leaves out of the tests' names
// (cppcheck, which reads an empty one as a syntax error, is given a name
// in tests/cppcheck.cfg).
#ifndef NO_NAME
#define NO_NAME
#endif
#define IN_EVERY_ENGINE(suite, case_name, ...)                                          \
    INSTANTIATE_TEST_SUITE_P(                                                           \
        NO_NAME, suite, ::testing::Combine(::testing::ValuesIn(kEngines), __VA_ARGS__), \
        [](const auto& test) { return std::string(std::get<0>(test.param).name) + "_" + case_name(test); })
// A suite whose only parameter is the engine.
#define IN_EACH_ENGINE(suite)                                               \
    INSTANTIATE_TEST_SUITE_P(NO_NAME, suite, ::testing::ValuesIn(kEngines), \
                             [](const auto& test) { return std::string(test.param.name); })

// Device pixels of a length in CSS pixels, as the page rounds them.
int device(int css, double ratio) { return static_cast<int>(std::lround(css * ratio)); }

struct Screen {
    const char* name;
    double ratio;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
const Screen kScreens[] = {{"Dpr1", 1}, {"Dpr1_5", 1.5}, {"Dpr2", 2}};

// Which of the page's files and the driver's modules, needed before any
// test starts, are missing; "" if none.
std::string missing_page_or_driver()
{
    if (!std::filesystem::exists(kPage)) return kPage + " is missing: run scripts/build-web.sh";
    if (!std::filesystem::exists(std::string(VEMRA_BROWSER_DIR) + "/node_modules"))
        return std::string("the browser driver's modules are missing: run `npm ci` in ") + VEMRA_BROWSER_DIR;
    return "";
}

// The browser of this process for a page of these options: one per engine,
// what it runs without and (WebKit, whose ratio is fixed when it starts)
// device pixel ratio, started at first use and ended when the process ends.
Browser& shared_browser(const BrowserOptions& options)
{
    static std::map<std::tuple<Engine, std::string, double>, std::unique_ptr<Browser>> browsers;
    const double ratio = options.engine == Engine::WebKit ? options.device_pixel_ratio : 0;
    auto& browser = browsers[{options.engine, options.without, ratio}];
    if (!browser) browser = std::make_unique<Browser>(kDriver, options);
    return *browser;
}

// A page opened in the shared browser.
WebPage open_page(const EngineRow& row, BrowserOptions options, const std::string& page = kPage)
{
    options.engine = row.engine;
    return WebPage(shared_browser(options), page, options);
}

// Why a row cannot run at a ratio; "" if it can.
std::string cannot_run_at(const EngineRow& row, double ratio)
{
    return ratio == std::round(ratio) ? "" : row.no_fractional_ratio;
}

// The page served over HTTP (or opened from disk) on a screen of the given
// ratio, its first frame shown; whatever it did, it printed nothing to the
// console, and it is still running.
class OpenPage : public ::testing::Test {
protected:
    // Opens the page and waits for its first frame; what is wrong with it.
    std::string open(const EngineRow& row, BrowserOptions options, const std::string& page = kPage)
    {
        std::string missing = missing_page_or_driver();
        if (!missing.empty()) return missing;
        ratio = options.device_pixel_ratio;
        options.engine = row.engine;
        browser.emplace(shared_browser(options), page, options);
        return browser->wait_for_frame();
    }
    void TearDown() override
    {
        if (!browser) return;
        EXPECT_EQ(browser->console_output(), "");
        EXPECT_EQ(browser->eval("document.getElementById('why') ? document.getElementById('why').textContent : ''"),
                  "");
    }
    // The canvas: drawing buffer, then CSS box with its position.
    std::string canvas()
    {
        return browser->eval(
            "(c => (r => [c.width, c.height, r.x, r.y, r.width, r.height].join(' '))(c.getBoundingClientRect()))"
            "(document.getElementById('canvas'))");
    }
    // What canvas() says of a canvas of this CSS size at the top left.
    std::string expected_canvas(int width, int height) const
    {
        return std::to_string(device(width, ratio)) + " " + std::to_string(device(height, ratio)) + " 0 0 " +
               std::to_string(width) + " " + std::to_string(height);
    }
    // Drags the grip so that the canvas becomes width x height CSS pixels,
    // and waits for its drawing buffer to follow; gives the canvas then.
    std::string drag_grip_to(int width, int height)
    {
        browser->drag(kGrip, kGrip, kGrip + width - kFrame, kGrip + height - kFrame);
        // The drawing buffer follows at the browser's next rendering.
        const std::string expected = expected_canvas(width, height);
        wait_until(kColdStart, [&] { return canvas() == expected; });
        return canvas();
    }
    std::optional<WebPage> browser;
    double ratio = 1;
};

// The page served in an engine on a screen, its first frame shown: the
// table's first two parameters, before any of its own.
template <class... Rest>
class OnAScreen : public OpenPage, public ::testing::WithParamInterface<std::tuple<EngineRow, Screen, Rest...>> {
protected:
    void SetUp() override
    {
        const EngineRow& row = std::get<0>(this->GetParam());
        const Screen& screen = std::get<1>(this->GetParam());
        const std::string why = cannot_run_at(row, screen.ratio);
        if (!why.empty()) GTEST_SKIP() << why;
        BrowserOptions options;
        options.device_pixel_ratio = screen.ratio;
        ASSERT_FRAME(open(row, options));
    }
};

class OnScreen : public OnAScreen<> {};

TEST_P(OnScreen, TitledVemraWithA400x400CanvasAtTopLeftInDevicePixels)
{
    EXPECT_EQ(browser->eval("document.title"), disc::kWindowTitle);
    EXPECT_EQ(canvas(), expected_canvas(kFrame, kFrame));
    // The screenshot is as fine as the screen, so that blending shows.
    const auto img = browser->shot();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, device(kFrame, ratio));
    EXPECT_EQ(img->height, device(kFrame, ratio));
}

// GLUT_RGB asks for no alpha channel; with one, the clear colour's alpha of
// 0 would let the page behind the canvas show through.
TEST_P(OnScreen, CanvasIsOpaqueOverAColouredPage)
{
    EXPECT_EQ(browser->eval("document.getElementById('canvas').getContext('webgl').getContextAttributes().alpha"),
              "false");
    browser->eval(
        "document.documentElement.style.background = document.body.style.background = "
        "document.getElementById('frame').style.background = '#00ff00'");
    EXPECT_EQ(browser->eval("getComputedStyle(document.body).backgroundColor"), "rgb(0, 255, 0)");
    EXPECT_FRAME(browser->wait_for_frame());
}

TEST_P(OnScreen, FrameStaysWhileIdling)
{
    // Every screenshot over a second of idling shows the whole frame.
    std::string fault;
    int shots = 0;
    const auto end = Clock::now() + Seconds(1);
    while (fault.empty() && Clock::now() < end) {
        auto img = browser->shot();
        fault = img ? disc_mismatch(*img) : "no screenshot could be read";
        ++shots;
    }
    EXPECT_FRAME(fault) << "after " << shots << " screenshots";
}

// A zoom, or a move to a screen of another ratio: the drawing buffer follows
// and the frame stays crisp, in the same CSS box.
TEST_P(OnScreen, FollowsAChangeOfDevicePixelRatio)
{
    const auto& [row, screen] = GetParam();
    if (*row.no_ratio_change) GTEST_SKIP() << row.no_ratio_change;
    ratio = screen.ratio == 2 ? 1 : 2;
    browser->set_device_pixel_ratio(ratio);
    // A screenshot still at the old ratio is "not yet".
    const auto at_new_ratio = [&]() -> std::optional<Image> {
        auto img = browser->shot();
        if (img && img->width == device(kFrame, ratio)) return img;
        return std::nullopt;
    };
    EXPECT_FRAME(wait_for_image(at_new_ratio, disc_mismatch));
    EXPECT_EQ(canvas(), expected_canvas(kFrame, kFrame));
}

const auto kScreenNames = [](const auto& info) { return std::string(std::get<1>(info.param).name); };
IN_EVERY_ENGINE(OnScreen, kScreenNames, ::testing::ValuesIn(kScreens));

// Dragging the frame's lower-right corner, as a user resizes a window: the
// canvas follows and the frame is drawn stretched over it, so the program
// still runs after its first frame.
struct Resize {
    const char* name;
    int width, height;
};
void PrintTo(const Resize& r, std::ostream* os) { *os << r.name; }

class Resized : public OnAScreen<Resize> {};

TEST_P(Resized, ShowsTheStretchedFrame)
{
    const auto& resize = std::get<2>(GetParam());
    ASSERT_EQ(drag_grip_to(resize.width, resize.height), expected_canvas(resize.width, resize.height));
    EXPECT_FRAME(browser->wait_for_frame());
}

const Resize kResizes[] = {
    {"Wide600x300IsEllipse400x200", 600, 300},
    {"Tall300x600", 300, 600},
    {"Smaller150x150", 150, 150},
};
const auto kResizeNames = [](const auto& info) {
    return std::string(std::get<1>(info.param).name) + "_" + std::get<2>(info.param).name;
};
IN_EVERY_ENGINE(Resized, kResizeNames, ::testing::ValuesIn(kScreens), ::testing::ValuesIn(kResizes));

// The page is one file: copied alone into an empty folder and opened from
// there as a file: page, as a double-click opens it, it shows the frame, at
// ratios 1 and 2, and follows a drag.
class FromDisk : public OpenPage, public ::testing::WithParamInterface<std::tuple<EngineRow, Screen>> {};

TEST_P(FromDisk, OpensAsOneFileAndFollowsADrag)
{
    const auto& [row, screen] = GetParam();
    TempDir alone;
    const std::string copy = alone.path + "/vemra.html";
    ASSERT_EQ(missing_page_or_driver(), "");
    std::filesystem::copy_file(kPage, copy);
    BrowserOptions options;
    options.from_disk = true;
    options.device_pixel_ratio = screen.ratio;
    ASSERT_FRAME(open(row, options, copy));
    EXPECT_EQ(browser->eval("location.protocol"), "file:");
    ASSERT_EQ(drag_grip_to(600, 300), expected_canvas(600, 300));
    EXPECT_FRAME(browser->wait_for_frame());
}

const Screen kWholeScreens[] = {{"Dpr1", 1}, {"Dpr2", 2}};
IN_EVERY_ENGINE(FromDisk, kScreenNames, ::testing::ValuesIn(kWholeScreens));

// The page itself: its description, on a phone, in a huge box, and after
// its context is lost.
class Page : public OpenPage, public ::testing::WithParamInterface<EngineRow> {};

// For search engines and screen readers: what the page is and what its
// canvas shows; and a phone lays it out at its own width, not 980 pixels.
TEST_P(Page, IsDescribedForSearchEnginesAndScreenReaders)
{
    ASSERT_FRAME(open(GetParam(), {}));
    EXPECT_EQ(browser->eval("document.querySelector('meta[name=viewport]').content"),
              "width=device-width, initial-scale=1");
    EXPECT_NE(browser->eval("document.querySelector('meta[name=description]').content"), "");
    EXPECT_EQ(browser->eval("document.documentElement.lang"), "en");
    const std::string canvas = "document.getElementById('canvas')";
    EXPECT_EQ(browser->eval(canvas + ".getAttribute('role')"), "img");
    EXPECT_EQ(browser->eval(canvas + ".getAttribute('aria-label')"), "A red disc on a white background");
}

// On a screen narrower than the 400-pixel frame, the frame starts as wide as
// the screen allows and square, so that the whole frame shows without
// scrolling sideways; drawn in device pixels.
TEST_P(Page, ShowsTheWholeFrameOnAPhone)
{
    if (*GetParam().no_phone_width) GTEST_SKIP() << GetParam().no_phone_width;
    // A phone's screen in CSS pixels, and its ratio.
    constexpr int kPhoneWidth = 390, kPhoneHeight = 844;
    constexpr double kPhoneRatio = 3;
    BrowserOptions options;
    options.width = kPhoneWidth;
    options.height = kPhoneHeight;
    options.device_pixel_ratio = kPhoneRatio;
    ASSERT_FRAME(open(GetParam(), options));
    EXPECT_EQ(canvas(), expected_canvas(kPhoneWidth - kGripPadding, kPhoneWidth - kGripPadding));
    EXPECT_EQ(browser->eval("document.documentElement.scrollWidth <= innerWidth"), "true");
}

// A huge box: the browser may give a smaller drawing buffer than the box
// asks for (Chromium's is at most its largest texture), and the viewport is
// the buffer the browser gave, so that the frame is whole and centred.
TEST_P(Page, ViewportIsTheDrawingBufferInAHugeBox)
{
    constexpr int kHuge = 10000;
    ASSERT_FRAME(open(GetParam(), {}));
    browser->eval("(s => s.width = s.height = '" + std::to_string(kHuge) +
                  "px')(document.getElementById('frame').style)");
    const std::string huge = std::to_string(kHuge) + " " + std::to_string(kHuge);
    wait_until(kColdStart, [&] { return canvas().rfind(huge, 0) == 0; });
    ASSERT_EQ(canvas().substr(0, huge.size()), huge);
    const std::string gl = "document.getElementById('canvas').getContext('webgl')";
    EXPECT_EQ(browser->eval("Array.from(" + gl + ".getParameter(" + gl + ".VIEWPORT)).join(' ')"),
              browser->eval("(g => [0, 0, g.drawingBufferWidth, g.drawingBufferHeight].join(' '))(" + gl + ")"));
}

// A context the browser takes away and gives back: the page says so while
// it is gone, then starts the program again, which draws the frame.
TEST_P(Page, DrawsAgainAfterItsContextIsLostAndGivenBack)
{
    ASSERT_FRAME(open(GetParam(), {}));
    browser->eval(
        "(window.lose = document.getElementById('canvas').getContext('webgl')"
        ".getExtension('WEBGL_lose_context')).loseContext()");
    std::string words;
    wait_until(kColdStart, [&] { return !(words = browser->eval("document.body.innerText.trim()")).empty(); });
    EXPECT_EQ(words,
              "Vemra stopped: the browser took its WebGL context away. It starts again when the browser gives it "
              "back; if it does not, reload the page.");
    browser->eval("lose.restoreContext()");
    EXPECT_FRAME(browser->wait_for_frame());
}

IN_EACH_ENGINE(Page);

// Where WebKit paints without compositing (WEBKIT_DISABLE_COMPOSITING_MODE,
// set where compositing fails), the canvas still shows the frame; only
// WebKitGTK has such a mode.
class WebKitWithoutCompositing : public OpenPage {};

TEST_F(WebKitWithoutCompositing, DrawsTheFrame)
{
    BrowserOptions options;
    options.without = "compositing";
    ASSERT_FRAME(open(kEngines[2], options));
}

// The page's words once there, and whether the frame is gone.
std::string words_in_place_of_the_frame(WebPage& page)
{
    std::string text;
    wait_until(kColdStart, [&] { return !(text = page.eval("document.body.innerText.trim()")).empty(); });
    const bool frame_gone = page.eval("getComputedStyle(document.getElementById('frame')).display") == "none";
    return frame_gone ? text : "the frame still shows beside the words: " + text;
}

// A browser that cannot run the page, a policy that blocks its script, or a
// page that stops: the page says why in plain words, where the frame would
// be.
struct Lack {
    const char* name;
    const char* without;
    const char* policy;
    const char* words;
};
void PrintTo(const Lack& l, std::ostream* os) { *os << l.name; }

class CannotStart : public ::testing::TestWithParam<std::tuple<EngineRow, Lack>> {};

TEST_P(CannotStart, SaysWhyOnThePage)
{
    const auto& [row, lack] = GetParam();
    ASSERT_EQ(missing_page_or_driver(), "");
    BrowserOptions options;
    options.without = lack.without;
    options.policy = lack.policy;
    WebPage page = open_page(row, options);
    EXPECT_EQ(words_in_place_of_the_frame(page), lack.words);
}

const char* const kScriptDidNotRun =
    "Vemra cannot start: its script did not run. Turn JavaScript on in this browser; if it is on, the server's "
    "Content-Security-Policy blocks the page's script.";
const Lack kLacks[] = {
    {"NoWebAssembly", "webassembly", "", "Vemra cannot start: this browser has no WebAssembly, or has it turned off."},
    {"NoWebGL", "webgl", "", "Vemra cannot start: this browser has no WebGL, or has it turned off."},
    {"NoJavaScript", "javascript", "", kScriptDidNotRun},
    {"PolicyBlocksItsScript", "", "default-src 'self'", kScriptDidNotRun},
};
const auto kRowNames = [](const auto& info) { return std::string(std::get<1>(info.param).name); };
IN_EVERY_ENGINE(CannotStart, kRowNames, ::testing::ValuesIn(kLacks));

// A page whose script fails, served and from disk, and a program that ends:
// the words say what happened, or where to find it, with one full stop.
struct Failure {
    const char* name;
    bool from_disk;
    const char* page;  // "" for the page with a fault put in
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class Stops : public ::testing::TestWithParam<std::tuple<EngineRow, Failure>> {};

TEST_P(Stops, SaysWhatStoppedIt)
{
    const auto& [row, failure] = GetParam();
    ASSERT_EQ(missing_page_or_driver(), "");
    TempDir alone;
    std::string page = std::string(VEMRA_WEB_DIR) + "/" + failure.page;
    std::string expected = "Vemra stopped: the program ended with status 3.";
    if (!*failure.page) {
        // The page with a script before the program's that makes its first
        // draw call throw.
        std::string text = read_file(kPage);
        const std::string fault =
            "<script>WebGLRenderingContext.prototype.drawArrays = function () { throw new Error('no drawing here'); "
            "};</script>";
        text.insert(text.find("<script"), fault);
        page = alone.path + "/vemra.html";
        std::ofstream(page) << text;
        expected = failure.from_disk && row.hides_errors_from_disk
                       ? "Vemra stopped: an error in its script, whose reason this browser hides from a page opened "
                         "from disk. The browser's console shows it, as does the page served over HTTP."
                       : "Vemra stopped: no drawing here.";
    }
    BrowserOptions options;
    options.from_disk = failure.from_disk;
    WebPage opened = open_page(row, options, page);
    EXPECT_EQ(words_in_place_of_the_frame(opened), expected);
}

const Failure kFailures[] = {
    {"ScriptFailsServed", false, ""},
    {"ScriptFailsFromDisk", true, ""},
    {"ProgramEnds", false, "ends.html"},
};
IN_EVERY_ENGINE(Stops, kRowNames, ::testing::ValuesIn(kFailures));

}  // namespace
