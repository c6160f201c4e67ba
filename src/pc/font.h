// 8x8 character fonts: the built-in glyphs the emulated ROM holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sparkshow {

inline constexpr std::size_t glyph_bytes = 8;
inline constexpr std::size_t font_bytes_128 = 128 * glyph_bytes;  // the ROM's 128 glyphs
inline constexpr std::size_t font_bytes_256 = 256 * glyph_bytes;  // a full 8x8 font file

// Glyph c (0..127) is bytes 8c..8c+7, row 0 at the top, bit 7 the leftmost pixel.
const std::array<std::uint8_t, font_bytes_128>& builtin_font();

}  // namespace sparkshow
