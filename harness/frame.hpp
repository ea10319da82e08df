// What a frame must show: the reference disc, computed from the world
// geometry alone, or a blank frame. The wait for a frame: not yet drawn,
// right, or settled wrong, with pictures of what was seen and expected when
// it is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "disc.hpp"
#include "image.hpp"
#include "process.hpp"

namespace vemra {

constexpr std::uint32_t kRed = disc::kColour, kWhite = 0xffffff;

// A frame compared with what it must show: what disagrees ("" if nothing),
// and, when the check can draw them, the frame it expected and a picture of
// where the two differ. Both are empty for a check that draws nothing.
// The mismatch's first line is the finding in the program's own terms (the
// colour as glColor3f takes it, the centre and radius in world units, or
// the outline), the same for every size of frame; the lines after it, each
// indented, give the frame's size and its first wrong pixels.
struct Comparison {
    std::string mismatch;
    Image expected, diff;
};

// What a frame must show. Called on an image it gives the mismatch alone;
// compare() also draws the expected frame and the difference. Made from any
// function of an image that returns a mismatch, which then draws nothing.
class FrameCheck {
public:
    explicit FrameCheck(std::function<Comparison(const Image&)> compare) : compare_(std::move(compare)) {}
    template <class F,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FrameCheck> &&
                                       std::is_convertible_v<std::invoke_result_t<F, const Image&>, std::string>>>
    // Any mismatch function serves as a check.
    // cppcheck-suppress noExplicitConstructor
    // NOLINTNEXTLINE(google-explicit-constructor)
    FrameCheck(F mismatch) : compare_(drawing_nothing(std::move(mismatch)))
    {
    }
    std::string operator()(const Image& img) const { return compare_(img).mismatch; }
    Comparison compare(const Image& img) const { return compare_(img); }

private:
    // A comparison that gives the mismatch's words and draws no pictures.
    template <class F>
    static std::function<Comparison(const Image&)> drawing_nothing(F mismatch)
    {
        return [mismatch](const Image& img) { return Comparison{mismatch(img), {}, {}}; };
    }

    std::function<Comparison(const Image&)> compare_;
};

// The disc of disc.hpp in its world square stretched over the frame: every
// pixel away from the outline must have the disc's colour inside and white
// outside.
extern const FrameCheck disc_mismatch;
// Every pixel white.
extern const FrameCheck blank_mismatch;
// The program drawn with other vertex counts, as the benchmark's floor draws
// it: the polygon of its vertices on the disc's outline.
std::string polygon_mismatch(const Image& img, int vertices);

// A frame not yet drawn: of one colour, or without a single white pixel,
// the clear colour of every frame the program draws. So is a page before
// its first frame, showing the browser's own background.
bool undrawn(const Image& img);
// An X window not yet painted: every pixel black, as a window is on our X
// servers before the program's first draw, and Wine's window before its GL
// child shows. A window of plain white has been drawn: cleared, and no more.
bool unpainted_window(const Image& img);

// How often a wait grabs an image: twenty times a second costs next to no CPU.
constexpr Seconds kGrabInterval{0.05};
// How long a drawn frame stays unchanged before it is judged: longer than a
// repaint takes on a loaded machine.
constexpr Seconds kSettle{1.0};

// How long a warm program may take to repaint its window.
constexpr Seconds kRepaint{30};

// How long a wait for a frame looks, how often, and what it keeps.
struct WaitOptions {
    std::optional<Seconds> timeout;  // if not given, kColdStart (a Session says otherwise)
    Seconds poll = kGrabInterval;    // between two grabs
    Seconds settle = kSettle;
    Image* last = nullptr;  // if given, gets the last image grabbed
    // What counts as not yet drawn; if not given, undrawn.
    std::function<bool(const Image&)> not_yet;
};

// Grabs images until one passes check, or one that is drawn stays unchanged
// for options.settle and fails it, or the time-out passes; a grab giving
// nothing, or an image not yet drawn (options.not_yet), means "not yet".
// Returns "" for a passing image; otherwise what was seen and expected,
// with the paths of the pictures written (see PictureFolder).
std::string wait_for_image(const std::function<std::optional<Image>()>& grab, const FrameCheck& check,
                           const WaitOptions& options = {});

// Where failed waits leave their pictures: frameN-actual.png (what was
// seen), frameN-expected.png and frameN-diff.png (the wrong pixels in
// magenta, each inside a dark violet square that shows it at a glance), N counted
// from 1 in each folder used.
class PictureFolder {
public:
    // From now on into this folder, N from 1 again; "" for none.
    void use(const std::string& folder);
    // Writes the pictures of a failed check; the line that says where, or
    // why not ("" while no folder is in use).
    std::string write(const Image& seen, const Comparison& c);

private:
    std::mutex mutex_;
    std::string folder_;  // guarded by mutex_
    int written_ = 0;     // guarded by mutex_
};

// The folder of this process's failed waits: none until a test's listener
// (tests/report.cpp) or a tool's command line names one.
PictureFolder& failure_pictures();

}  // namespace vemra
