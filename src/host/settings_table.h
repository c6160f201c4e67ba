// The one table of the settings a user gives a host, each once: how it is
// written on a command line (every host's, the Windows programs' too), in the
// page's address, in the environment, in the screensaver daemon's settings
// file and in the Windows screensaver's registry key; its range, default and
// the line --help says of it. Every host's reader, every --help and the
// check of the manual pages, the README and the settings files come from it.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "host/options.h"

namespace sparkshow {

// Frames a second: the show's speed.
inline constexpr int min_fps = 10;
inline constexpr int max_fps = 240;
inline constexpr int default_fps = 60;

enum class SettingId : std::uint8_t {
    help,
    version,
    full_screen,
    seed,
    at,
    fps,
    mute,
    sound,
    render,
    look,
    root,
    window_id,
    layer,
    different_per_screen,
    repeat,
    frames,
    sync_test,
    clock,
    tile,
};

// The hosts that take a setting (a set of them).
enum HostSet : std::uint8_t {
    desktop_host = 1,  // sparkshow: its window and the screensaver daemon's
    windows_host = 2,  // sparkshow.exe and sparkshow.scr
    record_host = 4,   // sparkshow-record
    page_host = 8,     // the web page's address
    program_hosts = desktop_host | windows_host | record_host,
    window_hosts = desktop_host | windows_host,
    every_host = program_hosts | page_host,
};

struct Setting {
    SettingId id;
    std::uint8_t hosts;  // HostSet
    // On a command line: "--seed N" and "--seed=N" (and an alias such as -h);
    // no name: the setting is not an option (the page's ?repeat is the
    // show's own "c").
    OptionForm form;
    // What --help says of it, after the form. "{range}" stands for the range
    // ("10 to 240"), "{default}" for the default.
    std::string_view help;
    std::string_view address = {};   // the page's ?NAME=VALUE, or empty
    std::string_view variable = {};  // the environment's, or empty
    std::string_view daemon = {};    // its id in the screensaver daemon's settings, or empty
    std::string_view registry = {};  // the Windows screensaver's value, or empty
    // A whole number's range and default (hi 0: not a whole number).
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    std::uint64_t fallback = 0;
};

// Every setting, in the order --help lists them. Defined here so that a
// host's reader may pick what it needs as it is built (the page its address
// names and ranges, without every host's help and names).
inline constexpr Setting settings_list[] = {
    {.id = SettingId::full_screen,
     .hosts = window_hosts,
     .form = {"--fullscreen"},
     .help = "start in full screen (F11 or Alt+Enter toggle it)"},
    {.id = SettingId::seed,
     .hosts = every_host,
     .form = {"--seed", "N"},
     .help = "the DOS clock word the show is seeded from, {range}: the same N plays the same "
             "show (default: the real clock)",
     .address = "seed",
     .variable = "SPARKSHOW_SEED",
     .daemon = "seed",
     .registry = "Seed",
     .lo = 0,
     .hi = largest_clock_word},
    {.id = SettingId::at,
     .hosts = every_host,
     .form = {"--at", "WHEN"},
     .help = "a shared show: frame 1 at WHEN, and every screen given the same WHEN plays the "
             "same frame at the same moment, seeded from WHEN unless --seed is given; WHEN is "
             "2026-12-31T23:59:30Z (a time with its zone), 23:59:30 (the next such local time) "
             "or +SECONDS from now",
     .address = "at",
     .daemon = "at",
     .registry = "At"},
    {.id = SettingId::fps,
     .hosts = window_hosts | page_host,
     .form = {"--fps", "N"},
     .help = "the show's speed: frames a second, {range} (default {default}); the show counts "
             "time in frames, so 120 plays it twice as fast",
     .address = "fps",
     .variable = "SPARKSHOW_FPS",
     .daemon = "fps",
     .registry = "Fps",
     .lo = min_fps,
     .hi = max_fps,
     .fallback = default_fps},
    {.id = SettingId::mute,
     .hosts = window_hosts,
     .form = {"--mute"},
     .help = "no sound; the sound device is not opened",
     .variable = "SPARKSHOW_MUTE"},
    {.id = SettingId::sound,
     .hosts = window_hosts,
     .form = {"--sound"},
     .help = "sound (the default, except as a screensaver)",
     .daemon = "sound",
     .registry = "Sound"},
    {.id = SettingId::render,
     .hosts = desktop_host,
     .form = {"--render", "MODE"},
     .help = "auto (default), gpu or software",
     .variable = "SPARKSHOW_RENDER"},
    {.id = SettingId::look,
     .hosts = every_host,
     .form = {"--look", "LOOK"},
     .help = "exact (default): the EGA's pixels as they are; crt: as a colour monitor shows "
             "them (phosphor, glow, scan lines); long: as a long-exposure photograph, each "
             "spark trailing fading light in a soft glow",
     .address = "look",
     .variable = "SPARKSHOW_LOOK",
     .daemon = "look",
     .registry = "Look"},
    {.id = SettingId::sync_test,
     .hosts = program_hosts | page_host,
     .form = {"--sync-test"},
     .help = "a sync test pattern over the show: the frame's number in large digits and a bar "
             "that steps every frame and flashes every second, so that a photo of several "
             "screens shows their offset in frames",
     .address = "sync-test"},
    {.id = SettingId::clock,
     .hosts = window_hosts | page_host,
     .form = {"--clock", "SOURCE"},
     .help = "a shared show's clock, corrected by measuring it against an NTP server "
             "(ntp://HOST[:PORT]) or a web host's Date header (http://HOST[:PORT]/), at the "
             "start and every 5 minutes; the countdown says the offset found (default: the "
             "system clock as it is)",
     .address = "clock"},
    {.id = SettingId::tile,
     .hosts = every_host,
     .form = {"--tile", "CxR+X+Y"},
     .help = "one screen of a wall of C by R screens, each the size of this one (1 to 16 each "
             "way): the 4:3 picture laid across the whole wall, this screen showing its part at "
             "column X and row Y from 0 at the top left; with --at, a wall of screens shows one "
             "show",
     .address = "tile"},
    {.id = SettingId::root,
     .hosts = desktop_host,
     .form = {"--root", "", "-root"},
     .help = "be a screensaver: draw into the window named by XSCREENSAVER_WINDOW, else into "
             "the root window"},
    {.id = SettingId::window_id,
     .hosts = desktop_host,
     .form = {"--window-id", "ID", "-window-id"},
     .help = "be a screensaver in the window ID (decimal or 0x hex), even with -root"},
    {.id = SettingId::layer,
     .hosts = desktop_host,
     .form = {"--layer"},
     .help = "be a Wayland screensaver: the show over every output on the layer shell (sway, "
             "river, Hyprland and other wlroots compositors), until a key, a click or a move "
             "of the pointer"},
    {.id = SettingId::different_per_screen,
     .hosts = desktop_host,
     .form = {"--different-per-screen"},
     .help = "as a screensaver, a different show on each monitor: the window's position is "
             "mixed into the clock word",
     .daemon = "different"},
    {.id = SettingId::repeat,
     .hosts = page_host,
     .form = {""},  // no option: the show's own argument c
     .help = "the show repeats without end (the show's own c)",
     .address = "repeat"},
    {.id = SettingId::frames,
     .hosts = record_host | page_host,
     .form = {"--frames", "N"},
     .help = "stop when frame N+1 would begin, keeping the picture (default: run until the "
             "program ends)",
     .address = "frames",
     .lo = 1,
     .hi = std::numeric_limits<std::uint64_t>::max()},
    {.id = SettingId::help,
     .hosts = program_hosts,
     .form = {"--help", "", "-h"},
     .help = "show this help and exit"},
    {.id = SettingId::version,
     .hosts = program_hosts,
     .form = {"--version"},
     .help = "show the version and exit"},
};

// Every setting (settings_list).
std::span<const Setting> settings_table();
const Setting& setting(SettingId id);

// "10 to 240": a whole number's range as messages and help say it.
std::string range_text(const Setting& s);
// The setting's help with its range and default put in.
std::string setting_help(const Setting& s);

// One line of a --help's list of options: the form, and what it does.
struct HelpEntry {
    OptionForm form;
    std::string text;
};
// The setting's line of a --help list.
HelpEntry help_entry(const Setting& s);
// The list as --help prints it: "  -h, --help" and the text beside it from
// the column help_column on, wrapped to help_width; a form too wide for the
// column stands on a line of its own.
inline constexpr std::size_t help_column = 24;
inline constexpr std::size_t help_width = 80;
std::string help_list(std::span<const HelpEntry> entries);
// `text`'s words after `line` (whose length is the indent of every further
// line), wrapped to help_width, each line ended.
std::string wrapped(std::string_view text, std::string line = {});

}  // namespace sparkshow
