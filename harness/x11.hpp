// Private X servers and the windows on them: an Xvfb per test, finding a
// window by name, its geometry, resizing, exposing and closing it as a
// desktop does, and reading its pixels.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame.hpp"
#include "process.hpp"

namespace vemra {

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

// env with DISPLAY set to the server, for a client started on it.
std::vector<std::string> display_env(const XServer& x, std::vector<std::string> env = {});

// Every window on the server, at any depth, whose WM_NAME is name.
std::vector<Window> windows_named(Display* dpy, const std::string& name);
// Waits for exactly one viewable window called "Vemra"; 0 on time-out, or
// as soon as ended() says that the program that would show it has ended.
Window wait_for_window(Display* dpy, Seconds timeout = kColdStart, const std::function<bool()>& ended = {});
// Waits until a window manager really manages windows on this server: a
// probe window that the test maps is reparented into a frame.
bool wait_for_manager(Display* dpy, Seconds timeout = kColdStart);

// The window's parent; the root window until a manager reparents it into
// its frame. 0 if the window is gone.
Window parent(Display* dpy, Window w);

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

// The window's pixels as the server holds them.
std::optional<Image> capture(Display* dpy, Window w);
// The pixels of a width x height part of it, or of a pixmap, at (x, y).
std::optional<Image> capture(Display* dpy, Drawable d, int x, int y, int width, int height);
// Waits until the window's pixels pass check, as wait_for_image does; a
// window is not yet drawn while it is unpainted_window, unless options say
// otherwise. "" then, else what was seen and expected.
std::string wait_for_frame(Display* dpy, Window w, const FrameCheck& check = disc_mismatch,
                           const WaitOptions& options = {});

}  // namespace vemra
