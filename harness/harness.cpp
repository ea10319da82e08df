/*
 * Runs programs under test on a private X display and reads back what they show. A Process puts
 * each program in its own process group with its output in files; XServer starts Xvfb that way and
 * holds the Xlib connection that the window functions take. Session launches a program on that
 * display and keeps the window it finds, which its later close needs. WinePrefix gives a Windows
 * build its own copy of a prepared prefix. Waits for exits, windows, sizes and images poll through
 * wait_until and report a time-out in their result instead of throwing.
 */
#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vemra {
namespace {

// A file that cannot be opened reads as "". Copying the stream to its end also works for /proc
// files, whose reported size is 0.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The program's window may vanish under a request; such errors are expected
// and must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%06x", c);
    return b;
}

}  // namespace

// Tests pred before looking at the clock, so it runs at least once even with a zero time-out, and
// once more after the last sleep. With a time-out of 1 s, a poll of 0.3 s and an instant pred, the
// tests fall at 0, 0.3, 0.6, 0.9 and 1.2 s. The wait can thus overrun by one poll and the time
// pred takes.
bool wait_until(Seconds timeout, const std::function<bool()>& pred, Seconds poll)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

TempDir::TempDir(const std::string& parent)
{
    const auto dir = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string tmpl = (dir / "vemra-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in tmpl itself, so path can only be taken from it afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all does not throw for files it cannot delete; an exception
    // leaving a destructor would end the test process.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Entries of env are applied in order over the inherited environment: "A=1" sets A, "A=" makes it
// empty and a bare "A" removes it. If extra_fd is not negative, the child sees it as
// extra_fd_target; the caller still owns its own copy and must close it. Linux ties the death
// signal set in the child to the thread that forked, so that thread has to live as long as the
// program is needed.
Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int extra_fd_target,
                 int extra_fd)
{
    const std::string out = dir_.path + "/stdout", err = dir_.path + "/stderr";
    // Build everything the child needs before fork: it only calls async-signal-safe functions.
    std::map<std::string, std::string> vars;
    // A map holds one value per name, so an override replaces the inherited entry instead of
    // standing beside it.
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        vars[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    for (const auto& kv : env) {
        auto eq = kv.find('=');
        if (eq == std::string::npos)
            vars.erase(kv);
        else
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    std::vector<std::string> envs;
    for (const auto& [k, v] : vars) envs.push_back(k + "=" + v);
    // These arrays only point into argv and envs, which must stay unchanged until the exec; each
    // ends in the null pointer that exec requires.
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    // The limit on open files can be a million or more; the cap keeps the child's closing loop
    // below 65536 calls.
    const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 65536L);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A group of its own lets kill_group reach the program's children too without signalling
        // the test.
        setpgid(0, 0);
        // Dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Moved to 100 or above first, so that the dup2 calls onto 0, 1 and 2 cannot overwrite it.
        // The later dup2 onto the target also leaves close-on-exec unset there, so the descriptor
        // survives the exec.
        int keep = extra_fd >= 0 ? fcntl(extra_fd, F_DUPFD, 100) : -1;
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 stands for failed set-up and 127 for a failed exec, as in a shell. _exit skips the
        // exit handlers and the buffered output that the child inherited from the test.
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (keep >= 0) dup2(keep, extra_fd_target);
        // Otherwise the program would hold the test's X connections and pipe ends, and a reader in
        // the test would not see end of file while it ran.
        for (long fd = 3; fd < max_fd; ++fd)
            if (fd != extra_fd_target) close(static_cast<int>(fd));
        // A name without a slash is looked up in the test's own PATH, not in one passed through
        // env.
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    setpgid(pid_, pid_);  // also from here, so that the group exists before we signal it
}

Process::~Process()
{
    // Sent even when the program itself has ended, because children it left may still run in the
    // group. The waitpid after it reaps the program if running() has not; dir_ and the output
    // files go only after this body.
    kill_group(SIGKILL);
    if (!status_) {
        int st = 0;
        waitpid(pid_, &st, 0);
    }
}

// Reaps the program the first time it is found to have ended and keeps the status. Later calls
// must not ask waitpid again: the pid is then released and may come to name another process.
bool Process::running()
{
    if (status_) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

// Gives the raw wait status, not the exit code: exit 1 arrives as 256, which describe_status turns
// into words. An empty result means the program still runs; it is not killed here.
std::optional<int> Process::wait(Seconds timeout)
{
    wait_until(timeout, [&] { return !running(); });
    return status_;
}

// A negative pid addresses the whole group whose id is pid_.
void Process::kill_group(int sig) { ::kill(-pid_, sig); }

std::string Process::out() const { return slurp(dir_.path + "/stdout"); }
std::string Process::err() const { return slurp(dir_.path + "/stderr"); }

XServer::XServer(const std::vector<std::string>& extra_args)
{
    // Xlib's default handler ends the process on an error. The handler is global, so it covers
    // every display this process opens.
    XSetErrorHandler(ignore_x_error);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // With -displayfd Xvfb picks a free display number itself and writes it to descriptor 3, the
    // target given to Process below. Depth 24 suits capture, which keeps 24 bits of each pixel.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    proc_.emplace(argv, std::vector<std::string>{}, 3, fds[1]);
    // While the test held this write end, read would not report end of file if Xvfb died early,
    // and the loop would run until its deadline.
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + Seconds(30);
    // The number may come in pieces, and only the newline shows it is whole: "10" followed by
    // "1\n" is display 101. Polling for 100 ms at a time keeps the deadline in view.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start: " + proc_->err());
    name_ = ":" + number.substr(0, number.find('\n'));
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + name_);
}

XServer::~XServer() { stop(); }

// The connection is closed before the server ends, because Xlib exits the process when it finds a
// connection broken. SIGTERM comes first so that Xvfb can remove its lock file and socket. A
// second call does nothing, so the destructor may follow an explicit stop.
void XServer::stop()
{
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (proc_) {
        proc_->kill_group(SIGTERM);
        if (!proc_->wait(Seconds(10))) proc_->kill_group(SIGKILL);
        proc_.reset();
    }
}

// An empty VEMRA_BIN counts as not set.
std::string vemra_bin()
{
    const char* env = std::getenv("VEMRA_BIN");
    return env && *env ? env : VEMRA_DEFAULT_BIN;
}

// The wrapper's words come first: wrapper {"a", "b"} with args {"c"} gives a, b, the program, c.
std::vector<std::string> vemra_command(const std::vector<std::string>& args, const std::vector<std::string>& wrapper)
{
    std::vector<std::string> argv = wrapper;
    argv.push_back(vemra_bin());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Put in front because Process applies entries in order: a DISPLAY in env still wins over this
// one.
std::vector<std::string> display_env(const XServer& x, std::vector<std::string> env)
{
    env.insert(env.begin(), "DISPLAY=" + x.name());
    return env;
}

bool Session::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::vector<std::string>& wrapper)
{
    return launch(vemra_command(args, wrapper), env);
}

// That openbox runs does not show that it manages windows yet, so this waits until a window has
// really been taken over.
bool Session::start_manager()
{
    wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, display_env(x));
    return wait_for_manager(x.dpy());
}

// Needs a running window manager, to which wmctrl passes the request. True means that wmctrl
// succeeded, not that the program has closed; wait on app for that.
bool Session::close_through_manager()
{
    Process close_cmd({"wmctrl", "-c", "Vemra"}, display_env(x));
    const auto st = close_cmd.wait(Seconds(10));
    return st && *st == 0;
}

// On false, win is 0 but app stays in place, so its output and status can still be read.
bool Session::launch(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    app.emplace(argv, display_env(x, env));
    win = wait_for_window(x.dpy());
    return win != 0;
}

namespace {

// The loader itself: the `wine` wrapper warns on stderr that wine32 is missing.
const char* const kWine = "/usr/lib/wine/wine64";
const char* const kWineserver = "/usr/lib/wine/wineserver";

// A wineserver serves a single prefix, so a program and the wineserver commands meant for it must
// agree on WINEPREFIX; both take it from here.
std::vector<std::string> wine_env(const std::string& prefix)
{
    // No Mono or Gecko installer windows. Silenced: Wine's notes on its own
    // stubs (fixme) and on the host's set-up (winediag, such as a host name
    // that does not resolve on a fresh machine); its other errors are kept.
    // The menu entries and file types that Wine registers for the desktop
    // go into the prefix, not $HOME.
    return {"WINEPREFIX=" + prefix, "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEDEBUG=fixme-all,err-winediag",
            "XDG_DATA_HOME=" + prefix + "/xdg/data", "XDG_CONFIG_HOME=" + prefix + "/xdg/config"};
}

// Ends the prefix's wineserver, which ends every process using it, and
// removes the scratch folder that Debian's wineserver names in the prefix.
void kill_wineserver(const std::string& prefix)
{
    // -k ends the server and -w returns once it is gone, so nothing writes to the prefix while it
    // is being removed.
    Process({kWineserver, "-k"}, wine_env(prefix)).wait(Seconds(30));
    Process({kWineserver, "-w"}, wine_env(prefix)).wait(Seconds(30));
    std::ifstream f(prefix + "/wineserver");
    std::string name;
    // The name comes from a file and goes to remove_all, so it must start with "wine-" and hold no
    // slash: "wine-ab12" is removed from the temporary folder, "../x" is ignored.
    if (f >> name && name.rfind("wine-", 0) == 0 && name.find('/') == std::string::npos) {
        std::error_code ec;
        // The temporary folder follows TMPDIR and may differ from /tmp, so both places are tried.
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / name, ec);
        std::filesystem::remove_all("/tmp/" + name, ec);
    }
}

}  // namespace

