#include "display/platform.h"
#include "launch/launch.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

// One launch step of the pattern that `kind` selects; j counts from 1.
Flow launch_step(World& w, int kind, int pieces, int j, int busy) {
    switch (kind) {
        case 4: {
            const int d = random_between(w, -1, 1);
            const int x = 320 + 100 * d;
            if (launch(w, 4, x, ground_y, 100, -45, 45, 0, 0, -1) == Flow::leave)
                return Flow::leave;
            if (rand15(w) < 25000) {
                return launch(w, 3, w.burst_x >> w.fix_shift, w.burst_y >> w.fix_shift, 100, 1, 3,
                              5, 12, w.launch_slot);
            }
            return Flow::go;
        }
        case 5: {
            const int x = w16((screen_width / (pieces + 1)) * j);
            if (launch(w, 5, x, ground_y, 100, 0, 0, 0, 0, -1) == Flow::leave) return Flow::leave;
            return launch(w, 3, w.burst_x >> w.fix_shift, w.burst_y >> w.fix_shift, 100, 8, 8, 10,
                          12, w.launch_slot);
        }
        case 3: {
            const int y = random_between(w, 50, 200);
            const int x = random_between(w, 150, 540);
            return launch(w, 3, x, y, busy, 1, 3, 5, 12, -1);
        }
        default: {
            const int x = w16((screen_width / (pieces + 1)) * j);
            return launch(w, kind, x, ground_y, busy, 0, 0, 0, 0, -1);
        }
    }
}

struct Salvo {
    std::int16_t kind, pieces, rounds, busy, gap, pause;
};

constexpr Salvo show_salvos[] = {
    {2, 3, 1, 200, 20, 150}, {1, 1, 1, 450, 20, 500}, {3, 5, 1, 100, 10, 75},
    {4, 5, 3, 100, 10, 0},   {3, 5, 1, 100, 10, 35},  {1, 2, 1, 450, 20, 500},
    {2, 4, 1, 200, 20, 150}, {3, 5, 1, 100, 10, 25},  {5, 5, 3, 100, 10, 60},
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
        if (fire_salvo(w, s.kind, s.pieces, s.rounds, s.busy, s.gap, s.pause) == Flow::leave) {
            return Flow::leave;
        }
    }
    w.trail_mode = -1;
    w.burst_scale = 20;
    for (const ClosingBurst& b : closing_bursts) {
        if (launch(w, 3, b.x, b.y, 100, 1, 3, 3, 5, -1) == Flow::leave) return Flow::leave;
        if (run_frames(w, b.frames, -1) == Flow::leave) return Flow::leave;
    }
    w.trail_mode = 0;
    w.burst_scale = 10;
    return Flow::go;
}

}  // namespace sparkshow
