// PNG files of frames: written by the screenshot tool, read from the
// browser's screenshots of the web page.
#pragma once

#include <optional>
#include <string>

#include "harness.hpp"

namespace vemra {

// An 8-bit RGB PNG with no ancillary chunks, so that the same frame always
// gives the same bytes.
std::string png_encode(const Image& img);
// Reads an 8-bit, non-interlaced RGB or RGBA PNG (alpha is dropped); nothing
// if the bytes are not one.
std::optional<Image> png_decode(const std::string& bytes);

}  // namespace vemra
