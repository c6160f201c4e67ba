#include "store.h"

#include <variant>

#include "host/options.h"
#include "host/show_settings.h"

namespace sparkshow::windows {
namespace {

// A start kept for every activation: one moment (a time with its zone), or a
// clock time each day. +SECONDS would start each activation's own show
// SECONDS later, after that long a black countdown: the dialog keeps the
// moment it names instead, and one kept so is no shared show.
bool readable_start(const std::string& at, Centis now) {
    return !at.starts_with('+') && std::holds_alternative<Centis>(read_when(at, now));
}

// Spaces around a field's text are not the user's meaning.
std::string trimmed(const std::string& text) {
    // Blanks inside the text stay: " 12 34 " gives "12 34". A text of blanks alone gives an empty
    // one.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ScreensaverSettings read_stored(const StoredValues& values, Centis now) {
    ScreensaverSettings s;
    // Compared at 32 bits before the cast, since 65537 narrowed first would pass as 1.
    if (values.seed && *values.seed <= largest_clock_word)
        s.seed = static_cast<std::uint16_t>(*values.seed);
    if (values.fps && *values.fps >= static_cast<std::uint32_t>(min_fps) &&
        *values.fps <= static_cast<std::uint32_t>(max_fps))
        s.fps = static_cast<int>(*values.fps);
    if (values.sound && *values.sound <= 1) s.sound = *values.sound == 1;
    if (values.look) s.look = look::parse_look(*values.look).value_or(look::Look::exact);
    if (values.at && readable_start(*values.at, now)) s.at = *values.at;
    return s;
}

StoredValues to_stored(const ScreensaverSettings& settings) {
    StoredValues v;
    if (settings.seed) v.seed = *settings.seed;
    v.fps = static_cast<std::uint32_t>(settings.fps);
    v.sound = settings.sound ? 1 : 0;
    v.look = std::string(look::look_name(settings.look));
    if (!settings.at.empty()) v.at = settings.at;
    return v;
}

std::optional<ScreensaverSettings> read_dialog(const DialogFields& fields, Centis now,
                                               std::string& error) {
    ScreensaverSettings s;
    if (fields.fixed_show &&
        !read_seed_setting(trimmed(fields.seed), "The show number", s.seed, error))
        return std::nullopt;
    if (!read_fps_setting(trimmed(fields.fps), "The speed", s.fps, error)) return std::nullopt;
    s.sound = fields.sound;
    s.look = fields.look;
    s.at = trimmed(fields.at);
    std::optional<Centis> start;
    if (!s.at.empty() && !read_start_setting(s.at, "The start", now, start, error)) {
        return std::nullopt;
    }
    // Seconds from now: the moment they name, the same at every activation.
    if (s.at.starts_with('+')) s.at = when_text(*start);
    return s;
}

}  // namespace sparkshow::windows
