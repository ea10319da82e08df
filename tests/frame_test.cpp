// What the frame checks and the wait for a frame say: the message and the
// pictures are all a failing end-to-end test shows of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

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

// A frame of width x height in which the pixels whose centres lie inside a
// shape in the world square have the colour, and the rest are white.
Image drawn(const std::function<bool(double, double)>& inside, std::uint32_t colour = kRed, int width = 400,
            int height = 400)
{
    Image img;
    img.width = width;
    img.height = height;
    img.px.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kWhite);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            if (inside((px + 0.5) * disc::kWorld / width, (height - py - 0.5) * disc::kWorld / height))
                img.px[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] = colour;
    return img;
}
// An exact circle.
std::function<bool(double, double)> circle(double cx = disc::kCentreX, double cy = disc::kCentreY,
                                           double r = disc::kRadius)
{
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) < r; };
}
// The program's polygon with another vertex count: inside every edge.
std::function<bool(double, double)> polygon(int n)
{
    return [n](double x, double y) {
        for (int i = 0; i < n; ++i) {
            const auto a = disc::vertex(i, n), b = disc::vertex((i + 1) % n, n);
            if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
        }
        return true;
    };
}
// The disc of disc.hpp as an exact circle in colour, 400 x 400.
Image exact_disc(std::uint32_t colour = kRed) { return drawn(circle(), colour); }

// A colour that is neither the disc's nor white, whatever disc.hpp says.
constexpr std::uint32_t kOther = kRed == 0x0000ff ? 0x00ff00 : 0x0000ff;
const std::string kOtherCall =
    kOther == 0x0000ff ? "glColor3f(red = 0, green = 0, blue = 1)" : "glColor3f(red = 0, green = 1, blue = 0)";

std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%06x", c);
    return b;
}
std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
const std::string kExpectedCall = "glColor3f(red = " + number(disc::kRed) + ", green = " + number(disc::kGreen) +
                                  ", blue = " + number(disc::kBlue) + ")";
std::string place(double cx, double cy, double r)
{
    return "centre (" + number(cx) + ", " + number(cy) + ") and radius " + number(r);
}
const std::string kExpectedPlace = place(disc::kCentreX, disc::kCentreY, disc::kRadius);

// What a check says first, in the terms of the program's own numbers: the
// same words at any frame size, so that one change reads as one failure.
struct Finding {
    const char* name;
    Image frame;
    std::string says;
};
void PrintTo(const Finding& f, std::ostream* os) { *os << f.name; }

class FrameCheckSays : public ::testing::TestWithParam<Finding> {};

TEST_P(FrameCheckSays, WhatDiffersInTheProgramsTerms)
{
    const std::string why = disc_mismatch(GetParam().frame);
    EXPECT_EQ(why.substr(0, why.find('\n')), GetParam().says) << why;
}

const std::string kHalfTheRadius = "the place or size differs: expected " + kExpectedPlace + ", measured " +
                                   place(disc::kCentreX, disc::kCentreY, disc::kRadius / 2) + " in the 300 x 300 world";
const Finding kFindings[] = {
    {"Nothing", plain(kWhite),
     "nothing is drawn, where the disc of " + kExpectedCall + " with " + kExpectedPlace + " was expected"},
    {"AnotherColour", exact_disc(kOther), "the colour differs: expected " + kExpectedCall + ", saw " + kOtherCall},
    {"HalfTheRadius", drawn(circle(disc::kCentreX, disc::kCentreY, disc::kRadius / 2)), kHalfTheRadius},
    {"HalfTheRadiusInAWideFrame", drawn(circle(disc::kCentreX, disc::kCentreY, disc::kRadius / 2), kRed, 600, 300),
     kHalfTheRadius},
    {"MovedAndOfAnotherColour", drawn(circle(disc::kCentreX + 20, disc::kCentreY), kOther),
     "the colour differs: expected " + kExpectedCall + ", saw " + kOtherCall +
         "; the place or size differs: expected " + kExpectedPlace + ", measured " +
         place(disc::kCentreX + 20, disc::kCentreY, disc::kRadius) + " in the 300 x 300 world"},
    {"TwentyVertices", drawn(polygon(20)),
     "the outline differs from the disc's: the colour, centre and radius are as expected"},
};
INSTANTIATE_TEST_SUITE_P(Frames, FrameCheckSays, ::testing::ValuesIn(kFindings), CaseName());

