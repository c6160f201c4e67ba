// The sound of the PC speaker as the system drives it: timer 2 is never
// programmed, so each time the speaker is switched on and off again the cone
// gives one short click. This turns one frame's port 61h edges into samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/speaker_state.h"

namespace sparkshow {

// The rate the desktop show and the recorder render the speaker at, in
// samples a second.
inline constexpr int sample_rate = 48000;

// Cuts a steady stream of samples into frames: frame f (counted from 1) ends at
// sample floor(f * sample_rate / frame_rate), so every frame gets whole samples
// and the lengths add up to the exact rate. The frame rate is in thousandths
// of a frame a second (60 frames a second: 60000).
class FrameSamples {
public:
    FrameSamples(std::uint64_t sample_rate, std::uint64_t milli_frame_rate)
        : rate_(sample_rate * 1000), frame_rate_(milli_frame_rate) {}

    // The length of the next frame, in samples.
    std::size_t next() {
        ++frames_;
        const std::uint64_t end = frames_ * rate_ / frame_rate_;
        const auto n = static_cast<std::size_t>(end - end_);
        end_ = end;
        return n;
    }
    // The longest a frame can be.
    std::size_t most() const { return static_cast<std::size_t>(rate_ / frame_rate_) + 1; }

private:
    std::uint64_t rate_;
    std::uint64_t frame_rate_;
    std::uint64_t frames_ = 0;
    std::uint64_t end_ = 0;
};

class ClickSound {
public:
    // Peak of a single click, as a fraction of full scale.
    static constexpr float click_amplitude = 0.3f;
    // Where piled-up clicks start to be compressed, and the level they never reach.
    static constexpr float limit_knee = 0.5f;
    static constexpr float limit_ceiling = 0.95f;

    explicit ClickSound(int rate = sample_rate);

    // Renders one frame into `out`, whose size is the frame's length in samples.
    // Each switch-on (an edge that turns the speaker on while it was off) places
    // a click at sample edge.work / total_work * out.size(). A click that runs past
    // the frame's end goes on at the start of the next frame. A frame with no
    // click and nothing carried over is exact silence.
    void render(std::span<const SpeakerEdge> edges, std::uint64_t total_work,
                std::span<std::int16_t> out);

    // Forgets the carried tail and the speaker's state.
    void reset();

    // Length of one click in samples (about a quarter of a millisecond).
    int click_samples() const { return length_; }

private:
    static constexpr int sub_steps = 16;  // fractional sample positions of a click

    void add_click(double position);

    int length_;
    std::size_t taps_;          // samples a click touches: length_ + 1
    std::vector<float> shape_;  // sub_steps rows of taps_ values
    std::vector<float> mix_;    // the frame and the tail it carries, zero beyond pending_
    std::size_t pending_ = 0;   // samples of mix_ that may be non-zero
    SpeakerState speaker_;
};

}  // namespace sparkshow
