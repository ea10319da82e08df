#include "browser.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "png.hpp"

namespace vemra {

namespace {

// How long the driver may take to end once its control socket closes: its
// own wait for the browser's end (deadlines.browserEndMs, 10 s) and a margin.
constexpr Seconds kDriverEnd{15};

}  // namespace

Browser::Browser(const std::string& driver, const BrowserOptions& options) : options_(options)
{
    static const char* const engines[] = {"chromium", "firefox", "webkit"};
    std::vector<std::string> argv{"node",     driver,
                                  "--engine", engines[static_cast<int>(options.engine)],
                                  "--dpr",    std::to_string(options.device_pixel_ratio)};
    if (!options.without.empty()) argv.insert(argv.end(), {"--without", options.without});
    std::vector<std::string> env{"TMPDIR=" + dir_.path, "HOME=" + dir_.path};
    // A screen that holds the window at a ratio of 3.
    if (options.engine != Engine::Chromium)
        env = display_env(x_.emplace(std::vector<std::string>{"-screen", "0", "3200x2600x24"}), env);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair for the browser driver");
    control_ = fds[0];
    // The driver reads its commands from fd 3 and answers there. The browser
    // keeps its profile, temporary files and crash reports in the scratch
    // directory, which goes with the browser.
    PassedFd commands;
    commands.ours = fds[1];
    commands.as = 3;
    try {
        driver_.emplace(argv, env, commands);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    try {
        command("ready");
    } catch (...) {
        close(control_);
        throw;
    }
}

Browser::~Browser()
{
    // Closing the control socket ends the browser and the driver; the
    // process group goes with driver_ in any case.
    close(control_);
    driver_->wait(kDriverEnd);
}

std::string Browser::command(const std::string& line)
{
    const std::string out = line + "\n";
    if (send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        throw std::runtime_error("the browser driver is gone: " + driver_->err());
    const auto deadline = Clock::now() + kColdStart;
    for (;;) {
        const auto eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string answer = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            if (answer.rfind("ok ", 0) == 0) return answer.substr(3);
            throw std::runtime_error("`" + line + "` failed in the browser driver: " + answer);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{control_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("no answer from the browser driver to `" + line + "`: " + driver_->err());
        char buf[4096];
        const ssize_t n = read(control_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the browser driver ended: " + driver_->err());
        pending_.append(buf, static_cast<size_t>(n));
    }
}

void Browser::open(const std::string& json)
{
    if (options_.engine == Engine::WebKit && opened_) {
        std::istringstream answer(command("blank"));
        std::string from;
        int x = 0, y = 0, width = 0, height = 0;
        answer >> from >> x >> y >> width >> height;
        // Blank once every pixel of the viewport has the colour of the first.
        const auto blank = [&] {
            const auto img = capture(x_->dpy(), DefaultRootWindow(x_->dpy()), x, y, width, height);
            return img && std::all_of(img->px.begin(), img->px.end(), [&](std::uint32_t p) { return p == img->px[0]; });
        };
        if (!wait_until(kRepaint, blank, kGrabInterval))
            throw std::runtime_error("WebKit's window still shows the page before a blank one, after " +
                                     std::to_string(kRepaint.count()) + " s");
    }
    command("open " + json);
    opened_ = true;
}

WebPage::WebPage(const std::string& driver, const std::string& page, const BrowserOptions& options)
    : browser_(&own_.emplace(driver, options))
{
    open(page, options);
}

WebPage::WebPage(Browser& browser, const std::string& page, const BrowserOptions& options) : browser_(&browser)
{
    open(page, options);
}

void WebPage::open(const std::string& page, const BrowserOptions& o)
{
    // One line: dump() escapes every control character, a newline too.
    browser_->open(nlohmann::json{
        {"page", page},
        {"file", o.from_disk},
        {"ratio", o.device_pixel_ratio},
        {"width", o.width},
        {"height", o.height},
        {"firstDraw", o.time_first_draw},
        {"policy",
         o.policy}}.dump());
}

std::string WebPage::eval(const std::string& js) { return browser_->command("eval " + js); }

std::optional<Image> WebPage::shot(double* ms_since_navigation)
{
    const std::string file = browser_->shot_file();
    std::istringstream answer(browser_->command("shot " + file));
    std::string first;
    answer >> first;
    if (first == "none") return std::nullopt;  // no first frame yet
    std::string from;
    int x = 0, y = 0, width = 0, height = 0;
    answer >> from >> x >> y >> width >> height;
    if (ms_since_navigation) *ms_since_navigation = std::stod(first);
    // The driver names the canvas's box on the X screen, where the browser
    // takes no screenshot itself.
    Display* dpy = browser_->screen();
    if (from == "screen") return capture(dpy, DefaultRootWindow(dpy), x, y, width, height);
    return png_decode(read_file(file));
}

void WebPage::drag(int x0, int y0, int x1, int y1)
{
    browser_->command("drag " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
                      std::to_string(y1));
}

void WebPage::set_device_pixel_ratio(double ratio) { browser_->command("dpr " + std::to_string(ratio)); }

std::string WebPage::console_output() { return browser_->command("console"); }

std::string WebPage::wait_for_frame(const FrameCheck& check, const WaitOptions& options)
{
    return wait_for_image([&] { return shot(); }, check, options);
}

}  // namespace vemra
