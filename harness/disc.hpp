// The disc that the program draws, and its window's title and size, stated
// once for the code that checks and measures them: the reference pictures,
// the windows looked for, the expected GL calls and the benchmark's
// references. Untitled2.cpp draws it; README.md ("Changing the disc") names
// the few other places that state it.
#pragma once

#include <cmath>
#include <cstdint>

namespace vemra::disc {

// The window that shows it: its title, and its size in pixels, square.
constexpr const char* kWindowTitle = "Vemra";
constexpr int kWindowSize = 400;

// The colour, as glColor3f takes it.
constexpr float kRed = 1.0f, kGreen = 0.0f, kBlue = 0.0f;
// The world square that fills the window: 0..kWorld on both axes.
constexpr double kWorld = 300.0;
// The centre and radius in world units.
constexpr double kCentreX = 150.0, kCentreY = 150.0, kRadius = 100.0;
// The number of the polygon's vertices.
constexpr int kVertices = 100;
// 3.14 on purpose, not pi, as the program has it: the vertices depend on it.
constexpr float kPi = 3.14f;

// A channel of the colour as 0..255, rounded to the nearest (C++17 has no
// constexpr lround).
constexpr std::uint32_t channel(float c) { return static_cast<std::uint32_t>(c * 510.0f + 1.0f) / 2; }
// The colour as a frame's pixel, 0xRRGGBB.
constexpr std::uint32_t kColour = channel(kRed) << 16 | channel(kGreen) << 8 | channel(kBlue);

struct Point {
    float x, y;
};
// Vertex i of a polygon of n vertices on the outline, counter-clockwise from
// angle 0: the angle from the single-precision 2 * kPi, then in double, and
// each coordinate rounded to float, as glVertex2f receives it.
inline Point vertex(int i, int n = kVertices)
{
    const double angle = static_cast<double>(2 * kPi) * i / n;
    return {static_cast<float>(kCentreX + kRadius * std::cos(angle)),
            static_cast<float>(kCentreY + kRadius * std::sin(angle))};
}

}  // namespace vemra::disc
