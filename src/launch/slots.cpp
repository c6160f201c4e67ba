#include "launch/launch.h"
#include "services/platform.h"
#include "sparks/sparks.h"

namespace sparkshow {

Flow run_frames(World& w, int frames, int held_slot) {
    // A 16-bit count, as the system's: 32767 frames would wrap it and never end.
    for (std::int16_t n = 1; n <= frames; n = w16(n + 1)) {
        if (!w.pc->frame_start()) return leave_as(w, Leave::stop);
        for (int s = 0; s < slot_count; ++s) {
            if (w.slot_busy[s] > 0) {
                w.slot_busy[s] = w16(w.slot_busy[s] - 1);
            } else {
                w.slot_kind[s] = 0;  // a frame after its busy count ran out
            }
            behave(w, s);
            if (w.slot_fuse[s] > -1 && s != held_slot) w.slot_fuse[s] = w16(w.slot_fuse[s] - 1);
        }
        if (key_waiting(w) != 0) {
            w.pc->frame_end(true);
            return leave_as(w, Leave::finale);
        }
        step_sparks(w);
        w.pc->frame_end(false);
    }
    return Flow::go;
}

}  // namespace sparkshow