// Deletes whatever is at path first. Success takes both an exit status of 0 and a system.reg, the
// file the constructor looks for in a template.
void WinePrefix::create(const std::string& path, const XServer& x)
{
    std::filesystem::remove_all(path);
    Process boot({kWine, "wineboot", "-i"}, display_env(x, wine_env(path)));
    const auto st = boot.wait(kColdStart);
    // wineboot returns before the prefix's services have saved everything;
    // the server ends by itself once they have.
    Process({kWineserver, "-w"}, wine_env(path)).wait(kColdStart);
    // Runs before the result is judged, so a failed attempt leaves no server behind either.
    kill_wineserver(path);
    if (!st || *st != 0 || !std::filesystem::exists(path + "/system.reg"))
        throw std::runtime_error("wineboot could not make a prefix at " + path + ": " + boot.err());
    // Only now, since kill_wineserver reads this file; copies of the template would otherwise
    // carry the name of a scratch folder that is gone.
    std::filesystem::remove(path + "/wineserver");
}

// Beside the template, so that hard links to it work.
WinePrefix::WinePrefix(const std::string& template_path)
    : dir_(std::filesystem::path(template_path).parent_path().string()), path_(dir_.path + "/prefix")
{
    namespace fs = std::filesystem;
    if (!fs::exists(template_path + "/system.reg"))
        throw std::runtime_error("no Wine prefix template at " + template_path);
    // Wine rewrites the registry at the top and small files such as win.ini;
    // the large files below, some 700 MB of DLLs, programs and tables, it
    // only reads, so those are hard-linked rather than copied.
    fs::create_directory(path_);
    // A directory is visited before its contents, so each target's parent exists. Links are tested
    // first because is_directory and file_size follow them, and a link to a folder would become a
    // real, empty folder. Depth 0 is the top of the prefix, where files are copied whatever their
    // size. Below it, a file of 65536 bytes is linked and one of 65535 is copied.
    for (auto it = fs::recursive_directory_iterator(template_path); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path to = fs::path(path_) / it->path().lexically_relative(template_path);
        if (it->is_symlink())
            fs::copy_symlink(it->path(), to);
        else if (it->is_directory())
            fs::create_directory(to);
        else if (it.depth() > 0 && it->file_size() >= 64 * 1024)
            fs::create_hard_link(it->path(), to);
        else
            fs::copy_file(it->path(), to);
    }
}

