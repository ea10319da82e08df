// The web page in a headless Chromium of its own, driven through
// tests/browser/driver.mjs, which serves the page and answers commands; the
// checks of what the page shows stay here, on the same Image as the desktop.
#pragma once

#include <optional>
#include <string>

#include "frame.hpp"
#include "process.hpp"

namespace vemra {

class WebPage {
public:
    // Serves page_dir (vemra.html, .js, .wasm) and opens it in a new browser;
    // throws with the reason if the driver cannot start.
    WebPage(const std::string& driver, const std::string& page_dir);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // A JavaScript expression's value in the page, as a string.
    std::string eval(const std::string& js);
    // The canvas's box as the page shows it, from a screenshot.
    std::optional<Image> shot();
    // Drags the mouse with its left button held from one page point to another.
    void drag(int x0, int y0, int x1, int y1);
    // The page's errors so far (uncaught exceptions, console errors, failed
    // loads), separated by " | "; "" if none.
    std::string errors();
    // Waits until check(shot()) returns "" and gives that last answer back.
    std::string wait_for_frame(const std::function<std::string(const Image&)>& check, Seconds timeout = kColdStart,
                               Image* last = nullptr);

private:
    // Sends one command line and returns its answer after "ok "; throws on
    // an error, the driver's end, or no answer in time.
    std::string command(const std::string& line);
    TempDir dir_;
    int control_ = -1;
    std::optional<Process> driver_;
    std::string pending_;
};

}  // namespace vemra
