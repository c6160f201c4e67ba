// A whole headless show (seed 1234, no keys, about 3250 frames) on the
// emulated PC: on its own plotting entries (attach) and on the register-level
// path, each with and without the tracked screen CRC a trace asks for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/emulated_pc.h"
#include "show/show.h"
#include "world.h"

namespace sparkshow {
namespace {

// Reads the screen CRC at every frame's end, as the trace does.
class ReadCrc final : public PcListener {
public:
    std::uint32_t last = 0;
    void frame_end(EmulatedPc& pc, bool) override { last = pc.screen_crc(); }
};

void WholeShow(benchmark::State& state) {
    const bool attached = state.range(0) != 0;
    const bool crc = state.range(1) != 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto world = std::make_unique<World>();
        EmulatedPc pc;
        pc.set_clock_word(1234);
        ReadCrc read;
        if (crc) {
            pc.track_screen_crc(true);
            pc.set_listener(&read);
        }
        if (attached) attach(*world, pc);
        const char* argv[] = {"sparkshow", nullptr};
        const ProgramEnd end = program_main(*world, pc, 1, argv);
        benchmark::DoNotOptimize(end);
        benchmark::DoNotOptimize(read.last);
        frames += pc.frame_count();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(attached ? "attached" : "register level") +
                   (crc ? ", screen CRC" : ""));
}
BENCHMARK(WholeShow)
    ->ArgNames({"attached", "crc"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sparkshow

BENCHMARK_MAIN();
