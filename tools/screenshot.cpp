// Takes a PNG screenshot of the real window (not the screen) on a private
// Xvfb, once its first frame is complete.
//   vemra_screenshot OUT.png     writes the picture
//   vemra_screenshot --check REF.png   exits 1 unless the picture equals REF.png
#include <cstdio>
#include <fstream>
#include <iterator>

#include "frame.hpp"
#include "png.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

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
        std::fprintf(stderr, "no window appeared: %s\n", s.report().c_str());
        return 1;
    }
    Image img;
    WaitOptions keep;
    keep.last = &img;
    const std::string fault = s.wait_for_frame(disc_mismatch, keep);
    if (!fault.empty()) {
        std::fprintf(stderr, "the frame is not the disc: %s\n", fault.c_str());
        return 1;
    }
    s.close();
    const std::string picture = png_encode(img);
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
