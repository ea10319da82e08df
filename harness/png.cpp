#include "png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vemra {
namespace {

void append(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// What reading needs across libpng's callbacks. libpng reports errors by
// longjmp, so the functions that arm it hold no object with a destructor;
// the caller owns every buffer.
struct Reader {
    const std::string& bytes;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[256] = "";
};

void take(png_structp png, png_bytep data, png_size_t size)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (size > r->bytes.size() - r->at) png_error(png, "the data ends early (truncated file)");
    std::memcpy(data, r->bytes.data() + r->at, size);
    r->at += size;
}

void on_error(png_structp png, png_const_charp message)
{
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->error, sizeof r->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Reads the header and sets up 8-bit RGB output whatever the file holds:
// palettes and grey expanded, 16-bit cut to 8, alpha dropped.
bool read_header(Reader& r, png_uint_32& width, png_uint_32& height)
{
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, take);
    png_read_info(r.png, r.info);
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_strip_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    width = png_get_image_width(r.png, r.info);
    height = png_get_image_height(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != static_cast<size_t>(width) * 3) png_error(r.png, "unexpected row layout");
    return true;
}

bool read_rows(Reader& r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

std::string png_encode(const Image& img)
{
    // Every row is ready before libpng runs, so that an error's longjmp
    // skips no object that needs destroying.
    std::vector<png_byte> rgb;
    rgb.reserve(img.px.size() * 3);
    for (const std::uint32_t c : img.px)
        for (int shift : {16, 8, 0}) rgb.push_back(static_cast<png_byte>((c >> shift) & 0xff));
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgb.data() + y * static_cast<size_t>(img.width) * 3;

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start writing");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the frame");
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Flat frames compress best unfiltered; fixed settings, fixed bytes.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<Image> png_decode(const std::string& bytes, std::string* why)
{
    const auto fail = [why](const std::string& reason) -> std::optional<Image> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return fail("not a PNG: the bytes do not begin with PNG's signature");
    Reader r{bytes};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
    bool ok = r.info && read_header(r, width, height);
    if (ok) {
        rgb.resize(static_cast<size_t>(width) * height * 3);
        std::vector<png_bytep> rows(height);
        for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgb.data() + y * width * 3;
        ok = read_rows(r, rows.data());
    }
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (!ok) return fail(std::string("not a complete PNG: ") + (r.error[0] ? r.error : "libpng could not start"));
    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.px.reserve(rgb.size() / 3);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        img.px.push_back(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
    return img;
}

}  // namespace vemra
