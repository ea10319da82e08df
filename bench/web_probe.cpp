// Measures web pages that draw the program's frame, each load in a fresh
// headless Chromium with a fresh profile and no cache: the time from the
// start of navigation to the first WebGL draw call, and to a screenshot that
// shows the complete frame (the reference disc, as the tests check it); and
// the page's bytes, raw and gzip -9. Loads are interleaved round by round,
// the order rotated each round, and the first page is compared with each
// other one within every round.
//   vemra_web_probe [--rounds N] [--dpr RATIO] DRIVER NAME=PAGE.html ...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser.hpp"
#include "frame.hpp"
#include "rounds.hpp"

using namespace vemra;

namespace {

struct Sample {
    double first_draw_ms = 0, complete_ms = 0;
};

bool measure(const std::string& driver, const std::string& page, double ratio, Sample& out)
{
    BrowserOptions options;
    options.device_pixel_ratio = ratio;
    options.record_first_draw = true;
    WebPage browser(driver, page, options);
    // One screenshot right after another: the time of the first complete one counts.
    const std::string fault = wait_for_image([&] { return browser.shot(&out.complete_ms); }, disc_mismatch, kColdStart,
                                             nullptr, "no screenshot could be read", Seconds(0));
    if (!fault.empty()) return std::fprintf(stderr, "%s: no complete frame: %s\n", page.c_str(), fault.c_str()), false;
    const std::string first = browser.eval("window.firstDrawCall");
    if (first == "undefined") return std::fprintf(stderr, "%s: no draw call recorded\n", page.c_str()), false;
    out.first_draw_ms = std::stod(first);
    return true;
}

// Size of a file, and of it compressed by gzip -9 (read from standard
// input, so without the file's name in the header).
long bytes(const std::string& path, bool gzipped)
{
    const std::string cmd = gzipped ? "gzip -9 < '" + path + "' | wc -c" : "wc -c < '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long n = -1;
    if (p && std::fscanf(p, "%ld", &n) != 1) n = -1;
    if (p) pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 12;
    double ratio = 1;
    std::string driver;
    std::vector<std::pair<std::string, std::string>> pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--dpr" && i + 1 < argc) {
            ratio = std::atof(argv[++i]);
        } else if (driver.empty()) {
            driver = a;
        } else if (a.find('=') != std::string::npos) {
            pages.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (pages.size() < 2 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [--rounds N] [--dpr RATIO] DRIVER NAME=PAGE.html NAME=PAGE.html ...\n",
                     argv[0]);
        return 2;
    }
    const size_t n = pages.size();
    std::printf("%d rounds, each page loaded once a round in a fresh browser, order rotated; device pixel ratio %g\n",
                rounds, ratio);
    std::vector<std::vector<Sample>> samples(n);
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k + static_cast<size_t>(r)) % n;
            Sample s;
            if (!measure(driver, pages[i].second, ratio, s)) return 1;
            samples[i].push_back(s);
        }
        std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
    }

    auto column = [&](size_t i, double Sample::*field) {
        std::vector<double> v;
        for (const auto& s : samples[i]) v.push_back(s.*field);
        return v;
    };
    std::printf("\n%-8s %-28s %-28s %10s %10s\n", "page", "first draw call, ms", "complete disc on screen, ms", "bytes",
                "gzip -9");
    for (size_t i = 0; i < n; ++i)
        std::printf("%-8s %-28s %-28s %10ld %10ld\n", pages[i].first.c_str(),
                    spread(column(i, &Sample::first_draw_ms), 1).c_str(),
                    spread(column(i, &Sample::complete_ms), 1).c_str(), bytes(pages[i].second, false),
                    bytes(pages[i].second, true));
    std::printf("\n%s ÷ each other page, round by round, median (min..max):\n", pages[0].first.c_str());
    std::printf("%-8s %-28s %-28s %10s %10s\n", "page", "first draw call", "complete disc on screen", "bytes",
                "gzip -9");
    for (size_t i = 1; i < n; ++i) {
        const auto first = per_round_ratios(column(0, &Sample::first_draw_ms), column(i, &Sample::first_draw_ms));
        const auto complete = per_round_ratios(column(0, &Sample::complete_ms), column(i, &Sample::complete_ms));
        std::printf(
            "%-8s %-28s %-28s %10.1f %10.1f\n", pages[i].first.c_str(), spread(first, 2).c_str(),
            spread(complete, 2).c_str(),
            static_cast<double>(bytes(pages[0].second, false)) / static_cast<double>(bytes(pages[i].second, false)),
            static_cast<double>(bytes(pages[0].second, true)) / static_cast<double>(bytes(pages[i].second, true)));
    }
    return 0;
}
