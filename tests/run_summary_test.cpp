// The summary at the end of a failing run, from a run's leavings made by
// hand: four tests that failed alike, one that failed its own way, one that
// did not end, and what CTest's log alone tells of: a gate, a program whose
// tests leave no report, and an entry that did not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process.hpp"

using namespace vemra;

namespace {

// A test's report in a folder, which tests/report.cpp names after the
// test, with "." for "/".
void leave(const std::string& pictures, const std::string& folder, const nlohmann::json& report)
{
    std::filesystem::create_directories(pictures + "/" + folder);
    std::ofstream(pictures + "/" + folder + "/failures.json") << report.dump();
}

nlohmann::json failed(const std::string& test, const std::string& key, const std::string& message)
{
    return {{"test", test},
            {"ended", true},
            {"failures", {{{"key", key}, {"where", "web_test.cpp:9"}, {"message", message}}}}};
}

TEST(RunSummary, SaysEachFailureOnceWithItsTestsThenTheGatesOutputAndWhereThePicturesAre)
{
    const TempDir run;
    const std::string pictures = run.path + "/test-pictures", ctest = run.path + "/Temporary";
    const std::string colour =
        "the colour differs: expected glColor3f(red = 1, green = 0, blue = 0), saw "
        "glColor3f(red = 0, green = 0, blue = 1)";
    for (std::string test :
         {"OnScreen.A/Firefox_Dpr1", "OnScreen.A/Chromium_Dpr1", "Resized.B/WebKit_Dpr2", "Resized.C/WebKit_Dpr1"})
        leave(pictures, std::string(test).replace(test.find('/'), 1, "."),
              failed(test, colour, colour + "\n  in the 400 x 400 frame " + test));
    leave(pictures, "Page.D", failed("Page.D", "web_test.cpp:9: Expected equality", "Expected equality"));
    // A report cut short, as by a kill while it was written, is passed over.
    std::filesystem::create_directories(pictures + "/Page.F");
    std::ofstream(pictures + "/Page.F/failures.json") << R"({"test": "Page.F", "ended)";
    // A test run again inside another entry's folder, which did not end.
    leave(pictures, "Sanitized/Window.E", {{"test", "Window.E"}, {"ended", false}});
    std::filesystem::create_directories(ctest);
    std::ofstream(ctest + "/LastTestsFailed.log")
        << "3:Gates.ClangFormat\n7:Web/Firefox/1\n8:Install.X\n9:Installed.Y\n";
    std::ofstream(ctest + "/LastTest.log") << "3/9 Test: Gates.ClangFormat\nOutput:\n----\na.cpp:1: not formatted\n"
                                              "<end of output>\nTest Failed.\n7/9 Test: Web/Firefox/1\nOutput:\n----\n"
                                              "[  FAILED  ] OnScreen.A/Firefox_Dpr1\n<end of output>\n"
                                              // A program whose tests leave no report.
                                              "8/9 Test: Install.X\nOutput:\n----\napt: cannot\n"
                                              "[  FAILED  ] Install.X (12 ms)\n<end of output>\n";

    Process summary({VEMRA_RUN_SUMMARY, pictures, ctest});
    ASSERT_EQ(summary.wait(kColdStart), 0) << summary.err();
    EXPECT_EQ(
        summary.out(),
        "\n== what failed, each once\n"
        "1. " +
            colour +
            "\n"
            "   in 4 tests: OnScreen.A/Chromium_Dpr1, OnScreen.A/Firefox_Dpr1, Resized.B/WebKit_Dpr2 and 1 more\n"
            "   as OnScreen.A/Chromium_Dpr1 saw it, at web_test.cpp:9:\n"
            "     in the 400 x 400 frame OnScreen.A/Chromium_Dpr1\n"
            "2. did not end: its process stopped during the test (a crash, or CTest's time limit)\n"
            "   in 1 test: Sanitized: Window.E\n"
            "3. web_test.cpp:9: Expected equality\n"
            "   in 1 test: Page.D\n"
            "4. Gates.ClangFormat failed; the end of its output:\n"
            "     a.cpp:1: not formatted\n"
            "5. Install.X failed; the end of its output:\n"
            "     apt: cannot\n"
            "     [  FAILED  ] Install.X (12 ms)\n"
            "6. Installed.Y failed with no output: CTest did not run it, as a test it needs failed, or it printed "
            "nothing\n"
            "This run's pictures, a folder for each failing test: " +
            pictures + "/\n");
}

// A run with nothing failed prints nothing.
TEST(RunSummary, SaysNothingOfAGreenRun)
{
    const TempDir run;
    Process summary({VEMRA_RUN_SUMMARY, run.path + "/test-pictures", run.path + "/Temporary"});
    ASSERT_EQ(summary.wait(kColdStart), 0) << summary.err();
    EXPECT_EQ(summary.out(), "");
}

}  // namespace
