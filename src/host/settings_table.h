// The one table of the settings a user gives a host, each once: how it is
// written on a command line (every host's, the Windows programs' too), in the
// page's address, in the environment, in the screensaver daemon's settings
// file and in the Windows screensaver's registry key; its range, default and
// the line --help says of it. Every host's reader, every --help and the
// check of the manual pages, the README and the settings files come from it.
#pragma once

#include <cstdint>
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
    different_per_screen,
    repeat,
    frames,
};

// The hosts that take a setting (a set of them).
enum HostSet : std::uint8_t {
    desktop_host = 1,  // sparkshow: its window and the screensaver daemon's
    windows_host = 2,  // sparkshow.exe and sparkshow.scr
    record_host = 4,   // sparkshow-record
    page_host = 8,     // the web page's address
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

// Every setting, in the order --help lists them.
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
