// Child processes as the harness starts them: a program that cannot start
// is named with the reason, a status reads as the shell's, and a child's
// process group goes with its object even after the child itself ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "browser.hpp"
#include "case_name.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

// What an attempt to start says; "" if it started.
std::string start_error(const std::function<void()>& start)
{
    try {
        start();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// PATH set to an empty folder for the object's life, so that no program is found on it.
class EmptyPath {
public:
    EmptyPath() : saved_(path()) { setenv("PATH", dir_.path.c_str(), 1); }
    ~EmptyPath() { setenv("PATH", saved_.c_str(), 1); }
    EmptyPath(const EmptyPath&) = delete;
    EmptyPath& operator=(const EmptyPath&) = delete;

private:
    static std::string path()
    {
        const char* p = std::getenv("PATH");
        return p ? p : "";
    }
    TempDir dir_;
    std::string saved_;
};

TEST(Process, CannotStartNamesTheProgramAndTheReason)
{
    const TempDir dir;
    const std::string not_executable = dir.path + "/not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    const struct {
        std::string program, reason;
    } cases[] = {
        {"vemra-no-such-program", "No such file or directory"},
        {dir.path + "/no-such-file", "No such file or directory"},
        {not_executable, "Permission denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(start_error([&] { Process p({c.program}); }), "cannot start " + c.program + ": " + c.reason);
}

// Each program the harness starts, with none of them on PATH.
struct Start {
    const char* name;  // the program
    void (*start)();
};
void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

class HarnessStart : public ::testing::TestWithParam<Start> {};

TEST_P(HarnessStart, NamesTheProgramThatIsNotOnPath)
{
    EXPECT_EQ(start_error(GetParam().start),
              std::string("cannot start ") + GetParam().name + ": No such file or directory");
}

const Start kStarts[] = {
    {"Xvfb",
     [] {
         const EmptyPath none;
         const XServer x;
     }},
    {"openbox",
     [] {
         Session s;
         const EmptyPath none;
         s.start_manager();
     }},
    {"wmctrl",
     [] {
         const Session s;
         const EmptyPath none;
         s.close_through_manager();
     }},
    {"node",
     [] {
         const EmptyPath none;
         const WebPage page("driver.mjs", "page.html");
     }},
};
INSTANTIATE_TEST_SUITE_P(NotOnPath, HarnessStart, ::testing::ValuesIn(kStarts), CaseName());

TEST(Process, StatusReadsAsTheShellSaysIt)
{
    const struct {
        const char* script;
        const char* status;
    } cases[] = {{"exit 3", "exit 3"}, {"kill -KILL $$", "signal 9"}};
    for (const auto& c : cases) {
        Process p({"sh", "-c", c.script});
        const auto st = p.wait(kColdStart);
        ASSERT_TRUE(st) << c.script;
        EXPECT_EQ(describe_status(*st), c.status) << c.script;
    }
}

// A process that has ended: gone, or a zombie no one has reaped yet.
bool ended(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

// Process numbers are soon reused, so the group is signalled only while the
// child, reaped by nothing but the destructor, still holds the number.
TEST(Process, GroupGoesWithTheObjectAfterTheChildEnded)
{
    pid_t left = 0;
    {
        Process p({"sh", "-c", "sleep 300 & echo $!"});
        const auto st = p.wait(kColdStart);
        ASSERT_TRUE(st);
        EXPECT_EQ(describe_status(*st), "exit 0");
        left = std::stoi(p.out());
        EXPECT_FALSE(ended(left)) << "the shell's child should still run in its group";
        EXPECT_TRUE(ended(p.pid()));
        EXPECT_EQ(kill(p.pid(), 0), 0) << "the child's number is free before the object goes";
    }
    EXPECT_TRUE(wait_until(Seconds(10), [&] { return ended(left); })) << "the group outlived its object";
}

}  // namespace
