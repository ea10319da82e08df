// A frame's pixels, as a window, a screenshot or a PNG file holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vemra {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;  // 0xRRGGBB, row by row from the top
    std::uint32_t at(int x, int y_from_top) const
    {
        return px[static_cast<size_t>(y_from_top) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

}  // namespace vemra
