// Measures web pages that draw the program's frame, each load in a fresh
// headless Chromium with a fresh profile and no cache: the time from the
// start of navigation to the first WebGL draw call, and to a screenshot that
// shows the complete frame (the reference disc, as the tests check it); and
// the page's bytes, raw and gzip -9. The rounds, their order and the
// figures are bench/rounds.hpp's.
//   vemra_web_probe [--rounds N] [--dpr RATIO] DRIVER NAME=PAGE.html ...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser.hpp"
#include "frame.hpp"
#include "process.hpp"
#include "rounds.hpp"

using namespace vemra;

namespace {

struct Sample {
    double first_draw_ms = 0, complete_ms = 0;
};
// One of its columns. An alias, as clang-format 14 and 19 lay out a named
// member pointer differently.
using Field = double Sample::*;

bool measure(const std::string& driver, const std::string& page, double ratio, Sample& out)
{
    BrowserOptions options;
    options.device_pixel_ratio = ratio;
    options.time_first_draw = true;
    WebPage browser(driver, page, options);
    // One screenshot right after another: the time of the first complete one counts.
    WaitOptions back_to_back;
    back_to_back.poll = Seconds(0);
    const std::string fault =
        wait_for_image([&] { return browser.shot(&out.complete_ms); }, disc_mismatch, back_to_back);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: no complete frame: %s\n", page.c_str(), fault.c_str());
        return false;
    }
    const std::string first = browser.eval("window.firstDrawCall");
    if (first == "undefined") {
        std::fprintf(stderr, "%s: no draw call recorded\n", page.c_str());
        return false;
    }
    out.first_draw_ms = std::stod(first);
    return true;
}

// Size of a file, and of it compressed by gzip -9 (-n: without the file's
// name and time in the header, as when it reads standard input).
long bytes(const std::string& path, bool gzipped)
{
    if (!gzipped) return static_cast<long>(std::filesystem::file_size(path));
    Process gzip({"gzip", "-9", "-n", "-c", path});
    const auto st = gzip.wait(Seconds(30));
    if (!st || *st != 0) throw std::runtime_error("gzip failed: " + gzip.err() + "\n  run: " + gzip.command_line());
    return static_cast<long>(gzip.out().size());
}

}  // namespace

int main(int argc, char** argv)
{
    Plan plan;
    plan.rounds = 12;
    plan.values["dpr"] = 1;
    if (!read_plan(argc, argv, 1, "[--rounds N] [--dpr RATIO] DRIVER NAME=PAGE.html NAME=PAGE.html ...", plan))
        return 2;
    const double ratio = plan.values["dpr"];
    const std::string& driver = plan.words[0];
    const auto samples = run_rounds<Sample>(
        plan, "the first browser of a run reads Chromium's libraries from disk, which no later one does",
        [&](const auto& page, Sample& s) { return measure(driver, page.second, ratio, s); });
    if (samples.empty()) return 1;
    std::printf("%d rounds, each page loaded once a round in a fresh browser, order rotated; device pixel ratio %g\n",
                plan.rounds, ratio);
    const auto& pages = plan.subjects;
    std::printf("%-8s %-28s %-28s %10s %10s\n", "page", "first draw call, ms", "complete disc on screen, ms", "bytes",
                "gzip -9");
    for (size_t i = 0; i < pages.size(); ++i)
        std::printf("%-8s %-28s %-28s %10ld %10ld\n", pages[i].first.c_str(),
                    spread(column(samples[i], &Sample::first_draw_ms), 1).c_str(),
                    spread(column(samples[i], &Sample::complete_ms), 1).c_str(), bytes(pages[i].second, false),
                    bytes(pages[i].second, true));
    std::printf("\n%s ÷ each other page, round by round, median (min..max):\n", pages[0].first.c_str());
    std::printf("%-8s %-28s %-28s %10s %10s\n", "page", "first draw call", "complete disc on screen", "bytes",
                "gzip -9");
    for (size_t i = 1; i < pages.size(); ++i) {
        const auto first =
            per_round_ratios(column(samples[0], &Sample::first_draw_ms), column(samples[i], &Sample::first_draw_ms));
        const auto complete =
            per_round_ratios(column(samples[0], &Sample::complete_ms), column(samples[i], &Sample::complete_ms));
        std::printf(
            "%-8s %-28s %-28s %10.1f %10.1f\n", pages[i].first.c_str(), spread(first, 2).c_str(),
            spread(complete, 2).c_str(),
            static_cast<double>(bytes(pages[0].second, false)) / static_cast<double>(bytes(pages[i].second, false)),
            static_cast<double>(bytes(pages[0].second, true)) / static_cast<double>(bytes(pages[i].second, true)));
    }
    return 0;
}