// The server has to end before dir_ is destroyed, which happens after this body, or it could still
// write to files being deleted.
WinePrefix::~WinePrefix() { kill_wineserver(path_); }

std::vector<std::string> WinePrefix::env() const { return wine_env(path_); }

std::vector<std::string> WinePrefix::command(const std::string& exe, const std::vector<std::string>& args) const
{
    // cmd runs one line: DISPLAY unset, then the program by its path on
    // drive Z:, which is /. Wine escapes quotes in that line in a way cmd
    // does not read, so words with spaces or quotes cannot be passed.
    std::vector<std::string> words = {exe};
    // The program's path is checked along with the arguments, since both end up in the same line.
    words.insert(words.end(), args.begin(), args.end());
    for (const auto& w : words)
        if (w.find_first_of(" \t\"") != std::string::npos)
            throw std::runtime_error("cmd cannot be given a word with spaces or quotes: " + w);
    // No space may stand before &&, as cmd would make it DISPLAY's value. "/opt/a.exe" with
    // "-d/tmp" gives "set DISPLAY=&& Z:\opt\a.exe -d/tmp": slashes are turned before the arguments
    // are added, so theirs stay.
    std::string line = "set DISPLAY=&& Z:" + exe;
    for (char& c : line)
        if (c == '/') c = '\\';
    for (const auto& a : args) line += " " + a;
    return {kWine, "cmd", "/c", line};
}

