#include "browser.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "png.hpp"

namespace vemra {

WebPage::WebPage(const std::string& driver, const std::string& page, const BrowserOptions& options)
{
    static const char* const engines[] = {"chromium", "firefox", "webkit"};
    std::vector<std::string> argv{"node",
                                  driver,
                                  page,
                                  "--engine",
                                  engines[static_cast<int>(options.engine)],
                                  "--dpr",
                                  std::to_string(options.device_pixel_ratio),
                                  "--size",
                                  std::to_string(options.width) + "x" + std::to_string(options.height)};
    if (options.from_disk) argv.emplace_back("--file");
    if (options.time_first_draw) argv.emplace_back("--first-draw");
    if (!options.without.empty()) argv.insert(argv.end(), {"--without", options.without});
    std::vector<std::string> env{"TMPDIR=" + dir_.path, "HOME=" + dir_.path};
    // A screen that holds the window at a ratio of 3.
    if (options.engine != Engine::Chromium)
        env = display_env(x_.emplace(std::vector<std::string>{"-screen", "0", "3200x2600x24"}), env);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    control_ = fds[0];
    // The driver reads its commands from fd 3 and answers there. The browser
    // keeps its profile, temporary files and crash reports in the scratch
    // directory, which goes with the page.
    PassedFd commands;
    commands.ours = fds[1];
    commands.as = 3;
    driver_.emplace(argv, env, commands);
    close(fds[1]);
    try {
        eval("document.title");  // answered once the page is there
    } catch (...) {
        close(control_);
        throw;
    }
}

WebPage::~WebPage()
{
    // Closing the control socket ends the browser and the driver; the
    // process group goes with driver_ in any case.
    close(control_);
    driver_->wait(Seconds(15));
}

std::string WebPage::command(const std::string& line)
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

std::string WebPage::eval(const std::string& js) { return command("eval " + js); }

std::optional<Image> WebPage::shot(double* ms_since_navigation)
{
    const std::string file = dir_.path + "/shot.png";
    std::istringstream answer(command("shot " + file));
    double ms = 0;
    std::string from;
    int x = 0, y = 0, width = 0, height = 0;
    answer >> ms >> from >> x >> y >> width >> height;
    if (ms_since_navigation) *ms_since_navigation = ms;
    // The driver names the canvas's box on the X screen, where the browser
    // takes no screenshot itself.
    if (from == "screen") return capture(x_->dpy(), DefaultRootWindow(x_->dpy()), x, y, width, height);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return png_decode(bytes.str());
}

void WebPage::drag(int x0, int y0, int x1, int y1)
{
    command("drag " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
            std::to_string(y1));
}

void WebPage::set_device_pixel_ratio(double ratio) { command("dpr " + std::to_string(ratio)); }

std::string WebPage::console_output() { return command("console"); }

std::string WebPage::wait_for_frame(const FrameCheck& check, const WaitOptions& options)
{
    return wait_for_image([&] { return shot(); }, check, options);
}

}  // namespace vemra
