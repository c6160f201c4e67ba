// The queue controller between the frame clock and the sound device's clock,
// and the frame clock, against simulated clocks: a sound device that takes
// the queue a period at a time, running fast or slow and called late, and
// frames that wake late, take their time and sometimes stall.
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "host.h"
#include "host/click_sound.h"
#include "pc/emulated_pc.h"
#include "support/pc_runs.h"

namespace sparkshow::desktop {
namespace {

TEST(DevicePeriod, APowerOfTwoUnderHalfAFrame) {
    EXPECT_EQ(device_period(60), 256);
    EXPECT_EQ(device_period(240), 64);
    EXPECT_EQ(device_period(30), 512);
    EXPECT_EQ(device_period(10), 512);
    EXPECT_EQ(device_period(100), 128);
}

// A device that takes `period` samples whenever it has played them, at
// `speed` times the frame clock's idea of real time, against frames that
// crackle for 9 frames in every 40.
struct Simulated {
    std::size_t max_queue_at_click = 0;  // the latency a click meets
    std::size_t starved = 0;             // samples the device found missing
    std::size_t clicks_kept = 0;
    std::size_t click_frames = 0;
    std::size_t padded = 0;
    std::size_t trimmed = 0;
};

Simulated simulate(int fps, double speed, int frames) {
    const int n = sample_rate / fps;
    const int period = device_period(fps);
    const LatencyControl control(n, period);
    Simulated run;
    double queued = 0;
    double owed = 0;  // samples the device has wanted and not yet taken
    for (int f = 0; f < frames; ++f) {
        // One frame's time passes: the device takes whole periods.
        owed += n * speed;
        while (owed >= period) {
            owed -= period;
            if (queued >= period) {
                queued -= period;
            } else {
                run.starved += static_cast<std::size_t>(period - queued);
                queued = 0;
            }
        }
        const bool crackle = f % 40 < 9;
        const bool silent = !crackle;
        const bool seam_silent = f % 40 == 0 || f % 40 > 9;
        const auto plan = control.plan(static_cast<std::size_t>(queued),
                                       static_cast<std::size_t>(n), silent, seam_silent);
        if (crackle) {
            ++run.click_frames;
            if (plan.keep == static_cast<std::size_t>(n)) ++run.clicks_kept;
            run.max_queue_at_click =
                std::max(run.max_queue_at_click, static_cast<std::size_t>(queued) + plan.pad);
        }
        if (!seam_silent) {
            EXPECT_EQ(plan.pad, 0u) << "silence put into a click";
        }
        run.padded += plan.pad;
        run.trimmed += static_cast<std::size_t>(n) - plan.keep;
        queued += static_cast<double>(plan.pad + plan.keep);
    }
    return run;
}

TEST(LatencyControl, KeepsEveryClickAndTheLatencyUnderTwoFrames) {
    for (int fps : {10, 60, 240}) {
        for (double speed : {0.98, 0.995, 1.0, 1.005, 1.02}) {
            const Simulated r = simulate(fps, speed, 20000);
            const std::size_t n = static_cast<std::size_t>(sample_rate / fps);
            EXPECT_EQ(r.clicks_kept, r.click_frames) << fps << " fps, speed " << speed;
            EXPECT_LT(r.max_queue_at_click + static_cast<std::size_t>(device_period(fps)), 2 * n)
                << fps << " fps, speed " << speed;
            // A slow device makes the controller trim silence, a fast one pad.
            if (speed < 1) {
                EXPECT_GT(r.trimmed, 0u) << fps << " fps, speed " << speed;
            }
            if (speed > 1) {
                EXPECT_GT(r.padded, 0u) << fps << " fps, speed " << speed;
            }
        }
    }
}

TEST(LatencyControl, PadsOnlyAtSilentSeamsAndTrimsOnlySilentFrames) {
    const LatencyControl c(800, 256);
    EXPECT_EQ(c.plan(0, 800, false, true).pad, c.low());
    EXPECT_EQ(c.plan(0, 800, true, false).pad, 0u);
    EXPECT_EQ(c.plan(c.high() + 10000, 800, false, true).keep, 800u);
    EXPECT_EQ(c.plan(c.high() + 300, 800, true, true).keep, 500u);
    EXPECT_EQ(c.plan(c.high() + 5000, 800, true, true).keep, 0u);
    const auto steady = c.plan((c.low() + c.high()) / 2, 800, true, true);
    EXPECT_EQ(steady.pad, 0u);
    EXPECT_EQ(steady.keep, 800u);
}

// --- the frame clock -----------------------------------------------------------

using PacerClock = FramePacer::clock;

PacerClock::time_point at_ms(double ms) {
    return PacerClock::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6)));
}

double ms_of(PacerClock::time_point t) {
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()) /
           1e6;
}

