#include "frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "png.hpp"

namespace vemra {
namespace {

std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%06x", c);
    return b;
}

// Marks in a diff picture: the wrong pixels stand out on a faint copy of
// the expected frame.
constexpr std::uint32_t kWrongMark = 0xff00ff;
std::uint32_t faint(std::uint32_t c)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 0xff) + 3 * 0xff) / 4) << shift;
    return out;
}

// How many wrong pixels the words name.
constexpr int kNamedPixels = 5;

// Compares every pixel with a shape of the disc's colour on white.
// outline(x, y) is the distance in pixels from the pixel centre (x, y),
// counted from the lower left, to the shape's outline: negative inside.
// Pixels within a pixel of the outline may be either colour.
Comparison shape_compare(const Image& img, const std::string& expected,
                         const std::function<double(double, double)>& outline)
{
    Comparison out;
    out.expected.width = out.diff.width = img.width;
    out.expected.height = out.diff.height = img.height;
    long inside_white = 0, outside_red = 0, foreign = 0;
    int minx = img.width, maxx = -1, miny = img.height, maxy = -1;
    std::ostringstream named;
    int shown = 0;
    for (int py = 0; py < img.height; ++py) {
        for (int px = 0; px < img.width; ++px) {
            const std::uint32_t c = img.at(px, py);
            const int up = img.height - 1 - py;  // row counted from the bottom
            const double dist = outline(px + 0.5, up + 0.5);
            const std::uint32_t want = dist < 0 ? kRed : kWhite;
            bool wrong = true;
            if (c != kRed && c != kWhite)
                ++foreign;
            else if (dist < -1.0 && c != kRed)
                ++inside_white;
            else if (dist > 1.0 && c != kWhite)
                ++outside_red;
            else
                wrong = false;
            if (c == kRed) {
                minx = std::min(minx, px), maxx = std::max(maxx, px);
                miny = std::min(miny, up), maxy = std::max(maxy, up);
            }
            out.expected.px.push_back(want);
            out.diff.px.push_back(wrong ? kWrongMark : faint(want));
            if (wrong && shown++ < kNamedPixels)
                named << "\n  (" << px << ", " << up << "): expected " << hex(want) << ", saw " << hex(c);
        }
    }
    const long wrong = inside_white + outside_red + foreign;
    if (!wrong) return out;
    std::ostringstream s;
    s << "expected " << expected << " on white in the " << img.width << "x" << img.height << " frame; saw ";
    if (maxx < 0)
        s << "no pixel of that colour";
    else
        s << "that colour spanning x " << minx << ".." << maxx << ", y " << miny << ".." << maxy;
    s << " (from the lower left)\n"
      << wrong << " pixels wrong: " << inside_white << " white inside the shape, " << outside_red
      << " of its colour outside it, " << foreign
      << " of other colours; the first of them, from the lower left:" << named.str();
    out.mismatch = s.str();
    return out;
}

Comparison disc_compare(const Image& img)
{
    // Window pixels per world unit along each axis: the world square fills the window.
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld;
    std::ostringstream expected;
    expected << "a disc of " << hex(kRed) << " centred at (" << disc::kCentreX * sx << ", " << disc::kCentreY * sy
             << ") with radii " << disc::kRadius * sx << " x " << disc::kRadius * sy << " pixels";
    return shape_compare(img, expected.str(), [&](double x, double y) {
        // The point in world units, relative to the disc's centre.
        const double dx = x / sx - disc::kCentreX, dy = y / sy - disc::kCentreY;
        const double r = std::hypot(dx, dy);
        // Distance to the outline in pixels, along the radius.
        const double scale = r > 0 ? std::hypot(dx / r * sx, dy / r * sy) : sx;
        return (r - disc::kRadius) * scale;
    });
}

Comparison polygon_compare(const Image& img, int vertices)
{
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld;
    // The program's vertices, in pixels from the lower left.
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < vertices; i++) {
        const disc::Point p = disc::vertex(i, vertices);
        v.emplace_back(p.x * sx, p.y * sy);
    }
    std::ostringstream expected;
    expected << "the polygon of " << hex(kRed) << " through the program's " << vertices
             << " vertices on the disc's outline";
    return shape_compare(img, expected.str(), [&](double x, double y) {
        // Counter-clockwise and convex: the largest distance beyond any
        // edge's line, which is negative inside.
        double outside = -1e9;
        for (size_t i = 0; i < v.size(); ++i) {
            const auto& [ax, ay] = v[i];
            const auto& [bx, by] = v[(i + 1) % v.size()];
            const double len = std::hypot(bx - ax, by - ay);
            outside = std::max(outside, ((bx - ax) * (ay - y) - (by - ay) * (ax - x)) / len);
        }
        return outside;
    });
}

