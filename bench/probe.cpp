// Measures programs that open a "Vemra" window, each run on its own Xvfb:
// time from process start to the first complete frame, peak resident memory,
// and CPU time while idle after it. Runs are interleaved round by round, the
// order rotated by one program each round so that no program always runs
// first or after the same one, and the first program is compared with each
// other one within every round. Every figure is given as the median and the
// range (min..max) over the rounds.
//   vemra_probe [--rounds N] [--idle SECONDS] NAME=PATH ...
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame.hpp"
#include "proc_stats.hpp"
#include "process.hpp"
#include "rounds.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

struct Sample {
    double first_frame_ms = 0, idle_cpu_ms = 0;
    double peak_rss_kib = 0;
};
// One of its columns. An alias, as clang-format 14 and 19 lay out a named
// member pointer differently.
using Field = double Sample::*;

// The frame is complete once it holds red and nothing but red and white.
bool frame_shown(const Image& img)
{
    bool red = false;
    for (auto c : img.px) {
        if (c != kRed && c != kWhite) return false;
        red = red || c == kRed;
    }
    return red;
}

bool measure(const std::string& path, double idle_s, Sample& out)
{
    XServer x;
    const auto start = Clock::now();
    Process p({path}, display_env(x));
    bool shown = wait_until(
        Seconds(30),
        [&] {
            auto ws = windows_named(x.dpy(), "Vemra");
            if (ws.size() != 1) return false;
            auto img = capture(x.dpy(), ws[0]);
            return img && frame_shown(*img);
        },
        Seconds(0.0005));
    if (!shown) return std::fprintf(stderr, "%s: no frame: %s\n", path.c_str(), p.err().c_str()), false;
    out.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = cpu_seconds(p.pid());
    std::this_thread::sleep_for(Seconds(idle_s));
    out.idle_cpu_ms = (cpu_seconds(p.pid()) - cpu) * 1000;
    out.peak_rss_kib = static_cast<double>(resident_kib(p.pid(), true));
    send_delete(x.dpy(), windows_named(x.dpy(), "Vemra").at(0));
    p.wait(Seconds(10));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 10;
    double idle = 5;
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--idle" && i + 1 < argc) {
            idle = std::atof(argv[++i]);
        } else if (a.find('=') != std::string::npos) {
            programs.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--idle SECONDS] NAME=PATH ...\n", argv[0]);
            return 2;
        }
    }
    if (programs.size() < 2 || rounds < 1) {
        std::fprintf(stderr, "name the subject and at least one reference, and at least one round\n");
        return 2;
    }
    // samples[program][round]; a first round warms the caches and is not counted.
    const size_t n = programs.size();
    std::vector<std::vector<Sample>> samples(n);
    for (int r = 0; r <= rounds; ++r) {
        if (r == 0)
            std::fprintf(stderr, "warm-up round, not counted\n");
        else
            std::fprintf(stderr, "round %d of %d\n", r, rounds);
        for (size_t i = 0; i < n; ++i) {
            const size_t p = (static_cast<size_t>(r) + i) % n;
            Sample s;
            if (!measure(programs[p].second, idle, s)) return 1;
            if (r) samples[p].push_back(s);
        }
    }
    auto column = [&](size_t p, Field field, double scale) {
        std::vector<double> v;
        for (const auto& s : samples[p]) v.push_back(s.*field * scale);
        return v;
    };
    std::printf("median (min..max) over %d rounds, %g s idle each, order rotated every round\n", rounds, idle);
    std::printf("%-10s %-26s %-26s %s\n", "program", "first frame ms", "peak RSS MiB", "idle CPU ms");
    for (size_t p = 0; p < n; ++p)
        std::printf("%-10s %-26s %-26s %s\n", programs[p].first.c_str(),
                    spread(column(p, &Sample::first_frame_ms, 1), 1).c_str(),
                    spread(column(p, &Sample::peak_rss_kib, 1.0 / 1024), 2).c_str(),
                    spread(column(p, &Sample::idle_cpu_ms, 1), 1).c_str());
    std::printf("\nratios of %s to each reference, taken round by round: median (min..max)\n",
                programs[0].first.c_str());
    std::printf("%-10s %-26s %s\n", "reference", "first frame", "peak RSS");
    for (size_t p = 1; p < n; ++p)
        std::printf(
            "%-10s %-26s %s\n", programs[p].first.c_str(),
            spread(per_round_ratios(column(0, &Sample::first_frame_ms, 1), column(p, &Sample::first_frame_ms, 1)), 3)
                .c_str(),
            spread(per_round_ratios(column(0, &Sample::peak_rss_kib, 1), column(p, &Sample::peak_rss_kib, 1)), 3)
                .c_str());
    return 0;
}