TEST(FramePacer, KeepsTheBeatCatchesUpShortDelaysAndRestartsAfterAStall) {
    FramePacer pacer(100);  // 10 ms a frame
    struct Step {
        double now;  // when the frame is about to start
        double due;  // when it may
    };
    const Step steps[] = {
        {0, 0},        // the first frame starts at once
        {3, 10},       // work done early: wait for the beat
        {10.5, 20},    // woke half a millisecond late: the beat does not move
        {27, 30},      // a long frame
        {45, 45},      // late by 5 ms: at once, and the next ones catch up on the beat
        {46, 50},      //
        {50.2, 60},    //
        {95, 95},      // late by 25 ms, more than two frames: at once, a new beat from here
        {96, 105},     //
        {105.1, 115},  //
    };
    for (const Step& s : steps) {
        EXPECT_DOUBLE_EQ(ms_of(pacer.next(at_ms(s.now))), s.due) << "at " << s.now << " ms";
    }
}

// --- the sound of frames on a simulated device ------------------------------------

// The show's frames of samples (seed 1234, one performance and the finale), as
// the desktop host renders them at `fps`.
const std::vector<std::vector<std::int16_t>>& show_frames(int fps) {
    static std::map<int, std::vector<std::vector<std::int16_t>>> cache;
    auto& frames = cache[fps];
    if (!frames.empty()) return frames;
    struct Listener : PcListener {
        explicit Listener(int fps, std::vector<std::vector<std::int16_t>>& out)
            : lengths(sample_rate, static_cast<std::uint64_t>(fps) * 1000), frames(out) {}
        FrameSamples lengths;
        ClickSound clicks{sample_rate};
        std::vector<std::vector<std::int16_t>>& frames;
        void frame_end(EmulatedPc& pc, bool) override {
            std::vector<std::int16_t> frame(lengths.next());
            clicks.render(pc.speaker_edges(), pc.frame_work(), frame);
            frames.push_back(std::move(frame));
        }
    } listener(fps, frames);
    test::run_show(listener, 1234);
    return frames;
}

struct Conditions {
    const char* name;
    int fps;
    double speed;          // the device's clock against the frame clock
    double late_callback;  // the device is called up to this many periods late
    double late_wake;      // a frame wakes up to this share of a frame late
    int stall_every;       // frames between stalls of the program (0: none)
    double stall;          // how long a stall lasts, in frames
};

void PrintTo(const Conditions& c, std::ostream* os) { *os << c.name; }

struct Played {
    std::vector<std::int16_t> samples;  // what the device played, silence it found missing too
    std::size_t starved = 0;            // samples it found missing while the frames came
    double latency = 0;  // longest from a crackling frame's end to its start playing, in frames
};

// Plays `frames` through FramePacer and FrameFeeder, as Sound does, on a
// device that takes `device_period` samples a callback. Randomness is seeded:
// every run is the same.
Played play(const Conditions& c, const std::vector<std::vector<std::int16_t>>& frames) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double frame_ms = 1000.0 / c.fps;
    const int period = device_period(c.fps);
    const double period_ms = period * 1000.0 / sample_rate / c.speed;
    FrameFeeder feeder(LatencyControl(sample_rate / c.fps, period),
                       ClickSound(sample_rate).click_samples());
    FramePacer pacer(c.fps);

    struct Queued {
        std::int16_t value;
        double frame_end = -1;  // the first sample of a crackling frame: when the frame ended
    };
    std::deque<Queued> queue;
    Played out;
    bool begun = false;
    long callbacks = 0;
    double next_callback = 0;
    // The device's callbacks up to time `t`: each takes a period, silence for
    // what is missing, and plays it over the period that follows.
    const auto run_device = [&](double t) {
        while (next_callback <= t) {
            for (int i = 0; i < period; ++i) {
                if (queue.empty()) {
                    out.samples.push_back(0);
                    out.starved += begun ? 1 : 0;
                    continue;
                }
                const Queued q = queue.front();
                queue.pop_front();
                out.samples.push_back(q.value);
                if (q.frame_end >= 0) {
                    const double heard = next_callback + (period_ms * i) / period;
                    out.latency = std::max(out.latency, (heard - q.frame_end) / frame_ms);
                }
            }
            ++callbacks;
            next_callback = callbacks * period_ms + unit(random) * c.late_callback * period_ms;
        }
    };

    double now = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const double due = ms_of(pacer.next(at_ms(now)));
        double start = now;
        if (due > now) start = due + unit(random) * c.late_wake * frame_ms;  // slept
        const double end = start + (0.05 + 0.3 * unit(random)) * frame_ms;   // the frame's work
        run_device(end);
        const std::vector<std::int16_t>& frame = frames[f];
        const LatencyControl::Plan plan = feeder.feed(frame, queue.size());
        const bool crackles =
            std::any_of(frame.begin(), frame.end(), [](std::int16_t v) { return v != 0; });
        for (std::size_t i = 0; i < plan.pad; ++i) queue.push_back({0});
        for (std::size_t i = 0; i < plan.keep; ++i)
            queue.push_back({frame[i], i == 0 && crackles ? end : -1});
        begun = begun || !queue.empty();
        now = end;
        if (c.stall_every > 0 && f % static_cast<std::size_t>(c.stall_every) == 0 && f > 0)
            now += c.stall * frame_ms;
    }
    // The end: what is queued plays out (Sound::finish adds silence behind it).
    begun = false;
    while (!queue.empty()) run_device(next_callback);
    return out;
}

