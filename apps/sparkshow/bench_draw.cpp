// What drawing the window costs on the software path, without the X server:
// one frame's change tracking and scaled redraw, over frames of the seeded
// show's busiest part (the rocket salvo), at several window sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pc/emulated_pc.h"
#include "pc/show_run.h"
#include "scaler.h"

namespace sparkshow::desktop {
namespace {

constexpr int first_frame = 1200;
constexpr int frame_count = 100;

// Screens of frames first_frame .. first_frame + frame_count - 1 of seed 1234.
const std::vector<std::vector<std::uint8_t>>& salvo_frames() {
    static const std::vector<std::vector<std::uint8_t>> frames = [] {
        struct Keep : PcListener {
            std::vector<std::vector<std::uint8_t>> frames;
            int frame = 0;
            bool frame_start(EmulatedPc&) override { return frame < first_frame + frame_count; }
            void frame_end(EmulatedPc& pc, bool) override {
                if (++frame >= first_frame)
                    frames.emplace_back(pc.index_image().begin(), pc.index_image().end());
            }
        } keep;
        (void)ShowRun(1234).run(&keep);
        return keep.frames;
    }();
    return frames;
}

void DrawChangedParts(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 3 / 4;
    const auto& frames = salvo_frames();
    Scaler scaler;
    scaler.resize(w, h);
    DirtyTracker tracker;
    std::vector<Rect> changed;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    tracker.update(frames.front().data(), changed);
    std::size_t i = 1;
    for (auto _ : state) {
        tracker.update(frames[i].data(), changed);
        for (const Rect& r : changed)
            scaler.draw(frames[i].data(), palette.data(), r, out.data(), w);
        benchmark::DoNotOptimize(out.data());
        // Back to the first frame, as if the salvo went round again: one frame
        // in a hundred changes far more than a real one.
        i = i + 1 < frames.size() ? i + 1 : 0;
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(DrawChangedParts)->Arg(640)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The change tracking alone: the comparison with the last frame and the
// rectangles it lists.
void TrackChanges(benchmark::State& state) {
    const auto& frames = salvo_frames();
    DirtyTracker tracker;
    std::vector<Rect> changed;
    tracker.update(frames.front().data(), changed);
    std::size_t i = 1;
    std::size_t rects = 0;
    for (auto _ : state) {
        tracker.update(frames[i].data(), changed);
        rects += changed.size();
        benchmark::DoNotOptimize(changed.data());
        i = i + 1 < frames.size() ? i + 1 : 0;
    }
    state.counters["rects"] =
        benchmark::Counter(static_cast<double>(rects), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TrackChanges)->Unit(benchmark::kMicrosecond);

void DrawWholePicture(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 3 / 4;
    const auto& frames = salvo_frames();
    Scaler scaler;
    scaler.resize(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    std::size_t i = 0;
    for (auto _ : state) {
        scaler.draw(frames[i].data(), palette.data(), Rect{0, 0, source_width, source_height},
                    out.data(), w);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % frames.size();
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(DrawWholePicture)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sparkshow::desktop

BENCHMARK_MAIN();
