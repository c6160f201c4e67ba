// The screensaver's settings as they are kept (under
// HKEY_CURRENT_USER\Software\sparkshow\Screensaver: Seed, Fps and Sound as
// DWORDs, Look and At as strings) and as the settings dialog gives them.
// Plain C++: the registry is read and written by thin glue (registry.h), the
// rules are here, so that they are tested on any build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/settings_table.h"
#include "host/when.h"
#include "look/look.h"

namespace sparkshow::windows {

// The values as found; a missing one (or one of another type) is none.
struct StoredValues {
    std::optional<std::uint32_t> seed;   // Seed: the clock word; none: a new show each time
    std::optional<std::uint32_t> fps;    // Fps: frames a second
    std::optional<std::uint32_t> sound;  // Sound: 1 on, 0 off
    std::optional<std::string> look;     // Look: exact, crt or long
    std::optional<std::string> at;       // At: a shared show's start, as --at takes it
    friend bool operator==(const StoredValues&, const StoredValues&) = default;
};

// What the screensaver plays.
struct ScreensaverSettings {
    std::optional<std::uint16_t> seed;  // none: a new show each time
    int fps = default_fps;
    bool sound = false;
    look::Look look = look::Look::exact;
    std::string at;  // a shared show's start as given; empty: none
    friend bool operator==(const ScreensaverSettings&, const ScreensaverSettings&) = default;
};

// The settings the values say, at `now`: a value missing, out of range or
// unreadable is the default, so that a bad value never stops the
// screensaver. A start of +SECONDS is none: it would begin each activation
// with SECONDS of black countdown (the dialog keeps the moment instead).
ScreensaverSettings read_stored(const StoredValues& values, Centis now);

// The values that keep `settings` (none for the seed of a new show each time
// and for no shared show).
StoredValues to_stored(const ScreensaverSettings& settings);

// What the dialog's fields say.
struct DialogFields {
    bool fixed_show = false;  // "The show of the clock word" (else a new one each time)
    std::string seed;
    std::string fps;
    bool sound = false;
    look::Look look = look::Look::exact;
    std::string at;
};

// The settings the fields give at `now` (a start of +SECONDS as the moment
// it names, when_text's), or nullopt and one sentence saying what is wrong (a clock word out of
// range, frames a second out of range, a start that cannot be read). A seed field not in use is not
// looked at.
std::optional<ScreensaverSettings> read_dialog(const DialogFields& fields, Centis now,
                                               std::string& error);

}  // namespace sparkshow::windows
