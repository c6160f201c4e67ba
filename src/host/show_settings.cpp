/*
 * Turns the text of a host's settings into values, and picks which start a shared show takes. The
 * readers share one pattern: parse first, and on a fault fill `error` and return false with the
 * setting untouched, so a caller's default survives a bad value. The start reader can give both a
 * coming moment and a passed one, and joined_start chooses between them. For a show played once
 * that choice needs its length, found by running the whole show under a listener that counts
 * frames and pauses, then laying the totals on a ShowSchedule that starts at zero.
 */
#include "host/show_settings.h"

#include <algorithm>
#include <variant>

#include "host/options.h"
#include "host/show_run.h"
#include "host/show_schedule.h"

namespace sparkshow {

std::string setting_refusal(std::string_view name, std::string_view rule, std::string_view value) {
    std::string text(name);
    return text.append(" must be ").append(rule).append(", not ").append(quoted_text(value));
}

std::string whole_rule(std::uint64_t lo, std::uint64_t hi) {
    std::string text = "a whole number from ";
    return text.append(std::to_string(lo)).append(" to ").append(std::to_string(hi));
}

bool read_fps_setting(std::string_view value, std::string_view name, int& fps, std::string& error) {
    const BoundedWhole read = read_whole(value, min_fps, max_fps);
    if (read.fault != WholeFault::none) {
        error = setting_refusal(name, whole_rule(min_fps, max_fps), value);
        return false;
    }
    fps = static_cast<int>(read.value);
    return true;
}

bool read_seed_setting(std::string_view value, std::string_view name,
                       std::optional<std::uint16_t>& seed, std::string& error) {
    const BoundedWhole read = read_clock_word(value);
    if (read.fault != WholeFault::none) {
        error = setting_refusal(name, whole_rule(0, largest_clock_word), value);
        return false;
    }
    seed = static_cast<std::uint16_t>(read.value);
    return true;
}

bool read_look_setting(std::string_view value, std::string_view name, look::Look& look,
                       std::string& error) {
    const auto read = look::parse_look(value);
    if (!read) {
        error = setting_refusal(name, "exact, crt or long", value);
        return false;
    }
    look = *read;
    return true;
}

bool read_tile_setting(std::string_view value, std::string_view name, Tile& tile,
                       std::string& error) {
    // Four whole numbers, each ended by the separator after it.
    int parts[4] = {};
    // '\0' marks the last number, which runs to the end of the text. "3x2+1+0" is cut into 3, 2, 1
    // and 0: three columns, two rows, column 1, row 0.
    const char ends[4] = {'x', '+', '+', '\0'};
    std::string_view rest = value;
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        const std::size_t end = ends[i] == '\0' ? rest.size() : rest.find(ends[i]);
        if (end == std::string_view::npos) {
            ok = false;
            break;
        }
        const BoundedWhole read = read_whole(rest.substr(0, end), 0, most_tiles);
        ok = read.fault == WholeFault::none;
        parts[i] = static_cast<int>(read.value);
        // Steps over the separator too, except after the last number, where there is none and end
        // + 1 would pass the end of the view.
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    const Tile t{parts[0], parts[1], parts[2], parts[3]};
    // All four numbers were read with 0 allowed, for X and Y, so a wall of no columns or rows is
    // refused here. Places count from 0: "3x2+3+0" fails, as the last column is 2.
    if (!ok || t.columns < 1 || t.rows < 1 || t.x >= t.columns || t.y >= t.rows) {
        error = setting_refusal(name,
                                "CxR+X+Y: a wall of C by R screens (1 to " +
                                    std::to_string(most_tiles) +
                                    " each), this one at column X and row Y from 0",
                                value);
        return false;
    }
    tile = t;
    return true;
}

bool read_start_setting(std::string_view value, std::string_view name, Centis now,
                        std::optional<Centis>& at, std::string& error,
                        std::optional<Centis>* passed) {
    const WhenReading when = read_when(value, now);
    if (const std::string* why = std::get_if<std::string>(&when)) {
        // "must be ..." reads on from the name; a particular fault is quoted.
        error.assign(name).append(why->starts_with("must") ? " " : ": ").append(*why);
        return false;
    }
    at = std::get<Centis>(when);
    if (passed != nullptr) *passed = clock_time_passed(value, now);
    return true;
}

namespace {

// Counts a show's frames and the finale's pauses between them (a pause's
// iteration is a microsecond of the schedule, as the stage takes it).
class ShowLength final : public PcListener {
public:
    // Returning true lets the run go on to its own end, so the whole show is counted.
    bool frame_start(EmulatedPc&) override {
        in_frame_ = true;
        return true;
    }
    void frame_end(EmulatedPc& pc, bool) override {
        in_frame_ = false;
        frames_ = pc.frame_count();
    }
    void idle(EmulatedPc&, std::uint16_t iterations) override {
        // Waits inside a frame are left out, since the frame's period on the schedule already
        // covers them.
        if (!in_frame_) pause_us_ += iterations;
    }
    std::uint64_t frames() const { return frames_; }
    std::int64_t pause_us() const { return pause_us_; }

private:
    bool in_frame_ = false;
    std::uint64_t frames_ = 0;
    std::int64_t pause_us_ = 0;
};

}  // namespace

std::int64_t show_length_us(std::uint16_t clock_word, int fps) {
    ShowLength length;
    (void)ShowRun(clock_word).run(&length, {});
    // At least one frame, as deadlines count from frame 1. With 601 frames at 60 a second the last
    // is due at 600 / 60 = 10 seconds, before pauses.
    const std::uint64_t frames = std::max<std::uint64_t>(length.frames(), 1);
    const ShowSchedule schedule(0, fps);
    return schedule.deadline(frames) + length.pause_us();
}

bool show_repeats(std::span<const std::string> args) {
    return !args.empty() && !args[0].empty() && (args[0][0] == 'c' || args[0][0] == 'C');
}

Centis joined_start(Centis next, std::optional<Centis> passed, Centis now, std::uint16_t clock_word,
                    int fps, bool repeats) {
    if (!passed || *passed > now) return next;
    // Answered before the length is worked out, which would cost a full run of the show.
    if (repeats) return *passed;
    // In hundredths, rounded up: the show is on until its last frame is due.
    const Centis length = (show_length_us(clock_word, fps) + 9999) / 10000;
    // The end is inclusive: a length of 10,000,001 microseconds rounds up to 1001 hundredths, and
    // a screen arriving exactly then still joins.
    return now <= *passed + length ? *passed : next;
}

}  // namespace sparkshow
