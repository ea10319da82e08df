// Takes a PNG screenshot of the real window (not the screen) on a private
// Xvfb, once its first frame is complete.
//   vemra_screenshot OUT.png     writes the picture
//   vemra_screenshot --check REF.png   exits 1 unless the picture equals REF.png
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "harness.hpp"

using namespace vemra;

namespace {

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG with no ancillary chunks, so that the same frame always
// gives the same bytes.
std::string png(const Image& img)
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
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s OUT.png | --check REF.png\n", argv[0]);
        return 2;
    }
    const std::string path = argv[argc - 1];
    Session s;
    if (!s.start()) {
        std::fprintf(stderr, "no window appeared: %s\n", s.app->err().c_str());
        return 1;
    }
    Image img;
    const std::string fault = wait_for_frame(s.x.dpy(), s.win, disc_mismatch, kColdStart, &img);
    if (!fault.empty()) {
        std::fprintf(stderr, "the frame is not the disc: %s\n", fault.c_str());
        return 1;
    }
    s.close();
    const std::string picture = png(img);
    if (check) {
        std::ifstream ref(path, std::ios::binary);
        const std::string committed((std::istreambuf_iterator<char>(ref)), std::istreambuf_iterator<char>());
        if (committed == picture) return 0;
        std::fprintf(stderr, "%s differs from the window's picture; run scripts/screenshot.sh\n", path.c_str());
        return 1;
    }
    std::ofstream(path, std::ios::binary) << picture;
    return 0;
}
