// The PC speaker as seen through port 61h: a record of what was written when.
#pragma once

#include <cstdint>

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

}  // namespace sparkshow
