// Test harness: a private Xvfb per test, the real vemra process on it, and
// helpers to find its window, read its pixels and read a GL trace of it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemra {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How long a start may take: a fresh machine builds its font and shader
// caches on first use, and a slow one may run only two tests at a time.
constexpr Seconds kColdStart{90};

// Polls pred until it holds or the deadline passes; returns its last answer.
bool wait_until(Seconds timeout, const std::function<bool()>& pred, Seconds poll = Seconds(0.005));

// A scratch directory, in the system's temporary folder or in parent,
// removed when the object goes.
struct TempDir {
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// A child process in its own process group, with stdout and stderr captured
// to files. The whole group is killed when the object goes.
class Process {
public:
    // env entries "NAME=value" set a variable, a bare "NAME" removes it.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int extra_fd_target = -1,
            int extra_fd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit and returns the raw wait status, or nothing on time-out.
    std::optional<int> wait(Seconds timeout);
    void kill_group(int sig);
    std::string out() const;
    std::string err() const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A private X server: Xvfb -displayfd, depth 24, a screen larger than the window.
class XServer {
public:
    explicit XServer(const std::vector<std::string>& extra_args = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }  // e.g. ":3"
    Display* dpy() const { return dpy_; }
    // Closes the test's own connection and ends the server.
    void stop();

private:
    std::optional<Process> proc_;
    std::string name_;
    Display* dpy_ = nullptr;
};

// Path of the program under test: $VEMRA_BIN, else the build's vemra.
std::string vemra_bin();

// Starts vemra (after an optional wrapper command) on the given server.
std::vector<std::string> vemra_command(const std::vector<std::string>& args = {},
                                       const std::vector<std::string>& wrapper = {});
std::vector<std::string> display_env(const XServer& x, std::vector<std::string> env = {});

// One run of the program on its own server.
struct Session {
    explicit Session(const std::vector<std::string>& server_args = {}) : x(server_args) {}
    XServer x;
    std::optional<Process> app;
    std::optional<Process> wm;  // the window manager, once started
    Window win = 0;
    // Starts openbox and waits until it really manages windows; false if it
    // does not (wm->err() says why).
    bool start_manager();
    // Asks the manager to close the window, as its close button does; false
    // if it could not be asked.
    bool close_through_manager();
    // Starts the program and waits for its window; false if none appeared.
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::vector<std::string>& wrapper = {});
    // The same for any command line, such as a Windows build under Wine.
    bool launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Closes the window as a desktop does and waits for the process to end.
    std::optional<int> close(Seconds timeout = Seconds(15));
};

// A Wine prefix of the test's own, and so a wineserver of its own: Windows
// programs of one test never meet those of another. Making a prefix takes
// seconds, so tests copy a template made once per run.
class WinePrefix {
public:
    // Makes a prefix at path with wineboot; its windows go to x.
    static void create(const std::string& path, const XServer& x);
    // A copy of the template in a scratch folder beside it.
    explicit WinePrefix(const std::string& template_path);
    // Ends the prefix's wineserver and with it every Windows process of it.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& path() const { return path_; }
    // The environment entries that select this prefix.
    std::vector<std::string> env() const;
    // Runs the Windows program exe with args on this prefix, with DISPLAY
    // removed from the Windows side only: Wine needs it, but freeglut for
    // Windows reads it as the name of a display device.
    std::vector<std::string> command(const std::string& exe, const std::vector<std::string>& args = {}) const;

private:
    TempDir dir_;
    std::string path_;
};

// Every window on the server, at any depth, whose WM_NAME is name.
std::vector<Window> windows_named(Display* dpy, const std::string& name);
// Waits for exactly one viewable window called "Vemra"; 0 on time-out.
Window wait_for_window(Display* dpy, Seconds timeout = kColdStart);
// Waits until a window manager really manages windows on this server: a
// probe window that the test maps is reparented into a frame.
bool wait_for_manager(Display* dpy, Seconds timeout = kColdStart);

struct Geometry {
    int x, y, width, height;  // x, y relative to the root window
};
std::optional<Geometry> geometry(Display* dpy, Window w);

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void send_delete(Display* dpy, Window w);
// Waits until the server reports the window at this size.
bool wait_for_size(Display* dpy, Window w, int width, int height);
// Resizes the window and waits for the new size.
bool resize(Display* dpy, Window w, int width, int height);
// Paints the window black from this client, then has the server send it an
// Expose event, so that only a repaint by the program restores the frame.
void damage(Display* dpy, Window w);

constexpr std::uint32_t kRed = 0xff0000, kWhite = 0xffffff;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;  // 0xRRGGBB, row by row from the top
    std::uint32_t at(int x, int y_from_top) const { return px[static_cast<size_t>(y_from_top * width + x)]; }
};
std::optional<Image> capture(Display* dpy, Window w);

// What the frame must show: the disc of radius 100 world units at (150, 150)
// in the 0..300 world square stretched over a width x height window. Returns
// a description of every disagreement away from the outline, or "".
std::string disc_mismatch(const Image& img);
// Every pixel white, or a description of those that are not.
std::string blank_mismatch(const Image& img);

// Takes images with grab until check(image) returns "" and gives that last
// answer back; what a grab that yields no image is called is `unreadable`.
std::string wait_for_image(const std::function<std::optional<Image>()>& grab,
                           const std::function<std::string(const Image&)>& check, Seconds timeout, Image* last,
                           const std::string& unreadable);
// The same for the window's pixels.
std::string wait_for_frame(Display* dpy, Window w, const std::function<std::string(const Image&)>& check,
                           Seconds timeout = kColdStart, Image* last = nullptr);

// Kernel-measured figures of a running process: resident memory now, or
// its peak so far, in KiB; CPU time used, user and system.
long resident_kib(pid_t pid, bool peak = false);
double cpu_seconds(pid_t pid);

// One call of an `apitrace dump` listing.
struct Call {
    std::string name;
    std::string args;   // the text between the parentheses
    bool fake = false;  // emitted by the tracer itself
    double num(const std::string& arg) const;
    std::string str(const std::string& arg) const;
};
std::vector<Call> read_trace(const std::string& trace_file);

// Describes a wait status: "exit 0", "signal 11 (core)", ...
std::string describe_status(int status);

}  // namespace vemra
