// Small runs on the emulated PC that tests of several hosts share: reading
// the keyboard back through DOS, one whole show on a fresh world, and the
// register writes, mode sets and worlds the adapter's tests start from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/show_run.h"
#include "pc/crc32.h"
#include "pc/emulated_pc.h"
#include "world.h"

namespace sparkshow::test {

// Key status, then read key while a key is waiting: every byte DOS returns,
// in order, until nothing waits.
inline std::vector<int> read_dos_keys(EmulatedPc& pc) {
    std::vector<int> read;
    Regs in;
    Regs out;
    for (;;) {
        in.ax = 0x0B00;  // key status
        pc.raise_interrupt(pc_addr::int_dos, in, out);
        if ((out.ax & 0xFF) == 0) return read;
        in.ax = 0x0700;  // read key without echo
        pc.raise_interrupt(pc_addr::int_dos, in, out);
        read.push_back(out.ax & 0xFF);
    }
}

// One run of the program with no argument, on a fresh world and PC seeded
// with `clock_word`, with `listener` attached to the PC's hooks, on the
// emulated PC's own plotting entries.
inline void run_show(PcListener& listener, std::uint16_t clock_word) {
    (void)ShowRun(clock_word).run(&listener);
}

// Each frame's CRC-32 of the index image, as a trace writes it (eight hex
// digits), for frames 1 to `frames` of the show seeded with `word` (element 0
// is empty); `repeat`: the show's own c.
inline std::vector<std::string> frame_crcs(std::uint16_t word, std::uint64_t frames,
                                           bool repeat = false) {
    struct Crcs final : PcListener {
        std::uint64_t limit = 0;
        std::vector<std::string> crc{""};
        bool frame_start(EmulatedPc& pc) override { return pc.frame_count() <= limit; }
        void frame_end(EmulatedPc& pc, bool) override {
            char text[9];
            std::snprintf(text, sizeof text, "%08x", crc32(pc.index_image()));
            crc.emplace_back(text);
        }
    } crcs;
    crcs.limit = frames;
    const std::string c[] = {"c"};
    (void)ShowRun(word).run(
        &crcs, repeat ? std::span<const std::string>(c) : std::span<const std::string>());
    return crcs.crc;
}

// BIOS set mode with ax (al the mode, bit 7 keeping video memory).
inline void set_mode(EmulatedPc& pc, std::uint16_t ax) {
    Regs r;
    r.ax = ax;
    pc.raise_interrupt(pc_addr::int_video, r, r);
}

// One graphics controller or sequencer register, through its index and data ports.
inline void gc(EmulatedPc& pc, std::uint8_t index, std::uint8_t value) {
    pc.port_out(pc_addr::gc_index, index);
    pc.port_out(pc_addr::gc_data, value);
}
inline void seq(EmulatedPc& pc, std::uint8_t index, std::uint8_t value) {
    pc.port_out(pc_addr::seq_index, index);
    pc.port_out(pc_addr::seq_data, value);
}

// A world with the show's clip rectangle and sub-pixel shift on `pc`, with
// the PC's plotting entries attached or on the register-level path.
inline std::unique_ptr<World> world_on(EmulatedPc& pc, bool attached) {
    auto w = std::make_unique<World>();
    if (attached) {
        attach(*w, pc);
    } else {
        w->pc = &pc;
    }
    w->clip_x_min = 5 << 5;
    w->clip_x_max = 634 << 5;
    w->clip_y_min = 5 << 5;
    w->clip_y_max = 344 << 5;
    return w;
}

}  // namespace sparkshow::test
