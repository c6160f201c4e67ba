// The exact look at the screen's size: palette colours of the rows asked for.
#include "look/exact_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace sparkshow::look {
namespace {

// The buffer has one row more than asked for and, in some cases, a pitch wider than the screen;
// every element is compared, so a write past the last row or past the width shows.
TEST(ExactLook, DrawsTheRowsAskedForInTheirPaletteColours) {
    std::array<std::uint32_t, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x111111u);
    std::vector<std::uint8_t> image(std::size_t{screen_width} * screen_height);
    // The row term shifts the pattern from line to line, so drawing from a neighbouring row by
    // mistake shows.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + i / screen_width) % 16);
    // Row 5 is in the first two cases. Used whole, F2h would index past the sixteen colours.
    image[5 * screen_width + 3] = 0xF2;  // only the low four bits are the colour

    struct Case {
        int first, last;
        std::ptrdiff_t pitch;
    };
    // No palette entry equals this, as all of them have FFh in the top byte.
    constexpr std::uint32_t untouched = 0x12345678u;
    for (const Case c : {Case{0, screen_height, screen_width}, Case{5, 6, screen_width + 3},
                         Case{100, 140, screen_width + 16}, Case{7, 7, screen_width}}) {
        // For 7 to 7 this is 0, so the whole buffer must stay untouched.
        const int rows = c.last - c.first;
        std::vector<std::uint32_t> out(
            static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(c.pitch), untouched);
        draw_exact_rows(image.data(), palette, c.first, c.last, out.data(), c.pitch);
        for (int r = 0; r <= rows; ++r) {
            for (std::ptrdiff_t x = 0; x < c.pitch; ++x) {
                const std::uint32_t got = out[static_cast<std::size_t>(r * c.pitch + x)];
                const bool drawn = r < rows && x < screen_width;
                const std::uint32_t want = drawn ? palette[image[static_cast<std::size_t>(
                                                               (c.first + r) * screen_width + x)] &
                                                           0x0Fu]
                                                 : untouched;
                ASSERT_EQ(got, want)
                    << "rows " << c.first << ".." << c.last << " at " << x << "," << r;
            }
        }
    }
}

}  // namespace
}  // namespace sparkshow::look
