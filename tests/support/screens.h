// What tests of drawing and of changes on the screen share: small diamonds
// of colour, as sparks are, and rectangles printed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "look/rect.h"
#include "machine/machine.h"

namespace sparkshow {
namespace look {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}
}  // namespace look

namespace test {

// Small diamonds of colour, as sparks are, XOR-drawn anywhere on the screen.
inline void scatter(std::vector<std::uint8_t>& image, std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> x(-2, screen_width + 1);
    std::uniform_int_distribution<int> y(-2, screen_height + 1);
    std::uniform_int_distribution<int> colour(9, 15);
    for (int i = 0; i < count; ++i) {
        const int cx = x(rng);
        const int cy = y(rng);
        const int c = colour(rng);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2 + std::abs(dy); dx <= 2 - std::abs(dy); ++dx) {
                const int px = cx + dx;
                const int py = cy + dy;
                if (px < 0 || px >= screen_width || py < 0 || py >= screen_height) continue;
                image[static_cast<std::size_t>(py) * screen_width + static_cast<std::size_t>(px)] ^=
                    static_cast<std::uint8_t>(c);
            }
        }
    }
}

}  // namespace test
}  // namespace sparkshow
