// The show in a web page: the program's entry runs unchanged on the emulated
// PC in the page's worker, and the worker's script gets control back once a
// frame. The frame hook calls into that script (host.js), which presents the
// picture, queues the frame's sound and waits for the display's next tick;
// ASYNCIFY unwinds the wasm stack for that wait and rewinds it when the tick
// comes.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/click_sound.h"
#include "host/page_address.h"
#include "host/settings_table.h"
#include "host/shared_pacer.h"
#include "host/show_run.h"
#include "host/view.h"
#include "host/when.h"
#include "look/exact_look.h"
#include "pc/emulated_pc.h"
#include "web_keys.h"

// The page's side (host.js). host_start tells it where the picture lives;
// host_frame_end, host_pause and host_wait may suspend the program until the
// display's tick at which it is due: they are the ASYNCIFY imports.
EM_JS(void, host_start, (const std::uint8_t* index_image), { Module.hostStart(index_image); });
EM_JS(void, host_frame_end, (const std::int16_t* samples, int count),
      { return Module.hostFrameEnd(samples, count); });
EM_JS(void, host_pause, (), { return Module.hostPause(); });
// A shared show's: the wall clock in microseconds; a wait until `until_us`
// on it (the display's tick nearest to it; a negative `until_us`: the next
// tick), then presenting what was drawn when `present` is 1; a frame shown
// now, with its samples.
EM_JS(double, host_now_us, (), { return Module.hostNowUs(); });
EM_JS(void, host_wait, (double until_us, int present),
      { return Module.hostWait(until_us, present); });
EM_JS(void, host_show, (const std::int16_t* samples, int count),
      { Module.hostShow(samples, count); });

namespace {

using namespace sparkshow;

// Frames a second: the address's ?fps=, set by each run.
int frame_rate = default_fps;
// The finale's pauses between frames hand control back after each frame's
// worth of modelled time (about a microsecond an iteration), so the letters
// appear one after another instead of all at once.
std::uint32_t idle_per_yield() { return 1000000 / static_cast<std::uint32_t>(frame_rate); }
// A shared show catching up runs this many frames unseen between display
// ticks, so that the page's messages are taken meanwhile.
constexpr std::uint32_t unseen_per_tick = 5000;

std::int64_t now_us() { return static_cast<std::int64_t>(host_now_us()); }

// What the page may read while the show runs: web_status() brings it up to
// date. host.js sends it to the page as 32-bit ints, which page.js names in
// this order (readStatus).
struct Status {
    std::int32_t frames = 0;         // frames run, the last one shown or to be
    std::int32_t video_mode = 0;     // the adapter's BIOS video mode
    std::int32_t clicks = 0;         // speaker switch-ons (one click each)
    std::int32_t letter_pauses = 0;  // busy waits between frames: the finale's letters
    std::int32_t exit_status = -1;   // the program's once it has ended; -1 till then, or stopped
    std::int32_t keys_waiting = 0;   // keystrokes in the keyboard buffer
    std::int32_t keys_pushed = 0;    // page keys the keyboard buffer took
    std::int32_t last_key = 0;       // the last page key, either way: code * 256 + scan code
    std::int32_t keys_dropped = 0;   // page keys lost to a full keyboard buffer
};
static_assert(sizeof(Status) == 9 * sizeof(std::int32_t), "host.js sends Status as 9 ints");

class WebHost final : public PcListener {
public:
    // `shared`: a shared show's schedule, by which frames are shown on the
    // wall clock, as every host shows them.
    void start(std::uint32_t frame_limit, std::optional<SharedPacer> shared) {
        frame_limit_ = frame_limit;
        in_frame_ = false;
        speaker_.reset();
        idle_between_ = 0;
        unseen_ = 0;
        shared_ = shared;
        status = Status{};
        // The sound's frame lengths at this run's frames a second.
        if (sample_rate_ > 0) {
            lengths_.emplace(static_cast<std::uint64_t>(sample_rate_), frame_rate * 1000);
        }
    }

