#include "launch/launch.h"
#include "services/platform.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

// The x of piece j (from 1) of `pieces` spaced evenly across the screen: the
// quotient is truncated before the product, so 5 pieces stand at 106 .. 530.
int spaced_x(int pieces, int j) { return w16((screen_width / (pieces + 1)) * j); }

// The burst that follows a rocket or ring rocket, at its predicted burst point,
// holding the rocket's slot so that its fuse waits for the burst. The shifts
// round down: a point above the screen gives a negative y, and the burst opens
// there, out of sight.
inline Flow follow_up_burst(World& w, Range slow, Range fast) {
    return launch_burst(w, w.burst_x >> w.fix_shift, w.burst_y >> w.fix_shift, 100, slow, fast,
                        w.launch_slot);
}

// One launch step of the pattern that `kind` selects; j counts from 1. The
// rocket patterns launch with busy 100 whatever the salvo's busy count.
Flow launch_step(World& w, int kind, int pieces, int j, int busy) {
    switch (kind) {
        case kinds::rocket: {
            const int d = random_between(w, -1, 1);  // x 220, 320 or 420; j does not count
            if (launch_rocket(w, 320 + 100 * d, 100, {-45, 45}, -1) == Flow::leave) {
                return Flow::leave;
            }
            if (rand15(w) < 25000) return follow_up_burst(w, {1, 3}, {5, 12});
            return Flow::go;
        }
        case kinds::ring_rocket:
            if (launch_from_ground(w, w.kind_ring_rocket, spaced_x(pieces, j), 100, -1) ==
                Flow::leave) {
                return Flow::leave;
            }
            return follow_up_burst(w, {8, 8}, {10, 12});
        case kinds::burst: {
            const int y = random_between(w, 50, 200);
            const int x = random_between(w, 150, 540);
            return launch_burst(w, x, y, busy, {1, 3}, {5, 12}, -1);
        }
        default:  // a ground piece of the salvo's own kind: the fountains use this
            return launch_from_ground(w, kind, spaced_x(pieces, j), busy, -1);
    }
}

// A salvo names its kind by the world's setting, which the script reads.
struct Salvo {
    std::int16_t World::*kind;
    std::int16_t pieces, rounds, busy, gap, pause;
};

constexpr Salvo show_salvos[] = {
    {&World::kind_fountain, 3, 1, 200, 20, 150},   {&World::kind_spurt, 1, 1, 450, 20, 500},
    {&World::kind_burst, 5, 1, 100, 10, 75},       {&World::kind_rocket, 5, 3, 100, 10, 0},
    {&World::kind_burst, 5, 1, 100, 10, 35},       {&World::kind_spurt, 2, 1, 450, 20, 500},
    {&World::kind_fountain, 4, 1, 200, 20, 150},   {&World::kind_burst, 5, 1, 100, 10, 25},
    {&World::kind_ring_rocket, 5, 3, 100, 10, 60},
};

struct ClosingBurst {
    std::int16_t x, y, frames;
};

constexpr ClosingBurst closing_bursts[] = {{150, 200, 30}, {500, 100, 50}, {250, 50, 180}};

}  // namespace

Flow fire_salvo(World& w, int kind, int pieces, int rounds, int busy, int gap, int pause) {
    for (int round = 1; round <= rounds; ++round) {
        for (int j = 1; j <= pieces; ++j) {
            if (launch_step(w, kind, pieces, j, busy) == Flow::leave) return Flow::leave;
            if (run_frames(w, gap, -1) == Flow::leave) return Flow::leave;
        }
    }
    return run_frames(w, pause, -1);
}

Flow play_show(World& w) {
    for (const Salvo& s : show_salvos) {
        if (fire_salvo(w, w.*s.kind, s.pieces, s.rounds, s.busy, s.gap, s.pause) == Flow::leave) {
            return Flow::leave;
        }
    }
    w.trail_mode = -1;
    w.burst_scale = 20;
    for (const ClosingBurst& b : closing_bursts) {
        if (launch_burst(w, b.x, b.y, 100, {1, 3}, {3, 5}, -1) == Flow::leave) return Flow::leave;
        if (run_frames(w, b.frames, -1) == Flow::leave) return Flow::leave;
    }
    w.trail_mode = 0;
    w.burst_scale = 10;
    return Flow::go;
}

}  // namespace sparkshow
