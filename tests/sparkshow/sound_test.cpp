// The queue controller between the frame clock and the sound device's clock.
#include "sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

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

}  // namespace
}  // namespace sparkshow::desktop
