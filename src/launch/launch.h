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

Flow launch(World& w, int kind, int x, int y, int busy, int p1, int p2, int p3, int p4,
            int held_slot);
void predict_burst(World& w);

}  // namespace sparkshow
