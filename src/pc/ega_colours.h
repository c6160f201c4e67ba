// The EGA's colour values and its default palette.
//
// The EGA drives each of the monitor's three guns with two bits: a primary bit
// worth two thirds of full intensity (AAh) and a secondary bit worth one third
// (55h), so each gun shows 00h, 55h, AAh or FFh. A 6-bit colour value is laid
// out rgbRGB: bits 2, 1, 0 are the primary red, green and blue bits, bits 5, 4, 3
// the secondary ones. The sixteen palette registers each hold one such value
// and map a pixel's colour index 0..15 to what the monitor shows.
#pragma once

#include <array>
#include <cstdint>

namespace sparkshow {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The one table of the 64 colour values' RGB, built from the two bits per gun.
inline constexpr std::array<Rgb, 64> ega_colours = [] {
    std::array<Rgb, 64> table{};
    for (unsigned v = 0; v < 64; ++v) {
        auto gun = [v](unsigned primary_bit, unsigned secondary_bit) {
            return static_cast<std::uint8_t>(((v >> primary_bit) & 1u) * 0xAAu +
                                             ((v >> secondary_bit) & 1u) * 0x55u);
        };
        table[v] = Rgb{gun(2, 5), gun(1, 4), gun(0, 3)};
    }
    return table;
}();

// RGB of a 6-bit colour value (the bits above bit 5 are ignored, as on the EGA).
constexpr Rgb ega_colour(std::uint8_t value) { return ega_colours[value & 0x3Fu]; }

// The palette registers as the BIOS sets them for modes 10h and 03h: the
// sixteen standard colours (6 brown is 14h, not 06h; 8..15 are the bright ones).
inline constexpr std::array<std::uint8_t, 16> default_palette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

// Opaque 0xAARRGGBB, the pixel layout most host surfaces take.
constexpr std::uint32_t pack_argb(Rgb c) {
    return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

}  // namespace sparkshow
