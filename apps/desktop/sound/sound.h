// The speaker's clicks through the desktop's sound device.
//
// Each frame's port 61h edges become that frame's samples (ClickSound, shared
// with the recorder), queued to SDL's audio device. The device's clock and the
// frame clock never agree exactly, so a controller keeps the queue between a
// low and a high mark: it pads with silence when the queue runs low and trims
// frames that are silent when it runs high. Clicks are never dropped or cut.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/click_sound.h"

namespace sparkshow {
class EmulatedPc;
}

namespace sparkshow::desktop {

// How much of the queue the device keeps for itself (its period), for a frame
// rate: a power of two no longer than half a frame, from 64 to 512 samples.
int device_period(int fps);

// The queue's marks, in samples, and what to do with each frame.
class LatencyControl {
public:
    // For frames of about `frame` samples and a device that takes `period`
    // samples at a time.
    LatencyControl(int frame, int period);

    struct Plan {
        std::size_t pad = 0;   // samples of silence to queue before the frame
        std::size_t keep = 0;  // samples of the frame to queue (its start)
    };
    // `queued`: samples waiting in the queue now; `frame`: this frame's samples;
    // `silent`: the frame is all zeros; `seam_silent`: no click runs across the
    // seam between the last frame queued and this one, so silence may go there.
    Plan plan(std::size_t queued, std::size_t frame, bool silent, bool seam_silent) const;

    std::size_t low() const { return low_; }
    std::size_t high() const { return high_; }

private:
    std::size_t low_;
    std::size_t high_;
};

// Applies the controller to each frame's samples in turn: finds whether the
// frame is silent, and whether a click runs across the seam into it from the
// frame before.
class FrameFeeder {
public:
    FrameFeeder(const LatencyControl& control, int click_samples)
        : control_(control), tail_(static_cast<std::size_t>(click_samples) + 1) {}

    // The plan for `frame` with `queued` samples waiting in the queue; the
    // frame's first `keep` samples follow `pad` samples of silence.
    LatencyControl::Plan feed(std::span<const std::int16_t> frame, std::size_t queued);

    const LatencyControl& control() const { return control_; }

private:
    LatencyControl control_;
    std::size_t tail_;  // a click that starts this close to a frame's end runs on
    bool seam_silent_ = true;
};

class Sound {
public:
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    // Opens the default output device, 48 kHz mono, 16 bits; false with the
    // reason when there is none.
    bool open(int fps, std::string& error);
    bool is_open() const { return device_ != 0; }

    // The frame that just ended: renders its clicks and queues them.
    void play_frame(const EmulatedPc& pc);

    // Stops the device while no frames come (the monitor is dark), dropping
    // what was queued, and starts it again.
    void hold(bool held);

    // Lets what is queued play out (a few frames at most), then closes.
    void finish();

private:
    SDL_AudioDeviceID device_ = 0;
    FrameSamples lengths_{sample_rate, 60000};
    ClickSound clicks_{sample_rate};
    FrameFeeder feeder_{LatencyControl(800, 256), 12};
    std::vector<std::int16_t> frame_;
    std::vector<std::int16_t> silence_;
};

}  // namespace sparkshow::desktop
