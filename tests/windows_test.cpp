// The Windows build, vemra.exe, cross-built by scripts/build-windows.sh and
// run under Wine on a private X server: its window, its frame, how it ends,
// and what its executable asks of Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "case_name.hpp"
#include "frame.hpp"
#include "process.hpp"
#include "session.hpp"
#include "wine.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

const std::string kExe = VEMRA_WINDOWS_EXE;
const std::string kTemplate = VEMRA_WINE_TEMPLATE;

std::string missing_exe()
{
    return std::filesystem::exists(kExe) ? "" : kExe + " is missing: run scripts/build-windows.sh";
}

// How the window is closed: directly by WM_DELETE_WINDOW, or through openbox.
struct Desktop {
    const char* name;
    bool openbox;
};
void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

class UnderWine : public ::testing::TestWithParam<Desktop> {};

TEST_P(UnderWine, Window400x400WithTheDiscClosesWithStatusZeroAndNoOutput)
{
    ASSERT_EQ(missing_exe(), "");
    Session s;
    if (GetParam().openbox) {
        ASSERT_EQ(s.start_manager(), "");
    }
    WinePrefix wine(kTemplate);
    ASSERT_TRUE(s.start(wine.command(kExe), wine.env())) << s.report();
    // On Windows the frame, not the client area, is placed at (0, 0): only the size is the program's.
    auto g = geometry(s.x.dpy(), s.win);
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->width, g->height}), (std::vector<int>{400, 400}));
    // Wine renders GL into a child X window covering the client area; the
    // top window's image includes it.
    EXPECT_EQ(s.wait_for_frame(), "");
    if (GetParam().openbox) {
        ASSERT_TRUE(s.close_through_manager());
    } else {
        send_delete(s.x.dpy(), s.win);
    }
    EXPECT_EQ(s.outcome(), "exit 0") << "after the window was closed";
}

const Desktop kDesktops[] = {{"NoWindowManager", false}, {"Openbox", true}};
INSTANTIATE_TEST_SUITE_P(Windows, UnderWine, ::testing::ValuesIn(kDesktops), CaseName());

// scripts/run-windows.sh, the README's way to run the Windows build, with
// only the prefix chosen by the test: its own loader, environment and
// quietening must give what the harness's way gives.
class RunWindowsScript : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(missing_exe(), ""); }
    Session s;
    WinePrefix wine{kTemplate};
    const std::vector<std::string> env = {"WINEPREFIX=" + wine.path()};
};

TEST_F(RunWindowsScript, UnderOpenboxShowsTheDiscAndClosesWithStatusZeroAndNoOutput)
{
    ASSERT_EQ(s.start_manager(), "");
    ASSERT_TRUE(s.start({VEMRA_RUN_WINDOWS}, env)) << s.report();
    EXPECT_EQ(windows_named(s.x.dpy(), "Vemra").size(), 1u);
    EXPECT_EQ(s.wait_for_frame(), "");
    ASSERT_TRUE(s.close_through_manager());
    EXPECT_EQ(s.outcome(), "exit 0") << "after the manager closed it";
}

// An argument reaches the program, and the program's status comes back:
// GLUT's -display without a name ends it with its message and status 1.
TEST_F(RunWindowsScript, PassesArgumentsAndTheProgramsStatus)
{
    Process run({VEMRA_RUN_WINDOWS, "-display"}, display_env(s.x, env));
    auto st = run.wait(kColdStart);
    ASSERT_TRUE(st) << "still running";
    EXPECT_EQ(describe_status(*st), "exit 1");
    EXPECT_NE(run.err().find("-display parameter must be followed by display name"), std::string::npos)
        << "stderr: " << run.err();
}

// The toolchain's objdump on the executable's PE headers.
TEST(WindowsExecutable, Is64BitGuiProgramImportingOnlySystemDlls)
{
    ASSERT_EQ(missing_exe(), "");
    Process dump({VEMRA_MINGW_OBJDUMP, "-p", kExe});
    auto st = dump.wait(Seconds(30));
    ASSERT_TRUE(st);
    ASSERT_EQ(describe_status(*st), "exit 0") << VEMRA_MINGW_OBJDUMP << ": " << dump.err();
    std::istringstream lines(dump.out());
    std::string line, magic, subsystem;
    std::set<std::string> imports;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, value;
        words >> key;
        std::getline(words >> std::ws, value);
        if (key == "Magic") magic = value;
        if (key == "Subsystem") subsystem = value;
        if (line.find("DLL Name: ") != std::string::npos) {
            std::string dll = line.substr(line.find("DLL Name: ") + 10);
            std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
            imports.insert(dll);
        }
    }
    EXPECT_EQ(magic, "020b\t(PE32+)");
    EXPECT_EQ(subsystem, "00000002\t(Windows GUI)");
    // Windows' own DLLs: no freeglut, libstdc++, libgcc or winpthread DLL to ship beside it.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",  "opengl32.dll",
                                          "glu32.dll",    "winmm.dll",  "msvcrt.dll", "advapi32.dll"};
    std::vector<std::string> foreign;
    std::set_difference(imports.begin(), imports.end(), system.begin(), system.end(), std::back_inserter(foreign));
    EXPECT_EQ(foreign, std::vector<std::string>{}) << "imports beyond Windows' own DLLs";
    EXPECT_TRUE(imports.count("opengl32.dll") && imports.count("glu32.dll")) << "no OpenGL or GLU import";
}

}  // namespace

// With --make-wine-template, makes the prefix template that the tests copy
// (a CTest fixture, once per run); otherwise runs the tests.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--make-wine-template") {
        XServer x;
        WinePrefix::create(kTemplate, x);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
