/*
 * Converts frames to PNG bytes and back through libpng's simplified API, which works on packed
 * 8-bit samples where an Image has one word per pixel. Encoding splits each word into three bytes,
 * and decoding joins them again from four. A failed encode throws, while a failed decode returns
 * nothing and passes its reason out through why.
 */
#include "png.hpp"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace vemra {

std::string png_encode(const Image& img)
{
    std::vector<png_byte> rgb;
    rgb.reserve(img.px.size() * 3);
    // Red goes first: 0xff8000 becomes the bytes ff, 80, 00.
    for (const std::uint32_t c : img.px)
        for (int shift : {16, 8, 0}) rgb.push_back(static_cast<png_byte>((c >> shift) & 0xff));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(img.width);
    image.height = static_cast<png_uint_32>(img.height);
    image.format = PNG_FORMAT_RGB;
    // Asked for its size first, then written.
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("libpng could not write the frame: ") + image.message);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("libpng could not write the frame: ") + image.message);
    // The write call sets size to the bytes it really wrote.
    out.resize(size);
    return out;
}

std::optional<Image> png_decode(const std::string& bytes, std::string* why)
{
    const auto fail = [why](const std::string& reason) -> std::optional<Image> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The length is tested first because png_sig_cmp reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return fail("not a PNG: the bytes do not begin with PNG's signature");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> rgba;
    // RGBA, not RGB: libpng would composite the alpha onto black, where the
    // colour is to be taken as it is.
    bool ok = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
    if (ok) {
        // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 2 x
        // 3 pixels need 24 bytes.
        image.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        const std::string message = image.message;
        png_image_free(&image);
        return fail("not a complete PNG: " + message);
    }
    Image img;
    img.width = static_cast<int>(image.width);
    img.height = static_cast<int>(image.height);
    img.px.reserve(rgba.size() / 4);
    // Bytes 12 34 56 80 (hex) become 0x123456.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        img.px.push_back(static_cast<std::uint32_t>(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]));
    return img;
}

}  // namespace vemra
