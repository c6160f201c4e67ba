// What drawing the window costs on the software path, without the X server:
// one frame's change tracking and scaled redraw, over frames of the seeded
// show's busiest part (the rocket salvo), at several window sizes; and the
// presenter's whole work a frame in each look, as the window does it.
// PresentWindow is the window's path itself: the software presenter on a
// canvas as the X window's, caches emptied between frames.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/changed_rects.h"
#include "host/screen_changes.h"
#include "host/sharp_scaler.h"
#include "host/show_run.h"
#include "host/view.h"
#include "look/crt_screen.h"
#include "pc/emulated_pc.h"
#include "present/canvas.h"
#include "present/disjoint.h"
#include "present/presenter.h"

namespace sparkshow::desktop {
namespace {

constexpr int first_frame = 1200;
constexpr int frame_count = 100;

struct Frames {
    std::vector<std::vector<std::uint8_t>> screens;
    // The PC's record of the video bytes written since the frame before; the
    // first frame's names every byte, as it follows the last one round again.
    std::vector<std::vector<std::uint64_t>> written;
};

// Frames first_frame .. first_frame + frame_count - 1 of seed 1234.
const Frames& salvo() {
    static const Frames frames = [] {
        struct Keep : PcListener {
            Frames out;
            int frame = 0;
            bool frame_start(EmulatedPc&) override { return frame < first_frame + frame_count; }
            void frame_end(EmulatedPc& pc, bool) override {
                if (++frame >= first_frame) {
                    out.screens.emplace_back(pc.index_image().begin(), pc.index_image().end());
                    out.written.emplace_back(pc.video_writes().begin(), pc.video_writes().end());
                }
                pc.clear_video_writes();
            }
        } keep;
        (void)ShowRun(1234).run(&keep);
        std::fill(keep.out.written.front().begin(), keep.out.written.front().end(),
                  ~std::uint64_t{0});
        return keep.out;
    }();
    return frames;
}

const std::vector<std::vector<std::uint8_t>>& salvo_frames() { return salvo().screens; }

void DrawChangedParts(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 3 / 4;
    const auto& frames = salvo_frames();
    Scaler scaler;
    scaler.resize(w, h);
    ScreenChanges changes;
    ChangedRects rects;
    std::vector<Rect> changed;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    changes.take(frames.front().data());
    std::size_t i = 1;
    for (auto _ : state) {
        changes.take_all(frames[i].data());
        rects.update(changes, changed);
        for (const Rect& r : changed)
            scaler.draw(frames[i].data(), palette.data(), r, out.data(), w);
        benchmark::DoNotOptimize(out.data());
        // Back to the first frame, as if the salvo went round again: one frame
        // in a hundred changes far more than a real one.
        i = i + 1 < frames.size() ? i + 1 : 0;
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(DrawChangedParts)->Arg(320)->Arg(640)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The change tracking alone: the comparison with the last frame and the
// rectangles it lists.
void TrackChanges(benchmark::State& state) {
    const auto& frames = salvo_frames();
    ScreenChanges changes;
    ChangedRects rects;
    std::vector<Rect> changed;
    changes.take(frames.front().data());
    std::size_t i = 1;
    std::size_t listed = 0;
    for (auto _ : state) {
        changes.take_all(frames[i].data());
        rects.update(changes, changed);
        listed += changed.size();
        benchmark::DoNotOptimize(changed.data());
        i = i + 1 < frames.size() ? i + 1 : 0;
    }
    state.counters["rects"] =
        benchmark::Counter(static_cast<double>(listed), benchmark::Counter::kAvgIterations);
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
        scaler.draw(frames[i].data(), palette.data(), Rect{0, 0, screen_width, screen_height},
                    out.data(), w);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % frames.size();
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(DrawWholePicture)->Arg(320)->Arg(960)->Arg(1440)->Unit(benchmark::kMicrosecond);

// The software presenter's work for one frame of the exact look in a window
// of w x (w * 3 / 4): the changes (from the PC's record of what it wrote with
// argument 1, by comparing the whole screen with 0), the picture redrawn
// where they reach, and the parts to send cut into the bands the display
// takes.
void PresentExact(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 3 / 4;
    const bool told = state.range(1) != 0;
    const Frames& frames = salvo();
    Scaler scaler;
    scaler.resize(w, h);
    ScreenChanges changes;
    ChangedRects rects;
    std::vector<Rect> changed;
    std::vector<Rect> sent;
    DisjointScratch scratch;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    changes.take(frames.screens.front().data());
    std::size_t i = 1;
    for (auto _ : state) {
        if (i == 0) {
            // Round again, untimed: from the last frame back to the first
            // changes far more than a frame does.
            state.PauseTiming();
            changes.note(frames.written[0]);
            changes.take(frames.screens[0].data());
            i = 1;
            state.ResumeTiming();
        }
        if (told) {
            changes.note(frames.written[i]);
            changes.take(frames.screens[i].data());
        } else {
            changes.take_all(frames.screens[i].data());
        }
        rects.update(changes, changed);
        sent.clear();
        for (const Rect& r : changed) {
            const Rect d = scaler.draw(frames.screens[i].data(), palette.data(), r, out.data(), w);
            if (!d.empty()) sent.push_back(d);
        }
        make_disjoint(sent, scratch);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(sent.data());
        i = i + 1 < frames.screens.size() ? i + 1 : 0;
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (told ? " told" : " compared"));
}
BENCHMARK(PresentExact)
    ->Args({960, 0})
    ->Args({960, 1})
    ->Args({1920, 1})
    ->Unit(benchmark::kMicrosecond);

// The crt look's work for one frame over the same frames, at 60 frames a
// second, at a window's size and full screen. `cold`: as the window does it,
// told the groups written and with the caches emptied before each frame, as
// the show sleeps between frames while other work runs (the model's state
// and the picture are larger than the caches nearest the processor).
void present_crt(benchmark::State& state, bool cold) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const Frames& frames = salvo();
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    look::CrtScreen crt;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (const auto& screen : frames.screens) {
        crt.advance(screen, palette, 1000.0 / 60);
        (void)crt.render(out.data(), w, h, w);
    }
    // Larger than the caches of any processor this runs on.
    std::vector<std::uint64_t> other(cold ? std::size_t{64} << 20 >> 3 : 0, 1);
    std::uint64_t sum = 0;
    std::size_t i = 0;
    std::size_t rects = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (std::size_t k = 0; k < other.size(); k += 8) sum += other[k]++;
            state.ResumeTiming();
        }
        crt.advance(frames.screens[i], palette, 1000.0 / 60,
                    cold ? std::span<const std::uint64_t>(frames.written[i])
                         : std::span<const std::uint64_t>());
        rects += crt.render(out.data(), w, h, w).size();
        benchmark::DoNotOptimize(out.data());
        i = i + 1 < frames.screens.size() ? i + 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["rects"] =
        benchmark::Counter(static_cast<double>(rects), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
void PresentCrt(benchmark::State& state) { present_crt(state, false); }
void PresentCrtCold(benchmark::State& state) { present_crt(state, true); }
BENCHMARK(PresentCrt)->Args({960, 720})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);
BENCHMARK(PresentCrtCold)->Args({960, 720})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

// The view's work for one frame, as every software path does it: the frame
// advanced (told what was written) and its picture drawn where it changed in
// a buffer of w x h, in `look`; in the exact look the parts to send cut into
// bands too. To set against PresentExact and PresentCrt, which do the same
// work by hand.
void present_view(benchmark::State& state, look::Look look) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const Frames& frames = salvo();
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    View view(look);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t k = 0; k < frames.screens.size(); ++k) {
        view.advance(ViewFrame{frames.screens[k], palette, frames.written[k], 1000.0 / 60});
        (void)view.render(out.data(), w, h, w);
    }
    std::vector<Rect> sent;
    DisjointScratch scratch;
    std::size_t i = 0;
    std::size_t rects = 0;
    for (auto _ : state) {
        if (i == 0 && look == look::Look::exact) {
            // Round again, untimed, as PresentExact does.
            state.PauseTiming();
            view.advance(ViewFrame{frames.screens[0], palette, frames.written[0], 1000.0 / 60});
            (void)view.render(out.data(), w, h, w);
            i = 1;
            state.ResumeTiming();
        }
        view.advance(ViewFrame{frames.screens[i], palette, frames.written[i], 1000.0 / 60});
        const auto drawn = view.render(out.data(), w, h, w);
        rects += drawn.size();
        if (look == look::Look::exact) {
            sent.assign(drawn.begin(), drawn.end());
            make_disjoint(sent, scratch);
            benchmark::DoNotOptimize(sent.data());
        }
        benchmark::DoNotOptimize(out.data());
        i = i + 1 < frames.screens.size() ? i + 1 : 0;
    }
    state.counters["rects"] =
        benchmark::Counter(static_cast<double>(rects), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
void ViewExact(benchmark::State& state) { present_view(state, look::Look::exact); }
void ViewCrt(benchmark::State& state) { present_view(state, look::Look::crt); }
void ViewLong(benchmark::State& state) { present_view(state, look::Look::long_exposure); }
BENCHMARK(ViewExact)->Args({960, 720})->Args({1920, 1440})->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewCrt)->Args({960, 720})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewLong)->Args({960, 720})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

// A canvas as the X window's shared memory image: a buffer of its own, and
// sending the parts as the X canvas does, cut into bands that do not overlap
// and listed as the clip of one request (the request itself, and the copy
// the X server makes, are left to measure-cpu).
class ImageCanvas final : public Canvas {
public:
    ImageCanvas(int w, int h) : w_(w), h_(h), image_(static_cast<std::size_t>(w) * h, 0) {}
    bool acquire(Pixels& p) override {
        p = Pixels{image_.data(), w_, w_, h_, fresh_};
        fresh_ = false;
        return true;
    }
    void send(std::span<const Rect> parts, bool whole) override {
        if (whole) {
            sent_ += static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
            return;
        }
        spans_.assign(parts.begin(), parts.end());
        make_disjoint(spans_, scratch_);
        clip_.clear();
        for (const Rect& r : spans_) {
            clip_.push_back(r);
            sent_ += static_cast<std::size_t>(r.area());
        }
        benchmark::DoNotOptimize(clip_.data());
    }
    std::uint32_t map(std::uint32_t c) const override { return c; }
    bool rgb_layout() const override { return true; }
    const char* name() const override { return "image"; }
    std::size_t sent() const { return sent_; }

private:
    int w_;
    int h_;
    bool fresh_ = true;
    std::vector<std::uint32_t> image_;
    std::vector<Rect> spans_;
    DisjointScratch scratch_;
    std::vector<Rect> clip_;
    std::size_t sent_ = 0;
};

// The time process `pid` has run so far, in nanoseconds; -1 when not known.
double process_ns(const char* pid) {
    std::ifstream stat(std::string("/proc/") + pid + "/schedstat");
    double ns = -1;
    if (!(stat >> ns)) return -1;
    return ns;
}

// The window's work for one frame in `look` at w x h, as the program does it
// between its sleeps: the software presenter given the frame (told what was
// written, a 60th of a second of the show's time) draws where the picture
// changed and sends those parts; the caches are emptied before each frame, as
// other work empties them while the show sleeps, and with a third argument of
// 1 it sleeps a frame's time too, as the window does (nearest measure-cpu). On an X display (run it
// under scripts/with-virtual-display --screen 3840x2160x24) that is a real
// window through shared memory, and with XVFB_PID set the server's time a
// frame is counted too (x_server_us); without one, an image in memory. Beside
// apps/desktop/measure-cpu's show time less that of the floor
// (bench/desktop/floor_window.cpp) at the same size.
void present_window(benchmark::State& state, look::Look look) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const Frames& frames = salvo();
    const std::array<std::uint32_t, 16> palette = EmulatedPc().argb_table();
    SDL_Window* window = nullptr;
    std::unique_ptr<Presenter> presenter;
    ImageCanvas* image = nullptr;
    if (std::getenv("DISPLAY") != nullptr && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_BORDERLESS);
        std::string error;
        if (window != nullptr) presenter = make_software_presenter(window, look, error);
        if (!presenter) {
            state.SkipWithError(("no window: " + error + SDL_GetError()).c_str());
            return;
        }
        SDL_PumpEvents();
    } else {
        auto owned = std::make_unique<ImageCanvas>(w, h);
        image = owned.get();
        presenter = make_software_presenter(std::move(owned), look);
    }
    auto frame = [&](std::size_t k) {
        return ViewFrame{frames.screens[k], palette, frames.written[k], 1000.0 / 60, k + 1};
    };
    for (std::size_t k = 0; k < frames.screens.size(); ++k) presenter->present(frame(k), false);
    std::vector<std::uint64_t> other(std::size_t{64} << 20 >> 3, 1);
    std::uint64_t sum = 0;
    std::size_t i = 1;
    const std::size_t sent_before = image != nullptr ? image->sent() : 0;
    const char* server = std::getenv("XVFB_PID");
    const double server_before = window != nullptr && server != nullptr ? process_ns(server) : -1;
    for (auto _ : state) {
        state.PauseTiming();
        if (i == 0) {
            // Round again, untimed: from the last frame back to the first
            // changes far more than a frame does.
            presenter->present(frame(0), false);
            i = 1;
        }
        if (window != nullptr) SDL_PumpEvents();
        for (std::size_t k = 0; k < other.size(); k += 8) sum += other[k]++;
        // And a frame's sleep, as the window's: what else runs meanwhile
        // empties the caches further, the processor may slow down.
        if (state.range(2) != 0) std::this_thread::sleep_for(std::chrono::microseconds(16667));
        state.ResumeTiming();
        presenter->present(frame(i), false);
        i = i + 1 < frames.screens.size() ? i + 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
    if (image != nullptr) {
        state.counters["sent"] = benchmark::Counter(
            static_cast<double>(image->sent() - sent_before), benchmark::Counter::kAvgIterations);
    }
    if (server_before >= 0) {
        // The server may still be copying the last frame: a round trip waits for it.
        presenter.reset();
        state.counters["x_server_us"] = benchmark::Counter(
            (process_ns(server) - server_before) / 1000, benchmark::Counter::kAvgIterations);
    }
    presenter.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) +
                   (window != nullptr ? " window" : " image"));
}
void PresentWindowExact(benchmark::State& state) { present_window(state, look::Look::exact); }
void PresentWindowCrt(benchmark::State& state) { present_window(state, look::Look::crt); }
BENCHMARK(PresentWindowExact)
    ->Args({960, 720, 0})
    ->Args({3840, 2160, 0})
    ->Args({960, 720, 1})
    ->Args({3840, 2160, 1})
    ->Iterations(240)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PresentWindowCrt)
    ->Args({960, 720, 0})
    ->Args({3840, 2160, 0})
    ->Args({960, 720, 1})
    ->Args({3840, 2160, 1})
    ->Iterations(240)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sparkshow::desktop

BENCHMARK_MAIN();
