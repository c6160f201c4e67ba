#include "host/stage.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "host/show_run.h"
#include "host/show_settings.h"
#include "pc/crc32.h"

namespace sparkshow {
namespace {

// A wait on the wall clock is taken in steps of at most this, so that a clock
// set anew meanwhile is noticed.
constexpr std::int64_t wall_step_us = 50000;
// Catching up, the title's progress line is said anew at most this often.
constexpr std::int64_t progress_every_us = 250000;

}  // namespace

std::int64_t performance_start(std::int64_t start_us, std::int64_t now_us) {
    if (now_us < start_us) return start_us;
    return start_us + (now_us - start_us) / shared_show_hour_us * shared_show_hour_us;
}

Stage::Stage(StagePlatform& platform, const StageSettings& settings)
    : platform_(platform),
      settings_(settings),
      pacer_(settings.fps, settings.stall_periods),
      frame_ms_(1000.0 / settings.fps) {
    if (!settings.start_us) return;
    std::int64_t start = *settings.start_us;
    if (settings.repeats) {
        start = performance_start(start, platform.wall_us());
        restart_at_ = start + shared_show_hour_us;
        on_grid_ = true;
    }
    shared_.emplace(start, settings.fps);
}

StageRunEnd run_on_stage(StagePlatform& platform, StageSettings settings,
                         std::optional<std::uint16_t> clock_word, std::span<const std::string> args,
                         std::FILE* report) {
    settings.repeats = settings.start_us && show_repeats(args);
    StageRunEnd out;
    for (;;) {
        Stage stage(platform, settings);
        if (report != nullptr) stage.report_frames_to(report);
        out.end = ShowRun(clock_word).run(&stage, args);
        out.frames_shown += stage.frames_shown();
        if (!stage.restarts()) return out;
        settings.start_us = stage.restart_us();
    }
}

std::optional<bool> Stage::type(EmulatedPc& pc, DosKey key) {
    if (shared_) {
        // A shared show takes Escape alone: any other key would take this
        // screen's show away from the others'. Before its first frame is
        // shown, Escape ends the wait at once; later it ends the show at its
        // next frame, without waiting for deadlines.
        if (key != escape_key) return std::nullopt;
        if (shown_ == 0) stop_ = true;
        escaped_ = true;
    }
    return push_dos_key(pc, key);
}

void Stage::take_keys(EmulatedPc& pc) {
    for (const DosKey& k : platform_.keys()) (void)type(pc, k);
    if (platform_.quitting()) stop_ = true;
}

bool Stage::frame_start(EmulatedPc& pc) {
    in_frame_ = true;
    if (restarting_) return false;  // found while hidden in a pause
    if (settings_.frame_limit != 0 && pc.frame_count() > settings_.frame_limit) return false;
    if (shared_) {
        shared_->started();
        // The next hour of a repeating show's grid: a fresh run begins there.
        if (on_grid_ && shared_->due_at(pc.frame_count()) >= restart_at_) {
            restarting_ = true;
            return false;
        }
    } else if (pc.frame_count() == 1) {
        (void)pacer_.next_us(platform_.now_us());  // the beat starts with the first frame
    }
    // The platform was looked at in the wait that ended the last frame; or,
    // catching up, it is looked at only now and then (frame_end).
    if (unseen_ == 0 && !looked_) {
        platform_.wait_until(platform_.now_us());
        take_keys(pc);
    } else if (platform_.quitting()) {
        stop_ = true;
    }
    looked_ = false;
    if (!stop_ && !platform_.visible() && !wait_while_hidden(pc)) return false;
    return !stop_;
}

bool Stage::wait_while_hidden(EmulatedPc& pc) {
    do {
        platform_.wait_until(platform_.now_us() + hidden_wait_us);
        take_keys(pc);
    } while (!ending() && !platform_.visible());
    if (ending()) return true;
    // A show alone goes on from this frame, on a fresh beat. A shared show
    // finds its frame on the grid as after any stall (the frames due run
    // unseen at once), or in the hour that began meanwhile.
    if (!shared_) pacer_.woke_us(platform_.now_us());
    if (on_grid_ && platform_.wall_us() >= restart_at_) {
        restarting_ = true;
        return false;
    }
    return true;
}

void Stage::frame_end(EmulatedPc& pc, bool key_seen) {
    in_frame_ = false;
    if (shared_) {
        shared_frame_end(pc, key_seen);
        return;
    }
    show_frame(pc, key_seen);
    if (stop_) return;
    // The next frame's beat: the frame is shown, then the host waits.
    const std::int64_t now = platform_.now_us();
    const std::int64_t due = pacer_.next_us(now);
    if (due > now) {
        platform_.wait_until(due);
        pacer_.woke_us(platform_.now_us());
        take_keys(pc);
        looked_ = true;
    }
}

void Stage::show_frame(EmulatedPc& pc, bool key_seen) {
    if (title_changed_) {
        platform_.set_title("sparkshow");
        title_changed_ = false;
    }
    platform_.present(pc, show_ms(pc), false);
    pc.clear_video_writes();
    platform_.play_sound(pc);
    ++shown_;
    if (write_report_ != nullptr)
        (this->*write_report_)(pc.frame_count(), crc32(pc.index_image()), key_seen);
}

void Stage::write_report_line(std::uint64_t frame, std::uint32_t crc, bool key_seen) {
    // "FRAME CRC KEY WALL_US", without printf's machinery (the page has none).
    char line[80];
    char* at = std::to_chars(line, line + 20, frame).ptr;
    *at++ = ' ';
    for (int shift = 28; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[(crc >> shift) & 15];
    *at++ = ' ';
    *at++ = key_seen ? '1' : '0';
    *at++ = ' ';
    at = std::to_chars(at, at + 20, platform_.system_wall_us()).ptr;
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), report_);
    std::fflush(report_);
}