// The samples that are not silence, and where they are.
struct Heard {
    std::vector<std::int16_t> values;
    std::vector<std::size_t> at;
};

Heard sounds_of(const std::vector<std::int16_t>& samples) {
    Heard h;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        h.values.push_back(samples[i]);
        h.at.push_back(i);
    }
    return h;
}

std::vector<std::int16_t> joined(const std::vector<std::vector<std::int16_t>>& frames) {
    std::vector<std::int16_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

class SimulatedDevice : public ::testing::TestWithParam<Conditions> {};

// Every click is played, whole and in order, whatever the clocks do.
TEST_P(SimulatedDevice, PlaysEveryClickInOrder) {
    const Conditions& c = GetParam();
    const auto& frames = show_frames(c.fps);
    const Heard want = sounds_of(joined(frames));
    ASSERT_GT(want.values.size(), 1000u) << "the show crackles";
    const Played played = play(c, frames);
    const Heard got = sounds_of(played.samples);
    ASSERT_EQ(got.values.size(), want.values.size());
    EXPECT_TRUE(got.values == want.values) << "clicks changed or out of order";
    if (c.stall_every > 0) {
        // Here the device runs dry now and then, and may do so in a click
        // that runs across a seam; the silence it plays then is its own.
        EXPECT_GT(played.starved, 0u) << "the stalls did not starve the device";
        return;
    }
    // No silence inside a click: neighbours stay neighbours.
    for (std::size_t i = 0; i + 1 < want.at.size(); ++i) {
        if (want.at[i + 1] == want.at[i] + 1) {
            ASSERT_EQ(got.at[i + 1], got.at[i] + 1) << "click cut at click sample " << i;
        }
    }
    EXPECT_EQ(played.starved, 0u) << "the device ran dry";
}

// Without stalls the quiet stretches between clicks keep their length but for
// the drift between the clocks. A crackling frame starts playing within two
// and a half frames of its end: the high mark and a device period stay under
// two frames, and a late callback and the drift while frames crackle (no
// silence to trim) add less than half a frame. After a stall the frame clock
// catches up at most two frames, which the queue then holds for a while.
TEST_P(SimulatedDevice, KeepsQuietStretchesAndTheLatencyBounded) {
    const Conditions& c = GetParam();
    const auto& frames = show_frames(c.fps);
    const Heard want = sounds_of(joined(frames));
    const Played played = play(c, frames);
    const Heard got = sounds_of(played.samples);
    ASSERT_EQ(got.values.size(), want.values.size());
    const double bound = 2.5 + (c.stall_every > 0 ? std::min(c.stall, 2.0) : 0);
    EXPECT_LT(played.latency, bound) << "frames";
    if (c.stall_every > 0) return;
    const std::size_t frame = static_cast<std::size_t>(sample_rate / c.fps);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i + 1 < want.at.size(); ++i) {
        const std::size_t gap = want.at[i + 1] - want.at[i];
        if (gap < 2 * frame) continue;
        ++gaps;
        const std::size_t now = got.at[i + 1] - got.at[i];
        ASSERT_GE(now, gap / 2) << "at click sample " << i << " of " << want.at.size();
        ASSERT_LE(now, gap + gap / 2) << "at click sample " << i << " of " << want.at.size();
    }
    EXPECT_GT(gaps, 20u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SimulatedDevice,
                         ::testing::Values(
                             // Normal conditions: drift both ways, callbacks and wake-ups late.
                             Conditions{"Steady60", 60, 1.0, 0.0, 0.0, 0, 0},
                             Conditions{"Jitter60", 60, 1.0, 0.5, 0.25, 0, 0},
                             Conditions{"SlowDevice60", 60, 0.98, 0.5, 0.25, 0, 0},
                             Conditions{"FastDevice60", 60, 1.02, 0.5, 0.25, 0, 0},
                             Conditions{"SlowDevice240", 240, 0.98, 0.5, 0.25, 0, 0},
                             Conditions{"FastDevice240", 240, 1.02, 0.5, 0.25, 0, 0},
                             Conditions{"FastDevice10", 10, 1.02, 0.5, 0.25, 0, 0},
                             // A loaded machine: the program stalls now and then, for a frame
                             // and a half (caught up) or six frames (the beat starts afresh).
                             Conditions{"ShortStalls60", 60, 1.0, 0.5, 0.25, 97, 1.5},
                             Conditions{"LongStalls60", 60, 0.98, 0.5, 0.25, 331, 6},
                             Conditions{"ShortStalls240", 240, 1.02, 0.5, 0.25, 53, 1.5},
                             Conditions{"LongStalls240", 240, 1.0, 0.5, 0.5, 211, 6}),
                         [](const ::testing::TestParamInfo<Conditions>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sparkshow::desktop
