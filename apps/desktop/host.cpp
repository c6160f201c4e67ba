/*
 * Gives the stage its clocks, keys and frames over SDL, and pauses the sound while the monitor is
 * off. Window events are read in pump_events, which wait_until calls after its sleep: it collects
 * keys in typed_ for keys() to hand over and notes a request to end for quitting(). Until the
 * first present() the window is black, and pump_events keeps it so. Signals only set a flag, which
 * quitting() looks at.
 */
#include "host.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include "host/view.h"
#include "host/when.h"

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#endif

namespace sparkshow::desktop {
namespace {

// The type a signal handler may write while the program reads it; 0 means that none came.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int sig) { stop_signal = sig; }

using steady = std::chrono::steady_clock;

}  // namespace

void catch_stop_signals() {
    // Installed before SDL starts, which then leaves them in place.
#if defined(__unix__) || defined(__APPLE__)
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, note_stop_signal);
    std::signal(SIGTERM, note_stop_signal);
#endif
}

bool stop_requested() { return stop_signal != 0; }

std::optional<std::uint64_t> held_frame() {
    const char* text = std::getenv("SPARKSHOW_HOLD_FRAME");
    // strtoull would accept leading blanks and a sign, and turn "-1" into a huge number, so the
    // first character has to be a digit.
    if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // "12" gives 12; "12x", "0" and a number too large for the type (errno is then set) give none.
    if (*end != '\0' || n == 0 || errno != 0) return std::nullopt;
    return n;
}

std::int64_t ShowHost::now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(steady::now().time_since_epoch())
        .count();
}

std::int64_t ShowHost::wall_us() {
    return wall_clock_us() + (clock_ != nullptr ? clock_->offset_us() : 0);
}

std::int64_t ShowHost::system_wall_us() { return wall_clock_us(); }

void ShowHost::wait_until(std::int64_t us) {
    if (us > now_us())
        std::this_thread::sleep_until(steady::time_point(std::chrono::microseconds(us)));
    // Done even when the time has already passed, so that a show running late still sees its keys
    // and a closed window.
    pump_events();
}

std::vector<DosKey> ShowHost::keys() {
    if (hold_ && shown_pc_ != nullptr && presented_frame_ == *hold_) {
        // Cleared first, so that the show stands still only once.
        hold_.reset();
        while (typed_.empty() && !quitting()) {
            // With a null pointer the event stays queued for pump_events; the 100 ms limit lets a
            // stop signal be noticed when no event comes.
            SDL_WaitEventTimeout(nullptr, 100);
            pump_events();
            // What the window lost (resized, full screen, exposed) is drawn again.
            video_.present_if_changed(view_frame(*shown_pc_, 0));
        }
    }
    return std::exchange(typed_, {});
}

bool ShowHost::quitting() {
    // A call on the window failed because it was destroyed from outside.
    return quit_ || window_gone() || stop_signal != 0;
}

void ShowHost::pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                quit_ = true;
                break;  // the close button
            case SDL_SYSWMEVENT:
                if (window_destroyed(event)) quit_ = true;
                break;
            case SDL_KEYDOWN:
            case SDL_TEXTINPUT: {
                // Left before translate, so the full-screen keys do nothing in another program's
                // window either.
                if (!keyboard_) break;
                const KeyAction action = keys_.translate(event);
                if (action.toggle_full_screen) video_.toggle_full_screen();
                typed_.insert(typed_.end(), action.keys.begin(), action.keys.end());
                break;
            }
            default:
                video_.handle(event);
                break;
        }
    }
    show_black();
}

void ShowHost::show_black() {
    if (frame_shown_) return;
    if (!black_) black_ = std::make_unique<EmulatedPc>();
    // After the first time, only what the window lost is drawn again.
    if (black_shown_) {
        video_.present_if_changed(view_frame(*black_, 0));
    } else {
        video_.present(view_frame(*black_, 0));
        black_shown_ = true;
    }
}

void ShowHost::present(EmulatedPc& pc, double show_ms, bool between_frames) {
    // The crt look fades by the show's time since the last present.
    const ViewFrame shown = view_frame(pc, show_ms - presented_ms_);
    // Kept for the next call: with presents at 1000 and 1014 ms the look fades by 14 ms.
    presented_ms_ = show_ms;
    shown_pc_ = &pc;
    if (!between_frames) presented_frame_ = pc.frame_count();
    if (!frame_shown_) {
        frame_shown_ = true;
        black_.reset();
    }
    if (between_frames) {
        video_.present_if_changed(shown);
    } else {
        video_.present(shown);
    }
}

bool ShowHost::visible() {
    const bool dark = !power_.on(now_us());
    // The sound device is told only of a change, not at every look.
    if (dark != dark_) sound_.hold(dark);
    dark_ = dark;
    return !dark;
}

void ShowHost::set_title(std::string_view text) {
    if (video_.owns_window()) SDL_SetWindowTitle(video_.window(), std::string(text).c_str());
}

}  // namespace sparkshow::desktop
