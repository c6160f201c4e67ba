/*
 * Turns a command line into an Invocation, or into nullopt with one line of error. For the
 * screensaver, read_mode() first takes the mode word and its handle off the front. Then the saved
 * settings are laid down as defaults for /s and /p, and walk_options() hands each recognised
 * option to a lambda that overwrites them. That order is what lets an option win over a saved
 * value. The parser and usage_text() both draw on host_options(), so the help lists the options
 * that are parsed.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/settings_table.h"
#include "host/show_settings.h"

namespace sparkshow::windows {
namespace {

// The host options: the settings table's for the Windows programs.
struct HostOption {
    OptionForm form;
    SettingId option;
};

// Built on the first call and kept until the program ends, so spans and entry pointers into the
// list stay valid between calls.
const std::vector<HostOption>& host_options() {
    static const std::vector<HostOption> options = [] {
        std::vector<HostOption> list;
        for (const Setting& s : settings_table()) {
            // An entry belongs here when its host mask has the Windows bit and its form has a
            // name; without a name there is no word to type for it.
            if ((s.hosts & windows_host) != 0 && !s.form.name.empty())
                list.push_back({s.form, s.id});
        }
        return list;
    }();
    return options;
}

std::string program_name(Program program) {
    return program == Program::exe ? "sparkshow" : "sparkshow.scr";
}

std::string lower(std::string_view text) {
    std::string s(text);
    // std::tolower is undefined for a negative value other than EOF, and a char of a UTF-8
    // sequence can be negative; hence the step through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A window handle as the settings write it: decimal, not 0.
std::optional<std::uintptr_t> window_handle(std::string_view text) {
    // The range starts at 1, so "0" gives nullopt and a parent of 0 keeps its one meaning, that
    // none was given.
    const BoundedWhole h = read_whole(text, 1, UINTPTR_MAX);
    if (h.fault != WholeFault::none) return std::nullopt;
    return static_cast<std::uintptr_t>(h.value);
}

// The screensaver's mode word at args[0] (and its handle, which may be the
// next word); how many words it took, or nullopt with `error`.
std::optional<std::size_t> read_mode(std::span<const char* const> args, Invocation& inv,
                                     std::string& error) {
    // A return of 0 is not a mistake: no word was taken, and the caller reads the arguments from
    // the first one as options.
    if (args.empty() || args[0] == nullptr) return 0;
    const std::string_view word = args[0];
    // A word starting with "--" is left to the option reader, though its first character would
    // pass as a mode's dash.
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-') || word.starts_with("--")) return 0;
    const std::string letter = lower(word.substr(1, 1));
    // What follows the letter decides whether this is a mode: "/p:123" leaves ":123" and goes on,
    // while "/seed" leaves "eed", has no colon and is not a mode. The size check above guarantees
    // the two characters skipped here.
    std::string_view rest = word.substr(2);
    if ((letter != "s" && letter != "p" && letter != "c") ||
        (!rest.empty() && rest.front() != ':')) {
        return 0;  // not a mode: the show's own word or an option
    }
    if (!rest.empty()) rest.remove_prefix(1);
    std::size_t taken = 1;
    if (letter == "s") {
        if (!rest.empty()) {
            error = "/s takes no window handle";
            return std::nullopt;
        }
        inv.mode = Mode::screensaver;
        return taken;
    }
    // "/p 1234" takes two words. "/c --help" takes one, because "--help" is no handle and must
    // stay for the option reader; "/p --help" takes the word anyway and then fails below with a
    // message that quotes it.
    if (rest.empty() && args.size() > 1 && args[1] != nullptr) {
        // The handle may be the next word; for /c only when it is one.
        if (letter == "p" || window_handle(args[1])) {
            rest = args[1];
            taken = 2;
        }
    }
    // /c changes the action and leaves the mode at window, so the later steps that test the mode
    // do not treat it as a running screensaver. Without a handle the parent stays 0.
    if (letter == "c") {
        inv.action = Invocation::Action::settings;
        if (!rest.empty()) {
            const auto owner = window_handle(rest);
            if (!owner) {
                error = "/c takes the settings' owner window's handle, not " + quoted_text(rest);
                return std::nullopt;
            }
            inv.parent = *owner;
        }
        return taken;
    }
    // For /p the handle is required. An empty rest means there was no next word to take, which
    // gets a message of its own.
    const auto handle = window_handle(rest);
    if (!handle) {
        error = rest.empty() ? std::string("/p needs the parent window's handle")
                             : "/p needs the parent window's handle, not " + quoted_text(rest);
        return std::nullopt;
    }
    inv.mode = Mode::preview;
    inv.parent = *handle;
    return taken;
}

}  // namespace

// The caller gets either a complete Invocation or nullopt with `error` set. `stored` is called at
// most once, and not at all for the .exe or for /c, so a caller may let it do real work such as
// reading the registry.
std::optional<Invocation> read_invocation(Program program, std::span<const char* const> args,
                                          std::string& error,
                                          const std::function<ScreensaverSettings()>& stored) {
    Invocation inv;
    // A reference into inv, so whatever is stored through s is already part of the result.
    Settings& s = inv.settings;
    if (program == Program::screensaver) {
        const auto taken = read_mode(args, inv, error);
        if (!taken) return std::nullopt;
        // No argument at all: the settings.
        if (args.empty()) inv.action = Invocation::Action::settings;
        // Drops the words read_mode() took, so that the option reader does not meet "/p" or its
        // handle.
        args = args.subspan(*taken);
    }
    const std::string see_help = " (see " + program_name(program) + " --help)";
    bool sound = false;
    // These are defaults and must be set before the options are walked, or they would overwrite
    // what the user typed. The preview takes the seed, speed and look but neither the sound nor
    // the shared start.
    if (inv.action == Invocation::Action::play && inv.mode != Mode::window) {
        const ScreensaverSettings saved = stored();
        s.seed = saved.seed;
        s.fps = saved.fps;
        s.look = saved.look;
        if (inv.mode == Mode::screensaver) {
            sound = saved.sound;
            // The result and the message for a saved start are both dropped: a start that cannot
            // be read must not keep the screensaver from running. The same text given with --at is
            // a mistake and ends the call.
            std::string ignored;
            if (!saved.at.empty())
                read_start_setting(saved.at, "At", wall_clock_now(), s.at, ignored, &s.at_passed);
        }
    }
    bool mute = false;
    // Runs for each option that walk_options() recognises. Returning false stops the walk, either
    // because help or version settles the matter or because a value was bad and `error` now says
    // why.
    const auto read_option = [&](const OptionStep<HostOption>& step) {
        const std::string name(step.word);
        const std::string_view value = step.value;
        bool ok = true;
        switch (step.entry->option) {
            case SettingId::help:
                inv.action = Invocation::Action::help;
                return false;
            case SettingId::version:
                inv.action = Invocation::Action::version;
                return false;
            case SettingId::full_screen:
                s.full_screen = true;
                break;
            case SettingId::seed:
                ok = read_seed_setting(value, name, s.seed, error);
                break;
            case SettingId::at:
                ok = read_start_setting(value, name, wall_clock_now(), s.at, error, &s.at_passed);
                break;
            case SettingId::fps:
                ok = read_fps_setting(value, name, s.fps, error);
                break;
            case SettingId::look:
                ok = read_look_setting(value, name, s.look, error);
                break;
            case SettingId::sync_test:
                s.sync_test = true;
                break;
            case SettingId::clock:
                ok = read_clock_setting(value, name, s.clock, error);
                break;
            case SettingId::tile:
                ok = read_tile_setting(value, name, s.tile, error);
                break;
            case SettingId::mute:
            case SettingId::sound:
                // The two flags are kept opposite, so the last of --mute and --sound wins. With
                // neither given both can be false, and the mode then decides: the .exe plays sound
                // because mute is false, the preview is silent because sound is false.
                sound = step.entry->option == SettingId::sound;
                mute = !sound;
                break;
            default:
                break;
        }
        return ok;
    };
    const OptionWalk walk = walk_options(args, std::span<const HostOption>(host_options()),
                                         inv.show_args, see_help, error, read_option);
    if (walk == OptionWalk::mistake) return std::nullopt;
    // A stopped walk has two meanings, and the action tells them apart: help and version are
    // complete answers, anything else is a value that was refused. Words after --help are
    // therefore not judged.
    if (walk == OptionWalk::stopped) {
        if (inv.action == Invocation::Action::help || inv.action == Invocation::Action::version)
            return inv;
        return std::nullopt;
    }
    // Reached for /s and /p; the .exe and /c keep Mode::window and take the other branch.
    if (inv.mode != Mode::window) {
        if (s.full_screen) {
            error = "--fullscreen is for the show's own window" + see_help;
            return std::nullopt;
        }
        // Without end, and silent unless asked.
        inv.show_args.insert(inv.show_args.begin(), "c");
        s.mute = !sound;
    } else {
        s.mute = mute;
    }
    return inv;
}

std::string usage_text(Program program) {
    std::string text;
    if (program == Program::exe) {
        text =
            "Usage: sparkshow [OPTION]... [c]\n"
            "A self-running fireworks show from an MS-DOS program for EGA graphics.\n"
            "One performance, then the finale; c repeats the performances without end.\n"
            "Any key leads to the finale, Escape quits; F11 or Alt+Enter toggles full screen.\n";
    } else {
        text =
            "Usage: sparkshow.scr [/s | /p HWND | /c] [OPTION]...\n"
            "The fireworks show as a screensaver.\n"
            "  /s         full screen on every monitor until a key, a click or the mouse moves\n"
            "  /p HWND    the preview, in the window HWND\n"
            "  /c         the settings (also with no argument): the show, its speed, sound,\n"
            "             look and a shared show's start, which /s and /p then play\n";
    }
    std::vector<HelpEntry> entries;
    // The same list for both programs, in the settings table's order.
    for (const HostOption& o : host_options()) entries.push_back(help_entry(setting(o.option)));
    text += "\nOptions:\n" + help_list(entries);
    text += "\nKeys do not reach a shared show (--at); Escape still quits.\n";
    return text;
}

}  // namespace sparkshow::windows
