// What each test leaves for the run's summary (tests/run_summary.cpp), in a
// folder of its own named by the test under VEMRA_PICTURES (by default
// build/test-pictures): the pictures of its failed frame checks, and
// failures.json, what failed. The folder is emptied as the test starts and
// removed after a test that passes or is skipped, so that it holds only
// this run's. Until the test ends, failures.json says that it did not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame.hpp"
#include "frame_assert.hpp"

namespace {

class Report : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override
    {
        const char* env = std::getenv("VEMRA_PICTURES");
        name_ = std::string(test.test_suite_name()) + "." + test.name();
        std::string folder = name_;
        for (char& c : folder)
            if (c == '/') c = '.';
        folder_ = std::string(env && *env ? env : VEMRA_PICTURE_ROOT) + "/" + folder;
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::create_directories(folder_, ec);
        failures_.clear();
        write({{"test", name_}, {"ended", false}});
        vemra::failure_pictures().use(folder_);
    }
    // A frame check's failure is known by its finding, the same in every
    // test and frame; any other by where it failed and what it says.
    void OnTestPartResult(const testing::TestPartResult& part) override
    {
        if (!part.failed()) return;
        const std::string message = part.message();
        const std::string first = message.substr(0, message.find('\n'));
        const std::string where =
            std::string(part.file_name() ? part.file_name() : "") + ":" + std::to_string(part.line_number());
        const bool frame = frame_findings().count(first) > 0;
        failures_.push_back({frame ? first : where + ": " + message, where, message});
    }
    // A passing or skipped test's pictures are those of checks meant to fail: none are kept.
    void OnTestEnd(const testing::TestInfo& test) override
    {
        vemra::failure_pictures().use("");
        if (!test.result()->Failed()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            return;
        }
        nlohmann::json failures = nlohmann::json::array();
        for (const auto& f : failures_)
            failures.push_back({{"key", f.key}, {"where", f.where}, {"message", f.message}});
        write({{"test", name_}, {"ended", true}, {"failures", failures}});
    }
    void write(const nlohmann::json& report) const { std::ofstream(folder_ + "/failures.json") << report.dump(2); }

    struct Failure {
        std::string key, where, message;
    };
    std::string name_, folder_;
    std::vector<Failure> failures_;
};

// Before main: the listener is in place for every test.
[[maybe_unused]] const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Report);
    return true;
}();

}  // namespace
