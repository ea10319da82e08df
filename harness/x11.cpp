/*
 * Starts an Xvfb, connects to it, and finds, changes and reads windows over that connection. The
 * server picks its display number and reports it through a pipe; display_env then hands the name
 * to clients. Waits poll the server's state through wait_until instead of reading events, so no
 * event loop is needed. X errors are ignored process-wide, so a query on a window that has
 * vanished fails and comes back as 0 or an empty optional.
 */
#include "x11.hpp"

#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace vemra {
namespace {

// The program's window may vanish under a request; such errors are expected
// and must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XServer::XServer(const std::vector<std::string>& extra_args)
{
    // Xlib keeps one handler for the whole process, so this covers its other connections too.
    XSetErrorHandler(ignore_x_error);
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe for Xvfb");
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    PassedFd displayfd;
    displayfd.ours = fds[1];
    // Must match the number after -displayfd in argv.
    displayfd.as = 3;
    try {
        proc_.emplace(argv, std::vector<std::string>{}, displayfd);
    } catch (...) {
        // No object owns these descriptors, so a failed start has to close both ends here.
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // Once our copy of the write end is closed, an Xvfb that exits shows as end of file; with it
    // open, the wait would run to its deadline.
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    bool ended = false;  // the pipe closed: Xvfb gave up
    wait_until(kColdStart, [&] {
        // A zero timeout keeps the read from blocking, so wait_until stays in charge of the pace
        // and the deadline.
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            ended = n <= 0;
            if (!ended) number.append(buf, static_cast<size_t>(n));
        }
        // The number may come in pieces, and only the newline shows that it is whole: "1" and then
        // "2\n" make display :12.
        return ended || number.find('\n') != std::string::npos;
    });
    close(fds[0]);
    // A throw here skips the destructor of XServer, but the member proc_ is still destroyed, which
    // kills the server's group.
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start: " + proc_->err());
    name_ = ":" + number.substr(0, number.find('\n'));
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + name_);
}

XServer::~XServer() { stop(); }

void XServer::stop()
{
    // The connection closes while the server still runs, because Xlib ends the process when it
    // finds its server gone. Clearing dpy_ and proc_ makes a second call, such as the destructor's
    // after an explicit stop, do nothing.
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (proc_) {
        proc_->kill_group(SIGTERM);
        if (!proc_->wait(kEnd)) proc_->kill_group(SIGKILL);
        proc_.reset();
    }
}

std::vector<std::string> display_env(const XServer& x, std::vector<std::string> env)
{
    env.insert(env.begin(), "DISPLAY=" + x.name());
    return env;
}

std::vector<Window> windows_named(Display* dpy, const std::string& name)
{
    std::vector<Window> found;
    // Goes through the whole tree, since a manager puts a program's window inside a frame and no
    // longer directly under the root. A window that vanishes during the walk fails its queries and
    // is passed over.
    std::function<void(Window)> walk = [&](Window w) {
        char* n = nullptr;
        if (XFetchName(dpy, w, &n) && n) {
            if (name == n) found.push_back(w);
            XFree(n);
        }
        Window root, parent, *kids = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, w, &root, &parent, &kids, &count)) {
            for (unsigned int i = 0; i < count; ++i) walk(kids[i]);
            if (kids) XFree(kids);
        }
    };
    walk(DefaultRootWindow(dpy));
    return found;
}

Window wait_for_window(Display* dpy, Seconds timeout, const std::function<bool()>& ended)
{
    Window win = 0;
    wait_until(timeout, [&] {
        auto ws = windows_named(dpy, disc::kWindowTitle);
        XWindowAttributes a;
        // Two windows of that name count as none, and the wait goes on. IsViewable also requires
        // the window's ancestors to be mapped, so a window in a hidden frame does not count yet.
        win = ws.size() == 1 && XGetWindowAttributes(dpy, ws[0], &a) && a.map_state == IsViewable ? ws[0] : 0;
        return win != 0 || (ended && ended());
    });
    return win;
}

bool wait_for_manager(Display* dpy, Seconds timeout)
{
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, probe);
    XSync(dpy, False);
    const Window root = DefaultRootWindow(dpy);
    const bool managed = wait_until(timeout, [&] {
        const Window p = parent(dpy, probe);
        // 0 is a failed query and the root means not reparented yet, so neither proves a manager.
        return p != 0 && p != root;
    });
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return managed;
}

Window parent(Display* dpy, Window w)
{
    Window root, up = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &up, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return up;
}

std::optional<Geometry> geometry(Display* dpy, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which may be a frame. Translating the
    // window's origin gives root coordinates: a borderless window at (1, 20) in a frame at (100,
    // 50) is at (101, 70).
    XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
    return Geometry{x, y, a.width, a.height};
}

void send_delete(Display* dpy, Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    // Without the flush the message could stay in Xlib's buffer while the caller waits for the
    // process to end.
    XFlush(dpy);
}

bool wait_for_size(Display* dpy, Window w, int width, int height)
{
    return wait_until(kStep, [&] {
        auto g = geometry(dpy, w);
        return g && g->width == width && g->height == height;
    });
}

bool resize(Display* dpy, Window w, int width, int height)
{
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The sync shows only that the server has handled the request; a manager may take it over and
    // apply it later, hence the wait.
    XSync(dpy, False);
    return wait_for_size(dpy, w, width, height);
}

void damage(Display* dpy, Window w)
{
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
    // Larger than the 1280x1024 screen; the server clips the fill to the window.
    XFillRectangle(dpy, w, gc, 0, 0, 4096, 4096);
    XFreeGC(dpy, gc);
    // Zero width and height reach to the window's far edges, and True asks for the Expose event.
    XClearArea(dpy, w, 0, 0, 0, 0, True);
    XSync(dpy, False);
}

std::optional<Image> capture(Display* dpy, Window w)
{
    auto g = geometry(dpy, w);
    if (!g) return std::nullopt;
    return capture(dpy, w, 0, 0, g->width, g->height);
}

std::optional<Image> capture(Display* dpy, Drawable d, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return std::nullopt;
    // Fails with a null image if the area no longer lies inside the window, as when it shrinks
    // after its geometry was read.
    XImage* xi =
        XGetImage(dpy, d, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!xi) return std::nullopt;
    Image img;
    img.width = width;
    img.height = height;
    img.px.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Stored row by row, so at width 640 the pixel in column 3 of row 2 is at 2 * 640 + 3 = 1283.
    // The mask keeps the 24 colour bits.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            img.px.push_back(static_cast<std::uint32_t>(XGetPixel(xi, col, row)) & 0xffffff);
    XDestroyImage(xi);
    return img;
}

std::string wait_for_frame(Display* dpy, Window w, const FrameCheck& check, const WaitOptions& options)
{
    WaitOptions window = options;
    if (!window.not_yet) window.not_yet = unpainted_window;
    return wait_for_image([&] { return capture(dpy, w); }, check, window);
}

}  // namespace vemra
