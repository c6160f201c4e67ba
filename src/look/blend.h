// Mixing two packed pixels of four 8-bit channels, whatever order the
// channels come in.
#pragma once

#include <cstdint>

namespace sparkshow::look {

// a weighted by wa plus b weighted by wb, over 256 (wa + wb at most 256),
// each channel rounded down. Two channels share one 32-bit product, 16 bits
// apart, and no channel's sum reaches 2^16, so none carries into the next.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t wa, std::uint32_t b, std::uint32_t wb) {
    const std::uint32_t rb = ((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> 8;
    const std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace sparkshow::look
