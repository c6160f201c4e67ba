// The PC speaker as seen through port 61h: a record of what was written when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sparkshow {

// One write to port 61h. `work` is the frame's work counter at the moment of the
// write (see work_cost in emulated_pc.h), so edges are ordered in the frame's time.
struct SpeakerEdge {
    std::uint64_t work = 0;
    std::uint8_t value = 0;

    // Bit 0 opens timer 2's gate and bit 1 enables the speaker data line; the
    // cone is pushed out only while both are set.
    constexpr bool on() const { return (value & 0x03u) == 0x03u; }
    friend constexpr bool operator==(const SpeakerEdge&, const SpeakerEdge&) = default;
};

// The speaker followed edge by edge, frame after frame. Each switch-on (an
// edge that turns it on while it was off) pushes the cone out once: one click.
class SpeakerState {
public:
    // Follows `edges`, calling click(edge) at each switch-on; returns how many
    // there were.
    template <typename Click>
    std::size_t follow(std::span<const SpeakerEdge> edges, Click&& click) {
        std::size_t clicks = 0;
        for (const SpeakerEdge& e : edges) {
            const bool on = e.on();
            if (on && !on_) {
                click(e);
                ++clicks;
            }
            on_ = on;
        }
        return clicks;
    }
    std::size_t follow(std::span<const SpeakerEdge> edges) {
        return follow(edges, [](const SpeakerEdge&) {});
    }

    bool on() const { return on_; }
    void reset() { on_ = false; }

private:
    bool on_ = false;
};

}  // namespace sparkshow
