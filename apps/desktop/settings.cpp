/*
 * Turns the command line and the environment into Settings, writes the help text and works out the
 * clock word for a screen. The settings table drives the first two: setter() ties a setting's id
 * to the one function that reads its value, whether from an option or a variable. read_invocation
 * walks the options first and notes which were given, then refuses combinations that clash, picks
 * the target and only then reads the remaining variables. read_settings reads the variables alone.
 * A refused value gives an empty result, with the reason in the error string.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "host/options.h"
#include "host/settings_table.h"
#include "host/show_settings.h"

namespace sparkshow::desktop {
namespace {

// An X window id: decimal, or hexadecimal after 0x (as the screensaver daemon
// writes it), not 0, at most 32 bits.
std::optional<std::uint32_t> window_id(std::string_view text) {
    int base = 10;
    // std::from_chars takes no 0x prefix, so it is cut off here. A bare "0x" is too short for this
    // branch, stays decimal and is refused at its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Also catches a sign behind the prefix, as in 0x-5, and an empty text.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be read: 12ab stops at the a and is refused, and 0x100000000 is out of
    // range for 32 bits.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

constexpr std::string_view render_rule = "auto, gpu or software";
constexpr std::string_view mute_rule = "0 or 1";
constexpr std::string_view window_rule = "a window id (decimal, or hexadecimal after 0x)";

// The settings with a value, each read from an option or a variable; `name`
// is what the message calls it.
bool set_fps(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_fps_setting(value, name, s.fps, error);
}

bool set_seed(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_seed_setting(value, name, s.seed, error);
}

bool set_at(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_start_setting(value, name, wall_clock_now(), s.at, error, &s.at_passed);
}

bool set_drawing(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    // The words match exactly, so GPU in capitals is refused; a refusal leaves s.drawing as it
    // was.
    if (value == "auto") {
        s.drawing = Drawing::automatic;
    } else if (value == "gpu") {
        s.drawing = Drawing::gpu;
    } else if (value == "software") {
        s.drawing = Drawing::software;
    } else {
        error = setting_refusal(name, render_rule, value);
        return false;
    }
    return true;
}

bool set_look(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_look_setting(value, name, s.look, error);
}

bool set_clock(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_clock_setting(value, name, s.clock, error);
}

bool set_tile(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_tile_setting(value, name, s.tile, error);
}

// Sets the target along with the id, and neither when the id is refused. In read_invocation it
// thereby overrides a root target set before it.
bool set_window(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    const auto id = window_id(value);
    if (!id) {
        error = setting_refusal(name, window_rule, value);
        return false;
    }
    s.target = Target::foreign_window;
    s.window_id = *id;
    return true;
}

using Setter = bool (*)(Settings&, std::string_view, std::string_view, std::string&);

bool set_mute(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    // An empty value is refused too, so SPARKSHOW_MUTE set to nothing is an error and not the same
    // as unset.
    if (value != "0" && value != "1") {
        error = setting_refusal(name, mute_rule, value);
        return false;
    }
    s.mute = value == "1";
    return true;
}

// How the desktop reads each setting with a value, from an option or a
// variable (SPARKSHOW_MUTE's 0 or 1 only from its variable).
Setter setter(SettingId id) {
    // read_environment calls the result without testing it, so a desktop setting that has a
    // variable needs a case here.
    switch (id) {
        case SettingId::seed:
            return set_seed;
        case SettingId::at:
            return set_at;
        case SettingId::fps:
            return set_fps;
        case SettingId::render:
            return set_drawing;
        case SettingId::look:
            return set_look;
        case SettingId::tile:
            return set_tile;
        case SettingId::window_id:
            return set_window;
        case SettingId::clock:
            return set_clock;
        case SettingId::mute:
            return set_mute;
        default:
            return nullptr;
    }
}

// The host options: the settings table's for the desktop. Single-dash
// spellings are the screensaver daemon's convention for -root and
// -window-id; other single-dash words are the show's.
struct HostOption {
    OptionForm form;
    SettingId option;
    Setter set = nullptr;  // for an option that takes a value
};

const std::vector<HostOption>& host_options() {
    // Built on the first call and kept for the program's life, so the spans and entry pointers
    // that the option walk uses stay valid.
    static const std::vector<HostOption> options = [] {
        std::vector<HostOption> list;
        for (const Setting& s : settings_table()) {
            if ((s.hosts & desktop_host) == 0 || s.form.name.empty()) continue;
            // A null setter marks an option without a value; the switch in read_invocation does
            // its work.
            list.push_back({s.form, s.id, s.form.value.empty() ? nullptr : setter(s.id)});
        }
        return list;
    }();
    return options;
}

std::string see_help() { return " (see sparkshow --help)"; }

// The settings an option gave, whose variables are then not looked at.
struct Given {
    std::vector<SettingId> ids;
    bool has(SettingId id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Stops at the first refused value, when earlier variables have already changed s; both callers
// then discard the settings.
bool read_environment(Settings& s, const Given& given, const Lookup& lookup, std::string& error) {
    for (const Setting& setting : settings_table()) {
        if ((setting.hosts & desktop_host) == 0 || setting.variable.empty()) continue;
        // Copied because lookup takes a C string, and a string_view need not end in a null
        // character.
        const std::string name(setting.variable);
        const char* v = lookup(name.c_str());
        // The value of an overridden variable isn't checked either: with --mute on the line,
        // SPARKSHOW_MUTE=yes is no error.
        if (v == nullptr || given.has(setting.id)) continue;
        if (!setter(setting.id)(s, v, name, error)) return false;
    }
    return true;
}

}  // namespace

std::optional<Settings> read_settings(const Lookup& lookup, std::string& error) {
    Settings s;
    if (!read_environment(s, Given{}, lookup, error)) return std::nullopt;
    return s;
}

// An empty result means a mistake described in error; --help and --version return an Invocation
// whose action says so, before the combinations are checked or a variable is read.
std::optional<Invocation> read_invocation(std::span<const char* const> args, const Lookup& lookup,
                                          std::string& error) {
    Invocation inv;
    Settings& s = inv.settings;
    Given given;
    bool root = false;
    bool window = false;
    bool layer = false;
    bool sound = false;  // --sound came last of --mute and --sound
    // Returning false ends the walk, for a refused value as well as for --help and --version;
    // inv.action tells them apart afterwards. A repeated option runs its setter again, so the last
    // value wins.
    const auto read_option = [&](const OptionStep<HostOption>& step) {
        const HostOption* option = step.entry;
        const std::string name(step.word);
        if (option->set != nullptr && !option->set(s, step.value, name, error)) return false;
        given.ids.push_back(option->option);
        switch (option->option) {
            case SettingId::help:
                inv.action = Invocation::Action::help;
                return false;
            case SettingId::version:
                inv.action = Invocation::Action::version;
                return false;
            case SettingId::full_screen:
                s.full_screen = true;
                break;
            case SettingId::mute:
            case SettingId::sound:
                // Either one sets what SPARKSHOW_MUTE would.
                given.ids.push_back(SettingId::mute);
                // --mute --sound leaves the sound on and --sound --mute leaves it off. The flag is
                // kept beside s.mute because a screensaver decides by it alone at the end.
                sound = option->option == SettingId::sound;
                s.mute = !sound;
                break;
            case SettingId::root:
                root = true;
                break;
            case SettingId::window_id:
                window = true;
                break;
            case SettingId::layer:
                layer = true;
                break;
            case SettingId::different_per_screen:
                s.different_per_screen = true;
                break;
            case SettingId::sync_test:
                s.sync_test = true;
                break;
            default:
                break;  // read by its setter
        }
        return true;
    };
    const OptionWalk walk = walk_options(args, std::span<const HostOption>(host_options()),
                                         inv.show_args, see_help(), error, read_option);
    if (walk == OptionWalk::mistake) return std::nullopt;
    if (walk == OptionWalk::stopped) {
        if (inv.action != Invocation::Action::play) return inv;  // --help, --version
        return std::nullopt;
    }
    // Coming first, this check leaves --layer alone as the last case in the full-screen message
    // below.
    if (layer && (root || window)) {
        error = "--layer is a screensaver of its own, not with " +
                std::string(root ? "-root" : "--window-id") + see_help();
        return std::nullopt;
    }
    if (s.full_screen && (root || window || layer)) {
        error = "--fullscreen is for the show's own window, not with " +
                std::string(root     ? "-root"
                            : window ? "--window-id"
                                     : "--layer") +
                see_help();
        return std::nullopt;
    }
    if (s.different_per_screen && !root && !window) {
        error =
            "--different-per-screen is for a screensaver's windows, with -root or "
            "--window-id" +
            see_help();
        return std::nullopt;
    }
    // With --window-id as well, set_window has already chosen the target during the walk, and
    // -root changes nothing.
    if (root && !window) {
        // The daemon names the window it made for its display program; run by
        // hand, the show draws on the desktop's root window. A window named
        // on the line (as a settings preview adds it) wins.
        s.target = Target::root_window;
        // An empty variable counts as unset and leaves the root window as target; a malformed id
        // is an error, with no falling back to the root.
        if (const char* v = lookup("XSCREENSAVER_WINDOW"); v != nullptr && *v != '\0') {
            if (!set_window(s, v, "XSCREENSAVER_WINDOW", error)) return std::nullopt;
        }
    }
    if (layer) s.target = Target::layer;
    // Read only after the whole line, when given is complete, so an option wins wherever it
    // stands.
    if (!read_environment(s, given, lookup, error)) return std::nullopt;
    // Follows the variables on purpose: SPARKSHOW_MUTE=0 doesn't give a screensaver sound, only
    // --sound does.
    if (s.screensaver()) {
        // Without end, and silent unless asked: the daemon stops the show
        // when it is done with it.
        s.mute = !sound;
        // Put in front because the show looks at its first argument only, so whatever the user
        // passed can't stop the repeating.
        inv.show_args.insert(inv.show_args.begin(), "c");
    }
    return inv;
}

std::string usage_text() {
    std::vector<HelpEntry> entries;
    std::vector<std::string> variables;
    // A setting may have an option, a variable or both, so the two lists fill independently and
    // can differ in length.
    for (const Setting& setting : settings_table()) {
        if ((setting.hosts & desktop_host) == 0) continue;
        if (!setting.form.name.empty()) entries.push_back(help_entry(setting));
        if (setting.variable.empty()) continue;
        variables.emplace_back(setting.variable);
        if (setting.id == SettingId::mute) variables.back() += "=1";
    }
    std::string environment = "Options with a value also take the form --fps=N. The variables";
    for (std::size_t i = 0; i < variables.size(); ++i) {
        // Three names come out as " A, B and C". Testing for the first name before the last keeps
        // a single name from getting an "and".
        environment += (i == 0 ? " " : i + 1 == variables.size() ? " and " : ", ") + variables[i];
    }
    environment += " set the same; an option wins over its variable.";
    return "usage: sparkshow [OPTION]... [--] [ARGUMENT]...\n"
           "Plays the fireworks show in a window.\n"
           "\n"
           "Arguments that are not options below go to the show, in order; the show\n"
           "looks at its first one only: one beginning with c or C (c, Cat) repeats the\n"
           "show without end until a key is pressed, anything else (-c, x) plays it once.\n"
           "Options may come anywhere; after \"--\" everything goes to the show.\n"
           "\n" +
           help_list(entries) +
           "\n"
           "As a screensaver the show repeats without end, reads no keys, is silent\n"
           "unless --sound is given and ends on SIGTERM or when its window goes; with\n"
           "--layer, at the first key, click or move of the pointer.\n" +
           wrapped(environment) +
           "\n"
           "Keys: any key leads to the finale, Escape ends the show at once. In a shared\n"
           "show (--at) keys do not reach the show, so that every screen plays the same;\n"
           "Escape still quits and F11 or Alt+Enter still toggle full screen.\n";
}

namespace {

// Spreads the bits of a position over 32 bits (the 64-bit finaliser of
// MurmurHash3): nearby and regularly spaced positions, as monitors are, land
// far apart. (0, 0) gives 0.
std::uint32_t position_hash(int x, int y) {
    // x fills the upper half and y the lower. Going through 32 unsigned bits matters for monitors
    // left of or above the origin: a y of -1 widened directly would set the upper bits too and
    // wipe out x.
    std::uint64_t k =
        std::uint64_t{static_cast<std::uint32_t>(x)} << 32 | static_cast<std::uint32_t>(y);
    k ^= k >> 33;
    // Unsigned overflow wraps, as intended. Multiplying by an odd number and xoring with a right
    // shift can both be undone, so different positions stay different until the fold to 32 bits.
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return static_cast<std::uint32_t>(k ^ (k >> 32));
}

// 60 seconds of 100 hundredths.
constexpr unsigned hundredths_a_minute = 6000;

}  // namespace

// Without different_per_screen the result is the seed, or empty when there is none. With it there
// is always a word, shifted by the position, and clock_now is called only when no seed is set.
std::optional<std::uint16_t> show_clock_word(const Settings& settings, int x, int y,
                                             const std::function<std::uint16_t()>& clock_now) {
    const std::optional<std::uint16_t> seed = show_seed(settings.seed, settings.at);
    if (!settings.different_per_screen) return seed;
    const std::uint32_t mix = position_hash(x, y);
    // The sum wraps at 16 bits: seed 0xFFFF with a mix of 2 gives 1. The same seed and position
    // give the same word each time, and a window at (0, 0) keeps the seed itself.
    if (seed) return static_cast<std::uint16_t>(*seed + mix);
    // The clock's word is dh seconds (0 to 59) and dl hundredths (0 to 99):
    // moved within the minute, it stays a word the DOS clock gives.
    const std::uint16_t word = clock_now();
    const unsigned second = word >> 8;
    const unsigned hundredths = word & 0xFFu;
    // A word that is no clock time can't be moved within a minute, so it is shifted like a seed.
    if (second >= 60 || hundredths >= 100) return static_cast<std::uint16_t>(word + mix);
    // At 59 seconds and 90 hundredths, 5990, a shift of 20 gives 6010, which wraps to 10: 0
    // seconds and 10 hundredths.
    const unsigned t =
        (second * 100 + hundredths + mix % hundredths_a_minute) % hundredths_a_minute;
    // Packs it back with seconds in the high byte: 3050 becomes 30 and 50, or 0x1E32.
    return static_cast<std::uint16_t>((t / 100) << 8 | t % 100);
}

}  // namespace sparkshow::desktop