    // Sound is rendered only while the page plays it; the clicks are counted always.
    void set_sample_rate(int rate) {
        sound_.emplace(rate);
        sample_rate_ = rate;
        lengths_.emplace(static_cast<std::uint64_t>(rate), frame_rate * 1000);
        samples_.assign(lengths_->most(), 0);
    }
    void set_sound(bool on) {
        if (on && !sound_on_ && sound_) {
            sound_->reset();
            lengths_.emplace(static_cast<std::uint64_t>(sample_rate_), frame_rate * 1000);
        }
        sound_on_ = on && sound_.has_value();
    }

    bool frame_start(EmulatedPc& pc) override {
        in_frame_ = true;
        idle_between_ = 0;
        if (shared_) shared_->started();
        // A frame limit stops the run where frame limit + 1 would begin.
        return frame_limit_ == 0 || pc.frame_count() <= frame_limit_;
    }

    void frame_end(EmulatedPc& pc, bool key_seen) override {
        (void)key_seen;
        in_frame_ = false;
        // Counted here, not as a frame begins: the one a frame limit stops
        // before never runs.
        status.frames = static_cast<std::int32_t>(pc.frame_count());
        // Each frame is the show's frame length on (the crt look fades by it).
        view.advance(view_frame(pc, 1000.0 / frame_rate));
        pc.clear_video_writes();
        status.clicks += static_cast<std::int32_t>(speaker_.follow(pc.speaker_edges()));
        if (shared_) {
            shared_frame_end(pc);
            return;
        }
        const int count = render_samples(pc);
        host_frame_end(samples_.data(), count);
    }

    void idle(EmulatedPc& pc, std::uint16_t iterations) override {
        (void)pc;
        if (in_frame_) return;  // a frame's own pacing: the frame hook waits for it
        ++status.letter_pauses;
        if (shared_) {
            // Each letter when the pause so far has passed since the frame's deadline.
            if (const auto at = shared_->paused(iterations); at && *at > now_us()) {
                host_wait(static_cast<double>(*at), 1);
            }
            return;
        }
        idle_between_ += iterations;
        if (idle_between_ >= idle_per_yield()) {
            idle_between_ -= idle_per_yield();
            host_pause();
        }
    }

    Status status;
    View view{look::Look::exact, PixelOrder::rgba};  // the picture, in the page's look

private:
    // The frame's samples while the page plays them: how many.
    int render_samples(EmulatedPc& pc) {
        if (!sound_on_) return 0;
        const auto count = static_cast<int>(lengths_->next());
        sound_->render(pc.speaker_edges(), pc.frame_work(),
                       std::span<std::int16_t>(samples_.data(), static_cast<std::size_t>(count)));
        return count;
    }

    // A shared show's frame end: waits for the frame's deadline, then shows
    // it, or goes on unseen when the next one is due already.
    void shared_frame_end(EmulatedPc& pc) {
        shared_->ended(pc.frame_count());
        std::int64_t now = now_us();
        for (;;) {
            const SharedPacer::Step step = shared_->step(now);
            if (step.fate == ShowSchedule::Fate::wait) {
                host_wait(static_cast<double>(step.until_us), 0);
                // The tick nearest the deadline may come just before it.
                now = std::max(now_us(), step.until_us);
                continue;
            }
            if (step.fate == ShowSchedule::Fate::skip) {
                if (++unseen_ % unseen_per_tick == 0) host_wait(-1, 0);
                return;
            }
            const int count = render_samples(pc);
            host_show(samples_.data(), count);
            return;
        }
    }

    std::optional<ClickSound> sound_;
    std::vector<std::int16_t> samples_;
    std::optional<FrameSamples> lengths_;  // 44100 / 60 is not whole: fractions carried
    int sample_rate_ = 0;
    bool sound_on_ = false;

