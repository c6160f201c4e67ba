// The crt look: advance and render, frame by frame, over a real show's
// frames (bursts with crackle, falling sparks, the closing letters), at a
// desktop window's size and at full screen.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "look/crt_screen.h"
#include "pc/emulated_pc.h"
#include "show/show.h"
#include "world.h"

namespace sparkshow {
namespace {

struct ShowFrames {
    std::vector<std::vector<std::uint8_t>> frames;
    std::array<std::uint32_t, 16> argb{};
};

// Frames 2900..3139 of seed 1234's show.
const ShowFrames& show_frames() {
    static const ShowFrames s = [] {
        struct Collector final : PcListener {
            ShowFrames out;
            bool frame_start(EmulatedPc& pc) override { return pc.frame_count() < 3140; }
            void frame_end(EmulatedPc& pc, bool) override {
                if (pc.frame_count() < 2900) return;
                const auto image = pc.index_image();
                out.frames.emplace_back(image.begin(), image.end());
                out.argb = pc.argb_table();
            }
        } collector;
        auto world = std::make_unique<World>();
        EmulatedPc pc;
        pc.set_clock_word(1234);
        pc.set_listener(&collector);
        const char* argv[] = {"sparkshow", nullptr};
        (void)program_main(*world, pc, 1, argv);
        return std::move(collector.out);
    }();
    return s;
}

void BM_CrtAdvanceAndRender(benchmark::State& state) {
    const ShowFrames& show = show_frames();
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    look::CrtScreen screen;
    std::size_t next = 0;
    std::int64_t drawn = 0;
    for (auto _ : state) {
        if (next == show.frames.size()) {
            // Start again from a black screen, as the show does.
            state.PauseTiming();
            screen.reset();
            next = 0;
            state.ResumeTiming();
        }
        screen.advance(show.frames[next++], show.argb, 1000.0 / 60);
        for (const look::Rect& r : screen.render(out.data(), width, height, width))
            drawn += std::int64_t{r.width} * r.height;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["drawn_share"] =
        benchmark::Counter(static_cast<double>(drawn) / (static_cast<double>(width) * height),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CrtAdvanceAndRender)
    ->Args({960, 720})
    ->Args({2560, 1440})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sparkshow
