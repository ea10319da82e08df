// The web page in headless Chromium: the same frame as the desktop window,
// checked against the same reference disc from screenshots of the canvas.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "browser.hpp"

using namespace vemra;

namespace {

class Web : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* file : {"vemra.html", "vemra.js", "vemra.wasm"})
            ASSERT_TRUE(std::filesystem::exists(std::string(VEMRA_WEB_DIR) + "/" + file))
                << VEMRA_WEB_DIR << "/" << file << " is missing: run scripts/build-web.sh";
        ASSERT_TRUE(std::filesystem::exists(std::string(VEMRA_BROWSER_DIR) + "/node_modules"))
            << "the browser driver's modules are missing: run `npm ci` in " << VEMRA_BROWSER_DIR;
        page.emplace(std::string(VEMRA_BROWSER_DIR) + "/driver.mjs", VEMRA_WEB_DIR);
        ASSERT_EQ(page->wait_for_frame(disc_mismatch), "");
    }
    void TearDown() override
    {
        if (page) EXPECT_EQ(page->errors(), "");
    }
    // The canvas: drawing buffer, then CSS box with its position.
    std::string canvas()
    {
        return page->eval(
            "(c => (r => [c.width, c.height, r.x, r.y, r.width, r.height].join(' '))(c.getBoundingClientRect()))"
            "(document.getElementById('canvas'))");
    }
    std::optional<WebPage> page;
};

TEST_F(Web, TitledVemraWithA400x400CanvasAtTopLeft)
{
    EXPECT_EQ(page->eval("document.title"), "Vemra");
    EXPECT_EQ(canvas(), "400 400 0 0 400 400");
    std::cout << "first frame verified " << page->eval("Math.round(performance.now())")
              << " ms after the page's navigation began\n";
}

// GLUT_RGB asks for no alpha channel; with one, the clear colour's alpha of
// 0 would let the page behind the canvas show through.
TEST_F(Web, CanvasIsOpaqueOverAColouredPage)
{
    EXPECT_EQ(page->eval("Module.ctx.getContextAttributes().alpha"), "false");
    page->eval(
        "document.documentElement.style.background = document.body.style.background = "
        "document.getElementById('frame').style.background = '#00ff00'");
    EXPECT_EQ(page->eval("getComputedStyle(document.body).backgroundColor"), "rgb(0, 255, 0)");
    EXPECT_EQ(page->wait_for_frame(disc_mismatch), "");
}

TEST_F(Web, FrameStaysWhileIdling)
{
    // Every screenshot over a second of idling shows the whole frame.
    std::string fault;
    int shots = 0;
    const auto end = Clock::now() + Seconds(1);
    while (fault.empty() && Clock::now() < end) {
        auto img = page->shot();
        fault = img ? disc_mismatch(*img) : "no screenshot could be read";
        ++shots;
    }
    EXPECT_EQ(fault, "") << "after " << shots << " screenshots";
}

// Dragging the frame's lower-right corner, as a user resizes a window: the
// canvas follows and the frame is drawn stretched over it.
struct Resize {
    const char* name;
    int width, height;
};
void PrintTo(const Resize& r, std::ostream* os) { *os << r.name; }

class WebResize : public Web, public ::testing::WithParamInterface<Resize> {};

TEST_P(WebResize, ShowsTheStretchedFrame)
{
    const auto [name, width, height] = GetParam();
    // The grip sits in the frame's padding, just beyond the canvas's corner.
    page->drag(408, 408, 408 + width - 400, 408 + height - 400);
    EXPECT_EQ(canvas(), std::to_string(width) + " " + std::to_string(height) + " 0 0 " + std::to_string(width) + " " +
                            std::to_string(height));
    EXPECT_EQ(page->wait_for_frame(disc_mismatch), "");
}

const Resize kResizes[] = {
    {"Wide600x300IsEllipse400x200", 600, 300},
    {"Tall300x600", 300, 600},
    {"Smaller150x150", 150, 150},
};
INSTANTIATE_TEST_SUITE_P(Drag, WebResize, ::testing::ValuesIn(kResizes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
