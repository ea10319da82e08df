#include "frame.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

namespace vemra {
namespace {

std::string hex(std::uint32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "#%06x", c);
    return b;
}

// Compares every pixel with a red shape on white. outline(x, y) is the
// distance in pixels from the pixel centre (x, y), counted from the lower
// left, to the shape's outline: negative inside. Pixels within a pixel of
// the outline may be either colour. Returns what disagrees, or "".
std::string shape_mismatch(const Image& img, const std::string& expected,
                           const std::function<double(double, double)>& outline)
{
    long inside_white = 0, outside_red = 0, foreign = 0;
    int minx = img.width, maxx = -1, miny = img.height, maxy = -1;
    std::ostringstream examples;
    int shown = 0;
    for (int py = 0; py < img.height; ++py) {
        for (int px = 0; px < img.width; ++px) {
            const std::uint32_t c = img.at(px, py);
            const int up = img.height - 1 - py;  // row counted from the bottom
            const double dist = outline(px + 0.5, up + 0.5);
            const char* fault = nullptr;
            if (c != kRed && c != kWhite) {
                ++foreign;
                fault = "neither red nor white";
            } else if (dist < -1.0 && c != kRed) {
                ++inside_white;
                fault = "white inside the shape";
            } else if (dist > 1.0 && c != kWhite) {
                ++outside_red;
                fault = "red outside the shape";
            }
            if (c == kRed) {
                minx = std::min(minx, px), maxx = std::max(maxx, px);
                miny = std::min(miny, up), maxy = std::max(maxy, up);
            }
            if (fault && shown++ < 6)
                examples << "  (" << px << ", " << up << ") from lower-left: " << fault << ", saw " << hex(c) << "\n";
        }
    }
    if (!inside_white && !outside_red && !foreign) return "";
    std::ostringstream s;
    s << img.width << "x" << img.height << " frame: expected " << expected << "; ";
    if (maxx < 0)
        s << "observed no red pixel at all. ";
    else
        s << "observed red spanning x " << minx << ".." << maxx << ", y " << miny << ".." << maxy
          << " (from lower-left). ";
    s << inside_white << " white inside, " << outside_red << " red outside, " << foreign << " other colours\n"
      << examples.str();
    return s.str();
}

}  // namespace

std::string disc_mismatch(const Image& img)
{
    // Window pixels per world unit along each axis: the 300 x 300 world fills the window.
    const double sx = img.width / 300.0, sy = img.height / 300.0;
    std::ostringstream expected;
    expected << "a red disc centred at (" << img.width / 2.0 << ", " << img.height / 2.0 << ") with radii " << 100 * sx
             << " x " << 100 * sy << " pixels";
    return shape_mismatch(img, expected.str(), [&](double x, double y) {
        // The point in world units, relative to the disc's centre.
        const double dx = x / sx - 150.0, dy = y / sy - 150.0;
        const double r = std::hypot(dx, dy);
        // Distance to the outline in pixels, along the radius.
        const double scale = r > 0 ? std::hypot(dx / r * sx, dy / r * sy) : sx;
        return (r - 100.0) * scale;
    });
}

std::string polygon_mismatch(const Image& img, int vertices)
{
    const double sx = img.width / 300.0, sy = img.height / 300.0;
    // The program's vertices, in pixels from the lower left.
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < vertices; i++) {
        const double angle = static_cast<double>(2 * 3.14f) * i / vertices;
        v.emplace_back((150.0 + 100.0 * std::cos(angle)) * sx, (150.0 + 100.0 * std::sin(angle)) * sy);
    }
    std::ostringstream expected;
    expected << "the red polygon of the program's " << vertices << " vertices on the disc's outline";
    return shape_mismatch(img, expected.str(), [&](double x, double y) {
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

std::string blank_mismatch(const Image& img)
{
    long bad = 0;
    std::ostringstream s;
    for (int py = 0; py < img.height; ++py)
        for (int px = 0; px < img.width; ++px)
            if (img.at(px, py) != kWhite && bad++ < 6)
                s << "  (" << px << ", " << img.height - 1 - py << ") from lower-left: " << hex(img.at(px, py)) << "\n";
    if (!bad) return "";
    return std::to_string(bad) + " pixels not white\n" + s.str();
}

std::string wait_for_image(const std::function<std::optional<Image>()>& grab,
                           const std::function<std::string(const Image&)>& check, const WaitOptions& options)
{
    std::string answer = "no image could be grabbed";
    wait_until(
        options.timeout,
        [&] {
            auto img = grab();
            if (!img) return false;
            answer = check(*img);
            if (options.last) *options.last = std::move(*img);
            return answer.empty();
        },
        options.poll);
    return answer;
}

}  // namespace vemra