// Sends the request straight to the window, so no window manager is needed. It relies on win from
// a successful launch. An empty result means the program was still running at the time-out.
std::optional<int> Session::close(Seconds timeout)
{
    send_delete(x.dpy(), win);
    return app->wait(timeout);
}

// Searches the whole tree, not just the root's children, because a window manager puts a program's
// window inside a frame of its own. Names must match exactly. A window that vanishes during the
// walk makes its requests fail and is passed over.
std::vector<Window> windows_named(Display* dpy, const std::string& name)
{
    std::vector<Window> found;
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

// Accepts a window only when it is the sole one of that name and it and its ancestors are mapped.
// With two of them the wait goes on, and at the time-out the result is 0, which is no window's id.
Window wait_for_window(Display* dpy, Seconds timeout)
{
    Window win = 0;
    wait_until(timeout, [&] {
        auto ws = windows_named(dpy, "Vemra");
        XWindowAttributes a;
        win = ws.size() == 1 && XGetWindowAttributes(dpy, ws[0], &a) && a.map_state == IsViewable ? ws[0] : 0;
        return win != 0;
    });
    return win;
}

// A reparenting manager puts a mapped window into a frame, so the probe's parent stops being the
// root. A manager that leaves windows under the root would not be noticed.
bool wait_for_manager(Display* dpy, Seconds timeout)
{
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, probe);
    XSync(dpy, False);
    const bool managed = wait_until(
        timeout,
        [&] {
            Window root, parent, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy, probe, &root, &parent, &kids, &n)) return false;
            if (kids) XFree(kids);
            return parent != root;
        },
        Seconds(0.02));
    // Done on failure too; the sync makes sure the probe is gone from the server before the caller
    // goes on.
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return managed;
}

std::optional<Geometry> geometry(Display* dpy, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The x and y in the attributes are relative to the parent, which may be a manager's frame;
    // translating the window's own corner gives its place on the screen.
    XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
    return Geometry{x, y, a.width, a.height};
}

// Sends what a window manager sends when the user closes a window: the protocol's atom, then a
// time. With an empty event mask the server delivers it to the client that created the window.
void send_delete(Display* dpy, Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    // Xlib only queues the event. A caller that next waits for the program to exit makes no
    // further X request that would send it.
    XFlush(dpy);
}

bool wait_for_size(Display* dpy, Window w, int width, int height)
{
    return wait_until(Seconds(10), [&] {
        auto g = geometry(dpy, w);
        return g && g->width == width && g->height == height;
    });
}

// The resize is only a request, which a window manager may alter or refuse, so success is judged
// by the size the window really gets within the wait.
bool resize(Display* dpy, Window w, int width, int height)
{
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy, False);
    return wait_for_size(dpy, w, width, height);
}

// Blackens the window without the program's knowledge, then asks for an Expose event, so a right
// picture afterwards must come from a repaint. The rectangle exceeds the 1280x1024 screen and is
// clipped to the window; the zero width and height in XClearArea mean up to its edges.
void damage(Display* dpy, Window w)
{
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
    XFillRectangle(dpy, w, gc, 0, 0, 4096, 4096);
    XFreeGC(dpy, gc);
    XClearArea(dpy, w, 0, 0, 0, 0, True);
    XSync(dpy, False);
}