    std::uint32_t frame_limit_ = 0;
    bool in_frame_ = false;
    SpeakerState speaker_;  // counts the clicks whether or not they are heard
    std::uint32_t idle_between_ = 0;
    std::optional<SharedPacer> shared_;
    std::uint32_t unseen_ = 0;  // a shared show's frames run unseen
};

std::optional<ShowRun> show;
EmulatedPc* pc = nullptr;  // the running show's, once one has started
WebHost host;

// What the page draws: RGBA bytes at its size in device pixels, a row after
// another, and the rectangles each present drew (x, y, width, height each).
// Only what changed is drawn.
std::vector<std::uint32_t> picture;
std::vector<std::uint32_t> exact_picture;
std::span<const look::Rect> drawn;
static_assert(sizeof(look::Rect) == 4 * sizeof(std::int32_t),
              "the page reads rectangles as 4 ints");

constexpr std::size_t key_text_size = 64;
char key_text[2 * key_text_size];

// The named keys, each after a space, a space, then the PC's characters of
// codes 128 to 255, and a NUL.
std::array<char16_t, 512> key_table;

// The page's address options as the kit reads them (read_address), for the
// page: web_address_text(bytes) gives room for the query's UTF-8, which the
// page writes before calling web_read_address; web_address_warnings() then
// has a line for each option ignored.
std::string address_text;
std::string address_warnings;

// What web_read_address gives: host.js reads it as a double and 6 ints.
struct AddressOptions {
    double at_ms = 0;     // a shared show's start, ms since 1970, when `shared`
    std::int32_t seed;    // -1: the real clock
    std::int32_t repeat;  // 1: the show's own c
    std::int32_t frames;  // the frame limit; 0: none
    std::int32_t crt;     // 1: the crt look
    std::int32_t fps;
    std::int32_t shared;  // 1: a shared show, at `at_ms`
};
static_assert(sizeof(AddressOptions) == 8 + 6 * sizeof(std::int32_t),
              "host.js reads AddressOptions as a double and 6 ints");
AddressOptions address_options;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* web_address_text(int bytes) {
    address_text.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0) + 1, '\0');
    return address_text.data();
}

EMSCRIPTEN_KEEPALIVE const AddressOptions* web_read_address() {
    const AddressSettings a = read_address(address_text.c_str(), wall_clock_now());
    AddressOptions& o = address_options;
    o.seed = a.seed ? int{*a.seed} : -1;
    o.repeat = a.repeat ? 1 : 0;
    // The run's frame limit is a 32-bit count; more frames than that is none.
    o.frames = a.frames <= 0x7FFFFFFF ? static_cast<std::int32_t>(a.frames) : 0;
    o.crt = a.look == look::Look::crt ? 1 : 0;
    o.fps = a.fps;
    o.shared = a.at ? 1 : 0;
    o.at_ms = a.at ? static_cast<double>(*a.at) * 10 : 0;
    address_warnings.clear();
    for (const std::string& w : a.warnings) address_warnings.append(w).append("\n");
    return &o;
}

EMSCRIPTEN_KEEPALIVE const char* web_address_warnings() { return address_warnings.c_str(); }

// Runs the program once, from power-on, until it ends or is stopped: seed is
// the DOS clock word (0..65535) or -1 for the real clock; repeat passes "c";
// frame_limit > 0 stops the run after that many frames; start_us >= 0 makes
// it a shared show, its frame 1 at that moment of the wall clock (in
// microseconds since 1970), which without a seed seeds it as a PC started
// then; fps frames a second (the address's, as read). Returns the exit
// status, or -1 when stopped.
EMSCRIPTEN_KEEPALIVE int web_run(int seed, int repeat, int frame_limit, double start_us, int fps) {
    frame_rate = fps >= min_fps && fps <= max_fps ? fps : default_fps;
    show.emplace(show_seed(
        seed >= 0 ? std::optional(static_cast<std::uint16_t>(seed)) : std::nullopt,
        start_us >= 0 ? std::optional(static_cast<Centis>(start_us) / 10000) : std::nullopt));
    pc = &show->pc();
    host.start(frame_limit > 0 ? static_cast<std::uint32_t>(frame_limit) : 0,
               start_us >= 0 ? std::optional<SharedPacer>(
                                   std::in_place, static_cast<std::int64_t>(start_us), frame_rate)
                             : std::nullopt);
    host.view.reset();
    host_start(pc->index_image().data());
    const std::string repeat_arg[] = {"c"};
    const ProgramEnd end = show->run(&host, repeat != 0 ? std::span<const std::string>(repeat_arg)
                                                        : std::span<const std::string>());
    host.status.exit_status = end.stopped ? -1 : end.status;
    return host.status.exit_status;
}

