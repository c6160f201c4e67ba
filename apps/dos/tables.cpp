/*
 * Writes the sine and cosine bits, builds a CRC lookup table at run time, then runs the velocities
 * through it in a fixed order that the checksum depends on.
 */
#include "tables.h"

#include "sparks/sparks.h"

namespace sparkshow::dos {

namespace {

void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t float_bits(float f) {
    std::uint32_t bits = 0;
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Shared and refilled by each call, so calls must not overlap.
std::uint32_t crc_table[256];  // not on the stack: the DOS stack is small

}  // namespace

void table_digest(const World& w, std::uint8_t (&out)[table_digest_bytes]) {
    for (int i = 0; i < angle_count; ++i) {
        put_le32(&out[4 * i], float_bits(w.sine_table[i]));
        put_le32(&out[4 * (angle_count + i)], float_bits(w.cosine_table[i]));
    }
    std::uint32_t* const table = crc_table;
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // A one shifted out folds in the reflected polynomial: entry 128 reaches 1 after seven
        // shifts, and the eighth makes it 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    auto add = [&](std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        // The mask keeps the high byte out of this index: -2 is 0xFFFE and feeds 0xFE, then 0xFF.
        crc = table[(crc ^ u) & 0xFFu] ^ (crc >> 8);
        crc = table[(crc ^ (u >> 8)) & 0xFFu] ^ (crc >> 8);
    };
    for (int speed = digest_speed_min; speed <= digest_speed_max; ++speed) {
        for (int angle = -180; angle <= 180; ++angle) {
            add(velocity_x(w, speed, angle));
            add(velocity_y(w, speed, angle));
        }
    }
    put_le32(&out[8 * angle_count], crc ^ 0xFFFFFFFFu);
}

}  // namespace sparkshow::dos
