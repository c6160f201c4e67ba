// The stage: the one frame driver under every interactive host. On the PC's
// hooks it paces the frames (one period apart, or on a shared show's wall
// clock), feeds the keys, shows each frame or runs it unseen, plays its
// clicks, presents the finale's letters between frames, keeps the show's own
// clock that the looks fade by, and writes the frame report. A host
// implements the few platform calls of StagePlatform and nothing else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_keys.h"
#include "host/frame_pacer.h"
#include "host/shared_pacer.h"
#include "pc/emulated_pc.h"
#include "show/show.h"

namespace sparkshow {

// What a host implements: its clocks, its waiting, its keys, its screen, its
// sound and its title.
class StagePlatform {
public:
    virtual ~StagePlatform() = default;

    // A steady clock in microseconds (from any origin), which frames are
    // paced by.
    virtual std::int64_t now_us() = 0;
    // The wall clock in microseconds since 1970, which a shared show's
    // schedule is on (corrected by --clock's measurement, where given).
    virtual std::int64_t wall_us() = 0;
    // The system's wall clock, without that correction: the frame report's.
    virtual std::int64_t system_wall_us() { return wall_us(); }
    // Waits until now_us() reaches `us`, handling the platform's events
    // meanwhile (it may return sooner); with `us` already past it handles
    // what is waiting and returns.
    virtual void wait_until(std::int64_t us) = 0;
    // The keys typed since the last call.
    virtual std::vector<DosKey> keys() = 0;
    // The window was closed, a signal came, or the screensaver's user stirred.
    virtual bool quitting() = 0;
    // Shows the PC's screen. `show_ms` is the show's time (a frame's length a
    // frame), by which the crt look fades; `between_frames`: the finale's
    // letters drawn in a pause, to be shown only where something changed.
    // The stage then clears the PC's record of written video bytes.
    virtual void present(EmulatedPc& pc, double show_ms, bool between_frames) = 0;
    // Plays the clicks of the frame just shown.
    virtual void play_sound(EmulatedPc& pc) = 0;
    // The window's title (a shared show's countdown, or its catching up).
    virtual void set_title(std::string_view text) = 0;
    // Whether anybody can see the picture: false while the display is off or
    // the window is hidden from view. Asked at every frame's start, so it must
    // cost little (a state the waits keep). While it is false the stage steps
    // and presents nothing: it waits in wait_until, hidden_wait_us at a time
    // (a platform told of the change by an event may end a wait sooner), until
    // it is true again, then goes on from the next frame.
    virtual bool visible() { return true; }
};

// The longest wait of a stage whose picture nobody can see: how often it
// looks at the platform then (at most four times a second, and no more
// often however many frames a second the show has).
inline constexpr std::int64_t hidden_wait_us = 250000;

// A repeating shared show starts afresh, from power-on, every hour on its
// start's grid: at WHEN, WHEN + 1 h, WHEN + 2 h, ... So a screen joining late
// runs at most an hour of frames unseen (216,000 at 60 frames a second, about
// a second's work), however late it is, and every screen still shows the same
// frame at the same moment: each one restarts at the same moments.
inline constexpr std::int64_t shared_show_hour_us = 3'600'000'000;

// The performance of a repeating shared show given `start_us` that is on at
// `now_us`: the last hour of its grid not after `now_us` (`start_us` itself
// until then).
std::int64_t performance_start(std::int64_t start_us, std::int64_t now_us);

struct StageSettings {
    int fps = 60;
    // A shared show: frame 1's deadline on the wall clock, in microseconds.
    // Only Escape of the keys reaches it.
    std::optional<std::int64_t> start_us{};
    // Stops the run where frame `frame_limit` + 1 would begin (0: never).
    std::uint64_t frame_limit = 0;
    // A shared show that repeats: it starts afresh, from power-on, at every
    // hour of its start's grid (restarts()).
    bool repeats = false;
    // How many frames behind the beat a show still catches up (FramePacer).
    int stall_periods = 2;
    // The title's words while a shared show counts down to its start
    // (shared_pacer.h's countdown_title); none where the host says it its
    // own way, as the page does.
    std::string (*countdown_title)(std::int64_t seconds_left, std::int64_t start_us) = nullptr;
};

class Stage final : public PcListener {
public:
    Stage(StagePlatform& platform, const StageSettings& settings);

    bool frame_start(EmulatedPc& pc) override;
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    void idle(EmulatedPc& pc, std::uint16_t iterations) override;

