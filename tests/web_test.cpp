// The web page in headless Chromium: the same frame as the desktop window,
// checked against the same reference disc from screenshots of the canvas,
// taken in device pixels on screens of 1, 1.5 and 2 device pixels per CSS
// pixel; and what the page says when it cannot start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>

#include "browser.hpp"
#include "case_name.hpp"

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

// Device pixels of a length in CSS pixels, as the page rounds them.
int device(int css, double ratio) { return static_cast<int>(std::lround(css * ratio)); }

struct Screen {
    const char* name;
    double ratio;
};
void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
const Screen kScreens[] = {{"Dpr1", 1}, {"Dpr1_5", 1.5}, {"Dpr2", 2}};

// The page served over HTTP on a screen of the given ratio, its first frame
// shown; whatever it did, it printed nothing to the console.
class Page : public ::testing::Test {
protected:
    void open(const BrowserOptions& options, const std::string& page = kPage)
    {
        require_page_and_driver();
        ratio = options.device_pixel_ratio;
        browser.emplace(kDriver, page, options);
        ASSERT_EQ(browser->wait_for_frame(), "");
    }
    void TearDown() override
    {
        if (browser) {
            EXPECT_EQ(browser->console_output(), "");
        }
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

class OnScreen : public Page, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override
    {
        BrowserOptions options;
        options.device_pixel_ratio = GetParam().ratio;
        open(options);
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
    ratio = GetParam().ratio == 2 ? 1 : 2;
    browser->set_device_pixel_ratio(ratio);
    EXPECT_EQ(browser->wait_for_frame([&](const Image& img) {
        return img.width == device(400, ratio) ? disc_mismatch(img) : "screenshot not yet at the new ratio";
    }),
              "");
    EXPECT_EQ(canvas(), expected_canvas(400, 400));
}

INSTANTIATE_TEST_SUITE_P(Web, OnScreen, ::testing::ValuesIn(kScreens), CaseName());

// Dragging the frame's lower-right corner, as a user resizes a window: the
// canvas follows and the frame is drawn stretched over it.
struct Resize {
    const char* name;
    int width, height;
};
void PrintTo(const Resize& r, std::ostream* os) { *os << r.name; }

class Resized : public Page, public ::testing::WithParamInterface<std::tuple<Screen, Resize>> {
protected:
    void SetUp() override
    {
        BrowserOptions options;
        options.device_pixel_ratio = std::get<0>(GetParam()).ratio;
        open(options);
    }
};

TEST_P(Resized, ShowsTheStretchedFrame)
{
    const auto [name, width, height] = std::get<1>(GetParam());
    // The grip sits in the frame's padding, just beyond the canvas's corner.
    browser->drag(408, 408, 408 + width - 400, 408 + height - 400);
    EXPECT_EQ(canvas(), expected_canvas(width, height));
    EXPECT_EQ(browser->wait_for_frame(), "");
}

const Resize kResizes[] = {
    {"Wide600x300IsEllipse400x200", 600, 300},
    {"Tall300x600", 300, 600},
    {"Smaller150x150", 150, 150},
};
INSTANTIATE_TEST_SUITE_P(Web, Resized, ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kResizes)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
                         });

// The page is one file: copied alone into an empty folder and opened from
// there as a file: page, as a double-click opens it, it shows the frame.
class Web : public Page {};

TEST_F(Web, OpensFromDiskAsOneFile)
{
    TempDir alone;
    const std::string copy = alone.path + "/vemra.html";
    require_page_and_driver();
    std::filesystem::copy_file(kPage, copy);
    BrowserOptions options;
    options.from_disk = true;
    open(options, copy);
    EXPECT_EQ(browser->eval("location.protocol"), "file:");
}

// A browser that cannot run the page: the page says why in plain words,
// where the frame would be.
struct Lack {
    const char* name;
    const char* chromium_arg;
    const char* words;
};
void PrintTo(const Lack& l, std::ostream* os) { *os << l.name; }

class CannotStart : public ::testing::TestWithParam<Lack> {};

TEST_P(CannotStart, SaysWhyOnThePage)
{
    require_page_and_driver();
    BrowserOptions options;
    options.chromium_args = {GetParam().chromium_arg};
    WebPage browser(kDriver, kPage, options);
    std::string text;
    wait_until(kColdStart, [&] { return !(text = browser.eval("document.body.innerText")).empty(); });
    EXPECT_EQ(text, GetParam().words);
    EXPECT_EQ(browser.eval("getComputedStyle(document.getElementById('frame')).display"), "none");
}

const Lack kLacks[] = {
    {"NoWebAssembly", "--js-flags=--jitless",
     "Vemra cannot start: this browser has no WebAssembly, or has it turned off."},
    {"NoWebGL", "--disable-webgl", "Vemra cannot start: this browser has no WebGL, or has it turned off."},
};
INSTANTIATE_TEST_SUITE_P(Web, CannotStart, ::testing::ValuesIn(kLacks), CaseName());

}  // namespace
