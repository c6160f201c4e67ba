/*
 * Turns raw random draws and whole-degree angles into the 16-bit numbers that sparks are made
 * from. Velocities are read from tables that build_angle_tables must fill first; until then both
 * components come out as 0. The tables hold -180 to 180 degrees, with 0 pointing straight up the
 * screen.
 */
#include "services/platform.h"
#include "sparks/sparks.h"

namespace sparkshow {

std::int16_t random_between(World& w, int lo, int hi) {
    const std::int32_t r = rand15(w);
    const std::int32_t n = w16(hi - lo + 1);  // 16-bit count, widened with its sign
    const std::int32_t p = r * n;
    // For 1..6, a draw of 32767 gives 196602 >> 15 = 5, and adding lo makes 6.
    const std::int32_t q = p >> 15;  // arithmetic: floor(p / 32768)
    return w16(w16(q) + lo);
}

void order_pair(std::int16_t& lo_out, std::int16_t& hi_out, int a, int b) {
    const std::int16_t a16 = w16(a);
    const std::int16_t b16 = w16(b);
    if (a16 > b16) {
        lo_out = b16;
        hi_out = a16;
    } else {
        lo_out = a16;
        hi_out = b16;
    }
}

void build_angle_tables(World& w) {
    float* s = w.sine_table;
    float* c = w.cosine_table;
    for (int a = 0; a <= 90; ++a) {
        const double radians = static_cast<double>(a) / w.degrees_per_radian;
        s[a + 180] = static_cast<float>(sine(radians));
        // One quadrant fills all four by symmetry: a = 30 also sets -30, 150 and -150 degrees.
        s[180 - a] = -s[a + 180];
        s[360 - a] = s[a + 180];
        s[a] = -s[a + 180];
        c[a + 180] = static_cast<float>(cosine(radians));
        c[180 - a] = c[a + 180];
        c[360 - a] = -c[a + 180];
        c[a] = -c[a + 180];
    }
}

std::int16_t velocity_x(const World& w, int speed, int angle) {
    const double p = static_cast<double>(speed) * static_cast<double>(w.sine_table[angle + 180]);
    return w16(truncate_to_int(p));
}

std::int16_t velocity_y(const World& w, int speed, int angle) {
    const double p = static_cast<double>(speed) * static_cast<double>(w.cosine_table[angle + 180]);
    return w16(truncate_to_int(-p));
}

}  // namespace sparkshow
