#include "sparks/sparks.h"

namespace sparkshow {

void reset_sparks(World& w) {
    for (int k = 0; k < spark_capacity; ++k) {
        w.spark_life[k] = 0;
        w.spark_next_free[k] = w16(k + 1);
    }
    for (int s = 0; s < slot_count; ++s) w.slot_busy[s] = 0;
    w.free_head = 0;
    w.spark_next_free[w.pool_size - 1] = -1;
}

std::int16_t take_spark(World& w) {
    if (w.free_head >= 0) {
        const std::int16_t i = w.free_head;
        w.free_head = w.spark_next_free[i];
        return i;
    }
    // The pool is empty: the lowest dead overflow spark, else 399 whatever it
    // holds, even live, so that the spawn that follows overwrites it.
    int i = w.pool_size;
    while (i < spark_capacity && w.spark_life[i] != 0) ++i;
    return w16(i >= spark_capacity - 1 ? spark_capacity - 1 : i);
}

void activate_spark(World& w, int i) {
    const int life = w.spark_life[i];
    w.spark_life[i] = w16(life < 0 ? -life : life);
    if (i > w.spark_high) w.spark_high = w16(i);
}

// Only pool sparks return to the free list; take_spark finds dead overflow
// sparks by their life.
void release_spark(World& w, int i) {
    if (i < w.pool_size) {
        w.spark_next_free[i] = w.free_head;
        w.free_head = w16(i);
    }
}

}  // namespace sparkshow
