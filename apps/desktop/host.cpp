#include "host.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>

#include "host/when.h"
#include "pc/crc32.h"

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
                for (const DosKey& k : action.keys) {
                    // A shared show takes Escape alone: any other key would
                    // take this screen's show away from the others'. Before
                    // its first frame is shown, Escape ends the wait at once.
                    if (shared_ && k == escape_key && shared_->shown() == 0) quit_ = true;
                    if (!shared_ || k == escape_key) push_dos_key(pc, k);
                }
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
    if (shared_) {
        shared_->started();
    } else if (!quit_) {
        pacer_.wait();
    }
    pump_events(pc);
    return !quit_;
}

void ShowHost::frame_end(EmulatedPc& pc, bool key_seen) {
    (void)key_seen;
    in_frame_ = false;
    if (shared_) {
        shared_frame_end(pc);
        return;
    }
    show_frame(pc);
}

void ShowHost::show_frame(EmulatedPc& pc) {
    if (report_ != nullptr) {
        std::fprintf(report_, "%llu %lld %08x\n", static_cast<unsigned long long>(pc.frame_count()),
                     static_cast<long long>(wall_clock_us()), crc32(pc.index_image()));
        std::fflush(report_);
    }
    present(pc, false);
    sound_.play_frame(pc);
    ++shown_;
}

void ShowHost::wait_until(EmulatedPc& pc, std::int64_t until_us) {
    for (;;) {
        pump_events(pc);
        const std::int64_t now = wall_clock_us();
        if (quit_ || now >= until_us) return;
        // Before the first frame: the title says when the show begins.
        if (video_.owns_window()) {
            if (const auto title = shared_->countdown(now, until_us))
                SDL_SetWindowTitle(video_.window(), title->c_str());
        }
        // Short sleeps: the window's events, and a wall clock set anew
        // meanwhile, are noticed.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::min<std::int64_t>(until_us - now, 50000)));
    }
}

void ShowHost::shared_frame_end(EmulatedPc& pc) {
    shared_->ended(pc.frame_count());
    for (;;) {
        const SharedPacer::Step step = shared_->step(wall_clock_us());
        if (step.fate == ShowSchedule::Fate::wait) {
            wait_until(pc, step.until_us);
            if (quit_) return;
            continue;
        }
        if (step.fate == ShowSchedule::Fate::skip) return;
        if (step.countdown_over) SDL_SetWindowTitle(video_.window(), "sparkshow");
        show_frame(pc);
        return;
    }
}

// The busy waits inside a frame are the frame's pacing, which the frame clock
// does instead. The finale's pause after each letter spark comes between
// frames; it takes about a microsecond an iteration, so the letters appear in
// turn.
void ShowHost::idle(EmulatedPc& pc, std::uint16_t iterations) {
    if (in_frame_ || quit_) return;
    if (shared_) {
        // The pause is the show's own time on the schedule.
        const auto due = shared_->paused(iterations);
        if (!due) return;
        wait_until(pc, *due);
        if (!quit_) present(pc, true);
        return;
    }
    pump_events(pc);
    if (quit_) return;
    std::this_thread::sleep_for(std::chrono::microseconds(iterations));
    present(pc, true);
}

void ShowHost::present(EmulatedPc& pc, bool only_if_changed) {
    const std::uint64_t frame = pc.frame_count();
    const ViewFrame shown =
        view_frame(pc, frame_ms_ * static_cast<double>(frame - presented_frame_));
    presented_frame_ = frame;
    if (only_if_changed) {
        video_.present_if_changed(shown);
    } else {
        video_.present(shown);
    }
    pc.clear_video_writes();
}

}  // namespace sparkshow::desktop
