// PNG files of frames, through libpng's simplified API: written by the
// screenshot tool, read from the browser's screenshots of the web page.
#pragma once

#include <optional>
#include <string>

#include "image.hpp"

namespace vemra {

// An 8-bit RGB PNG marked sRGB, with libpng's fixed compression and
// filter settings, so that the same frame always gives the same bytes.
std::string png_encode(const Image& img);
// Reads a PNG of any colour type as sRGB (alpha is dropped); nothing if the bytes are
// not a complete PNG, and then *why, if given, says what is wrong.
std::optional<Image> png_decode(const std::string& bytes, std::string* why = nullptr);

}  // namespace vemra
