#include "frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// A number as one writes it in the program: to two decimals at most,
// which is as fine as a channel's 256 steps tell apart.
std::string number(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string gl_colour(double red, double green, double blue)
{
    return "glColor3f(red = " + number(red) + ", green = " + number(green) + ", blue = " + number(blue) + ")";
}
// A pixel's colour as the glColor3f call that draws it.
std::string gl_colour(std::uint32_t c)
{
    return gl_colour((c >> 16 & 0xff) / 255.0, (c >> 8 & 0xff) / 255.0, (c & 0xff) / 255.0);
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
constexpr int kNamedPixels = 3;

// The colour of most pixels among those not white; colours must not be empty.
std::uint32_t commonest(const std::map<std::uint32_t, long>& colours)
{
    return std::max_element(colours.begin(), colours.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// Where a shape lies, in world units: its extent along each axis.
struct Extent {
    double left, right, bottom, top;
};

// "centre (150, 150) and radius 100", or "radii 100 x 50" where they differ.
std::string place_and_size(const Extent& e)
{
    const std::string rx = number(std::round((e.right - e.left) / 2));
    const std::string ry = number(std::round((e.top - e.bottom) / 2));
    return "centre (" + number(std::round((e.left + e.right) / 2)) + ", " + number(std::round((e.bottom + e.top) / 2)) +
           ") and " + (rx == ry ? "radius " + rx : "radii " + rx + " x " + ry);
}

// What a shape check expects: the shape's name in the words, its extent,
// and outline(x, y), the distance in pixels from the pixel centre (x, y),
// counted from the lower left, to the shape's outline: negative inside.
struct Shape {
    std::string name;
    Extent extent;
    std::function<double(double, double)> outline;
};

// The extent in world units of the pixels of one colour.
Extent extent_of(const Image& img, std::uint32_t colour)
{
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld;
    int minx = img.width, maxx = -1, miny = img.height, maxy = -1;
    for (int py = 0; py < img.height; ++py)
        for (int px = 0; px < img.width; ++px)
            if (img.at(px, py) == colour) {
                const int up = img.height - 1 - py;
                minx = std::min(minx, px), maxx = std::max(maxx, px);
                miny = std::min(miny, up), maxy = std::max(maxy, up);
            }
    return {minx / sx, (maxx + 1) / sx, miny / sy, (maxy + 1) / sy};
}

// What differs, in the program's terms: the colour drawn (the commonest one
// but white), the centre and radius measured from that colour's pixels, or
// else the outline.
std::string finding(const Image& img, const Shape& shape, const std::map<std::uint32_t, long>& drawn)
{
    const std::string expected_colour = gl_colour(disc::kRed, disc::kGreen, disc::kBlue);
    if (drawn.empty())
        return "nothing is drawn, where " + shape.name + " of " + expected_colour + " with " +
               place_and_size(shape.extent) + " was expected";
    const std::uint32_t colour = commonest(drawn);
    const Extent seen = extent_of(img, colour);
    // Off by more than a pixel and a half at any edge.
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld, off = 1.5;
    const bool moved =
        std::abs(seen.left - shape.extent.left) * sx > off || std::abs(seen.right - shape.extent.right) * sx > off ||
        std::abs(seen.bottom - shape.extent.bottom) * sy > off || std::abs(seen.top - shape.extent.top) * sy > off;
    std::string out;
    if (colour != kRed) out = "the colour differs: expected " + expected_colour + ", saw " + gl_colour(colour);
    if (moved)
        out += (out.empty() ? "" : "; ") + std::string("the place or size differs: expected ") +
               place_and_size(shape.extent) + ", measured " + place_and_size(seen) + " in the " + number(disc::kWorld) +
               " x " + number(disc::kWorld) + " world";
    if (out.empty())
        out = "the outline differs from " + shape.name + "'s: the colour, centre and radius are as expected";
    return out;
}

// Compares every pixel with the shape in the disc's colour on white; pixels
// within a pixel of the outline may be either colour.
Comparison shape_compare(const Image& img, const Shape& shape)
{
    Comparison out;
    out.expected.width = out.diff.width = img.width;
    out.expected.height = out.diff.height = img.height;
    long inside_white = 0, outside_red = 0, foreign = 0;
    std::map<std::uint32_t, long> drawn;  // the pixels of each colour but white
    std::ostringstream named;
    int shown = 0;
    for (int py = 0; py < img.height; ++py) {
        for (int px = 0; px < img.width; ++px) {
            const std::uint32_t c = img.at(px, py);
            const int up = img.height - 1 - py;  // row counted from the bottom
            const double dist = shape.outline(px + 0.5, up + 0.5);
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
            if (c != kWhite) ++drawn[c];
            out.expected.px.push_back(want);
            out.diff.px.push_back(wrong ? kWrongMark : faint(want));
            if (wrong && shown++ < kNamedPixels)
                named << (shown > 1 ? "," : "") << " (" << px << ", " << up << ") " << hex(c) << " for " << hex(want);
        }
    }
    const long wrong = inside_white + outside_red + foreign;
    if (!wrong) return out;
    std::ostringstream s;
    s << finding(img, shape, drawn) << "\n  in the " << img.width << " x " << img.height << " frame " << wrong
      << " pixels are wrong: " << inside_white << " white inside the shape, " << outside_red
      << " of its colour outside it, " << foreign
      << " of other colours; the first, from the lower left:" << named.str();
    out.mismatch = s.str();
    return out;
}

Comparison disc_compare(const Image& img)
{
    // Window pixels per world unit along each axis: the world square fills the window.
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld;
    const Extent extent{disc::kCentreX - disc::kRadius, disc::kCentreX + disc::kRadius, disc::kCentreY - disc::kRadius,
                        disc::kCentreY + disc::kRadius};
    return shape_compare(img, {"the disc", extent, [&](double x, double y) {
                                   // The point in world units, relative to the disc's centre.
                                   const double dx = x / sx - disc::kCentreX, dy = y / sy - disc::kCentreY;
                                   const double r = std::hypot(dx, dy);
                                   // Distance to the outline in pixels, along the radius.
                                   const double scale = r > 0 ? std::hypot(dx / r * sx, dy / r * sy) : sx;
                                   return (r - disc::kRadius) * scale;
                               }});
}

Comparison polygon_compare(const Image& img, int vertices)
{
    const double sx = img.width / disc::kWorld, sy = img.height / disc::kWorld;
    // The program's vertices, in pixels from the lower left, and their extent in world units.
    std::vector<std::pair<double, double>> v;
    Extent extent{disc::kWorld, 0, disc::kWorld, 0};
    for (int i = 0; i < vertices; i++) {
        const disc::Point p = disc::vertex(i, vertices);
        v.emplace_back(p.x * sx, p.y * sy);
        extent = {std::min<double>(extent.left, p.x), std::max<double>(extent.right, p.x),
                  std::min<double>(extent.bottom, p.y), std::max<double>(extent.top, p.y)};
    }
    const std::string name = "the polygon of the program's " + std::to_string(vertices) + " vertices";
    return shape_compare(img, {name, extent, [&](double x, double y) {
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
                               }});
}

Comparison blank_compare(const Image& img)
{
    Comparison out;
    out.expected.width = out.diff.width = img.width;
    out.expected.height = out.diff.height = img.height;
    out.expected.px.assign(img.px.size(), kWhite);
    std::map<std::uint32_t, long> drawn;
    long bad = 0;
    std::ostringstream named;
    for (int py = 0; py < img.height; ++py)
        for (int px = 0; px < img.width; ++px) {
            const std::uint32_t c = img.at(px, py);
            out.diff.px.push_back(c != kWhite ? kWrongMark : faint(kWhite));
            if (c == kWhite) continue;
            ++drawn[c];
            if (bad++ < kNamedPixels)
                named << (bad > 1 ? "," : "") << " (" << px << ", " << img.height - 1 - py << ") " << hex(c);
        }
    if (bad)
        out.mismatch = "expected a plain white frame, saw " + gl_colour(commonest(drawn)) + " drawn\n  in the " +
                       std::to_string(img.width) + " x " + std::to_string(img.height) + " frame " +
                       std::to_string(bad) + " pixels are not white; the first, from the lower left:" + named.str();
    return out;
}

// A diff picture as it is written: each wrong pixel inside a dark square
// reaching kHalo pixels each way, so that a lone one shows at a glance.
constexpr int kHalo = 3;
constexpr std::uint32_t kHaloMark = 0x400080;
Image haloed(const Image& diff)
{
    Image out = diff;
    for (int y = 0; y < diff.height; ++y)
        for (int x = 0; x < diff.width; ++x) {
            if (diff.at(x, y) != kWrongMark) continue;
            for (int j = std::max(0, y - kHalo); j <= std::min(diff.height - 1, y + kHalo); ++j)
                for (int i = std::max(0, x - kHalo); i <= std::min(diff.width - 1, x + kHalo); ++i)
                    if (diff.at(i, j) != kWrongMark)
                        out.px[static_cast<size_t>(j) * static_cast<size_t>(diff.width) + static_cast<size_t>(i)] =
                            kHaloMark;
        }
    return out;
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

void PictureFolder::use(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    written_ = 0;
}

std::string PictureFolder::write(const Image& seen, const Comparison& c)
{
    std::string folder;
    int n = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        folder = folder_;
        n = ++written_;
    }
    if (folder.empty()) return "";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string stem = "frame" + std::to_string(n);
    std::string written;
    for (const auto& [suffix, img] : {std::pair<const char*, Image>{"-actual.png", seen},
                                      {"-expected.png", c.expected},
                                      {"-diff.png", haloed(c.diff)}}) {
        if (img.px.empty()) continue;  // a check that draws nothing
        std::ofstream f(folder + "/" + stem + suffix, std::ios::binary);
        f << png_encode(img);
        if (!f) return "\n  could not write " + folder + "/" + stem + suffix;
        written += (written.empty() ? " " : ", ") + stem + suffix;
    }
    return "\n  pictures in " + folder + "/:" + written;
}

PictureFolder& failure_pictures()
{
    static PictureFolder folder;
    return folder;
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
    const std::string pictures = failure_pictures().write(*seen, check.compare(*seen));
    // A drawn frame that stayed unchanged is answered by its finding alone.
    if (settled) return answer + pictures;
    if (not_yet(*seen))
        return "no frame was drawn in " + waited + " s: the last image was " +
               (one_colour(*seen) ? "all " + hex(seen->px.front()) : "without a white pixel") + pictures;
    return "the frame was still changing after " + waited + " s; the last one: " + answer + pictures;
}

}  // namespace vemra