// After the finding: the frame's size, how many pixels are wrong, and the
// first of them with the colours seen and expected. A blank frame's check
// names the colour drawn.
TEST(FrameCheck, CountsTheWrongPixelsAndNamesTheFirst)
{
    const std::string why = disc_mismatch(exact_disc(kOther));
    EXPECT_NE(why.find("\n  in the 400 x 400 frame "), std::string::npos) << why;
    EXPECT_NE(why.find(" pixels are wrong: 0 white inside the shape, 0 of its colour outside it, "), std::string::npos)
        << why;
    EXPECT_NE(why.find(" " + hex(kOther) + " for " + hex(kRed)), std::string::npos) << why;
    EXPECT_EQ(blank_mismatch(plain(kWhite)), "");
    const std::string drawn_on_blank = blank_mismatch(exact_disc());
    EXPECT_EQ(drawn_on_blank.substr(0, drawn_on_blank.find('\n')),
              "expected a plain white frame, saw " + kExpectedCall + " drawn");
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
    EXPECT_NE(why.find("the place or size differs"), std::string::npos) << why;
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
    {"BlackThenADiscOfAnotherColourFailsOnceSettled", {plain(0), exact_disc(kOther)}, "the colour differs", false},
    {"PlainWhiteIsNotYetTheDisc", {plain(kWhite)}, "no frame was drawn", true},
    {"BlackUntilTheTimeOutIsNotDrawn", {plain(0)}, "no frame was drawn", true},
    // A page before its first frame: the browser's background, nowhere white.
    {"NoWhitePixelIsNotYetAPage", {shaded(0xf6f5f4)}, "no frame was drawn", true},
    // An X window is black until painted: plain white is a frame drawn, and wrong.
    {"PlainWhiteWindowIsDrawnAndWrong", {plain(0), plain(kWhite)}, "nothing is drawn", false, unpainted_window},
    {"BlackWindowIsNotYetPainted", {plain(0)}, "no frame was drawn", true, unpainted_window},
    {"NoImageAtAll", {std::nullopt}, "no image could be grabbed", true},
};
INSTANTIATE_TEST_SUITE_P(Frames, WaitForImage, ::testing::ValuesIn(kGrabs), CaseName());

// A failed wait writes what it saw, what it expected and where they differ,
// and names the three files; in the difference, a lone wrong pixel lies
// inside a dark square.
TEST(WaitForImage, AWrongFrameLeavesThreePicturesAndNamesThem)
{
    const TempDir dir;
    const std::string folder = dir.path + "/pictures";
    failure_pictures().use(folder);
    Image wrong = exact_disc();
    wrong.px[200 * 400 + 200] = kWhite;
    WaitOptions quick;
    quick.settle = Seconds(0.05);
    quick.poll = Seconds(0.01);
    const std::string answer = wait_for_image([&] { return wrong; }, disc_mismatch, quick);
    failure_pictures().use("");
    EXPECT_NE(answer.find("\n  pictures in " + folder + "/: frame1-actual.png, frame1-expected.png, frame1-diff.png"),
              std::string::npos)
        << answer;
    for (const char* part : {"-actual.png", "-expected.png", "-diff.png"}) {
        const auto img = png_decode(read_file(folder + "/frame1" + part));
        ASSERT_TRUE(img) << part;
        EXPECT_EQ(img->width, 400);
    }
    EXPECT_EQ(png_decode(read_file(folder + "/frame1-actual.png"))->px, wrong.px);
    EXPECT_EQ(disc_mismatch(*png_decode(read_file(folder + "/frame1-expected.png"))), "");
    // The one white pixel in the disc: magenta, in a dark square 7 pixels wide.
    const auto diff = png_decode(read_file(folder + "/frame1-diff.png"));
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->at(200, 200), 0xff00ffu);
    EXPECT_EQ(diff->at(203, 197), 0x400080u);
    EXPECT_NE(diff->at(204, 200), 0x400080u);
}

}  // namespace
