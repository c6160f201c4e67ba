// The show director: program entry and the show cycle, the show script and
// its salvos, the finale and the quit key.
#pragma once

#include <cstdint>

#include "world.h"

namespace sparkshow {

Flow fire_salvo(World& w, int kind, int pieces, int rounds, int busy, int gap, int pause);
Flow play_show(World& w);
// Runs the finale once: leaves with Leave::finale when a key seen in its own
// frames asks for a restart, Leave::exit when the program has ended.
Flow finale(World& w);

// Start-up, once: graphics mode, black background, the seed from the DOS clock,
// the clip rectangle, the spark store and the angle tables. Needs w.pc.
void start_up(World& w);

struct ProgramEnd {
    int status = 0;               // exit status (meaningful unless stopped)
    std::uint8_t video_mode = 0;  // BIOS mode the program left: 10h graphics, 03h text
    bool stopped = false;         // the host stopped the run before the program ended
};

// The program's entry: start-up, the show cycle, the finale. Runs `w` on `pc`
// until the program ends or the host stops it. `w` must be a fresh world.
ProgramEnd program_main(World& w, Pc& pc, int argc, const char* const* argv);

}  // namespace sparkshow
