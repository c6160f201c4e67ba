// sparkshow: the show in a desktop window, or as a screensaver.
//
//   sparkshow            one performance, then the finale
//   sparkshow c          performances without end, until a key is pressed
//   sparkshow -root      performances without end in the screensaver daemon's
//                        window (XSCREENSAVER_WINDOW) or the root window
//
// Any key leads to the finale, Escape ends the program at once; F11 or
// Alt+Enter toggle full screen. Settings come from host options and the
// environment (SPARKSHOW_SEED, SPARKSHOW_FPS, ...), as the kit's settings table
// has them (host/settings_table.h; --help lists them). The rest of the
// command line is the show's own.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "clock_watch.h"
#include "host.h"
#include "host/options.h"
#include "host/show_run.h"
#include "host/show_settings.h"
#include "pc/emulated_pc.h"
#include "present/video.h"
#include "quiet_stderr.h"
#include "settings.h"
#include "show/show.h"
#include "sound/sound.h"
#include "sparkshow_version.h"
#include "wayland/layer_screensaver.h"
#include "window/foreign_window.h"
#include "window/window_watch.h"

namespace {

using namespace sparkshow;
using namespace sparkshow::desktop;

bool is_headless_driver(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

// Why SDL settled on a video driver that shows nothing.
std::string no_display_reason() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string reason = "cannot reach the display";
    if (x != nullptr && *x != '\0') reason += " " + quoted_text(x);
    if (wayland != nullptr && *wayland != '\0') reason += " " + quoted_text(wayland);
    return reason;
}

// Starts SDL's video; false with the reason when no window could be seen.
bool start_video(std::string& error) {
    {
        const QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            const char* x = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            const bool none =
                (x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0');
            error = none ? no_display_reason() : SDL_GetError();
            return false;
        }
    }
    // With no display SDL falls back to drivers that draw nowhere; they count
    // only when asked for by name (headless use).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool asked_for_it =
        asked != nullptr && driver != nullptr && SDL_strcasecmp(asked, driver) == 0;
    if (is_headless_driver(driver) && !asked_for_it) {
        error = no_display_reason();
        return false;
    }
    return true;
}

// The clock --clock measures, for the countdown's title.
const clock::ClockWatch* title_clock = nullptr;

// The countdown's title, with the clock's offset once it is measured.
std::string countdown_with_clock(std::int64_t seconds_left, std::int64_t start_us) {
    std::string title = countdown_title(seconds_left, start_us);
    if (title_clock != nullptr) {
        if (const std::string note = title_clock->note(); !note.empty()) title += "; " + note;
    }
    return title;
}

// Plays the program in a window; the exit status, or 1 when no window opens.
// `args` are the program's own arguments.
int play(const Settings& settings, const std::vector<std::string>& args) {
    std::string error;
    Video video;
    if (!video.open(settings, error)) {
        std::fprintf(
            stderr, "sparkshow: %s: %s\n",
            settings.screensaver() ? "cannot draw into the window" : "cannot open a window",
            error.c_str());
        return 1;
    }
    Sound sound;
    if (!settings.mute && !sound.open(settings.fps, error)) {
        std::fprintf(stderr, "sparkshow: no sound: %s\n", error.c_str());
    }

    // With --different-per-screen the window's position on the screen moves
    // the clock word; the show itself is seeded as ever.
    SDL_Point at{0, 0};
    if (settings.different_per_screen) {
        at = foreign_window_position(settings.target == Target::foreign_window ? settings.window_id
                                                                               : 0)
                 .value_or(SDL_Point{0, 0});
    }
    StageSettings stage_settings{.fps = settings.fps, .countdown_title = countdown_with_clock};
    const std::optional<std::uint16_t> clock_word =
        show_clock_word(settings, at.x, at.y, real_clock_word);
    Settings shown = settings;
    if (shown.at) {
        // A clock time whose show is still on is joined where it is.
        const Centis now = wall_clock_now();
        shown.at = joined_start(*shown.at, shown.at_passed, now, clock_word.value_or(0), shown.fps,
                                show_repeats(args));
        // Said as an absolute time, which other screens can be given.
        std::fprintf(stderr, "sparkshow: %s\n", shared_start_note(*shown.at).c_str());
        stage_settings.start_us = *shown.at * 10000;
    }
    ShowHost platform(video, sound, !settings.screensaver());
    // Measured at once and every few minutes: the schedule follows it.
    std::optional<clock::ClockWatch> watch;
    if (settings.clock) {
        watch.emplace(*settings.clock, [](const std::string& line) {
            std::fprintf(stderr, "sparkshow: %s\n", line.c_str());
        });
        platform.correct_by(&*watch);
        title_clock = &*watch;
    }
    if (const auto frame = held_frame()) platform.hold_at(*frame);
    platform.show_black();
    // For tests: the frames shown, with when and what.
    std::FILE* report = nullptr;
    if (const char* path = std::getenv("SPARKSHOW_FRAME_REPORT"); path != nullptr && *path != '\0')
        report = std::fopen(path, "w");
    const StageRunEnd run = run_on_stage(platform, stage_settings, clock_word, args, report);
    const ProgramEnd& end = run.end;

    if (report != nullptr) std::fclose(report);
    title_clock = nullptr;
    watch.reset();
    video.hide();
    // Another program's window is left black, not holding the last frame.
    if (settings.screensaver() && !window_gone()) blacken_foreign_window(video.window());
    sound.finish();
    // The program's own status when it ended; a closed window, a signal or a
    // window taken away from outside ends the show as Escape does.
    const int status = end.stopped ? 0 : end.status;
    if (window_gone()) end_without_window(status);
    // Joined after its last frame: the whole show ran unseen.
    if (shown.at && !end.stopped && run.frames_shown == 0) {
        std::fprintf(stderr, "sparkshow: the show that began at %s has ended\n",
                     when_text(*shown.at).c_str());
    }
    return status;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer: the system libraries behind SDL keep some memory for
// the life of the process (D-Bus above all) that the leak checker would report
// at exit. Leaks of our own code are still reported. What OpenGL and the
// graphics driver keep, on the renderer's path only, is left out by the
// suppressions file the tests pass (tests/support/gpu-driver.supp).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libasound.so\n"
           "leak:libpulse.so\n"
           "leak:libpulsecommon\n"
           "leak:libdrm.so\n"
           "leak:libwayland\n"
           "leak:libxkbcommon.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// Writes `text` to standard output; the exit status (1 when it could not be
// written whole, e.g. to a full disk).
int print(const std::string& text) {
    errno = 0;
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "sparkshow: cannot write to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto invocation = read_invocation(
        std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0),
        [](const char* name) { return std::getenv(name); }, error);
    if (!invocation) {
        // One line, whatever the values it repeats.
        std::fprintf(stderr, "sparkshow: %s\n", escaped_text(error).c_str());
        return 2;
    }
    switch (invocation->action) {
        case Invocation::Action::help:
            return print(usage_text());
        case Invocation::Action::version:
            return print(std::string("sparkshow ") + sparkshow::version + "\n");
        case Invocation::Action::play:
            break;
    }
    const Settings& settings = invocation->settings;
    catch_stop_signals();
    if (settings.target == Target::layer) {
        // Wayland's own protocol, without SDL's video.
        const int status = play_on_layer(settings, invocation->show_args);
        SDL_Quit();
        return status;
    }
    // A screensaver's window is an X window (named by its id); SDL is told so
    // unless a driver was asked for.
    if (settings.screensaver() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        const char* x = std::getenv("DISPLAY");
        if (x == nullptr || *x == '\0') {
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            std::fprintf(stderr,
                         "sparkshow: cannot draw into the window: -root and --window-id draw "
                         "into X11 windows and need an X display (DISPLAY is not set)%s\n",
                         wayland != nullptr && *wayland != '\0'
                             ? "; on Wayland, --layer is the screensaver"
                             : "");
            return 1;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }

    // The window's class (WM_CLASS) is the desktop entry's StartupWMClass,
    // whatever the program file is called, so that a dock puts the window under
    // its launcher. SDL's own variable, when set, still decides.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "sparkshow", 0);

    // The window's own surface is drawn directly; without this SDL would put
    // a renderer behind it, which is what the software path avoids.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!start_video(error)) {
        std::fprintf(stderr, "sparkshow: cannot open a window: %s\n", error.c_str());
        SDL_Quit();
        return 1;
    }
    const int status = play(settings, invocation->show_args);
    SDL_Quit();
    return status;
}
