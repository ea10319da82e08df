// The web page in Chromium, Firefox and WebKitGTK: the same frame as the
// desktop window, checked against the same reference disc from screenshots
// of the canvas, taken in device pixels on screens of 1, 1.5 and 2 device
// pixels per CSS pixel; and what the page says when it cannot start or
// stops. Every table runs in every engine, named by it (Firefox/...); where
// an engine cannot do a check, the engine's row below says why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "browser.hpp"

using namespace vemra;

namespace {

const std::string kPage = std::string(VEMRA_WEB_DIR) + "/vemra.html";
const std::string kDriver = std::string(VEMRA_BROWSER_DIR) + "/driver.mjs";

// The page's facts that every test needs before it starts.
void require_page_and_driver()
{
    ASSERT_TRUE(std::filesystem::exists(kPage)) << kPage << " is missing: run scripts/build-web.sh";
    ASSERT_TRUE(std::filesystem::exists(std::string(VEMRA_BROWSER_DIR) + "/node_modules"))
        << "the browser driver's modules are missing: run `npm ci` in " << VEMRA_BROWSER_DIR;
}

// What each engine cannot be made to do here; "" where it can.
struct EngineRow {
    const char* name;
    Engine engine;
    const char* no_fractional_ratio;
    const char* no_ratio_change;
    const char* no_compositing_off;
    const char* no_phone_width;
    bool hides_errors_from_disk;  // "Script error." for a file: page's own script
};
const EngineRow kChromium{"Chromium", Engine::Chromium, "", "", "only WebKitGTK has a mode without compositing", "",
                          false};
const EngineRow kFirefox{"Firefox", Engine::Firefox, "", "", "only WebKitGTK has a mode without compositing", "",
                         false};
const EngineRow kWebKit{"WebKit",
                        Engine::WebKit,
                        "WebKitGTK takes its ratio from GDK_SCALE, a whole number",
                        "WebKitGTK's ratio (GDK_SCALE) is fixed when it starts",
                        "",
                        "MiniBrowser's window is at least 447 CSS pixels wide, for its toolbar",
                        true};

void PrintTo(const EngineRow& e, std::ostream* os) { *os << e.name; }

// The tables below run in each engine: the engine is the first parameter.
#define IN_EVERY_ENGINE(suite, name, ...)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Chromium, suite, ::testing::Combine(::testing::Values(kChromium), __VA_ARGS__), name); \
    INSTANTIATE_TEST_SUITE_P(Firefox, suite, ::testing::Combine(::testing::Values(kFirefox), __VA_ARGS__), name);   \
    INSTANTIATE_TEST_SUITE_P(WebKit, suite, ::testing::Combine(::testing::Values(kWebKit), __VA_ARGS__), name)

// Device pixels of a length in CSS pixels, as the page rounds them.
int device(int css, double ratio) { return static_cast<int>(std::lround(css * ratio)); }

struct Screen {
    const char* name;
    double ratio;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
const Screen kScreens[] = {{"Dpr1", 1}, {"Dpr1_5", 1.5}, {"Dpr2", 2}};

// The page served over HTTP (or opened from disk) on a screen of the given
// ratio, its first frame shown; whatever it did, it printed nothing to the
// console, and it is still running.
class Page : public ::testing::Test {
protected:
    void open(const EngineRow& row, BrowserOptions options, const std::string& page = kPage)
    {
        require_page_and_driver();
        if (*row.no_fractional_ratio && options.device_pixel_ratio != std::round(options.device_pixel_ratio))
            GTEST_SKIP() << row.no_fractional_ratio;
        options.engine = row.engine;
        ratio = options.device_pixel_ratio;
        browser.emplace(kDriver, page, options);
        ASSERT_EQ(browser->wait_for_frame(), "");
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
    std::optional<WebPage> browser;
    double ratio = 1;
};

class OnScreen : public Page, public ::testing::WithParamInterface<std::tuple<EngineRow, Screen>> {
protected:
    void SetUp() override
    {
        BrowserOptions options;
        options.device_pixel_ratio = std::get<1>(GetParam()).ratio;
        open(std::get<0>(GetParam()), options);
    }
};

TEST_P(OnScreen, TitledVemraWithA400x400CanvasAtTopLeftInDevicePixels)
{
    EXPECT_EQ(browser->eval("document.title"), "Vemra");
    EXPECT_EQ(canvas(), expected_canvas(400, 400));
    // The screenshot is as fine as the screen, so that blending shows.
    const auto img = browser->shot();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, device(400, ratio));
    EXPECT_EQ(img->height, device(400, ratio));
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
    EXPECT_EQ(browser->wait_for_frame(), "");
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
    EXPECT_EQ(fault, "") << "after " << shots << " screenshots";
}

// A zoom, or a move to a screen of another ratio: the drawing buffer follows
// and the frame stays crisp, in the same CSS box.
TEST_P(OnScreen, FollowsAChangeOfDevicePixelRatio)
{
    if (*std::get<0>(GetParam()).no_ratio_change) GTEST_SKIP() << std::get<0>(GetParam()).no_ratio_change;
    ratio = std::get<1>(GetParam()).ratio == 2 ? 1 : 2;
    browser->set_device_pixel_ratio(ratio);
    // A screenshot still at the old ratio is "not yet".
    const auto at_new_ratio = [&]() -> std::optional<Image> {
        auto img = browser->shot();
        if (img && img->width == device(400, ratio)) return img;
        return std::nullopt;
    };
    EXPECT_EQ(wait_for_image(at_new_ratio, disc_mismatch), "");
    EXPECT_EQ(canvas(), expected_canvas(400, 400));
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

class Resized : public Page, public ::testing::WithParamInterface<std::tuple<EngineRow, Screen, Resize>> {
protected:
    void SetUp() override
    {
        BrowserOptions options;
        options.device_pixel_ratio = std::get<1>(GetParam()).ratio;
        open(std::get<0>(GetParam()), options);
    }
};

TEST_P(Resized, ShowsTheStretchedFrame)
{
    const auto [name, width, height] = std::get<2>(GetParam());
    // The grip sits in the frame's padding, just beyond the canvas's corner.
    browser->drag(408, 408, 408 + width - 400, 408 + height - 400);
    // The drawing buffer follows at the browser's next rendering.
    const std::string expected = expected_canvas(width, height);
    wait_until(kColdStart, [&] { return canvas() == expected; });
    EXPECT_EQ(canvas(), expected);
    EXPECT_EQ(browser->wait_for_frame(), "");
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
class FromDisk : public Page, public ::testing::WithParamInterface<std::tuple<EngineRow, Screen>> {};

TEST_P(FromDisk, OpensAsOneFileAndFollowsADrag)
{
    TempDir alone;
    const std::string copy = alone.path + "/vemra.html";
    require_page_and_driver();
    std::filesystem::copy_file(kPage, copy);
    BrowserOptions options;
    options.from_disk = true;
    options.device_pixel_ratio = std::get<1>(GetParam()).ratio;
    open(std::get<0>(GetParam()), options, copy);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(browser->eval("location.protocol"), "file:");
    browser->drag(408, 408, 608, 308);
    wait_until(kColdStart, [&] { return canvas() == expected_canvas(600, 300); });
    EXPECT_EQ(canvas(), expected_canvas(600, 300));
    EXPECT_EQ(browser->wait_for_frame(disc_mismatch), "");
}

const Screen kWholeScreens[] = {{"Dpr1", 1}, {"Dpr2", 2}};
IN_EVERY_ENGINE(FromDisk, kScreenNames, ::testing::ValuesIn(kWholeScreens));

// The page's own facts, and a phone: 390 x 844 CSS pixels at a ratio of 3.
class Web : public Page, public ::testing::WithParamInterface<std::tuple<EngineRow, bool>> {};

// For search engines and screen readers: what the page is and what its
// canvas shows; and a phone lays it out at its own width, not 980 pixels.
TEST_P(Web, DescribesItselfAndItsCanvas)
{
    open(std::get<0>(GetParam()), {});
    ASSERT_FALSE(HasFatalFailure());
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
TEST_P(Web, ShowsTheWholeFrameOnAPhone)
{
    if (*std::get<0>(GetParam()).no_phone_width) GTEST_SKIP() << std::get<0>(GetParam()).no_phone_width;
    BrowserOptions options;
    options.width = 390;
    options.height = 844;
    options.device_pixel_ratio = 3;
    open(std::get<0>(GetParam()), options);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(canvas(), expected_canvas(374, 374));
    EXPECT_EQ(browser->eval("document.documentElement.scrollWidth <= innerWidth"), "true");
}

// Where WebKit paints without compositing (WEBKIT_DISABLE_COMPOSITING_MODE,
// set where compositing fails), the canvas still shows the frame.
TEST_P(Web, DrawsWithoutCompositing)
{
    if (*std::get<0>(GetParam()).no_compositing_off) GTEST_SKIP() << std::get<0>(GetParam()).no_compositing_off;
    BrowserOptions options;
    options.without = "compositing";
    open(std::get<0>(GetParam()), options);
}

const auto kEngineOnly = [](const auto&) { return std::string("Page"); };
IN_EVERY_ENGINE(Web, kEngineOnly, ::testing::Values(true));

// A browser that cannot run the page, or a page that stops: the page says
// why in plain words, where the frame would be.
struct Lack {
    const char* name;
    const char* without;
    const char* words;
};
void PrintTo(const Lack& l, std::ostream* os) { *os << l.name; }

class CannotStart : public ::testing::TestWithParam<std::tuple<EngineRow, Lack>> {};

// The page's words, once there, and that the frame is gone.
std::string words_in_place_of_the_frame(WebPage& browser)
{
    std::string text;
    wait_until(kColdStart, [&] { return !(text = browser.eval("document.body.innerText.trim()")).empty(); });
    EXPECT_EQ(browser.eval("getComputedStyle(document.getElementById('frame')).display"), "none");
    return text;
}

TEST_P(CannotStart, SaysWhyOnThePage)
{
    const auto& [row, lack] = GetParam();
    require_page_and_driver();
    BrowserOptions options;
    options.engine = row.engine;
    options.without = lack.without;
    WebPage browser(kDriver, kPage, options);
    EXPECT_EQ(words_in_place_of_the_frame(browser), lack.words);
}

const Lack kLacks[] = {
    {"NoWebAssembly", "webassembly", "Vemra cannot start: this browser has no WebAssembly, or has it turned off."},
    {"NoWebGL", "webgl", "Vemra cannot start: this browser has no WebGL, or has it turned off."},
    {"NoJavaScript", "javascript", "Vemra cannot start: it needs JavaScript, which is turned off in this browser."},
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
    require_page_and_driver();
    TempDir alone;
    std::string page = std::string(VEMRA_WEB_DIR) + "/" + failure.page;
    std::string expected = "Vemra stopped: the program ended with status 3.";
    if (!*failure.page) {
        // The page with a script before the program's that makes its first
        // draw call throw.
        std::ifstream in(kPage);
        std::stringstream html;
        html << in.rdbuf();
        std::string text = html.str();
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
    options.engine = row.engine;
    options.from_disk = failure.from_disk;
    WebPage browser(kDriver, page, options);
    EXPECT_EQ(words_in_place_of_the_frame(browser), expected);
}

const Failure kFailures[] = {
    {"ScriptFailsServed", false, ""},
    {"ScriptFailsFromDisk", true, ""},
    {"ProgramEnds", false, "ends.html"},
};
IN_EVERY_ENGINE(Stops, kRowNames, ::testing::ValuesIn(kFailures));

}  // namespace
