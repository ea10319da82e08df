// Measures programs that open a "Vemra" window, each run on its own Xvfb:
// time from process start to the first complete frame (the reference disc,
// as the tests check it), peak resident memory, and CPU time while idle
// after it. The rounds, their order and the figures are bench/rounds.hpp's.
//   vemra_probe [--rounds N] [--idle SECONDS] NAME[/VERTICES]=PATH ...
// A program that draws fewer vertices than the disc's 100 says so after
// its name: its frame is then the polygon of those vertices.
#include <cstdio>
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

// Grabs follow each other with hardly a pause, so that the time to the first
// complete frame is not rounded up to a polling interval.
constexpr Seconds kMeasurePoll{0.0005};

struct Sample {
    double first_frame_ms = 0, idle_cpu_ms = 0;
    double peak_rss_kib = 0;
};

// The frame that NAME[/VERTICES] must show.
std::function<std::string(const Image&)> frame_check(const std::string& name)
{
    const auto slash = name.find('/');
    if (slash == std::string::npos) return disc_mismatch;
    const int vertices = std::stoi(name.substr(slash + 1));
    return [vertices](const Image& img) { return polygon_mismatch(img, vertices); };
}

bool measure(const std::pair<std::string, std::string>& subject, double idle_s, Sample& out)
{
    const std::string& path = subject.second;
    const auto check = frame_check(subject.first);
    XServer x;
    const auto start = Clock::now();
    Process p({path}, display_env(x));
    Window win = 0;
    bool shown = wait_until(
        kEnd,
        [&] {
            const auto ws = windows_named(x.dpy(), disc::kWindowTitle);
            if (ws.size() != 1) return false;
            win = ws[0];
            const auto img = capture(x.dpy(), win);
            return img && check(*img).empty();
        },
        kMeasurePoll);
    if (!shown) {
        std::fprintf(stderr, "%s: no complete frame: %s\n  run: %s\n", path.c_str(), p.err().c_str(),
                     p.command_line().c_str());
        return false;
    }
    out.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = cpu_seconds(p.pid());
    std::this_thread::sleep_for(Seconds(idle_s));
    out.idle_cpu_ms = (cpu_seconds(p.pid()) - cpu) * 1000;
    out.peak_rss_kib = static_cast<double>(resident_kib(p.pid(), true));
    send_delete(x.dpy(), win);
    p.wait(kStep);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Plan plan;
    plan.values["idle"] = 5;
    if (!read_plan(argc, argv, 0, "[--rounds N] [--idle SECONDS] NAME[/VERTICES]=PATH NAME=PATH ...", plan)) return 2;
    const double idle = plan.values["idle"];
    const auto samples = run_rounds<Sample>(
        plan, "the first start of each program reads its libraries from disk; later ones find them in memory",
        [&](const auto& subject, Sample& s) { return measure(subject, idle, s); });
    if (samples.empty()) return 1;
    const auto& names = plan.subjects;
    std::printf("median (min..max) over %d rounds, %g s idle each, order rotated every round\n", plan.rounds, idle);
    std::printf("%-10s %-26s %-26s %s\n", "program", "first frame ms", "peak RSS MiB", "idle CPU ms");
    for (size_t p = 0; p < names.size(); ++p)
        std::printf("%-10s %-26s %-26s %s\n", names[p].first.c_str(),
                    spread(column(samples[p], &Sample::first_frame_ms), 1).c_str(),
                    spread(column(samples[p], &Sample::peak_rss_kib, 1.0 / 1024), 2).c_str(),
                    spread(column(samples[p], &Sample::idle_cpu_ms), 1).c_str());
    std::printf("\nratios of %s to each reference, taken round by round: median (min..max)\n", names[0].first.c_str());
    std::printf("%-10s %-26s %s\n", "reference", "first frame", "peak RSS");
    for (size_t p = 1; p < names.size(); ++p) {
        const auto first =
            per_round_ratios(column(samples[0], &Sample::first_frame_ms), column(samples[p], &Sample::first_frame_ms));
        const auto rss =
            per_round_ratios(column(samples[0], &Sample::peak_rss_kib), column(samples[p], &Sample::peak_rss_kib));
        std::printf("%-10s %-26s %s\n", names[p].first.c_str(), spread(first, 3).c_str(), spread(rss, 3).c_str());
    }
    return 0;
}