Comparison blank_compare(const Image& img)
{
    Comparison out;
    out.expected.width = out.diff.width = img.width;
    out.expected.height = out.diff.height = img.height;
    out.expected.px.assign(img.px.size(), kWhite);
    long bad = 0;
    std::ostringstream named;
    for (int py = 0; py < img.height; ++py)
        for (int px = 0; px < img.width; ++px) {
            const bool wrong = img.at(px, py) != kWhite;
            out.diff.px.push_back(wrong ? kWrongMark : faint(kWhite));
            if (wrong && bad++ < kNamedPixels)
                named << "\n  (" << px << ", " << img.height - 1 - py << "): saw " << hex(img.at(px, py));
        }
    if (bad)
        out.mismatch = "expected every pixel white in the " + std::to_string(img.width) + "x" +
                       std::to_string(img.height) + " frame; saw " + std::to_string(bad) +
                       " pixels of other colours, the first of them, from the lower left:" + named.str();
    return out;
}

// Set by the caller, else $VEMRA_PICTURES: how a tool is told.
std::string picture_folder_from_environment()
{
    const char* env = std::getenv("VEMRA_PICTURES");
    return env ? env : "";
}
std::mutex picture_mutex;
std::string picture_folder = picture_folder_from_environment();  // guarded by picture_mutex
int pictures_written = 0;

// Writes the three pictures of a failed check; says where, or why not.
std::string write_pictures(const Image& seen, const Comparison& c)
{
    std::string folder;
    int n = 0;
    {
        const std::lock_guard<std::mutex> lock(picture_mutex);
        folder = picture_folder;
        n = ++pictures_written;
    }
    if (folder.empty()) return "";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string stem = folder + "/frame" + std::to_string(n);
    std::string written;
    for (const auto& [suffix, img] : {std::pair<const char*, const Image*>{"-actual.png", &seen},
                                      {"-expected.png", &c.expected},
                                      {"-diff.png", &c.diff}}) {
        if (img->px.empty()) continue;  // a check that draws nothing
        std::ofstream f(stem + suffix, std::ios::binary);
        f << png_encode(*img);
        if (!f) return "\ncould not write " + stem + suffix;
        written += "\n  " + stem + suffix;
    }
    return "\npictures:" + written;
}

}  // namespace

const FrameCheck disc_mismatch{disc_compare};
const FrameCheck blank_mismatch{blank_compare};

std::string polygon_mismatch(const Image& img, int vertices) { return polygon_compare(img, vertices).mismatch; }

namespace {

bool one_colour(const Image& img)
{
    return std::all_of(img.px.begin(), img.px.end(), [&](std::uint32_t c) { return c == img.px.front(); });
}

}  // namespace

bool undrawn(const Image& img)
{
    return one_colour(img) || std::find(img.px.begin(), img.px.end(), kWhite) == img.px.end();
}

bool unpainted_window(const Image& img) { return one_colour(img) && (img.px.empty() || img.px.front() == 0); }

void set_picture_folder(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(picture_mutex);
    picture_folder = folder;
    pictures_written = 0;
}

std::string wait_for_image(const std::function<std::optional<Image>()>& grab, const FrameCheck& check,
                           const WaitOptions& options)
{
    std::optional<Image> seen;  // the last image grabbed
    std::string answer;         // check's answer on it
    auto since = Clock::now();  // when it was first seen
    bool settled = false;
    const auto start = Clock::now();
    const auto not_yet = options.not_yet ? options.not_yet : undrawn;
    wait_until(
        options.timeout.value_or(kColdStart),
        [&] {
            auto img = grab();
            if (!img) return false;
            const auto now = Clock::now();
            if (!seen || img->width != seen->width || img->height != seen->height || img->px != seen->px) {
                // Judged once per new image: it may pass at once.
                answer = check(*img);
                seen = std::move(img);
                since = now;
                return answer.empty();
            }
            settled = !not_yet(*seen) && now - since >= options.settle;
            return settled;
        },
        options.poll);
    if (options.last && seen) *options.last = *seen;
    const auto waited = std::to_string(static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count()));
    if (!seen) return "no image could be grabbed in " + waited + " s";
    if (answer.empty()) return "";
    std::string why;
    if (settled)
        why =
            "the frame drawn is wrong (unchanged for " + std::to_string(options.settle.count()).substr(0, 3) + " s): ";
    else if (not_yet(*seen))
        why = "no frame was drawn in " + waited + " s: the last image was " +
              (one_colour(*seen) ? "all " + hex(seen->px.front()) : "without a white pixel") + ", and ";
    else
        why = "the frame was still changing after " + waited + " s; the last one: ";
    return why + answer + write_pictures(*seen, check.compare(*seen));
}

}  // namespace vemra
