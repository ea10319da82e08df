// What the frame checks say when a frame is wrong: the message is all a
// failing end-to-end test shows of the frame.
#include <gtest/gtest.h>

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

}  // namespace
