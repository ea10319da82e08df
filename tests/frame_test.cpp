// What the frame checks and the wait for a frame say: the message and the
// pictures are all a failing end-to-end test shows of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "case_name.hpp"
#include "disc.hpp"
#include "frame.hpp"
#include "png.hpp"
#include "process.hpp"

using namespace vemra;

namespace {

Image plain(std::uint32_t colour, int size = 400)
{
    Image img;
    img.width = img.height = size;
    img.px.assign(static_cast<size_t>(size) * static_cast<size_t>(size), colour);
    return img;
}

// A background of nearly one colour, as a browser's window is before the
// page paints: a line of a darker shade along the top.
Image shaded(std::uint32_t colour)
{
    Image img = plain(colour);
    std::fill(img.px.begin(), img.px.begin() + 400, colour - 0x010101);
    return img;
}

// The disc of disc.hpp as an exact circle in colour, 400 x 400: coloured
// where a pixel's centre lies inside its radius.
Image exact_disc(std::uint32_t colour = kRed)
{
    Image img = plain(kWhite);
    const double scale = 400 / disc::kWorld;
    for (int py = 0; py < 400; ++py)
        for (int px = 0; px < 400; ++px) {
            const double dx = (px + 0.5) / scale - disc::kCentreX, dy = (399 - py + 0.5) / scale - disc::kCentreY;
            if (std::hypot(dx, dy) < disc::kRadius)
                img.px[static_cast<size_t>(py) * 400 + static_cast<size_t>(px)] = colour;
        }
    return img;
}

// A colour that is neither the disc's nor white, whatever disc.hpp says.
constexpr std::uint32_t kOther = kRed == 0x0000ff ? 0x00ff00 : 0x0000ff;

std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%06x", c);
    return b;
}

TEST(FrameCheck, APlainWhiteFrameIsReportedAsHavingNoRed)
{
    const std::string why = disc_mismatch(plain(kWhite));
    EXPECT_NE(why.find("saw no pixel of that colour"), std::string::npos) << why;
    EXPECT_EQ(why.find("400..-1"), std::string::npos) << why;
    EXPECT_EQ(blank_mismatch(plain(kWhite)), "");
}

// Wrong pixels are counted as pixels and the first are named with the
// colours expected and seen.
TEST(FrameCheck, ADiscOfAnotherColourIsCountedAndNamedPixelByPixel)
{
    const std::string why = disc_mismatch(exact_disc(kOther));
    EXPECT_NE(why.find("pixels wrong"), std::string::npos) << why;
    EXPECT_NE(why.find("0 white inside the shape, 0 of its colour outside it, "), std::string::npos) << why;
    EXPECT_NE(why.find(": expected " + hex(kRed) + ", saw " + hex(kOther)), std::string::npos) << why;
}

// The benchmark's floor draws the program's polygon with 3 vertices: its
// check must tell that triangle from the disc, and agree with the disc's
// check at the program's vertex count.
TEST(FrameCheck, PolygonCheckTellsATriangleFromTheDisc)
{
    const Image disc = exact_disc();
    EXPECT_EQ(disc_mismatch(disc), "");
    EXPECT_EQ(polygon_mismatch(disc, disc::kVertices), "");
    const std::string why = polygon_mismatch(disc, 3);
    EXPECT_NE(why.find("of its colour outside it"), std::string::npos) << why;
}

// The wait, fed a fixed sequence of grabs (the last one repeats): what it
// answers, and that a wrong frame is answered long before the time-out.
struct Grabs {
    const char* name;
    std::vector<std::optional<Image>> seen;
    const char* says;                         // "" for a pass, else words of the answer
    bool waits_out;                           // not yet until the time-out
    bool (*not_yet)(const Image&) = nullptr;  // what is not yet drawn, if not undrawn
};
void PrintTo(const Grabs& g, std::ostream* os) { *os << g.name; }

class WaitForImage : public ::testing::TestWithParam<Grabs> {};

TEST_P(WaitForImage, TellsNotYetFromWrong)
{
    size_t next = 0;
    const auto& seen = GetParam().seen;
    WaitOptions quick;
    quick.timeout = Seconds(3);
    quick.poll = Seconds(0.01);
    quick.settle = Seconds(0.1);
    if (GetParam().not_yet) quick.not_yet = GetParam().not_yet;
    const auto start = Clock::now();
    const std::string answer =
        wait_for_image([&] { return seen[std::min(next++, seen.size() - 1)]; }, disc_mismatch, quick);
    const Seconds took = Clock::now() - start;
    if (std::string(GetParam().says).empty()) {
        EXPECT_EQ(answer, "");
    } else {
        EXPECT_NE(answer.find(GetParam().says), std::string::npos) << answer;
    }
    EXPECT_EQ(took > Seconds(2), GetParam().waits_out) << took.count() << " s: " << answer;
}

const Grabs kGrabs[] = {
    {"NothingThenBlackThenTheDisc", {std::nullopt, plain(0), plain(0), exact_disc()}, "", false},
    {"BlackThenADiscOfAnotherColourFailsOnceSettled",
     {plain(0), exact_disc(kOther)},
     "the frame drawn is wrong",
     false},
    {"PlainWhiteIsNotYetTheDisc", {plain(kWhite)}, "no frame was drawn", true},
    {"BlackUntilTheTimeOutIsNotDrawn", {plain(0)}, "no frame was drawn", true},
    // A page before its first frame: the browser's background, nowhere white.
    {"NoWhitePixelIsNotYetAPage", {shaded(0xf6f5f4)}, "no frame was drawn", true},
    // An X window is black until painted: plain white is a frame drawn, and wrong.
    {"PlainWhiteWindowIsDrawnAndWrong", {plain(0), plain(kWhite)}, "the frame drawn is wrong", false, unpainted_window},
    {"BlackWindowIsNotYetPainted", {plain(0)}, "no frame was drawn", true, unpainted_window},
    {"NoImageAtAll", {std::nullopt}, "no image could be grabbed", true},
};
INSTANTIATE_TEST_SUITE_P(Frames, WaitForImage, ::testing::ValuesIn(kGrabs), CaseName());

// A failed wait writes what it saw, what it expected and where they differ,
// and names the three files.
TEST(WaitForImage, AWrongFrameLeavesThreePicturesAndNamesThem)
{
    const TempDir dir;
    const std::string folder = dir.path + "/pictures";
    set_picture_folder(folder);
    Image wrong = exact_disc(kOther);
    WaitOptions quick;
    quick.settle = Seconds(0.05);
    quick.poll = Seconds(0.01);
    const std::string answer = wait_for_image([&] { return wrong; }, disc_mismatch, quick);
    set_picture_folder("");
    for (const char* part : {"-actual.png", "-expected.png", "-diff.png"}) {
        const std::string path = folder + "/frame1" + part;
        EXPECT_NE(answer.find(path), std::string::npos) << answer;
        const auto img = png_decode(read_file(path));
        ASSERT_TRUE(img) << path;
        EXPECT_EQ(img->width, 400);
    }
    EXPECT_EQ(png_decode(read_file(folder + "/frame1-actual.png"))->px, wrong.px);
    EXPECT_EQ(disc_mismatch(*png_decode(read_file(folder + "/frame1-expected.png"))), "");
}

}  // namespace
