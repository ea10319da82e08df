// Web pages in a browser of their own (Chromium, Firefox or WebKitGTK),
// driven through tests/browser/driver.mjs, which serves each page and
// answers commands; the checks of what a page shows stay here, on the same
// Image as the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame.hpp"
#include "process.hpp"
#include "x11.hpp"

namespace vemra {

enum class Engine { Chromium, Firefox, WebKit };

// How the browser is started and a page opened in it.
struct BrowserOptions {
    // The browser's own, fixed when it starts:
    Engine engine = Engine::Chromium;
    // What the browser runs without: "webassembly", "webgl", "javascript",
    // or (WebKit) "compositing"; "" for nothing.
    std::string without;
    // The page's; WebKit's ratio too is fixed when it starts:
    double device_pixel_ratio = 1;   // device pixels per CSS pixel
    int width = 1000, height = 800;  // the viewport, in CSS pixels
    bool from_disk = false;          // a file: page, not served over HTTP
    // Records the first WebGL draw call's time (window.firstDrawCall) and
    // returns once the document is parsed, before its load event.
    bool time_first_draw = false;
    // The Content-Security-Policy it is served under; "" for its own, from
    // web/csp.mjs.
    std::string policy;
};

// One browser with a fresh profile, and its driver, for one page after
// another. Pages are served under the Content-Security-Policy that
// web/csp.mjs gives them.
class Browser {
public:
    // Throws with the reason if the driver or the browser cannot start.
    Browser(const std::string& driver, const BrowserOptions& options);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Sends one command line and returns its answer after "ok "; throws on
    // an error, the driver's end, or no answer in time.
    std::string command(const std::string& line);
    // Opens a page (the driver's "open" command with its JSON) in place of
    // the last. WebKit's frames are read off the X screen, which may still
    // show the page before for a moment after the next has drawn: there,
    // a blank page replaces the page before first, and the next opens once
    // the screen shows it.
    void open(const std::string& json);
    // A screenshot's file, and the X screen that holds the browser's window
    // (Firefox's and WebKit's WebGL need one), if it has one.
    std::string shot_file() const { return dir_.path + "/shot.png"; }
    Display* screen() { return x_ ? x_->dpy() : nullptr; }
    // The options it was started with.
    const BrowserOptions& options() const { return options_; }

private:
    BrowserOptions options_;
    TempDir dir_;
    std::optional<XServer> x_;
    int control_ = -1;
    std::optional<Process> driver_;
    std::string pending_;
    bool opened_ = false;  // a page has been opened
};

// A page in a browser: a fresh one of its own, or a fresh tab of one that
// other pages share (the page before in it is closed).
class WebPage {
public:
    WebPage(const std::string& driver, const std::string& page, const BrowserOptions& options = {});
    WebPage(Browser& browser, const std::string& page, const BrowserOptions& options = {});

    // A JavaScript expression's value in the page, as a string.
    std::string eval(const std::string& js);
    // The canvas's box as the page shows it, from a screenshot in device
    // pixels, once the page has drawn its first frame (nothing before);
    // ms_since_navigation gets the time the screenshot arrived.
    std::optional<Image> shot(double* ms_since_navigation = nullptr);
    // Drags the mouse with its left button held from one page point to another.
    void drag(int x0, int y0, int x1, int y1);
    // Changes the screen's device pixel ratio, as a zoom does.
    void set_device_pixel_ratio(double ratio);
    // What the page printed to the console or threw so far, and the loads
    // it failed, separated by " | "; "" if none.
    std::string console_output();
    // Waits until check(shot()) returns "" and gives that last answer back.
    std::string wait_for_frame(const FrameCheck& check = disc_mismatch, const WaitOptions& options = {});

private:
    void open(const std::string& page, const BrowserOptions& options);
    std::optional<Browser> own_;
    Browser* browser_;
};

}  // namespace vemra
