// What the frame checks say when a frame is wrong: the message is all a
// failing end-to-end test shows of the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "frame.hpp"

using namespace vemra;

namespace {

TEST(FrameCheck, APlainWhiteFrameIsReportedAsHavingNoRed)
{
    Image white;
    white.width = white.height = 400;
    white.px.assign(size_t{400} * 400, kWhite);
    const std::string why = disc_mismatch(white);
    EXPECT_NE(why.find("observed no red pixel at all"), std::string::npos) << why;
    EXPECT_EQ(why.find("400..-1"), std::string::npos) << why;
    EXPECT_EQ(blank_mismatch(white), "");
}

// The disc as an exact circle, 400 x 400: red where a pixel's centre lies
// inside radius 100 of the 300-unit world square's centre.
Image exact_disc()
{
    Image img;
    img.width = img.height = 400;
    const double scale = 400 / 300.0;
    for (int py = 0; py < 400; ++py)
        for (int px = 0; px < 400; ++px) {
            const double dx = (px + 0.5) / scale - 150, dy = (399 - py + 0.5) / scale - 150;
            img.px.push_back(std::hypot(dx, dy) < 100 ? kRed : kWhite);
        }
    return img;
}

// The benchmark's floor draws the program's polygon with 3 vertices: its
// check must tell that triangle from the disc, and agree with the disc's
// check at the program's 100 vertices.
TEST(FrameCheck, PolygonCheckTellsATriangleFromTheDisc)
{
    const Image disc = exact_disc();
    EXPECT_EQ(disc_mismatch(disc), "");
    EXPECT_EQ(polygon_mismatch(disc, 100), "");
    const std::string why = polygon_mismatch(disc, 3);
    EXPECT_NE(why.find("red outside the shape"), std::string::npos) << why;
}

}  // namespace
