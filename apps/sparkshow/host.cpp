#include "host.h"

#include <thread>

namespace sparkshow::desktop {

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
                break;  // the close button, SIGINT, SIGTERM
            case SDL_SYSWMEVENT:
                if (window_destroyed(event)) quit_ = true;
                break;
            case SDL_KEYDOWN:
            case SDL_TEXTINPUT: {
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
    if (window_gone()) quit_ = true;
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
    video_.present(screen(pc));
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
    video_.present_if_changed(screen(pc));
}

}  // namespace sparkshow::desktop
