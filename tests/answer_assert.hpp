// Checks of a harness answer that says in words what went wrong, such as
// Session::outcome ("exit 0", or the status, what was printed and how to run
// it again): these print the answer once, as the failure, where EXPECT_EQ
// would print a long one twice, as a value and as a diff.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline testing::AssertionResult answer_is(const char*, const char* expected_text, const std::string& answer,
                                          const std::string& expected)
{
    if (answer == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << expected_text << ", but: " << answer;
}

#define EXPECT_ANSWER(answer, expected) EXPECT_PRED_FORMAT2(answer_is, answer, expected)
