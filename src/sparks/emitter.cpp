/*
 * Turns ranges into moving sparks. set_emitter fills a slot's profile with sorted ranges;
 * spawn_spark then takes an entry of the spark store and draws position, velocity, colour, size
 * and life from that profile, so a slot's profile has to be set before it spawns. The draws share
 * one random sequence, so reordering them changes the sparks that follow.
 */
#include "sparks/sparks.h"

namespace sparkshow {

void set_emitter(World& w, int slot, int x_a, int x_b, int y_a, int y_b, int speed_a, int speed_b,
                 int angle_a, int angle_b, int life_a, int life_b, int colour_a, int colour_b,
                 int size_a, int size_b, int stage_life) {
    const int sh = w.fix_shift;
    // Positions and speeds are stored in sub-pixel units: with fix_shift 5, x 320 becomes 10240,
    // while x 1024 would wrap to -32768.
    order_pair(w.emit_x_min[slot], w.emit_x_max[slot], w16(x_a * (1 << sh)), w16(x_b * (1 << sh)));
    order_pair(w.emit_y_min[slot], w.emit_y_max[slot], w16(y_a * (1 << sh)), w16(y_b * (1 << sh)));
    order_pair(w.emit_speed_min[slot], w.emit_speed_max[slot], w16(speed_a * (1 << sh)),
               w16(speed_b * (1 << sh)));
    order_pair(w.emit_angle_min[slot], w.emit_angle_max[slot], angle_a, angle_b);
    order_pair(w.emit_life_min[slot], w.emit_life_max[slot], life_a, life_b);
    order_pair(w.emit_colour_min[slot], w.emit_colour_max[slot], colour_a, colour_b);
    order_pair(w.emit_size_min[slot], w.emit_size_max[slot], size_a, size_b);
    w.emit_stage_life[slot] = w16(stage_life);
}

void spawn_spark(World& w, int slot, std::int16_t& index_out) {
    const std::int16_t i = take_spark(w);
    index_out = i;
    w.spark_owner[i] = w16(slot);
    w.spark_gravity[i] = w.gravity;
    w.spark_stage_life[i] = w.emit_stage_life[slot];
    w.spark_drawn[i] = w.trail_mode;
    w.spark_x[i] = random_between(w, w.emit_x_min[slot], w.emit_x_max[slot]);
    w.spark_y[i] = random_between(w, w.emit_y_min[slot], w.emit_y_max[slot]);
    const int speed = random_between(w, w.emit_speed_min[slot], w.emit_speed_max[slot]);
    const int angle = random_between(w, w.emit_angle_min[slot], w.emit_angle_max[slot]);
    w.spark_vx[i] = velocity_x(w, speed, angle);
    w.spark_vy[i] = velocity_y(w, speed, angle);
    w.spark_colour[i] = random_between(w, w.emit_colour_min[slot], w.emit_colour_max[slot]);
    w.spark_size[i] = random_between(w, w.emit_size_min[slot], w.emit_size_max[slot]);
    w.spark_life[i] = random_between(w, w.emit_life_min[slot], w.emit_life_max[slot]);
    // A negative life leaves the spark dormant: step_sparks passes over it until activate_spark
    // turns the life positive.
    if (w.spark_life[i] > 0) activate_spark(w, i);
}

}  // namespace sparkshow