// Room for a key's KeyboardEvent.code and key (UTF-8, each NUL-terminated)
// that the page writes before calling web_key.
EMSCRIPTEN_KEEPALIVE char* web_key_text() { return key_text; }

// What the page needs to tell the keys of the show from the browser's before
// the worker hears of them (web_key's rule, in page.js): key_table, written.
EMSCRIPTEN_KEEPALIVE const char16_t* web_key_table() {
    std::size_t n = 0;
    for (const NamedDosKey& k : dos_named_keys()) {
        key_table[n++] = u' ';
        for (const char c : k.name) key_table[n++] = static_cast<char16_t>(c);
    }
    key_table[n++] = u' ';
    for (const char16_t c : dos_upper_characters()) key_table[n++] = c;
    key_table[n] = u'\0';
    return key_table.data();
}

// A key from the page: web_key_text holds its code, then at key_text_size its
// key; modifiers as web_keys.h has them. Returns 1 when it is a key of the
// show, which the keyboard buffer takes, or drops when full as a PC's does.
EMSCRIPTEN_KEEPALIVE int web_key(int modifiers) {
    if (!pc) return 0;
    key_text[key_text_size - 1] = '\0';
    key_text[2 * key_text_size - 1] = '\0';
    const std::optional<DosKey> k = web_dos_key(key_text, key_text + key_text_size, modifiers);
    if (!k) return 0;
    if (push_dos_key(*pc, *k)) {
        ++host.status.keys_pushed;
    } else {
        ++host.status.keys_dropped;
    }
    host.status.last_key = std::int32_t{k->code} << 8 | k->scan;
    return 1;
}

// Shows the crt look (1) or the exact one (0) from the next run on.
EMSCRIPTEN_KEEPALIVE void web_set_look(int crt) {
    host.view.set_look(crt != 0 ? look::Look::crt : look::Look::exact);
}

// The picture at width x height device pixels (RGBA) brought up to date in
// the page's look; returns how many rectangles were drawn (web_rects() lists
// them). A new size draws all. The picture stays where web_picture() says
// until the next call.
EMSCRIPTEN_KEEPALIVE int web_present(int width, int height) {
    if (!pc || width <= 0 || height <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (picture.size() != size) {
        picture.assign(size, 0xFF000000u);
        host.view.invalidate();
    }
    // What was drawn since the frame's end (the finale's letters, drawn
    // between frames) is shown too, with no show time passing.
    const auto written = pc->video_writes();
    if (host.view.look() == look::Look::exact ||
        std::any_of(written.begin(), written.end(), [](std::uint64_t w) { return w != 0; })) {
        host.view.advance(view_frame(*pc, 0));
        pc->clear_video_writes();
    }
    drawn = host.view.render(picture.data(), width, height, width);
    return static_cast<int>(drawn.size());
}

// The exact look's last picture as the EGA shows it, 640x350 RGBA.
EMSCRIPTEN_KEEPALIVE std::uint32_t* web_exact_picture() {
    exact_picture.assign(static_cast<std::size_t>(screen_width) * screen_height, 0xFF000000u);
    if (const auto shown = host.view.shown(); !shown.empty()) {
        std::array<std::uint32_t, 16> rgba{};
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            const std::uint32_t c = host.view.shown_argb()[i];
            rgba[i] = 0xFF000000u | (c & 0xFF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
        }
        look::draw_exact_rows(shown.data(), rgba, 0, screen_height, exact_picture.data(),
                              screen_width);
    }
    return exact_picture.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* web_picture() { return picture.data(); }
EMSCRIPTEN_KEEPALIVE const look::Rect* web_rects() { return drawn.data(); }

EMSCRIPTEN_KEEPALIVE void web_sample_rate(int rate) { host.set_sample_rate(rate); }
EMSCRIPTEN_KEEPALIVE void web_sound(int on) { host.set_sound(on != 0); }

// The run's status (Status), up to date.
EMSCRIPTEN_KEEPALIVE const Status* web_status() {
    if (pc) {
        host.status.video_mode = pc->video_mode();
        host.status.keys_waiting = static_cast<std::int32_t>(pc->keys_waiting());
    }
    return &host.status;
}

}  // extern "C"
