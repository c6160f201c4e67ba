// The Windows programs' command lines: sparkshow.exe's host options, and
// the screensaver's arguments (/s, /p HWND, /c) before them. Plain C++, so
// that the rules are tested on any build.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/clock_measure.h"
#include "host/geometry.h"
#include "host/settings_table.h"
#include "host/when.h"
#include "look/look.h"
#include "store.h"

namespace sparkshow::windows {

// How the program was started: sparkshow.exe, or the screensaver file.
enum class Program : std::uint8_t { exe, screensaver };

// Where the show is drawn.
enum class Mode : std::uint8_t {
    window,       // a window of its own (the .exe)
    screensaver,  // /s: full screen over every monitor, until the user stirs
    preview,      // /p HWND: a child of the settings' little monitor
};

struct Settings {
    int fps = default_fps;                // --fps: min_fps..max_fps
    bool mute = false;                    // --mute (the .exe), unless --sound (the screensaver)
    std::optional<std::uint16_t> seed;    // --seed: the DOS clock word, 0..65535
    look::Look look = look::Look::exact;  // --look: exact, crt or long
    bool full_screen = false;             // --fullscreen: the own window starts full screen
    std::optional<Centis> at;             // --at WHEN: a shared show, frame 1 at that moment
    bool sync_test = false;               // --sync-test: the sync test pattern over the show
    Tile tile;                            // --tile CxR+X+Y: this screen's part of a wall
    std::optional<Centis> at_passed;      // a clock time's moment passed (joined_start)
    std::optional<ClockSource> clock;     // --clock SOURCE: the clock measured against it
};

struct Invocation {
    // settings: the screensaver's settings dialog (/c, or no argument).
    enum class Action : std::uint8_t { play, settings, help, version };
    Action action = Action::play;
    Mode mode = Mode::window;
    // The preview's parent window (Mode::preview), or the settings dialog's
    // owner (0: none given).
    std::uintptr_t parent = 0;
    Settings settings;
    std::vector<std::string> show_args;  // the show's own words ("c" repeats it)
};

// Reads the arguments after the program's name (UTF-8). The screensaver
// takes its mode first: "/s", "/p HWND", "/p:HWND", "/c" (with or without
// ":HWND" or " HWND"), in either case, with "/" or "-"; none is the same as
// /c. Then either program takes the host options of usage_text(). In the
// screensaver and the preview the show repeats without end, and plays what
// `stored()` says (the settings the dialog saved: the show, its speed and
// look; for /s also its sound and a shared show's start) unless an option
// says otherwise; the preview is silent unless --sound. On a mistake:
// nullopt and one line saying why.
std::optional<Invocation> read_invocation(
    Program program, std::span<const char* const> args, std::string& error,
    const std::function<ScreensaverSettings()>& stored = [] { return ScreensaverSettings{}; });

// What --help says.
std::string usage_text(Program program);

}  // namespace sparkshow::windows
