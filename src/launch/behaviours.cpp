/*
 * Runs one frame of a slot's firework: behave picks a routine by the slot's kind, and the slot's
 * fuse tells that routine which phase it is in. run_frames calls it before counting the fuse down
 * and before step_sparks. Fountains reload the fuse at zero and so repeat, while bursts and
 * rockets act at zero and then see a negative fuse. Routines that adjust a new spark read its
 * index from w.spawned straight after spawn_spark.
 */
#include "launch/launch.h"
#include "services/platform.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

// Activates every dormant spark that slot s spawned, over the whole store:
// also those left by an earlier firework of the slot that expired unfired.
void open_slot(World& w, int s) {
    for (int k = 0; k < spark_capacity; ++k) {
        if (w.spark_life[k] < 0 && w.spark_owner[k] == s) activate_spark(w, k);
    }
}

// Adds a full stage for each size above 1 to what is left of the current stage: stage life 10,
// size 3 and life 4 give 10 * 2 + 4 = 24.
std::int16_t remaining_life(const World& w, int i) {
    return w16(w.spark_stage_life[i] * (w.spark_size[i] - 1) + w.spark_life[i]);
}

// A trail spark beside the shell, offset by up to dx and dy sub-pixel units.
void add_trail_spark(World& w, int s, int dx, int dy) {
    const int shell = w.slot_shell[s];
    spawn_spark(w, s, w.spawned);
    const int i = w.spawned;
    w.spark_x[i] = w16(w.spark_x[shell] + random_between(w, -dx, dx));
    w.spark_y[i] = w16(w.spark_y[shell] + random_between(w, -dy, dy));
    activate_spark(w, i);
}

void spurt_fountain(World& w, int s, int f) {
    if (f > 130) {
        spawn_spark(w, s, w.spawned);
    } else if (f == 0) {
        // Two named locals fix the order of the draws; as call arguments their order would be
        // unspecified.
        const int r1 = random_between(w, 9, 15);
        const int r2 = random_between(w, 9, 15);
        order_pair(w.emit_colour_min[s], w.emit_colour_max[s], r1, r2);
        // run_frames takes one off in this same frame, so unless the slot is held the next frames
        // see 189 down to 131 and spawn, then 130 down to 1 are quiet.
        w.slot_fuse[s] = 190;
    }
}

void colour_fountain(World& w, int s, int f) {
    spawn_spark(w, s, w.spawned);
    if (f == 0) {
        w.emit_colour_min[s] = w16(w.emit_colour_min[s] + 1);
        // The lower colour cycles through 9 to 13, so the pair runs from 9-10 to 13-14 and then
        // starts again.
        if (w.emit_colour_min[s] >= 14) w.emit_colour_min[s] = 9;
        w.emit_colour_max[s] = w16(w.emit_colour_min[s] + 1);
        w.slot_fuse[s] = 50;
    }
}

void burst(World& w, int s, int f) {
    if (f > 0) {
        spawn_spark(w, s, w.spawned);
    } else if (f == 0) {
        open_slot(w, s);
        w.crackle = -3000;
    }
}

void rocket(World& w, int s, int f) {
    const int shell = w.slot_shell[s];
    if (f == 0) {
        // Activated before its life is read, since a dormant spark's life is negative and would
        // shorten the busy count.
        activate_spark(w, shell);
        w.slot_busy[s] = remaining_life(w, shell);
    }
    // Also in the frame in which the shell dies: it is still live at this turn.
    if (w.spark_life[shell] > 0) add_trail_spark(w, s, 64, 64);
}

void ring_rocket(World& w, int s, int f) {
    const int shell = w.slot_shell[s];
    if (f >= 1 && f <= 9) {
        spawn_spark(w, s, w.spawned);
        const int i = w.spawned;
        // Nine sparks, 40 degrees apart: fuse 9 gives 160, 5 gives 0 and 1 gives -160. Adding 180
        // keeps the table index between 20 and 340.
        const int a = w16(w16((f - 5) * 360) / 9);
        const double radius = static_cast<double>(3 << w.fix_shift);
        const double ox = radius * static_cast<double>(w.sine_table[a + 180]);
        const double oy = radius * static_cast<double>(w.cosine_table[a + 180]);
        w.spark_x[i] = w16(truncate_to_int(static_cast<double>(w.spark_x[shell]) + ox));
        w.spark_y[i] = w16(truncate_to_int(static_cast<double>(w.spark_y[shell]) - oy));
        // With the shell's own velocity and life, the ring keeps pace with it.
        w.spark_vx[i] = w.spark_vx[shell];
        w.spark_vy[i] = w.spark_vy[shell];
        w.spark_life[i] = w.spark_life[shell];
        w.spark_colour[i] = w.spark_colour[shell];
    } else if (f == 0) {
        const int c = w.spark_colour[shell];
        set_emitter(w, s, 0, 0, 0, 0, 0, 0, 0, 0, -10, -5, c, c, 1, 1, 0);
        open_slot(w, s);
        w.slot_busy[s] = remaining_life(w, shell);
    }
    if (w.spark_life[shell] > 0) add_trail_spark(w, s, 256, 64);
}

}  // namespace

void behave(World& w, int s) {
    const int f = w.slot_fuse[s];
    switch (w.slot_kind[s]) {
        case kinds::spurt:
            spurt_fountain(w, s, f);
            break;
        case kinds::fountain:
            colour_fountain(w, s, f);
            break;
        case kinds::burst:
            burst(w, s, f);
            break;
        case kinds::rocket:
            rocket(w, s, f);
            break;
        case kinds::ring_rocket:
            ring_rocket(w, s, f);
            break;
        default:  // idle, or a kind with no behaviour
            break;
    }
}

}  // namespace sparkshow
