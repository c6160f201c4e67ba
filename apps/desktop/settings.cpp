/*
 * Turns the command line and the SPARKSHOW_ variables into one Settings, and works out the clock
 * word that seeds the show. Options are read first, through the table host_options and its
 * setters, and each one that has a variable leaves a mark in Given; read_environment() then fills
 * in only what is unmarked, using the same setters for all but the mute setting. Checks between
 * options wait until the whole line is read, so their order on it does not matter. A refused value
 * puts its message in error and the readers return nothing.
 */
#include "settings.h"

#include <charconv>
#include <string_view>

#include "host/options.h"
#include "host/show_settings.h"

namespace sparkshow::desktop {
namespace {

// An X window id: decimal, or hexadecimal after 0x (as the screensaver daemon
// writes it), not 0, at most 32 bits.
std::optional<std::uint32_t> window_id(std::string_view text) {
    int base = 10;
    // More than two characters are needed, so a bare "0x" stays decimal and is refused at the x.
    // The prefix has to be cut off because from_chars does not take it in base 16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Looks at what follows the prefix, so 0x-5 is refused as well as -5.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end must be reached, or "12ab" would pass as 12. 4294967296 does not fit 32 bits and
    // comes back as an error in ec.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// The rules are the part of a refusal that says what would have been accepted.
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

// The clock is read at this moment, so a start given as +SECONDS counts from the reading of the
// option.
bool set_at(Settings& s, std::string_view value, std::string_view name, std::string& error) {
    return read_start_setting(value, name, wall_clock_now(), s.at, error);
}

// Only these exact lower-case words match; a refusal leaves the drawing mode as it was.
bool set_drawing(Settings& s, std::string_view value, std::string_view name, std::string& error) {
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

// Sets the target along with the id, so a window from --window-id or from XSCREENSAVER_WINDOW
// takes effect without a further step, replacing a root window chosen before.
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

// The host options. Single-dash spellings are the screensaver daemon's
// convention for -root and -window-id; other single-dash words are the show's.
enum class Option : std::uint8_t {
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
    different_per_screen
};

// One row of the table. When set is null the option carries no value, and read_option in
// read_invocation() does all its work in the switch.
struct HostOption {
    OptionForm form;
    Option option;
    Setter set = nullptr;  // for an option that takes a value
};

// A form holds the long spelling, the value's placeholder (empty or left out when there is none)
// and the single-dash spelling, if any. A new row needs its case in read_option too, and a
// variable that it overrides needs a flag in Given.
constexpr HostOption host_options[] = {
    {{"--help", "", "-h"}, Option::help},
    {{"--version"}, Option::version},
    {{"--fullscreen"}, Option::full_screen},
    {{"--seed", "N"}, Option::seed, set_seed},
    {{"--at", "WHEN"}, Option::at, set_at},
    {{"--fps", "N"}, Option::fps, set_fps},
    {{"--mute"}, Option::mute},
    {{"--sound"}, Option::sound},
    {{"--render", "MODE"}, Option::render, set_drawing},
    {{"--look", "LOOK"}, Option::look, set_look},
    {{"--root", "", "-root"}, Option::root},
    {{"--window-id", "ID", "-window-id"}, Option::window_id, set_window},
    {{"--different-per-screen"}, Option::different_per_screen},
};

// Begins with a space because it is appended directly to a message.
std::string see_help() { return " (see sparkshow --help)"; }

// The variables, for the settings no option gave.
struct Given {
    bool fps = false;
    bool seed = false;
    bool render = false;
    bool look = false;
    // One flag for both options, as either of them settles what SPARKSHOW_MUTE would say.
    bool mute = false;  // --mute or --sound
};

// A variable that an option has overridden is not even checked: with --fps 60, a malformed
// SPARKSHOW_FPS does no harm. Set but empty is not the same as unset, so an empty SPARKSHOW_MUTE
// is refused. On false, s may already hold the variables read before the bad one, and both callers
// then drop it.
bool read_environment(Settings& s, const Given& given, const Lookup& lookup, std::string& error) {
    if (const char* v = lookup("SPARKSHOW_FPS"); v != nullptr && !given.fps) {
        if (!set_fps(s, v, "SPARKSHOW_FPS", error)) return false;
    }
    if (const char* v = lookup("SPARKSHOW_MUTE"); v != nullptr && !given.mute) {
        const std::string_view m = v;
        if (m != "0" && m != "1") {
            error = setting_refusal("SPARKSHOW_MUTE", mute_rule, v);
            return false;
        }
        s.mute = m == "1";
    }
    if (const char* v = lookup("SPARKSHOW_SEED"); v != nullptr && !given.seed) {
        if (!set_seed(s, v, "SPARKSHOW_SEED", error)) return false;
    }
    if (const char* v = lookup("SPARKSHOW_RENDER"); v != nullptr && !given.render) {
        if (!set_drawing(s, v, "SPARKSHOW_RENDER", error)) return false;
    }
    if (const char* v = lookup("SPARKSHOW_LOOK"); v != nullptr && !given.look) {
        if (!set_look(s, v, "SPARKSHOW_LOOK", error)) return false;
    }
    return true;
}

}  // namespace

// For a start without options: nothing is marked as given, so every variable read by
// read_environment() counts. The window, full screen and the start time have no variable there and
// keep their defaults.
std::optional<Settings> read_settings(const Lookup& lookup, std::string& error) {
    Settings s;
    if (!read_environment(s, Given{}, lookup, error)) return std::nullopt;
    return s;
}

std::optional<Invocation> read_invocation(std::span<const char* const> args, const Lookup& lookup,
                                          std::string& error) {
    Invocation inv;
    Settings& s = inv.settings;
    Given given;
    bool root = false;
    bool window = false;
    bool sound = false;  // --sound came last of --mute and --sound
    // Called for one host option at a time. False stands for both a refused value and a request
    // for help or the version; inv.action tells them apart after the walk.
    const auto read_option = [&](const OptionStep<HostOption>& step) {
        const HostOption* option = step.entry;
        const std::string name(step.word);
        // The setter runs before the switch, so an option is marked as given only once its value
        // was accepted.
        if (option->set != nullptr && !option->set(s, step.value, name, error)) return false;
        switch (option->option) {
            case Option::help:
                inv.action = Invocation::Action::help;
                return false;
            case Option::version:
                inv.action = Invocation::Action::version;
                return false;
            case Option::full_screen:
                s.full_screen = true;
                break;
            case Option::seed:
                given.seed = true;
                break;
            // No mark is needed, as no variable sets the start time.
            case Option::at:
                break;
            case Option::fps:
                given.fps = true;
                break;
            case Option::render:
                given.render = true;
                break;
            case Option::look:
                given.look = true;
                break;
            case Option::mute:
            case Option::sound:
                given.mute = true;
                // The later of the two wins: "--mute --sound" ends with sound true and mute false.
                // The separate flag is kept because s.mute alone cannot show whether sound was
                // asked for or is just the default.
                sound = option->option == Option::sound;
                s.mute = !sound;
                break;
            case Option::root:
                root = true;
                break;
            case Option::window_id:
                window = true;
                break;
            case Option::different_per_screen:
                s.different_per_screen = true;
                break;
        }
        return true;
    };
    const OptionWalk walk = walk_options(args, std::span<const HostOption>(host_options),
                                         inv.show_args, see_help(), error, read_option);
    if (walk == OptionWalk::mistake) return std::nullopt;
    if (walk == OptionWalk::stopped) {
        // The settings go back without the checks below, so "--fullscreen -root --help" still gets
        // its help.
        if (inv.action != Invocation::Action::play) return inv;  // --help, --version
        return std::nullopt;
    }
    // With both -root and --window-id on the line, the message names -root.
    if (s.full_screen && (root || window)) {
        error = "--fullscreen is for the show's own window, not with " +
                std::string(root ? "-root" : "--window-id") + see_help();
        return std::nullopt;
    }
    if (s.different_per_screen && !root && !window) {
        error =
            "--different-per-screen is for a screensaver's windows, with -root or "
            "--window-id" +
            see_help();
        return std::nullopt;
    }
    // When --window-id was given too, its setter has already chosen the target, and the daemon's
    // variable is not looked at.
    if (root && !window) {
        // The daemon names the window it made for its display program; run by
        // hand, the show draws on the desktop's root window. A window named
        // on the line (as a settings preview adds it) wins.
        s.target = Target::root_window;
        // An empty variable counts as unset here and leaves the root window; one that holds a bad
        // id ends the reading with a message.
        if (const char* v = lookup("XSCREENSAVER_WINDOW"); v != nullptr && *v != '\0') {
            if (!set_window(s, v, "XSCREENSAVER_WINDOW", error)) return std::nullopt;
        }
    }
    // Has to follow the walk, when given is complete, and come before the screensaver's own rule
    // for sound, which overrides the variable.
    if (!read_environment(s, given, lookup, error)) return std::nullopt;
    if (s.screensaver()) {
        // Without end, and silent unless asked: the daemon stops the show
        // when it is done with it.
        s.mute = !sound;
        // Goes in front because the show looks at its first argument only; whatever the user
        // passed moves back one place and no longer decides.
        inv.show_args.insert(inv.show_args.begin(), "c");
    }
    return inv;
}

// The options are written out by hand, not taken from host_options, so a change to the table needs
// one here. The limits and defaults quoted are likewise plain text.
std::string usage_text() {
    return "usage: sparkshow [OPTION]... [--] [ARGUMENT]...\n"
           "Plays the fireworks show in a window.\n"
           "\n"
           "Arguments that are not options below go to the show, in order; the show\n"
           "looks at its first one only: one beginning with c or C (c, Cat) repeats the\n"
           "show without end until a key is pressed, anything else (-c, x) plays it once.\n"
           "Options may come anywhere; after \"--\" everything goes to the show.\n"
           "\n"
           "  --fullscreen        start in full screen (F11 or Alt+Enter toggle it)\n"
           "  --seed N            seed the show with the DOS clock word N, 0 to 65535:\n"
           "                      the same N plays the same show\n"
           "  --at WHEN           a shared show: frame 1 at WHEN, every screen given\n"
           "                      the same WHEN plays the same frame at once; WHEN is\n"
           "                      2026-12-31T23:59:30Z (a time with its zone), 23:59:30\n"
           "                      (the next such local time) or +SECONDS from now\n"
           "  --fps N             the show's speed: frames a second, 10 to 240 (default\n"
           "                      60); the show counts time in frames, so 120 plays it\n"
           "                      twice as fast\n"
           "  --mute              no sound; the sound device is not opened\n"
           "  --sound             sound (the default, except as a screensaver)\n"
           "  --render MODE       auto (default), gpu or software\n"
           "  --look LOOK         exact (default): the EGA's pixels as they are; crt: as\n"
           "                      a colour monitor shows them (phosphor, glow, scan lines)\n"
           "  -root, --root       be a screensaver: draw into the window named by\n"
           "                      XSCREENSAVER_WINDOW, else into the root window\n"
           "  -window-id ID, --window-id ID\n"
           "                      be a screensaver in the window ID (decimal or 0x\n"
           "                      hex), even with -root\n"
           "  --different-per-screen\n"
           "                      as a screensaver, a different show on each monitor:\n"
           "                      the window's position is mixed into the clock word\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "As a screensaver the show repeats without end, reads no keys, is silent\n"
           "unless --sound is given and ends on SIGTERM or when its window goes.\n"
           "Options with a value also take the form --fps=N. The variables\n"
           "SPARKSHOW_SEED, SPARKSHOW_FPS, SPARKSHOW_MUTE=1, SPARKSHOW_RENDER and\n"
           "SPARKSHOW_LOOK set the same; an option wins over its variable.\n"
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
    // Packs x into the high half and y into the low. Both become unsigned 32-bit first: a monitor
    // left of or above the main one has a negative position, and the sign bits of a negative y
    // would otherwise overwrite x.
    std::uint64_t k =
        std::uint64_t{static_cast<std::uint32_t>(x)} << 32 | static_cast<std::uint32_t>(y);
    // Every shift-and-xor and every multiplication by an odd number can be undone, so two
    // different positions still differ in k up to the final fold.
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    // Folds the high half into the low one, so that all 64 bits have a say in the 32 that are
    // kept.
    return static_cast<std::uint32_t>(k ^ (k >> 32));
}

// 60 seconds of 100 hundredths.
constexpr unsigned hundredths_a_minute = 6000;

}  // namespace

// Empty when neither a seed nor a start time yields a word and the screens need not differ; the
// clock is then not asked. With different_per_screen there is always a word, and x and y are the
// position that sets this screen apart.
std::optional<std::uint16_t> show_clock_word(const Settings& settings, int x, int y,
                                             const std::function<std::uint16_t()>& clock_now) {
    const std::optional<std::uint16_t> seed = show_seed(settings.seed, settings.at);
    if (!settings.different_per_screen) return seed;
    const std::uint32_t mix = position_hash(x, y);
    // Wraps within 16 bits: seed 65535 with a mix of 2 gives 1. The result is the same at each run
    // for the same seed and position, and a window at (0, 0) keeps the seed itself.
    if (seed) return static_cast<std::uint16_t>(*seed + mix);
    // The clock's word is dh seconds (0 to 59) and dl hundredths (0 to 99):
    // moved within the minute, it stays a word the DOS clock gives.
    const std::uint16_t word = clock_now();
    const unsigned second = word >> 8;
    const unsigned hundredths = word & 0xFFu;
    // A word outside the clock's ranges has no place in the minute to move from, so it is shifted
    // like a seed.
    if (second >= 60 || hundredths >= 100) return static_cast<std::uint16_t>(word + mix);
    // For 59 seconds 50 and a mix of 75, 5950 + 75 = 6025 wraps to 25, that is 0 seconds 25. The
    // mix is reduced before it is added, since a sum running over 32 bits would wrap at a number
    // that is no multiple of 6000.
    const unsigned t =
        (second * 100 + hundredths + mix % hundredths_a_minute) % hundredths_a_minute;
    // Back to seconds in the high byte and hundredths in the low; t is below 6000, so they reach
    // 59 and 99 at the most.
    return static_cast<std::uint16_t>((t / 100) << 8 | t % 100);
}

}  // namespace sparkshow::desktop
