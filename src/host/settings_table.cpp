#include "host/settings_table.h"

#include <limits>

namespace sparkshow {
namespace {

constexpr std::uint8_t programs = desktop_host | windows_host | record_host;
constexpr std::uint8_t every_host = programs | page_host;
constexpr std::uint8_t show_windows = desktop_host | windows_host;

constexpr Setting table[] = {
    {SettingId::full_screen,
     show_windows,
     {"--fullscreen"},
     "start in full screen (F11 or Alt+Enter toggle it)"},
    {SettingId::seed,
     every_host,
     {"--seed", "N"},
     "the DOS clock word the show is seeded from, {range}: the same N plays the same show "
     "(default: the real clock)",
     "seed",
     "SPARKSHOW_SEED",
     "seed",
     "Seed",
     0,
     largest_clock_word},
    {SettingId::at,
     every_host,
     {"--at", "WHEN"},
     "a shared show: frame 1 at WHEN, and every screen given the same WHEN plays the same frame "
     "at the same moment, seeded from WHEN unless --seed is given; WHEN is "
     "2026-12-31T23:59:30Z (a time with its zone), 23:59:30 (the next such local time) or "
     "+SECONDS from now",
     "at",
     "",
     "at",
     "At"},
    {SettingId::fps,
     show_windows | page_host,
     {"--fps", "N"},
     "the show's speed: frames a second, {range} (default {default}); the show counts time in "
     "frames, so 120 plays it twice as fast",
     "fps",
     "SPARKSHOW_FPS",
     "fps",
     "Fps",
     min_fps,
     max_fps,
     default_fps},
    {SettingId::mute,
     show_windows,
     {"--mute"},
     "no sound; the sound device is not opened",
     "",
     "SPARKSHOW_MUTE",
     "",
     "",
     0,
     1,
     0},
    {SettingId::sound,
     show_windows,
     {"--sound"},
     "sound (the default, except as a screensaver)",
     "",
     "",
     "sound",
     "Sound",
     0,
     1,
     0},
    {SettingId::render,
     desktop_host,
     {"--render", "MODE"},
     "auto (default), gpu or software",
     "",
     "SPARKSHOW_RENDER"},
    {SettingId::look,
     every_host,
     {"--look", "LOOK"},
     "exact (default): the EGA's pixels as they are; crt: as a colour monitor shows them "
     "(phosphor, glow, scan lines)",
     "look",
     "SPARKSHOW_LOOK",
     "look",
     "Look"},
    {SettingId::root,
     desktop_host,
     {"--root", "", "-root"},
     "be a screensaver: draw into the window named by XSCREENSAVER_WINDOW, else into the root "
     "window"},
    {SettingId::window_id,
     desktop_host,
     {"--window-id", "ID", "-window-id"},
     "be a screensaver in the window ID (decimal or 0x hex), even with -root"},
    {SettingId::different_per_screen,
     desktop_host,
     {"--different-per-screen"},
     "as a screensaver, a different show on each monitor: the window's position is mixed into "
     "the clock word",
     "",
     "",
     "different"},
    {SettingId::repeat, page_host, {}, "the show repeats without end (the show's own c)", "repeat"},
    {SettingId::frames,
     record_host | page_host,
     {"--frames", "N"},
     "stop when frame N+1 would begin, keeping the picture (default: run until the program ends)",
     "frames",
     "",
     "",
     "",
     1,
     std::numeric_limits<std::uint64_t>::max()},
    {SettingId::help, programs, {"--help", "", "-h"}, "show this help and exit"},
    {SettingId::version, programs, {"--version"}, "show the version and exit"},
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
