// A minimal PC for unit tests of the core: it keeps a log of what the core
// sends (ports, memory, idle waits) and answers the few BIOS and DOS calls the
// core makes, without emulating the adapter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "machine/machine.h"
#include "show/show.h"
#include "world.h"

namespace sparkshow::test {

struct Access {
    enum Kind : std::uint8_t { out, in, read, write } kind;
    std::uint16_t where;  // port, or offset within the segment
    std::uint8_t value;
    bool operator==(const Access&) const = default;
};

class FakePc final : public Pc {
public:
    std::vector<Access> log;
    bool logging = true;
    std::deque<std::uint8_t> keys;
    std::uint16_t clock_word = 0x1234;
    std::uint8_t mode = 0;
    int exits = 0;
    int exit_status = -1;
    long idle_iterations = 0;
    long frames_started = 0;
    long frames_ended = 0;
    long key_frames = 0;
    long stop_after_frames = -1;  // frame_start returns false once this many frames started
    std::uint8_t font[128 * 8] = {};
    std::multimap<long, std::uint8_t> schedule;  // frame number -> keys joining the queue
    bool key_every_frame_from = false;
    long key_from_frame = 0;       // with the flag: a key joins every frame from here
    std::uintptr_t stack_low = 0;  // lowest stack address seen in a frame hook

    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override {
        out = in;
        const int ah = in.ax >> 8;
        if (number == pc_addr::int_video && ah == 0) mode = static_cast<std::uint8_t>(in.ax);
        if (number != pc_addr::int_dos) return;
        if (ah == 0x2C) out.dx = clock_word;
        if (ah == 0x0B) out.ax = keys.empty() ? 0x0B00 : 0x0BFF;
        if (ah == 0x07) {
            out.ax = 0x0700;
            if (!keys.empty()) {
                out.ax = static_cast<std::uint16_t>(0x0700 | keys.front());
                keys.pop_front();
            }
        }
        if (ah == 0x4C) {
            ++exits;
            exit_status = in.ax & 0xFF;
        }
    }
    void port_out(std::uint16_t port, std::uint8_t value) override {
        if (logging) log.push_back({Access::out, port, value});
    }
    std::uint8_t port_in(std::uint16_t port) override {
        if (logging) log.push_back({Access::in, port, 0});
        return 0;
    }
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) override {
        if (segment == pc_addr::font_segment) {
            const int i = offset - pc_addr::font_offset;
            return i >= 0 && i < 1024 ? font[i] : 0;
        }
        if (logging) log.push_back({Access::read, offset, 0});
        return 0;
    }
    void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override {
        (void)segment;
        if (logging) log.push_back({Access::write, offset, value});
    }
    void idle(std::uint16_t iterations) override { idle_iterations += iterations; }
    bool frame_start() override {
        if (stop_after_frames >= 0 && frames_started >= stop_after_frames) return false;
        ++frames_started;
        const auto [first, last] = schedule.equal_range(frames_started);
        for (auto it = first; it != last; ++it) keys.push_back(it->second);
        if (key_every_frame_from && frames_started >= key_from_frame) keys.push_back('k');
        const char here = 0;
        const auto address = reinterpret_cast<std::uintptr_t>(&here);
        if (stack_low == 0 || address < stack_low) stack_low = address;
        return true;
    }
    void frame_end(bool key_seen) override {
        ++frames_ended;
        if (key_seen) ++key_frames;
    }

    long count(Access::Kind kind, std::uint16_t port = 0xFFFF) const {
        long n = 0;
        for (const Access& a : log) n += a.kind == kind && (port == 0xFFFF || a.where == port);
        return n;
    }
};

// A world after start-up on `pc`.
inline void start_on(World& w, Pc& pc) {
    w.pc = &pc;
    start_up(w);
}

// Fixture: a started world on a fake PC, its log cleared of the start-up.
// Fixtures that need no log switch it off in their constructor.
struct StartedWorld : ::testing::Test {
    FakePc pc;
    World w;
    void SetUp() override {
        start_on(w, pc);
        pc.log.clear();
    }
};

// The multiplicative inverse of the generator's odd multiplier, mod 2^32.
constexpr std::uint32_t multiplier_inverse() {
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 22695477u * inverse;
    return inverse;
}

// The state the random source must hold so that its next value is r (0..32767):
// the next state is then r << 16. With `later`, r comes after `later` other draws.
inline std::uint32_t state_before(int r, int later = 0) {
    std::uint32_t s = static_cast<std::uint32_t>(r) << 16;
    for (int i = 0; i <= later; ++i) s = (s - 1u) * multiplier_inverse();
    return s;
}

inline void prime_rand15(World& w, int r, int later = 0) { w.rand_state = state_before(r, later); }

}  // namespace sparkshow::test
