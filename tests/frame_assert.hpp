// Frame checks in the tests: the wait's answer is "" for a right frame, and
// otherwise says what was expected and seen, and where its pictures are;
// these print it once, as the failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline testing::AssertionResult frame_is_right(const char*, const std::string& answer)
{
    if (answer.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << answer;
}

#define EXPECT_FRAME(answer) EXPECT_PRED_FORMAT1(frame_is_right, answer)
#define ASSERT_FRAME(answer) ASSERT_PRED_FORMAT1(frame_is_right, answer)
