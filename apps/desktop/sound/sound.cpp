#include "sound/sound.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pc/emulated_pc.h"
#include "quiet_stderr.h"

namespace sparkshow::desktop {

int device_period(int fps) {
    const int half_frame = sample_rate / std::max(1, fps) / 2;
    int period = 64;
    while (period * 2 <= half_frame && period < 512) period *= 2;
    return period;
}

// Low mark: one device period plus a quarter frame for the wake-up jitter of
// the frame clock, so the device never waits for data. High mark: half a frame
// and one more period above it, wide enough that the device's steps of one
// period do not trigger the controller by themselves. A click is heard at most
// high + period samples after its frame ends: under two frames at any rate.
LatencyControl::LatencyControl(int frame, int period)
    : low_(static_cast<std::size_t>(period + frame / 4)),
      high_(low_ + static_cast<std::size_t>(frame / 2 + period)) {}

LatencyControl::Plan LatencyControl::plan(std::size_t queued, std::size_t frame, bool silent,
                                          bool seam_silent) const {
    Plan p;
    p.keep = frame;
    if (queued < low_ && seam_silent) {
        p.pad = low_ - queued;
    } else if (queued > high_ && silent) {
        // What the device takes during the next frame is about `frame`: queue
        // only as much as brings the queue back to the high mark by then.
        const std::size_t excess = queued - high_;
        p.keep = excess >= frame ? 0 : frame - excess;
    }
    return p;
}

LatencyControl::Plan FrameFeeder::feed(std::span<const std::int16_t> frame, std::size_t queued) {
    const auto zero = [](std::int16_t v) { return v == 0; };
    const bool silent = std::all_of(frame.begin(), frame.end(), zero);
    const LatencyControl::Plan plan = control_.plan(queued, frame.size(), silent, seam_silent_);
    const std::size_t tail = std::min(frame.size(), tail_);
    seam_silent_ = std::all_of(frame.end() - static_cast<std::ptrdiff_t>(tail), frame.end(), zero);
    return plan;
}

Sound::~Sound() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

bool Sound::open(int fps, std::string& error) {
    // ALSA and friends complain on standard error while SDL looks for a
    // device; SDL's error says it in one line.
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    lengths_ = FrameSamples(sample_rate, static_cast<std::uint64_t>(fps) * 1000);
    const int period = device_period(fps);
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(period);
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        if (error.empty()) error = "the sound device cannot be opened";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const int frame = sample_rate / fps;
    feeder_ = FrameFeeder(LatencyControl(frame, std::max<int>(period, have.samples)),
                          clicks_.click_samples());
    frame_.assign(static_cast<std::size_t>(frame) + 1, 0);
    silence_.assign(feeder_.control().high() + static_cast<std::size_t>(frame) + 1, 0);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Sound::play_frame(const EmulatedPc& pc) {
    if (device_ == 0) return;
    const std::size_t n = lengths_.next();
    frame_.resize(n);
    clicks_.render(pc.speaker_edges(), pc.frame_work(), frame_);

    const std::size_t queued = SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t);
    const LatencyControl::Plan plan = feeder_.feed(frame_, queued);
    if (plan.pad > 0) {
        if (silence_.size() < plan.pad) silence_.resize(plan.pad, 0);
        SDL_QueueAudio(device_, silence_.data(),
                       static_cast<Uint32>(plan.pad * sizeof(std::int16_t)));
    }
    if (plan.keep > 0) {
        SDL_QueueAudio(device_, frame_.data(),
                       static_cast<Uint32>(plan.keep * sizeof(std::int16_t)));
    }
}

void Sound::hold(bool held) {
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, held ? 1 : 0);
    if (held) SDL_ClearQueuedAudio(device_);
}

void Sound::finish() {
    if (device_ == 0) return;
    // Silence behind the last frame pushes it through the device's own buffer.
    const std::size_t period = feeder_.control().low();
    if (silence_.size() < period) silence_.resize(period, 0);
    SDL_QueueAudio(device_, silence_.data(), static_cast<Uint32>(period * sizeof(std::int16_t)));
    using namespace std::chrono;
    const auto give_up = steady_clock::now() + milliseconds(250);
    while (SDL_GetQueuedAudioSize(device_) > 0 && steady_clock::now() < give_up) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    std::this_thread::sleep_for(milliseconds(1000 * static_cast<int>(period) / sample_rate + 5));
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace sparkshow::desktop
