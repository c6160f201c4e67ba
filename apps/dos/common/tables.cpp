/*
 * Copies the bits of both angle tables into the output, then feeds the velocities through a
 * running CRC whose final value fills the last four bytes.
 */
#include "tables.h"

#include "crc32_table.h"
#include "sparks/sparks.h"

namespace sparkshow::dos {

namespace {

void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t float_bits(float f) {
    std::uint32_t bits = 0;
    // Copying bytes keeps the exact bit pattern, so even 0.0 and -0.0 give different digests.
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

void table_digest(const World& w, std::uint8_t (&out)[table_digest_bytes]) {
    for (int i = 0; i < angle_count; ++i) {
        put_le32(&out[4 * i], float_bits(w.sine_table[i]));
        put_le32(&out[4 * (angle_count + i)], float_bits(w.cosine_table[i]));
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    auto add = [&](std::int16_t v) {
        // As unsigned, -2 is 0xFFFE and goes in as FE, then FF.
        const auto u = static_cast<std::uint16_t>(v);
        crc = crc32_step(crc, static_cast<std::uint8_t>(u));
        crc = crc32_step(crc, static_cast<std::uint8_t>(u >> 8));
    };
    // The CRC depends on this order: speed outermost, x before y.
    for (int speed = digest_speed_min; speed <= digest_speed_max; ++speed) {
        for (int angle = -180; angle <= 180; ++angle) {
            add(velocity_x(w, speed, angle));
            add(velocity_y(w, speed, angle));
        }
    }
    // With 361 angles this fills bytes 2888 to 2891, the array's last.
    put_le32(&out[8 * angle_count], crc ^ 0xFFFFFFFFu);
}

}  // namespace sparkshow::dos
