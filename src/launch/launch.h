// Launch control: the six launch slots and the frame driver, the behaviour of
// each kind of firework, and launching with burst prediction.
#pragma once

#include "world.h"

namespace sparkshow {

// The row rockets, fountains and spurts rise from.
inline constexpr int ground_y = 340;

// Runs `frames` frames; the fuse of `held_slot` (if 0..5) does not count down.
Flow run_frames(World& w, int frames, int held_slot);
// The behaviour of the firework in slot s for this frame; f is the slot's fuse.
void behave(World& w, int s);

// A range of whole values, lo to hi.
struct Range {
    int lo, hi;
};

// Places a firework of `kind` into the first free slot, searching from slot 0
// and running one frame (holding held_slot's fuse) for each busy slot it
// examines; leaves at once when such a frame does. Records the kind and busy
// count and sets up the slot for the kind; launch_slot names the slot. x and y
// are in pixels; y is read by the burst alone, the others stand on the ground
// line. The ranges a and b are read by two kinds only: a burst draws one speed
// bound from b and then the other from a (pixels per frame), and a rocket's
// angle is drawn from a (degrees). A kind with no behaviour only occupies the
// slot. After a rocket or ring rocket, burst_x, burst_y and burst_colour give
// its predicted burst (predict_burst). The functions below name what each
// kind reads.
Flow launch(World& w, int kind, int x, int y, int busy, int a_lo, int a_hi, int b_lo, int b_hi,
            int held_slot);

// A firework that needs nothing but its launch point on the ground line: a
// spurt fountain, a colour fountain or a ring rocket.
inline Flow launch_from_ground(World& w, int kind, int x, int busy, int held_slot) {
    return launch(w, kind, x, ground_y, busy, 0, 0, 0, 0, held_slot);
}

// A burst around (x, y), its sparks' speeds between a bound drawn from `slow`
// and one drawn from `fast`, in pixels per frame. Held slot >= 0: the
// follow-up burst of the rocket in that slot, in the colour burst_colour.
inline Flow launch_burst(World& w, int x, int y, int busy, Range slow, Range fast, int held_slot) {
    return launch(w, w.kind_burst, x, y, busy, slow.lo, slow.hi, fast.lo, fast.hi, held_slot);
}

// A rocket from x, leaving at an angle within `angle` (degrees, 0 straight up).
inline Flow launch_rocket(World& w, int x, int busy, Range angle, int held_slot) {
    return launch(w, w.kind_rocket, x, ground_y, busy, angle.lo, angle.hi, 0, 0, held_slot);
}

// Fixes the life of launch_slot's shell to its flight and predicts where and
// in which colour its flight ends.
void predict_burst(World& w);

}  // namespace sparkshow