// Gives nothing if the window has gone or the server refuses the read, as it does for a window
// that is not viewable. wait_for_image takes that as "not yet".
std::optional<Image> capture(Display* dpy, Window w)
{
    auto g = geometry(dpy, w);
    if (!g) return std::nullopt;
    XImage* xi =
        XGetImage(dpy, w, 0, 0, static_cast<unsigned>(g->width), static_cast<unsigned>(g->height), AllPlanes, ZPixmap);
    if (!xi) return std::nullopt;
    Image img;
    img.width = g->width;
    img.height = g->height;
    img.px.reserve(static_cast<size_t>(g->width * g->height));
    // Rows go from the top, as Image::at expects. The mask drops bits above the 24 of colour,
    // which would spoil the comparison with kRed and kWhite.
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) img.px.push_back(static_cast<std::uint32_t>(XGetPixel(xi, x, y)) & 0xffffff);
    XDestroyImage(xi);
    return img;
}

// Returns "" when the frame shows the disc. Within a pixel of the outline red and white both pass,
// as rounding may decide either way, but any other colour is wrong there too.
std::string disc_mismatch(const Image& img)
{
    // Window pixels per world unit along each axis: the 300 x 300 world fills the window.
    const double sx = img.width / 300.0, sy = img.height / 300.0;
    long inside_white = 0, outside_red = 0, foreign = 0;
    // These start beyond opposite ends so that the first red pixel sets all four. Without any red,
    // a 300 pixel wide frame reports x 300..-1.
    int minx = img.width, maxx = -1, miny = img.height, maxy = -1;
    std::ostringstream examples;
    int shown = 0;
    for (int py = 0; py < img.height; ++py) {
        for (int px = 0; px < img.width; ++px) {
            const std::uint32_t c = img.at(px, py);
            const int up = img.height - 1 - py;  // row counted from the bottom
            // The pixel's centre in world units, relative to the disc's centre.
            const double dx = (px + 0.5) / sx - 150.0, dy = (up + 0.5) / sy - 150.0;
            const double r = std::hypot(dx, dy);
            // Distance to the outline in pixels, along the radius.
            const double scale = r > 0 ? std::hypot(dx / r * sx, dy / r * sy) : sx;
            // In a 600x300 window sx is 2 and sy is 1. Pixel 501 in row 150 has dx 100.75 and dy
            // 0.5, so r is about 100.751 and dist about 1.5: it must be white. Its left neighbour
            // has dist about 0.5 and may be either colour.
            const double dist = (r - 100.0) * scale;
            const char* fault = nullptr;
            if (c != kRed && c != kWhite) {
                ++foreign;
                fault = "neither red nor white";
            } else if (dist < -1.0 && c != kRed) {
                ++inside_white;
                fault = "white inside the disc";
            } else if (dist > 1.0 && c != kWhite) {
                ++outside_red;
                fault = "red outside the disc";
            }
            if (c == kRed) {
                minx = std::min(minx, px), maxx = std::max(maxx, px);
                miny = std::min(miny, up), maxy = std::max(maxy, up);
            }
            // shown grows only for wrong pixels, so the examples are the first six found, scanning
            // from the top row down.
            if (fault && shown++ < 6)
                examples << "  (" << px << ", " << up << ") from lower-left: " << fault << ", saw " << hex(c) << "\n";
        }
    }
    if (!inside_white && !outside_red && !foreign) return "";
    std::ostringstream s;
    s << img.width << "x" << img.height << " frame: expected a red disc centred at (" << img.width / 2.0 << ", "
      << img.height / 2.0 << ") with radii " << 100 * sx << " x " << 100 * sy << " pixels; observed red spanning x "
      << minx << ".." << maxx << ", y " << miny << ".." << maxy << " (from lower-left). " << inside_white
      << " white inside, " << outside_red << " red outside, " << foreign << " other colours\n"
      << examples.str();
    return s.str();
}

std::string blank_mismatch(const Image& img)
{
    long bad = 0;
    std::ostringstream s;
    // bad is raised only for a pixel that is not white, and for each of them, so the total is
    // complete although six at most are listed.
    for (int py = 0; py < img.height; ++py)
        for (int px = 0; px < img.width; ++px)
            if (img.at(px, py) != kWhite && bad++ < 6)
                s << "  (" << px << ", " << img.height - 1 - py << ") from lower-left: " << hex(img.at(px, py)) << "\n";
    if (!bad) return "";
    return std::to_string(bad) + " pixels not white\n" + s.str();
}