void Stage::shared_frame_end(EmulatedPc& pc, bool key_seen) {
    shared_->ended(pc.frame_count());
    // Catching up: a frame whose successor was due at the last reading of the
    // clock is unseen without reading it again.
    if (late_at_ && shared_->unseen_at(*late_at_)) {
        (void)shared_->step(*late_at_, late_steady_);
        if (++unseen_ % unseen_per_look == 0) look_while_unseen(pc);
        return;
    }
    while (!ending()) {
        const std::int64_t now = read_wall();
        const std::int64_t steady = platform_.now_us();
        wall_back_ = false;  // the pacer sees the step back in `now`
        const SharedPacer::Step step = shared_->step(now, steady);
        if (step.fate == ShowSchedule::Fate::wait) {
            (void)wait_wall(pc, step.until_us);  // takes the keys as it goes
            looked_ = true;
            continue;
        }
        if (step.fate == ShowSchedule::Fate::skip) {
            if (unseen_ == 0) catch_up_began_us_ = steady;
            late_at_ = now;
            late_steady_ = steady;
            ++unseen_;
            return;
        }
        late_at_.reset();
        unseen_ = 0;
        // Hidden while it waited for its moment: what it drew is shown with
        // the next frame that is seen (the next frame's start waits).
        if (!platform_.visible()) return;
        show_frame(pc, key_seen);
        return;
    }
}

void Stage::look_while_unseen(EmulatedPc& pc) {
    const std::int64_t steady = platform_.now_us();
    platform_.wait_until(steady);
    take_keys(pc);
    const std::int64_t now = platform_.wall_us();
    late_at_ = now;
    late_steady_ = platform_.now_us();
    if (steady - catch_up_began_us_ < progress_every_us ||
        steady - progress_said_us_ < progress_every_us)
        return;
    progress_said_us_ = steady;
    const std::uint64_t frame = pc.frame_count();
    const std::uint64_t due = std::max(shared_->frame_due(now), frame);
    // Said without the string library's machinery (the page has little room).
    constexpr std::string_view words = "sparkshow: catching up with the show: frame ";
    char text[words.size() + 48];
    char* at = std::copy(words.begin(), words.end(), text);
    at = std::to_chars(at, at + 20, frame).ptr;
    at = std::copy_n(" of ", 4, at);
    at = std::to_chars(at, at + 20, due).ptr;
    platform_.set_title(std::string_view(text, static_cast<std::size_t>(at - text)));
    title_changed_ = true;
}

std::int64_t Stage::read_wall() {
    const std::int64_t now = platform_.wall_us();
    if (now < wall_read_) wall_back_ = true;
    wall_read_ = now;
    return now;
}

bool Stage::wait_wall(EmulatedPc& pc, std::int64_t until_us) {
    for (;;) {
        take_keys(pc);
        if (ending()) return false;
        const std::int64_t now = read_wall();
        if (std::exchange(wall_back_, false)) return true;
        if (now >= until_us) return false;
        // Before the first frame: the title says when the show begins.
        const auto left = shared_->countdown_seconds(now, until_us);
        if (left && settings_.countdown_title != nullptr) {
            platform_.set_title(settings_.countdown_title(*left, shared_->start_us()));
            title_changed_ = true;
        }
        platform_.wait_until(platform_.now_us() + std::min(until_us - now, wall_step_us));
    }
}

// The busy waits inside a frame are the frame's pacing, which the stage does
// instead. The finale's pause after each letter spark comes between frames;
// it takes about a microsecond an iteration, so the letters appear in turn.
void Stage::idle(EmulatedPc& pc, std::uint16_t iterations) {
    if (in_frame_ || ending()) return;
    if (shared_) {
        // The pause is the show's own time on the schedule; none while
        // catching up.
        if (!shared_->paused(iterations)) return;
        // Its moment asked again after each wait: the wall clock may have
        // moved meanwhile, which is slewed as between frames.
        for (;;) {
            const std::int64_t now = read_wall();
            wall_back_ = false;
            const auto due = shared_->pause_due(now, platform_.now_us());
            if (!due) return;
            if (now >= *due) break;
            (void)wait_wall(pc, *due);
            if (ending()) break;
        }
    } else {
        platform_.wait_until(platform_.now_us() + iterations);
        take_keys(pc);
    }
    if (stop_) return;
    // The letters wait too while nobody can see them; a shared show's are
    // shown with its next frame on the grid.
    if (!platform_.visible() && (!wait_while_hidden(pc) || ending() || shared_)) return;
    // Drawn between frames: no show time passes for the looks.
    platform_.present(pc, show_ms(pc), true);
    pc.clear_video_writes();
}

}  // namespace sparkshow