    // A key typed now, for a host whose keys come as events of their own
    // rather than through keys(): the stage's rule for the show's keys, then
    // the keyboard buffer. None: not a key for this show; else whether the
    // keyboard buffer took it (a full one drops it).
    std::optional<bool> type(EmulatedPc& pc, DosKey key);

    // Frames shown so far (a shared show joined after its end shows none).
    std::uint64_t frames_shown() const { return shown_; }
    // The run was stopped: the platform is quitting, or Escape came before a
    // shared show's first frame.
    bool stopped() const { return stop_; }
    // A repeating shared show was stopped where the next hour of its grid
    // begins: run it afresh on a new stage from restart_us() (run_on_stage).
    bool restarts() const { return restarting_; }
    std::int64_t restart_us() const { return restart_at_; }

    // For tests: a line for each frame shown, "FRAME CRC KEY WALL_US" (its
    // number, the CRC-32 of its index image, 1 when the show read a key in
    // it, else 0, and the system's wall clock in microseconds when it was
    // shown).
    void report_frames_to(std::FILE* report) {
        report_ = report;
        // Taken from here, so that a host that writes no report links none of it.
        write_report_ = &Stage::write_report_line;
    }

    // A shared show catching up looks at the platform once this many frames
    // run unseen, not at every one: unseen frames cost what the recorder's do.
    static constexpr std::uint64_t unseen_per_look = 256;

private:
    // Hands the typed keys to the show (a shared show: Escape alone).
    void take_keys(EmulatedPc& pc);
    void show_frame(EmulatedPc& pc, bool key_seen);
    void write_report_line(std::uint64_t frame, std::uint32_t crc, bool key_seen);
    // A shared show's frame end: waits for the frame's deadline and shows it,
    // or goes on unseen when the next one is due already.
    void shared_frame_end(EmulatedPc& pc, bool key_seen);
    // Waits until `until_us` on the wall clock, in short steps (a clock set
    // anew meanwhile is noticed), taking keys; before the first frame the
    // title counts down. True when it ended early because the clock was set
    // back: the moment waited for is to be asked again.
    bool wait_wall(EmulatedPc& pc, std::int64_t until_us);
    // The wall clock, noting whether it went back since it was last read.
    std::int64_t read_wall();
    // While catching up: the platform's events, and the title's progress line.
    void look_while_unseen(EmulatedPc& pc);
    // Waits while nobody can see the picture, taking keys. False when a
    // repeating shared show is to start afresh (restarts()): the hour of its
    // grid passed meanwhile, so none of the old hour's frames are run.
    bool wait_while_hidden(EmulatedPc& pc);
    double show_ms(const EmulatedPc& pc) const {
        return static_cast<double>(pc.frame_count()) * frame_ms_;
    }
    bool ending() const { return stop_ || escaped_; }

    StagePlatform& platform_;
    StageSettings settings_;
    FramePacer pacer_;
    std::optional<SharedPacer> shared_;
    double frame_ms_;
    bool in_frame_ = false;
    bool looked_ = false;  // the platform's events were handled since the frame ended
    bool stop_ = false;
    bool escaped_ = false;        // a shared show was given Escape: no more waiting
    bool title_changed_ = false;  // the title says something other than the name
    std::uint64_t shown_ = 0;
    std::uint64_t unseen_ = 0;             // frames run unseen in a row
    std::optional<std::int64_t> late_at_;  // a wall clock reading by which the frame is late
    std::int64_t late_steady_ = 0;         // the steady clock's at that reading
    std::int64_t wall_read_ = 0;           // the wall clock as last read
    bool wall_back_ = false;               // it went back at that reading
    std::int64_t catch_up_began_us_ = 0;   // on the steady clock
    std::int64_t progress_said_us_ = 0;    // when the progress line was last said
    bool on_grid_ = false;                 // a repeating shared show, restarting every hour
    bool restarting_ = false;              // stopped where the next hour begins
    std::int64_t restart_at_ = 0;          // the next hour of its grid
    std::FILE* report_ = nullptr;
    void (Stage::*write_report_)(std::uint64_t, std::uint32_t, bool) = nullptr;
};

// Runs the show (`clock_word`, `args`) on the stage until it ends or is
// stopped, in a fresh world at each restart of a repeating shared show;
// `report`, when given, receives the frame report.
struct StageRunEnd {
    ProgramEnd end;
    std::uint64_t frames_shown = 0;  // in all its runs
};
StageRunEnd run_on_stage(StagePlatform& platform, StageSettings settings,
                         std::optional<std::uint16_t> clock_word, std::span<const std::string> args,
                         std::FILE* report = nullptr);

}  // namespace sparkshow
