// One run of the program on the emulated PC, as every host and test starts it:
// a fresh world and a PC at power-on, the DOS clock seeded with a fixed word
// or left on the real clock, a listener on the PC's hooks, and the program's
// command line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc/emulated_pc.h"
#include "show/show.h"
#include "world.h"

namespace sparkshow {

class ShowRun {
public:
    // `clock_word` is what DOS get time returns in dx (the show's seed);
    // none: the real clock.
    explicit ShowRun(std::optional<std::uint16_t> clock_word = std::nullopt);
    ShowRun(const ShowRun&) = delete;
    ShowRun& operator=(const ShowRun&) = delete;

    World& world() { return *world_; }
    const World& world() const { return *world_; }
    EmulatedPc& pc() { return pc_; }
    const EmulatedPc& pc() const { return pc_; }

    // Runs the program until it ends or `listener` stops it, with `listener`
    // (may be null) on the PC's hooks for the run's length. `args` are the
    // words after the program's name ("c" repeats the show). `through`, when
    // given, is the PC the program talks to: a relay that passes every call on
    // to pc(). A world is fresh once only: a second run is refused (stopped).
    ProgramEnd run(PcListener* listener, std::span<const std::string> args = {},
                   Pc* through = nullptr);

    // Whether run() has been called.
    bool ran() const { return ran_; }

private:
    std::unique_ptr<World> world_;
    EmulatedPc pc_;
    bool ran_ = false;
};

// The show's exit as the recorder's trace ends it: "end 0 text",
// "end 0 graphics", or "end stopped".
std::string end_line(const ProgramEnd& end);

}  // namespace sparkshow
