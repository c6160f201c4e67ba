// sparkshow for Windows: the show in a window of its own (sparkshow.exe), or
// as the screensaver (sparkshow.scr: /s full screen, /p HWND the preview, /c
// its settings).
//
// The same program as on Linux: one performance then the finale, "c"
// repeats, any key leads to the finale, Escape quits; F11 or Alt+Enter toggle
// full screen. --help lists the options.
// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "host/options.h"
#include "host/show_run.h"
#include "host/show_settings.h"
#include "options.h"
#include "registry.h"
#ifdef SPARKSHOW_SCREENSAVER
#include "settings_dialog.h"
#endif
#include "sound.h"
#include "sparkshow_version.h"
#include "text.h"
#include "window.h"

namespace {

using namespace sparkshow;
using namespace sparkshow::windows;

#ifdef SPARKSHOW_SCREENSAVER
constexpr Program program = Program::screensaver;
#else
constexpr Program program = Program::exe;
#endif

bool write_all(HANDLE h, const std::string& text) {
    DWORD written = 0;
    return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
           written == text.size();
}

// A standard handle the program was given (a file, a pipe, a console).
HANDLE given_handle(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return GetFileType(h) == FILE_TYPE_UNKNOWN ? nullptr : h;
}

// Says `text` where the user sees it: on the standard output or error the
// program was given, else on the console it was started from, else in a
// message box. The exit status when it could not be said.
bool say(const std::string& text, bool error) {
    if (const HANDLE h = given_handle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE))
        return write_all(h, text);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const bool ok = write_all(console, text);
            CloseHandle(console);
            FreeConsole();
            return ok;
        }
        FreeConsole();
    }
    MessageBoxW(nullptr, wide(text).c_str(), L"sparkshow",
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    return true;
}

// A note on the way (no sound, a shared show's start): only where there is
// a standard error.
void note(const std::string& text) {
    if (const HANDLE h = given_handle(STD_ERROR_HANDLE)) write_all(h, "sparkshow: " + text + "\n");
}

// For tests: a number from the environment, if set.
std::optional<std::uint64_t> test_number(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::strtoull(v, nullptr, 10);
}

// The clock --clock measures, for the countdown's title.
const clock::ClockWatch* title_clock = nullptr;

// The countdown's title, with the clock's offset once it is measured.
std::string countdown_with_clock(std::int64_t seconds_left, std::int64_t start_us) {
    std::string title = countdown_title(seconds_left, start_us);
    if (title_clock != nullptr) {
        if (const std::string said = title_clock->note(); !said.empty()) title += "; " + said;
    }
    return title;
}

int play(const Invocation& inv) {
    Settings s = inv.settings;
    std::string error;
    PictureWindow window;
    if (!window.open(inv.mode, reinterpret_cast<HWND>(inv.parent), s.look, s.full_screen, error)) {
        say("sparkshow: cannot open a window: " + error + "\n", true);
        return 1;
    }
    window.set_sync_test(s.sync_test ? s.fps : 0);
    window.set_tile(s.tile);
    Sound sound;
    if (!s.mute && !sound.open(s.fps, error)) note("no sound: " + error);

    StageSettings stage_settings{.fps = s.fps, .countdown_title = countdown_with_clock};
    if (s.at) {
        // A clock time whose show is still on is joined where it is.
        const Centis now = wall_clock_now();
        s.at = joined_start(*s.at, s.at_passed, now, *show_seed(s.seed, s.at), s.fps,
                            show_repeats(inv.show_args));
        // Said as an absolute time, which other screens can be given.
        note(shared_start_note(*s.at));
        stage_settings.start_us = *s.at * 10000;
    }
    ShowHost platform(window, sound);
    // Measured at once and every few minutes: the schedule follows it.
    std::optional<clock::ClockWatch> watch;
    if (s.clock) {
        watch.emplace(*s.clock, [](const std::string& line) { note(line); });
        platform.correct_by(&*watch);
        title_clock = &*watch;
    }
    std::FILE* report = nullptr;
    if (const char* path = std::getenv("SPARKSHOW_FRAME_REPORT"); path != nullptr && *path != '\0')
        report = std::fopen(path, "w");
    if (const auto frame = test_number("SPARKSHOW_HOLD_FRAME"))
        platform.hold_at(*frame, test_number("SPARKSHOW_HOLD_KEYS").value_or(1),
                         std::getenv("SPARKSHOW_HOLD_PICTURE") != nullptr
                             ? std::getenv("SPARKSHOW_HOLD_PICTURE")
                             : "");
    const StageRunEnd run =
        run_on_stage(platform, stage_settings, show_seed(s.seed, s.at), inv.show_args, report);
    const ProgramEnd& end = run.end;
    if (report != nullptr) std::fclose(report);
    title_clock = nullptr;
    watch.reset();
    sound.finish();
    // Joined after its last frame: the whole show ran unseen.
    if (s.at && !end.stopped && run.frames_shown == 0)
        say("sparkshow: the show that began at " + when_text(*s.at) + " has ended\n", true);
    // A closed window, or the user stirring in the screensaver, ends the show
    // as Escape does.
    return end.stopped ? 0 : end.status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> words;
    for (int i = 1; argv != nullptr && i < argc; ++i) words.push_back(utf8(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());

    std::string error;
    const auto inv = read_invocation(
        program, args, error, [] { return read_stored(load_stored_values(), wall_clock_now()); });
    if (!inv) {
        say("sparkshow: " + escaped_text(error) + "\n", true);
        return 2;
    }
    switch (inv->action) {
        case Invocation::Action::help:
            return say(usage_text(program), false) ? 0 : 1;
        case Invocation::Action::version:
            return say(std::string("sparkshow ") + sparkshow::version + "\n", false) ? 0 : 1;
        case Invocation::Action::settings:
#ifdef SPARKSHOW_SCREENSAVER
            run_settings_dialog(reinterpret_cast<HWND>(inv->parent));
#endif
            return 0;
        case Invocation::Action::play:
            break;
    }
    return play(*inv);
}
