// Frame checks in the tests: the wait's answer is "" for a right frame, and
// otherwise says what was expected and seen, and where its pictures are;
// these print it once, as the failure.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

// The first lines of the failed frame checks' answers: their findings,
// which tests/report.cpp counts as one failure wherever they come from,
// whatever the frame's size.
inline std::set<std::string>& frame_findings()
{
    static std::set<std::string> findings;
    return findings;
}

inline testing::AssertionResult frame_is_right(const char*, const std::string& answer)
{
    if (answer.empty()) return testing::AssertionSuccess();
    frame_findings().insert(answer.substr(0, answer.find('\n')));
    return testing::AssertionFailure() << answer;
}

#define EXPECT_FRAME(answer) EXPECT_PRED_FORMAT1(frame_is_right, answer)
#define ASSERT_FRAME(answer) ASSERT_PRED_FORMAT1(frame_is_right, answer)
