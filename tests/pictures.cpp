// Each test's failed frame checks write their pictures into a folder of
// its own under the build tree: VEMRA_PICTURES, else VEMRA_PICTURE_ROOT,
// then the test's name. The folder is emptied as the test starts, so that
// it holds only this run's pictures, and removed after a test that passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "frame.hpp"

namespace {

class PictureFolders : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override
    {
        const char* env = std::getenv("VEMRA_PICTURES");
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        for (char& c : name)
            if (c == '/') c = '.';
        folder_ = std::string(env && *env ? env : VEMRA_PICTURE_ROOT) + "/" + name;
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        vemra::set_picture_folder(folder_);
    }
    // A passing test's pictures are those of checks meant to fail: none are kept.
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (test.result()->Passed()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
        vemra::set_picture_folder("");
    }
    std::string folder_;
};

// Before main: the listener is in place for every test.
[[maybe_unused]] const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PictureFolders);
    return true;
}();

}  // namespace
