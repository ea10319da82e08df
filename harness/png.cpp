#include "png.hpp"

#include <zlib.h>

#include <cstdlib>

namespace vemra {
namespace {

const std::string kSignature = "\x89PNG\r\n\x1a\n";

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::uint32_t get32(const std::string& in, size_t at)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(in[at + i]);
    return v;
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The PNG filters' predictor.
int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

std::string png_encode(const Image& img)
{
    std::string raw;
    for (int y = 0; y < img.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < img.width; ++x)
            for (int shift : {16, 8, 0}) raw.push_back(static_cast<char>((img.at(x, y) >> shift) & 0xff));
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
              9);
    packed.resize(size);
    std::string header;
    put32(header, static_cast<std::uint32_t>(img.width));
    put32(header, static_cast<std::uint32_t>(img.height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace
    std::string out = kSignature;
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

std::optional<Image> png_decode(const std::string& bytes)
{
    if (bytes.compare(0, kSignature.size(), kSignature) != 0) return std::nullopt;
    Image img;
    int channels = 0;
    std::string packed;
    for (size_t at = kSignature.size(); at + 12 <= bytes.size();) {
        const size_t length = get32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return std::nullopt;
        const std::string data = bytes.substr(at + 8, length);
        at += 12 + length;
        if (type == "IHDR") {
            if (length != 13 || data[8] != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) return std::nullopt;
            img.width = static_cast<int>(get32(data, 0));
            img.height = static_cast<int>(get32(data, 4));
            channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
            if (!channels) return std::nullopt;
        } else if (type == "IDAT") {
            packed += data;
        } else if (type == "IEND") {
            break;
        }
    }
    if (!channels || img.width <= 0 || img.height <= 0) return std::nullopt;
    const size_t stride = static_cast<size_t>(img.width) * static_cast<size_t>(channels);
    uLongf size = static_cast<uLongf>((stride + 1) * static_cast<size_t>(img.height));
    std::string raw(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK ||
        size != raw.size())
        return std::nullopt;
    // Undo each row's filter in place, against the row above (already undone).
    const auto* prev = static_cast<unsigned char*>(nullptr);
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<unsigned char*>(raw.data()) + static_cast<size_t>(y) * (stride + 1);
        const int filter = row[0];
        unsigned char* cur = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<size_t>(channels) ? cur[i - static_cast<size_t>(channels)] : 0;
            const int b = prev ? prev[i] : 0;
            const int c = prev && i >= static_cast<size_t>(channels) ? prev[i - static_cast<size_t>(channels)] : 0;
            const int predicted = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : -1;
            if (predicted < 0) return std::nullopt;
            cur[i] = static_cast<unsigned char>(cur[i] + predicted);
        }
        prev = cur;
        for (int x = 0; x < img.width; ++x) {
            const unsigned char* p = cur + static_cast<size_t>(x) * static_cast<size_t>(channels);
            img.px.push_back(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    }
    return img;
}

}  // namespace vemra
