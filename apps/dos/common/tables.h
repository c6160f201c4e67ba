// The angle tables and every spawn velocity of a world, as bytes: the float
// work that the DOS build must do exactly as the host does. Built for the
// host, the DOS programs and the 32-bit x87 check alike.
#pragma once

#include <cstdint>

#include "world.h"

namespace sparkshow::dos {

inline constexpr int digest_speed_min = -400;
inline constexpr int digest_speed_max = 400;
inline constexpr int table_digest_bytes = 2 * angle_count * 4 + 4;

// The sine table, then the cosine table (361 floats each, their bits
// little-endian), then the CRC-32 (as zlib computes it) of velocity_x and
// velocity_y, each as int16 little-endian, for every speed from -400 to 400
// and angle from -180 to 180. `w` must have its angle tables built.
void table_digest(const World& w, std::uint8_t (&out)[table_digest_bytes]);

}  // namespace sparkshow::dos
