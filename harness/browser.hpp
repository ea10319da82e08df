// A web page in a browser of its own (Chromium, Firefox or WebKitGTK),
// driven through tests/browser/driver.mjs, which serves the page and answers
// commands; the checks of what the page shows stay here, on the same Image
// as the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame.hpp"
#include "process.hpp"
#include "x11.hpp"

namespace vemra {

enum class Engine { Chromium, Firefox, WebKit };

// How the browser is started and the page opened.
struct BrowserOptions {
    Engine engine = Engine::Chromium;
    double device_pixel_ratio = 1;   // device pixels per CSS pixel
    int width = 1000, height = 800;  // the viewport, in CSS pixels
    bool from_disk = false;          // a file: page, not served over HTTP
    // Records the first WebGL draw call's time (window.firstDrawCall) and
    // returns once the document is parsed, before its load event.
    bool time_first_draw = false;
    // What the browser runs without: "webassembly", "webgl", "javascript",
    // or (WebKit) "compositing"; "" for nothing.
    std::string without;
};

class WebPage {
public:
    // Serves the page's folder (or opens it from disk) in a new browser with
    // a fresh profile; throws with the reason if the driver cannot start.
    WebPage(const std::string& driver, const std::string& page, const BrowserOptions& options = {});
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // A JavaScript expression's value in the page, as a string.
    std::string eval(const std::string& js);
    // The canvas's box as the page shows it, from a screenshot in device
    // pixels; ms_since_navigation gets the time the screenshot arrived.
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
    // Sends one command line and returns its answer after "ok "; throws on
    // an error, the driver's end, or no answer in time.
    std::string command(const std::string& line);
    TempDir dir_;
    std::optional<XServer> x_;  // Firefox's and WebKit's WebGL need an X display
    int control_ = -1;
    std::optional<Process> driver_;
    std::string pending_;
};

}  // namespace vemra
