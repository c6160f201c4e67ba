// The speaker as a host hears it: the PC's record of speaker writes followed
// from frame to frame, each switch-on one click.
#pragma once

#include <cstddef>
#include <span>

#include "pc/speaker.h"

namespace sparkshow {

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
