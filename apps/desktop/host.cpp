#include "host.h"

#include <csignal>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#endif

namespace sparkshow::desktop {
namespace {

volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int sig) { stop_signal = sig; }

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

FramePacer::clock::time_point FramePacer::next(clock::time_point now) {
    if (!started_) {
        started_ = true;
        next_ = now + period_;
        return now;
    }
    if (now < next_) {
        const clock::time_point due = next_;
        next_ += period_;
        return due;
    }
    if (now - next_ > 2 * period_) {
        // Far behind (a stall, the finale's pauses): start afresh rather than race.
        next_ = now + period_;
    } else {
        next_ += period_;
    }
    return now;
}

void FramePacer::wait() {
    const clock::time_point now = clock::now();
    const clock::time_point due = next(now);
    if (due > now) std::this_thread::sleep_until(due);
}

void ShowHost::pump_events(EmulatedPc& pc) {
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
                if (!keyboard_) break;
                const KeyAction action = keys_.translate(event);
                if (action.toggle_full_screen) video_.toggle_full_screen();
                for (const DosKey& k : action.keys) push_dos_key(pc, k);
                break;
            }
            default:
                video_.handle(event);
                break;
        }
    }
    // A call on the window failed because it was destroyed from outside.
    if (window_gone() || stop_signal != 0) quit_ = true;
}

bool ShowHost::frame_start(EmulatedPc& pc) {
    in_frame_ = true;
    if (!quit_) pacer_.wait();
    pump_events(pc);
    return !quit_;
}

void ShowHost::frame_end(EmulatedPc& pc, bool key_seen) {
    (void)key_seen;
    in_frame_ = false;
    present(pc, false);
    sound_.play_frame(pc);
}

// The busy waits inside a frame are the frame's pacing, which the frame clock
// does instead. The finale's pause after each letter spark comes between
// frames; it takes about a microsecond an iteration, so the letters appear in
// turn.
void ShowHost::idle(EmulatedPc& pc, std::uint16_t iterations) {
    if (in_frame_ || quit_) return;
    pump_events(pc);
    if (quit_) return;
    std::this_thread::sleep_for(std::chrono::microseconds(iterations));
    present(pc, true);
}

void ShowHost::present(EmulatedPc& pc, bool only_if_changed) {
    if (only_if_changed) {
        video_.present_if_changed(screen(pc));
    } else {
        video_.present(screen(pc));
    }
    pc.clear_video_writes();
}

}  // namespace sparkshow::desktop
