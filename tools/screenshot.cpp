// Takes a PNG screenshot of the real window on a private Xvfb, once its
// first frame is complete, and draws a plain border and title bar around it
// so that the white window reads on a white page.
//   vemra_screenshot OUT.png     writes the picture
//   vemra_screenshot --check REF.png [PICTURES]   exits 1 unless REF.png shows the same
//                                pixels; a frame that is not the disc leaves its pictures in PICTURES
// The border and title bar are drawn here rather than taken from a window
// manager: a manager's theme and fonts differ from one system to the next,
// while this picture is the same on every machine, pixel for pixel.
#include <cstdio>
#include <fstream>

#include "frame.hpp"
#include "png.hpp"
#include "process.hpp"
#include "session.hpp"
#include "x11.hpp"

using namespace vemra;

namespace {

constexpr int kBar = 22;  // the title bar's height, in pixels
constexpr std::uint32_t kEdge = 0x707070, kBarColour = 0xe4e4e4, kTitleColour = 0x202020;

// A title bar as wide as the window with the title centred, in the X
// server's built-in "fixed" font (the server is started with only that font
// path, so the glyphs are the same everywhere).
std::optional<Image> title_bar(Display* dpy, int width, const std::string& title)
{
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    if (!font) return std::nullopt;
    const auto w = static_cast<unsigned>(width);
    const Pixmap pm = XCreatePixmap(dpy, DefaultRootWindow(dpy), w, kBar,
                                    static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))));
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XSetForeground(dpy, gc, kBarColour);
    XFillRectangle(dpy, pm, gc, 0, 0, w, kBar);
    XSetForeground(dpy, gc, kTitleColour);
    XSetFont(dpy, gc, font->fid);
    const int len = static_cast<int>(title.size());
    XDrawString(dpy, pm, gc, (width - XTextWidth(font, title.c_str(), len)) / 2,
                (kBar + font->ascent - font->descent) / 2, title.c_str(), len);
    std::optional<Image> bar = capture(dpy, pm, 0, 0, width, kBar);
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    XFreeFont(dpy, font);
    return bar;
}

void paste(Image& onto, const Image& img, int left, int top)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            onto.px[static_cast<size_t>(top + y) * static_cast<size_t>(onto.width) + static_cast<size_t>(left + x)] =
                img.at(x, y);
}

// The window inside a 1-pixel border, under a title bar with a 1-pixel line
// between the two.
Image decorated(const Image& window, const Image& bar)
{
    Image out{window.width + 2, window.height + kBar + 3, {}};
    out.px.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), kEdge);
    paste(out, bar, 1, 1);
    paste(out, window, 1, kBar + 2);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = (argc == 3 || argc == 4) && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s OUT.png | --check REF.png [PICTURES]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[check ? 2 : 1];
    if (argc == 4) failure_pictures().use(argv[3]);
    Session s({"-fp", "built-ins"});
    if (!s.start()) {
        std::fprintf(stderr, "no window appeared: %s\n", s.report().c_str());
        return 1;
    }
    Image window;
    WaitOptions keep;
    keep.last = &window;
    const std::string fault = s.wait_for_frame(disc_mismatch, keep);
    if (!fault.empty()) {
        std::fprintf(stderr, "the frame is not the disc: %s\n", fault.c_str());
        return 1;
    }
    const auto bar = title_bar(s.x.dpy(), window.width, disc::kWindowTitle);
    s.close();
    if (!bar) {
        std::fprintf(stderr, "the X server's built-in font \"fixed\" could not be drawn\n");
        return 1;
    }
    const Image picture = decorated(window, *bar);
    if (check) {
        std::string why;
        const auto img = png_decode(read_file(path), &why);
        if (!img) {
            std::fprintf(stderr, "%s is not a readable PNG (%s); run scripts/screenshot.sh\n", path.c_str(),
                         why.c_str());
            return 1;
        }
        if (img->width != picture.width || img->height != picture.height) {
            std::fprintf(stderr, "%s is %d x %d, the picture %d x %d; run scripts/screenshot.sh\n", path.c_str(),
                         img->width, img->height, picture.width, picture.height);
            return 1;
        }
        // Every pixel, window and decoration alike; the count says where they differ.
        int in_window = 0, in_decoration = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                if (img->at(x, y) == picture.at(x, y)) continue;
                const bool inside = x >= 1 && x <= window.width && y >= kBar + 2 && y < kBar + 2 + window.height;
                ++(inside ? in_window : in_decoration);
            }
        if (in_window == 0 && in_decoration == 0) return 0;
        std::fprintf(stderr,
                     "%s differs from the picture in %d pixels of the window and %d of its decoration; "
                     "run scripts/screenshot.sh\n",
                     path.c_str(), in_window, in_decoration);
        return 1;
    }
    std::ofstream(path, std::ios::binary) << png_encode(picture);
    return 0;
}
