// A frame's pixels, from a window or a screenshot. What a frame must show:
// the reference disc, computed from the world geometry alone, or a blank
// frame. The wait for a frame that passes such a check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace vemra {

constexpr std::uint32_t kRed = 0xff0000, kWhite = 0xffffff;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;  // 0xRRGGBB, row by row from the top
    std::uint32_t at(int x, int y_from_top) const
    {
        return px[static_cast<size_t>(y_from_top) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// What the frame must show: the disc of radius 100 world units at (150, 150)
// in the 0..300 world square stretched over a width x height window. Returns
// a description of every disagreement away from the outline, or "".
std::string disc_mismatch(const Image& img);
// The same for the program drawn with fewer vertices, as the benchmark's
// floor draws it: the polygon of its vertices on the disc's outline.
std::string polygon_mismatch(const Image& img, int vertices);
// Every pixel white, or a description of those that are not.
std::string blank_mismatch(const Image& img);

// How long a wait for a frame looks, how often, and what it keeps.
struct WaitOptions {
    Seconds timeout = kColdStart;
    Seconds poll = Seconds(0.005);  // between two grabs
    Image* last = nullptr;          // if given, gets the last image grabbed
};

// Grabs images until check(image) returns "" and gives that last answer
// back; if no grab yields an image, says so.
std::string wait_for_image(const std::function<std::optional<Image>()>& grab,
                           const std::function<std::string(const Image&)>& check, const WaitOptions& options = {});

}  // namespace vemra
