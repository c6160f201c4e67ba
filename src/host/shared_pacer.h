// The pacing of a shared show, whatever the host: which frame is shown and
// when, what the show's own pauses do to the schedule, how a screen found off
// its grid gets back on it, and what the window's title says before the start. The host keeps its
// waiting, its events and its presenting; it asks here at the PC's hooks:
//
//   frame_start  started()
//   frame_end    ended(frame), then step(now) until it is not `wait`
//                (waiting until `until_us` in between); `show` presents the
//                frame, `skip` goes on unseen
//   idle         paused(iterations): the moment to present at, if any
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/show_schedule.h"

namespace sparkshow {

// The title before a shared show begins: "sparkshow: the show begins in 5 s,
// at 2026-...Z", from the seconds left and the start.
std::string countdown_title(std::int64_t seconds_left, std::int64_t start_us);

// A screen whose wall clock moves against its steady clock once its frames
// are being shown (the clock set anew, or a new measurement of it) by less
// than `slew_limit_us` in all keeps showing its frames at the moments of its
// steady clock it would have, and then slews: each later frame is shown at
// most a tenth of a frame period nearer its deadline than the last, until it
// is on the grid, so no frame goes unseen and none is held long (in the
// show's own pauses, a tenth of the pause nearer). Slewing
// closes 100 ms of error a second at any frame rate: 120 ms in 1.2 s.
// Further off (a clock set seconds anew, a suspended machine) it jumps:
// frames due already run unseen, or it waits for the frame's deadline. A
// screen late with a clock that did not move (the machine was busy: a stall)
// is caught up at once, its frames due already run unseen, as at a start or
// a late join.
//
// 200 ms is about what ordinary devices drift apart in a day, and it covers
// the usual steps of a clock kept by NTP (whose daemon slews errors under
// 128 ms itself and steps larger ones); it is slewed out in 2 s. Beyond it a
// screen would show the show visibly apart from the others for longer than
// a jump disturbs it.
inline constexpr std::int64_t slew_limit_us = 200000;

class SharedPacer {
public:
    // `start_us`: frame 1's deadline on the wall clock; `fps`: frames a second.
    SharedPacer(std::int64_t start_us, int fps) : schedule_(start_us, fps) {}

    // A frame starts: the show's pause since the last one ended, beyond a
    // frame's length, moves the schedule on.
    void started();
    // Frame `frame` has just run.
    void ended(std::uint64_t frame);

    struct Step {
        ShowSchedule::Fate fate = ShowSchedule::Fate::show;
        std::int64_t until_us = 0;  // for `wait`
        // For `show`: the first frame shown, after the title counted down;
        // the title is the program's name again.
        bool countdown_over = false;
    };
    // What to do with the frame that ended, at `now_us` on the wall clock and
    // `steady_us` on the steady clock (read together): the wall clock's move
    // against the steady one since the last step is slewed or jumped, as
    // above.
    Step step(std::int64_t now_us, std::int64_t steady_us);

    // The show pauses between frames for `iterations` (about a microsecond
    // each): the moment to present what it drew meanwhile, each letter when
    // the pause so far has passed since the frame's deadline; none while the
    // show is catching up unseen.
    std::optional<std::int64_t> paused(std::uint16_t iterations);
    // The moment of the pause so far, asked again at `now_us` and
    // `steady_us` (the wall clock may have moved meanwhile, which is slewed
    // or jumped as at a step); none while catching up.
    std::optional<std::int64_t> pause_due(std::int64_t now_us, std::int64_t steady_us);

    // Waiting at `now_us` until `until_us`: before the first frame, the
    // window's title when the whole seconds left have changed since it last
    // said them ("sparkshow: the show begins in 5 s, at 2026-...Z").
    std::optional<std::string> countdown(std::int64_t now_us, std::int64_t until_us);
    // The same, as the whole seconds left.
    std::optional<std::int64_t> countdown_seconds(std::int64_t now_us, std::int64_t until_us);
    // Frame 1's deadline as the schedule has it now.
    std::int64_t start_us() const { return schedule_.start_us(); }

    // Whether the frame that ended goes unseen at `now_us`: the next one is
    // due already then (asking costs nothing and changes nothing).
    bool unseen_at(std::int64_t now_us) const {
        return now_us >= schedule_.deadline(frame_ + 1) + slew_us_;
    }
    // Frame `frame`'s deadline as the schedule has it now.
    std::int64_t due_at(std::uint64_t frame) const { return schedule_.deadline(frame); }
    // The frame due at `now_us` (0 before the start).
    std::uint64_t frame_due(std::int64_t now_us) const { return schedule_.frame_at(now_us); }

    // Frames shown so far.
    std::uint64_t shown() const { return shown_; }
    // How far after its deadline the screen shows its frames now, while
    // slewing back onto the grid (0 on it; below 0, before it).
    std::int64_t slew_us() const { return slew_us_; }

private:
    // Takes in how far the wall clock moved against the steady one since the
    // last reading: slewed while frames are shown, unless too far.
    void follow(std::int64_t now_us, std::int64_t steady_us);

    ShowSchedule schedule_;
    std::uint64_t frame_ = 0;           // the frame last run
    bool behind_ = false;               // it went unseen: the show is catching up
    std::int64_t pause_us_ = 0;         // the show's pause since that frame ended
    std::int64_t countdown_said_ = -1;  // seconds to the start the title last said
    std::int64_t slew_us_ = 0;          // frames are due this long after their deadlines
    // The wall clock less the steady clock at the last reading.
    std::optional<std::int64_t> wall_less_steady_;
    std::uint64_t shown_ = 0;
};

}  // namespace sparkshow
