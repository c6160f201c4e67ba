// The spark step, the inner loop of the show, on the emulated PC.
#include <benchmark/benchmark.h>

#include "pc/emulated_pc.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

struct Bench {
    EmulatedPc pc;
    World w;
    Bench() {
        pc.set_clock_word(1234);
        w.pc = &pc;
        start_up(w);
    }
};

// 400 live, drawn sparks of size 3 hovering across the screen: every step
// erases and redraws each of them.
void BM_StepSparks400Live(benchmark::State& state) {
    Bench b;
    World& w = b.w;
    for (int i = 0; i < spark_capacity; ++i) {
        w.spark_x[i] = w16((20 + (i % 40) * 15) * 32);
        w.spark_y[i] = w16((20 + (i / 40) * 30) * 32);
        w.spark_vx[i] = w16(i % 2 ? 16 : -16);
        w.spark_vy[i] = 0;
        w.spark_gravity[i] = 0;
        w.spark_life[i] = 30000;
        w.spark_size[i] = 3;
        w.spark_colour[i] = w16(9 + i % 7);
        w.spark_drawn[i] = 1;
        activate_spark(w, i);
    }
    for (auto _ : state) {
        step_sparks(w);
        // Back and forth, and never at the end of a stage, so the set stays the same.
        for (int i = 0; i < spark_capacity; ++i) {
            w.spark_vx[i] = w16(-w.spark_vx[i]);
            w.spark_life[i] = 30000;
        }
    }
    state.SetItemsProcessed(state.iterations() * spark_capacity);
}
BENCHMARK(BM_StepSparks400Live);

// The whole pool dead: the step is the idle delay of every pool spark.
void BM_StepSparksAllDead(benchmark::State& state) {
    Bench b;
    for (auto _ : state) step_sparks(b.w);
}
BENCHMARK(BM_StepSparksAllDead);

}  // namespace
}  // namespace sparkshow

BENCHMARK_MAIN();
