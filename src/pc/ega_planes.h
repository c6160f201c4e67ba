// The adapter's planes as the emulated PC stores them, shared by its register
// path and its plotting path: the four planes of one offset as one word, the
// word that fills chosen planes, and the spread of a plane byte into pixels.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace sparkshow::ega {

// spread[b] holds, for each pixel k = 0..7 of a plane byte b (k = 0 the leftmost,
// bit 7), the pixel's bit (0 or 1) in byte k of its in-memory image. The index
// image of a video byte is then spread[p0] | spread[p1] << 1 | spread[p2] << 2 |
// spread[p3] << 3, stored with one 8-byte copy.
inline constexpr std::array<std::uint64_t, 256> spread = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t bit = (b >> (7 - k)) & 1u;
            const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
            v |= bit << (8 * byte);
        }
        table[b] = v;
    }
    return table;
}();

// The four plane bytes of one offset, as one word in memory order.
inline std::uint32_t load_planes(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// lanes[n]: the word whose byte for plane p is FFh where bit p of n is set.
inline constexpr std::array<std::uint32_t, 16> lanes = [] {
    std::array<std::uint32_t, 16> table{};
    for (unsigned n = 0; n < 16; ++n) {
        for (unsigned p = 0; p < 4; ++p) {
            const unsigned byte = std::endian::native == std::endian::little ? p : 3 - p;
            if ((n >> p) & 1u) table[n] |= 0xFFu << (8 * byte);
        }
    }
    return table;
}();

inline std::uint32_t lanes_of(unsigned planes) { return lanes[planes & 0x0Fu]; }

}  // namespace sparkshow::ega
