/*
 * Finds a slot for a new firework and loads its emitter and fuse, which behave then plays from
 * frame to frame. The rockets also spawn their shell here and end with predict_burst, which reads
 * the slot's fuse and the shell, so both must be in place before it. The prediction is left in the
 * World, where a follow-up burst picks up its colour.
 */
#include "launch/launch.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

void set_up_rocket(World& w, int slot, int x, int p1, int p2) {
    set_emitter(w, slot, x, x, ground_y, ground_y, 5, 10, p1, p2, -90, -80, 9, 15, 3, 4, 3);
    w.slot_fuse[slot] = 20;
    spawn_spark(w, slot, w.slot_shell[slot]);
    // The emitter is loaded twice: first for the shell, then for its trail, which needs the colour
    // the shell was given.
    const int sc = w.spark_colour[w.slot_shell[slot]];
    set_emitter(w, slot, x, x, ground_y, ground_y, -2, 2, 90, 90, -6, -7, sc, sc, 2, 2, 20);
    w.emit_speed_min[slot] = w16(w.emit_speed_min[slot] >> 1);
    w.emit_speed_max[slot] = w16(w.emit_speed_max[slot] >> 1);
    predict_burst(w);
}

void set_up_ring_rocket(World& w, int slot, int x) {
    set_emitter(w, slot, x, x, ground_y, ground_y, 6, 11, -10, 10, -100, -70, 9, 15, 3, 3, 1);
    w.slot_fuse[slot] = 30;
    spawn_spark(w, slot, w.slot_shell[slot]);
    predict_burst(w);
}

}  // namespace

Flow launch(World& w, int kind, int x, int y, int busy, int p1, int p2, int p3, int p4,
            int held_slot) {
    w.launch_slot = 0;
    while (w.slot_busy[w.launch_slot] > 0) {
        if (run_frames(w, 1, held_slot) == Flow::leave) return Flow::leave;
        // The search moves on even if that frame freed the slot just examined; it is taken when
        // the search comes round again.
        w.launch_slot = w16(w.launch_slot + 1);
        if (w.launch_slot == slot_count) w.launch_slot = 0;
    }
    const int slot = w.launch_slot;
    w.slot_kind[slot] = w16(kind);
    w.slot_busy[slot] = w16(busy);
    switch (kind) {
        case 1: {
            const int c = random_between(w, 9, 15);
            // Drawn from c upwards, so the colour range is never reversed.
            const int m = random_between(w, c, 15);
            set_emitter(w, slot, w16(x - 5), w16(x + 5), ground_y, ground_y, 3, 8, -20, 20, 120,
                        160, c, m, 2, 2, 25);
            w.slot_fuse[slot] = 190;
            break;
        }
        case 2: {
            const int c = random_between(w, 9, 14);
            set_emitter(w, slot, w16(x - 5), w16(x + 5), ground_y, ground_y, 4, 8, -20, 20, 20, 30,
                        c, w16(c + 1), 2, 2, 2);
            w.slot_fuse[slot] = 50;
            break;
        }
        case 3: {
            // A follow-up burst takes the predicted colour and makes no random draw for it.
            const int c = held_slot >= 0 ? w.burst_colour : random_between(w, 9, 14);
            const int t = random_between(w, w.burst_scale, w16(3 * w.burst_scale));
            const int b = random_between(w, p3, p4);
            const int a = random_between(w, p1, p2);
            set_emitter(w, slot, w16(x - 5), w16(x + 5), w16(y - 5), w16(y + 5), a, b, -180, 180,
                        w16(-2 * w.burst_scale), w16(-w.burst_scale), c, w16(c + 1), 2, 2, t);
            w.slot_fuse[slot] = 60;
            break;
        }
        case 4:
            set_up_rocket(w, slot, x, p1, p2);
            break;
        case 5:
            set_up_ring_rocket(w, slot, x);
            break;
        default:
            break;
    }
    return Flow::go;
}

void predict_burst(World& w) {
    const int slot = w.launch_slot;
    const int shell = w.slot_shell[slot];
    // A burst launched right after the rocket has fuse 60 and opens in its 61st frame. A rocket
    // with fuse 20 lights in the 21st, so it flies 41 frames, counting both.
    w.flight_frames = w16(61 - w.slot_fuse[slot]);
    const int ff = w.flight_frames;
    // A burst uses this colour and the next one up, so 15 is lowered to keep the pair within 15.
    w.burst_colour = w.spark_colour[shell] == 15 ? std::int16_t{14} : w.spark_colour[shell];
    // Size 3, stage life 3 and 41 frames give -35; a life below 0 marks a spark as dormant.
    w.spark_life[shell] = w16(w16((w.spark_size[shell] - 1) * w.spark_stage_life[shell]) - ff);
    // The result stays in the sub-pixel units of spark_x, whereas launch takes pixels.
    w.burst_x = w16(w.spark_x[shell] + w16(w.spark_vx[shell] * ff));
    // Half of gravity times the frames squared, wrapped to 16 bits at each product: gravity 2 over
    // 41 frames gives 1681.
    const int fall = w16(w16(w.gravity * ff) * ff) / 2;
    w.burst_y = w16(w.spark_y[shell] + w16(w.spark_vy[shell] * ff) + fall);
}

}  // namespace sparkshow
