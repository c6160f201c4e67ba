#include "services/platform.h"

namespace sparkshow {

std::uint16_t raise_interrupt(World& w, std::uint8_t number) {
    w.regs_out = Regs{};
    w.pc->raise_interrupt(number, w.regs_in, w.regs_out);
    return w.regs_out.ax;
}

void set_video_mode(World& w, std::uint8_t mode) {
    w.regs_in.ax = mode;  // ah = 00h: set mode
    raise_interrupt(w, pc_addr::int_video);
    w.video_mode = mode;
}

void set_palette_black(World& w) {
    w.regs_in.ax = 0x1000;  // set one palette register
    w.regs_in.bx = 0x0000;  // register 0 gets colour value 0
    raise_interrupt(w, pc_addr::int_video);
}

std::uint16_t dos_clock_word(World& w) {
    w.regs_in.ax = 0x2C00;
    raise_interrupt(w, pc_addr::int_dos);
    return w.regs_out.dx;
}

int key_waiting(World& w) {
    w.regs_in.ax = 0x0B00;
    const std::uint16_t ax = raise_interrupt(w, pc_addr::int_dos);
    return (ax & 0xFF) != 0 ? -1 : 0;
}

int read_key(World& w) {
    w.regs_in.ax = 0x0700;
    const std::uint16_t ax = raise_interrupt(w, pc_addr::int_dos);
    return ax & 0xFF;
}

Flow exit_program(World& w, int status) {
    w.exit_status = w16(status);
    w.regs_in.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    raise_interrupt(w, pc_addr::int_dos);
    return leave_as(w, Leave::exit);
}

void speaker_on(World& w) { w.pc->port_out(pc_addr::speaker_port, 3); }
void speaker_off(World& w) { w.pc->port_out(pc_addr::speaker_port, 0); }

std::uint8_t font_row(World& w, int c, int r) {
    const int offset = pc_addr::font_offset + 8 * c + r;
    return w.pc->read_byte(pc_addr::font_segment, static_cast<std::uint16_t>(offset));
}

void idle_delay(World& w, int iterations) {
    if (iterations > 0) w.pc->idle(static_cast<std::uint16_t>(iterations));
}

void seed_rand15(World& w, std::uint16_t s) { w.rand_state = s; }

int rand15(World& w) {
    w.rand_state = w.rand_state * 22695477u + 1u;
    ++w.rand_draws;
    return static_cast<int>((w.rand_state >> 16) & 0x7FFF);
}

namespace {

constexpr double pi = 3.14159265358979323846;

// Sine and cosine on |x| <= pi/4 by their Taylor series, carried far enough
// (to x^25) that the truncation error is far below one unit in the last place.
double sin_kernel(double x) {
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 12; ++n) {
        term *= -x2 / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

double cos_kernel(double x) {
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 12; ++n) {
        term *= -x2 / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

// Reduces v to r in [-pi/4, pi/4] with v = r + k * pi/2; returns k mod 4.
// The split of pi/2 into a head and a tail keeps the reduction accurate for
// the modest arguments the system uses (|v| well below 2^31 * pi/2).
int reduce(double v, double& r) {
    constexpr double half_pi_hi = 1.57079632673412561417e+00;
    constexpr double half_pi_lo = 6.07710050650619224932e-11;
    const double q = v / (pi / 2);
    const int n = q >= 0 ? static_cast<int>(q + 0.5) : -static_cast<int>(-q + 0.5);
    const double k = n;
    r = (v - k * half_pi_hi) - k * half_pi_lo;
    return n & 3;
}

}  // namespace

double sine(double v) {
    double r = 0;
    switch (reduce(v, r)) {
        case 0:
            return sin_kernel(r);
        case 1:
            return cos_kernel(r);
        case 2:
            return -sin_kernel(r);
        default:
            return -cos_kernel(r);
    }
}

double cosine(double v) {
    double r = 0;
    switch (reduce(v, r)) {
        case 0:
            return cos_kernel(r);
        case 1:
            return -sin_kernel(r);
        case 2:
            return -cos_kernel(r);
        default:
            return sin_kernel(r);
    }
}

std::int32_t truncate_to_int(double v) { return static_cast<std::int32_t>(v); }

}  // namespace sparkshow
