#include "services/platform.h"
#include "services/plotter.h"
#include "sparks/sparks.h"

namespace sparkshow {

void step_sparks(World& w) {
    w.live_count = 0;
    w.dormant_count = 0;
    for (int i = 0; i <= w.spark_high; ++i) {
        if (w.spark_life[i] <= 0) {
            if (i < w.pool_size) idle_delay(w, w.pad_count);  // overflow sparks cost none
            if (w.spark_life[i] < 0) w.dormant_count = w16(w.dormant_count + 1);
            continue;
        }
        if (w.crackle > 0 && rand15(w) < w.crackle) speaker_on(w);
        // A spark spawned in trail mode (drawn -1) is never erased: its path stays.
        if (w.spark_drawn[i] > 0) {
            plot_spark(w, w.spark_x[i], w.spark_y[i], w.spark_colour[i], w.spark_size[i]);
        } else if (w.spark_drawn[i] == 0) {
            w.spark_drawn[i] = 1;
        }
        w.live_count = w16(w.live_count + 1);
        w.spark_life[i] = w16(w.spark_life[i] - 1);
        w.spark_vy[i] = w16(w.spark_vy[i] + w.spark_gravity[i]);
        w.spark_x[i] = w16(w.spark_x[i] + w.spark_vx[i]);
        w.spark_y[i] = w16(w.spark_y[i] + w.spark_vy[i]);
        // Below the floor the move is undone and x stops, while vy keeps gaining
        // gravity: the spark stays where it was until it dies.
        if (w.spark_y[i] > w.clip_y_max) {
            w.spark_y[i] = w16(w.spark_y[i] - w.spark_vy[i]);
            w.spark_vx[i] = 0;
        }
        if (w.spark_life[i] == 0) {
            // A weightless spark takes the global gravity and 10 more frames, so
            // while that gravity is 0 it hovers on and never dies.
            if (w.spark_gravity[i] == 0) {
                w.spark_gravity[i] = w.gravity;
                w.spark_life[i] = 10;
            } else if (w.spark_size[i] > 1) {
                w.spark_size[i] = w16(w.spark_size[i] - 1);
                w.spark_life[i] = w.spark_stage_life[i];
            } else {
                w.spark_colour[i] = 0;  // its last plot below draws nothing
                release_spark(w, i);
            }
        }
        plot_spark(w, w.spark_x[i], w.spark_y[i], w.spark_colour[i], w.spark_size[i]);
        speaker_off(w);
    }
    while (w.spark_high >= w.pool_size && w.spark_life[w.spark_high] <= 0) {
        w.spark_high = w16(w.spark_high - 1);
    }
    // A burst sets crackle negative, so its opening frame is silent; the clicks
    // start with the next frame.
    const std::int16_t c = w16(w.crackle < 0 ? -w.crackle : w.crackle);
    w.crackle = c > 0 ? w16(c - 300) : c;
}

}  // namespace sparkshow
