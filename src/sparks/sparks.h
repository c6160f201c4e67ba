// The spark engine: ranged random draws and angle tables, the spark store,
// emitter profiles and spawning, and the per-frame spark step.
#pragma once

#include <cstdint>

#include "world.h"

namespace sparkshow {

// Ranged draw: one value of rand15, scaled into lo..hi.
std::int16_t random_between(World& w, int lo, int hi);
// Stores a and b sorted: the smaller into lo_out.
void order_pair(std::int16_t& lo_out, std::int16_t& hi_out, int a, int b);
void build_angle_tables(World& w);

void reset_sparks(World& w);
std::int16_t take_spark(World& w);
void activate_spark(World& w, int i);
void release_spark(World& w, int i);

void set_emitter(World& w, int slot, int x_a, int x_b, int y_a, int y_b, int speed_a, int speed_b,
                 int angle_a, int angle_b, int life_a, int life_b, int colour_a, int colour_b,
                 int size_a, int size_b, int stage_life);
void spawn_spark(World& w, int slot, std::int16_t& index_out);

// vx and vy of a speed (sub-pixel units per frame) along a whole-degree angle.
std::int16_t velocity_x(const World& w, int speed, int angle);
std::int16_t velocity_y(const World& w, int speed, int angle);

void step_sparks(World& w);

}  // namespace sparkshow
