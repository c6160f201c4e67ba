#include "launch/launch.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

void set_up_spurt(World& w, int slot, int x) {
    const int c = random_between(w, 9, 15);
    const int m = random_between(w, c, 15);
    set_emitter(w, slot, w16(x - 5), w16(x + 5), ground_y, ground_y, 3, 8, -20, 20, 120, 160, c, m,
                2, 2, 25);
    w.slot_fuse[slot] = 190;
}

void set_up_fountain(World& w, int slot, int x) {
    const int c = random_between(w, 9, 14);
    set_emitter(w, slot, w16(x - 5), w16(x + 5), ground_y, ground_y, 4, 8, -20, 20, 20, 30, c,
                w16(c + 1), 2, 2, 2);
    w.slot_fuse[slot] = 50;
}

// A follow-up burst takes its rocket's burst_colour and draws none.
void set_up_burst(World& w, int slot, int x, int y, Range slow, Range fast, bool follow_up) {
    const int c = follow_up ? w.burst_colour : random_between(w, 9, 14);
    const int t = random_between(w, w.burst_scale, w16(3 * w.burst_scale));
    const int b = random_between(w, fast.lo, fast.hi);
    const int a = random_between(w, slow.lo, slow.hi);
    set_emitter(w, slot, w16(x - 5), w16(x + 5), w16(y - 5), w16(y + 5), a, b, -180, 180,
                w16(-2 * w.burst_scale), w16(-w.burst_scale), c, w16(c + 1), 2, 2, t);
    w.slot_fuse[slot] = 60;
}

// The shell's own profile serves its spawn only; the trail profile that
// follows stays in the slot for the trail sparks.
void set_up_rocket(World& w, int slot, int x, Range angle) {
    set_emitter(w, slot, x, x, ground_y, ground_y, 5, 10, angle.lo, angle.hi, -90, -80, 9, 15, 3, 4,
                3);
    w.slot_fuse[slot] = 20;
    spawn_spark(w, slot, w.slot_shell[slot]);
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

Flow launch(World& w, int kind, int x, int y, int busy, int a_lo, int a_hi, int b_lo, int b_hi,
            int held_slot) {
    // After each frame the search goes on with the next slot, never from slot 0.
    w.launch_slot = 0;
    while (w.slot_busy[w.launch_slot] > 0) {
        if (run_frames(w, 1, held_slot) == Flow::leave) return Flow::leave;
        w.launch_slot = w16(w.launch_slot + 1);
        if (w.launch_slot == slot_count) w.launch_slot = 0;
    }
    // An expired slot is taken as it is: dormant sparks of its last firework
    // wait on, for the next opening of the slot.
    const int slot = w.launch_slot;
    w.slot_kind[slot] = w16(kind);
    w.slot_busy[slot] = w16(busy);
    switch (kind) {
        case kinds::spurt:
            set_up_spurt(w, slot, x);
            break;
        case kinds::fountain:
            set_up_fountain(w, slot, x);
            break;
        case kinds::burst:
            set_up_burst(w, slot, x, y, {a_lo, a_hi}, {b_lo, b_hi}, held_slot >= 0);
            break;
        case kinds::rocket:
            set_up_rocket(w, slot, x, {a_lo, a_hi});
            break;
        case kinds::ring_rocket:
            set_up_ring_rocket(w, slot, x);
            break;
        default:  // no behaviour: the slot's fuse, profile and shell stay as they were
            break;
    }
    return Flow::go;
}

void predict_burst(World& w) {
    const int slot = w.launch_slot;
    const int shell = w.slot_shell[slot];
    w.flight_frames = w16(61 - w.slot_fuse[slot]);
    const int ff = w.flight_frames;
    w.burst_colour = w.spark_colour[shell] == 15 ? std::int16_t{14} : w.spark_colour[shell];
    w.spark_life[shell] = w16(w16((w.spark_size[shell] - 1) * w.spark_stage_life[shell]) - ff);
    w.burst_x = w16(w.spark_x[shell] + w16(w.spark_vx[shell] * ff));
    // The fall is gravity times the square of the flight, not its sum over the
    // steps: burst_y lies about a pixel above where the shell truly ends.
    const int fall = w16(w16(w.gravity * ff) * ff) / 2;
    w.burst_y = w16(w.spark_y[shell] + w16(w.spark_vy[shell] * ff) + fall);
}

}  // namespace sparkshow
