#include "host/settings_table.h"

#include <limits>

namespace sparkshow {
namespace {

constexpr std::uint8_t programs = desktop_host | windows_host | record_host;
constexpr std::uint8_t every_host = programs | page_host;
constexpr std::uint8_t show_windows = desktop_host | windows_host;

constexpr Setting table[] = {
    {.id = SettingId::full_screen,
     .hosts = show_windows,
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
     .hosts = show_windows | page_host,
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
     .hosts = show_windows,
     .form = {"--mute"},
     .help = "no sound; the sound device is not opened",
     .variable = "SPARKSHOW_MUTE"},
    {.id = SettingId::sound,
     .hosts = show_windows,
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
             "them (phosphor, glow, scan lines)",
     .address = "look",
     .variable = "SPARKSHOW_LOOK",
     .daemon = "look",
     .registry = "Look"},
    {.id = SettingId::root,
     .hosts = desktop_host,
     .form = {"--root", "", "-root"},
     .help = "be a screensaver: draw into the window named by XSCREENSAVER_WINDOW, else into "
             "the root window"},
    {.id = SettingId::window_id,
     .hosts = desktop_host,
     .form = {"--window-id", "ID", "-window-id"},
     .help = "be a screensaver in the window ID (decimal or 0x hex), even with -root"},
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
     .hosts = programs,
     .form = {"--help", "", "-h"},
     .help = "show this help and exit"},
    {.id = SettingId::version,
     .hosts = programs,
     .form = {"--version"},
     .help = "show the version and exit"},
};

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::span<const Setting> settings_table() { return table; }

const Setting& setting(SettingId id) {
    for (const Setting& s : table) {
        if (s.id == id) return s;
    }
    return table[0];  // every id is in the table (the settings test checks it)
}

std::string range_text(const Setting& s) {
    return std::to_string(s.lo) + " to " + std::to_string(s.hi);
}

std::string setting_help(const Setting& s) {
    std::string text(s.help);
    replace_all(text, "{range}", range_text(s));
    replace_all(text, "{default}", std::to_string(s.fallback));
    return text;
}

HelpEntry help_entry(const Setting& s) { return {s.form, setting_help(s)}; }

std::string help_list(std::span<const HelpEntry> entries) {
    std::string out;
    for (const HelpEntry& e : entries) {
        std::string value;
        if (!e.form.value.empty()) value.append(" ").append(e.form.value);
        std::string line = "  ";
        if (!e.form.alias.empty()) line.append(e.form.alias).append(value).append(", ");
        line.append(e.form.name).append(value);
        if (line.size() + 2 > help_column) {
            out += line + "\n";
            line.clear();
        }
        line.resize(help_column, ' ');
        out += wrapped(e.text, line);
    }
    return out;
}

std::string wrapped(std::string_view text, std::string line) {
    const std::size_t indent = line.size();
    std::string out;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        if (!first && line.size() + 1 + word.size() > help_width) {
            out += line + "\n";
            line.assign(indent, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line.append(word);
        first = false;
    }
    return out + line + "\n";
}

}  // namespace sparkshow
