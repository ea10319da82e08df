// PNG through libpng, as the screenshot tool writes it and the web tests
// read the browser's screenshots.
#include <gtest/gtest.h>

#include "frame.hpp"
#include "png.hpp"

using namespace vemra;

namespace {

// Three columns, two rows, each pixel its own colour, so that swapped
// channels, rows or columns show.
Image small_frame()
{
    Image img;
    img.width = 3;
    img.height = 2;
    img.px = {kRed, kWhite, 0x00ff00, 0x0000ff, 0x123456, 0x000000};
    return img;
}

TEST(Png, DecodesWhatItEncodesPixelForPixel)
{
    const std::string bytes = png_encode(small_frame());
    std::string why;
    const auto back = png_decode(bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->px, small_frame().px);
    EXPECT_EQ(png_encode(small_frame()), bytes) << "the same frame must give the same bytes";
}

TEST(Png, RefusesBytesThatAreNotACompletePngAndSaysWhy)
{
    const std::string good = png_encode(small_frame());
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a PNG"},
        {"text", "GIF89a, not a PNG at all", "not a PNG"},
        {"signature only", good.substr(0, 8), "not a complete PNG"},
        {"truncated in the image data", good.substr(0, good.size() - 20), "not a complete PNG"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(png_decode(c.bytes, &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

}  // namespace
