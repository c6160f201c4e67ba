// Small runs on the emulated PC that tests of several hosts share: reading
// the keyboard back through DOS, and one whole show on a fresh world.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/emulated_pc.h"
#include "pc/show_run.h"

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

}  // namespace sparkshow::test
