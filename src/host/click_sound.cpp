#include "host/click_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sparkshow {
namespace {

// Sums above the knee are bent smoothly toward the ceiling: the slope is 1 at
// the knee, so single clicks pass unchanged and heaps of clicks never clip.
float soft_limit(float x) {
    const float a = std::fabs(x);
    if (a <= ClickSound::limit_knee) return x;
    const float room = ClickSound::limit_ceiling - ClickSound::limit_knee;
    const float bent =
        ClickSound::limit_knee + room * std::tanh((a - ClickSound::limit_knee) / room);
    return x < 0 ? -bent : bent;
}

}  // namespace

ClickSound::ClickSound(int sample_rate)
    : length_(std::max(4, sample_rate / 4000)), taps_(static_cast<std::size_t>(length_) + 1) {
    // One period of a sine under a raised-cosine window: it starts and ends at
    // zero with zero slope, has no energy near the Nyquist rate, and its
    // positive and negative lobes cancel, so no DC is left behind.
    const double two_pi = 2 * std::numbers::pi;
    const double peak = 3 * std::sqrt(3.0) / 8;  // of sin(x) * (1 - cos(x)) / 2
    shape_.assign(sub_steps * taps_, 0.0f);
    std::vector<double> row(taps_);
    std::vector<double> window(taps_);
    for (int s = 0; s < sub_steps; ++s) {
        const double frac = static_cast<double>(s) / sub_steps;
        double sum = 0;
        double window_sum = 0;
        for (std::size_t k = 0; k < taps_; ++k) {
            const double t = (static_cast<double>(k) - frac) / length_;
            const bool inside = t > 0 && t < 1;
            window[k] = inside ? (1 - std::cos(two_pi * t)) / 2 : 0;
            row[k] = inside ? std::sin(two_pi * t) * window[k] * (click_amplitude / peak) : 0;
            sum += row[k];
            window_sum += window[k];
        }
        // Sampled off the grid the lobes cancel only nearly; spread the rest
        // over the window so the click's sum is zero.
        for (std::size_t k = 0; k < taps_; ++k) {
            shape_[static_cast<std::size_t>(s) * taps_ + k] =
                static_cast<float>(row[k] - sum * window[k] / window_sum);
        }
    }
}

void ClickSound::reset() {
    std::fill(mix_.begin(), mix_.end(), 0.0f);
    pending_ = 0;
    speaker_.reset();
}

void ClickSound::add_click(double position) {
    const double whole = std::floor(position);
    const auto start = static_cast<std::size_t>(whole);
    const int step = std::min(sub_steps - 1, static_cast<int>((position - whole) * sub_steps));
    const float* shape = &shape_[static_cast<std::size_t>(step) * taps_];
    for (std::size_t k = 0; k < taps_; ++k) mix_[start + k] += shape[k];
    pending_ = std::max(pending_, start + taps_);
}

void ClickSound::render(std::span<const SpeakerEdge> edges, std::uint64_t total_work,
                        std::span<std::int16_t> out) {
    const std::size_t n = out.size();
    // Room for the frame, a click at its very end and the tail carried in; grows
    // only when a longer frame than ever before arrives.
    const std::size_t needed = std::max(n, pending_) + taps_ + 1;
    if (mix_.size() < needed) mix_.resize(needed, 0.0f);

    speaker_.follow(edges, [&](const SpeakerEdge& e) {
        double position = 0;
        if (total_work > 0) {
            position = static_cast<double>(std::min(e.work, total_work)) /
                       static_cast<double>(total_work) * static_cast<double>(n);
        }
        add_click(position);
    });

    const std::size_t live = std::min(n, pending_);
    for (std::size_t i = 0; i < live; ++i) {
        out[i] = static_cast<std::int16_t>(std::lrint(soft_limit(mix_[i]) * 32767.0f));
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(live), out.end(), std::int16_t{0});

    // Carry what lies beyond the frame to the start of the next one.
    if (pending_ > n) {
        const std::size_t tail = pending_ - n;
        std::copy(mix_.begin() + static_cast<std::ptrdiff_t>(n),
                  mix_.begin() + static_cast<std::ptrdiff_t>(pending_), mix_.begin());
        std::fill(mix_.begin() + static_cast<std::ptrdiff_t>(tail),
                  mix_.begin() + static_cast<std::ptrdiff_t>(pending_), 0.0f);
        pending_ = tail;
    } else {
        std::fill(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(pending_), 0.0f);
        pending_ = 0;
    }
}

}  // namespace sparkshow