// Judges every image grabbed and stops at the first that passes, so check must bear being called
// repeatedly. On time-out the answer is the one for the last image; unreadable is returned only if
// no grab gave an image. A failed grab leaves the earlier answer and *last as they were.
std::string wait_for_image(const std::function<std::optional<Image>()>& grab,
                           const std::function<std::string(const Image&)>& check, Seconds timeout, Image* last,
                           const std::string& unreadable)
{
    std::string answer = unreadable;
    wait_until(timeout, [&] {
        auto img = grab();
        if (!img) return false;
        answer = check(*img);
        // Must follow the check, because the move empties img.
        if (last) *last = std::move(*img);
        return answer.empty();
    });
    return answer;
}

std::string wait_for_frame(Display* dpy, Window w, const std::function<std::string(const Image&)>& check,
                           Seconds timeout, Image* last)
{
    return wait_for_image([&] { return capture(dpy, w); }, check, timeout, last,
                          "no image could be read from the window");
}

// VmHWM is the highest resident size so far, VmRSS the present one. stol skips the blanks and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. The result is -1 if the process is gone or
// has ended, when the line is missing.
long resident_kib(pid_t pid, bool peak)
{
    const std::string key = peak ? "VmHWM:" : "VmRSS:";
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// User and system time of the whole process: 150 and 50 ticks at 100 a second give 2.0. The pid
// must not have been reaped yet, since its stat file is needed.
double cpu_seconds(pid_t pid)
{
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which is in parentheses: utime is the 12th, stime the 13th.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Takes the number at the start of the value; a symbolic value such as GL_TRUE makes stod throw.
double Call::num(const std::string& arg) const { return std::stod(str(arg)); }

// The name must open the list or follow ", ", so asking for "x" does not find "max = 1". In "x =
// 1, width = 300", "width" is found at 5 and its value starts at 5 + 8 + 2 = 15. The value runs to
// the next ", " or the end, which suits scalar arguments.
std::string Call::str(const std::string& arg) const
{
    const std::string key = arg + " = ";
    size_t at;
    if (args.rfind(key, 0) == 0) {
        at = key.size();
    } else {
        at = args.find(", " + key);
        if (at == std::string::npos) throw std::runtime_error("no argument " + arg + " in " + name + "(" + args + ")");
        at += key.size() + 2;
    }
    return args.substr(at, args.find(", ", at) - at);
}

// The path goes to a shell in single quotes, so it must not contain one. If apitrace fails, its
// error output is dropped and the list holds only the calls it printed, perhaps none.
std::vector<Call> read_trace(const std::string& trace_file)
{
    std::vector<Call> calls;
    const std::string cmd = "apitrace dump --color=never '" + trace_file + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run apitrace dump");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "<number> <name>(<args>)[ = <result>][ // fake]"
        size_t sp = line.find(' ');
        // Keeps only lines whose first word is all digits, the call's number; other lines of the
        // dump are skipped.
        if (sp == std::string::npos || sp == 0 || line.find_first_not_of("0123456789") != sp) continue;
        size_t open = line.find('(', sp);
        if (open == std::string::npos) continue;
        // Counts parentheses so that nested ones stay within the arguments: "(a = (1), b = 2)"
        // goes through depths 1, 2, 1, 0 and gives "a = (1), b = 2". If the list is not closed on
        // this line, the rest of the line is taken.
        int depth = 0;
        size_t close = open;
        for (; close < line.size(); ++close) {
            if (line[close] == '(') ++depth;
            if (line[close] == ')' && --depth == 0) break;
        }
        Call c;
        c.name = line.substr(sp + 1, open - sp - 1);
        c.args = line.substr(open + 1, close - open - 1);
        // The length test comes first because size() - 7 would wrap round on a shorter line.
        c.fake = line.size() >= 7 && line.compare(line.size() - 7, 7, "// fake") == 0;
        calls.push_back(std::move(c));
    }
    return calls;
}

// Takes a raw status as Process::wait returns it: 256 gives "exit 1", 9 gives "signal 9" and 139
// gives "signal 11 (core)".
std::string describe_status(int status)
{
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core)" : "");
    return "status " + std::to_string(status);
}

}  // namespace vemra
