// The show in a web page: the program's entry runs unchanged on the emulated
// PC in the page's worker, on the kit's stage, whose platform here is the
// worker's script (host.js). The stage's waits call host_wait, which returns
// at once when the moment is due at the display's last tick and otherwise
// suspends the program until a tick at which it is: ASYNCIFY unwinds the wasm
// stack for that wait and rewinds it when the tick comes, so the stage's
// frame driver runs here as in every host.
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
#include "host/show_run.h"
#include "host/stage.h"
#include "host/view.h"
#include "host/when.h"
#include "look/exact_look.h"
#include "pc/emulated_pc.h"
#include "web_keys.h"

// The page's side (host.js). host_start tells it where the picture lives.
// host_wait(until_us) waits until the display's tick at which `until_us` is
// due (on the clock of host_tick_us; a negative one: the next tick), drawing
// the picture first if a present is pending: it is the ASYNCIFY import.
// host_present draws the picture now, or at the next wait (`now` 0);
// host_frame queues a frame's samples; host_note is the page's message.
EM_JS(void, host_start, (const std::uint8_t* index_image), { Module.hostStart(index_image); });
EM_JS(double, host_now_us, (), { return Module.hostNowUs(); });
EM_JS(double, host_tick_us, (), { return Module.hostTickUs(); });
EM_JS(void, host_wait, (double until_us), { return Module.hostWait(until_us); });
EM_JS(void, host_present, (int now), { Module.hostPresent(now); });
EM_JS(void, host_frame, (const std::int16_t* samples, int count),
      { Module.hostFrame(samples, count); });
EM_JS(void, host_note, (const char* text, int size),
      { Module.hostNote(UTF8ToString(text, size)); });

namespace {

using namespace sparkshow;

// Frames a second: the address's ?fps=, set by each run.
int frame_rate = default_fps;
// The display's ticks end the waits, so a tick may come several frames late:
// up to six frames behind the beat are caught up.
constexpr int stall_periods = 6;
// A shared show catching up hands control back this often, so that the
// page's messages are taken meanwhile.
constexpr std::int64_t yield_every_us = 50000;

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

// The page's platform under the stage. A show alone is paced by the
// display's ticks (its steady clock is the last tick's time, moved on by the
// waits that were due at it); a shared show by the wall clock.
class WebPlatform final : public StagePlatform {
public:
    void start(bool shared) {
        shared_ = shared;
        reached_ = 0;
        yielded_us_ = real_us();
        shown_ms_ = 0;
        // The sound's frame lengths at this run's frames a second.
        if (sample_rate_ > 0) {
            lengths_.emplace(static_cast<std::uint64_t>(sample_rate_), frame_rate * 1000);
        }
    }

    std::int64_t now_us() override {
        std::int64_t now = std::max(static_cast<std::int64_t>(host_tick_us()), reached_);
        return shared_ ? std::max(now, real_us()) : now;
    }
    std::int64_t wall_us() override { return now_us(); }
    void wait_until(std::int64_t us) override {
        if (us > now_us()) {
            host_wait(static_cast<double>(us));
            reached_ = std::max(reached_, us);
            yielded_us_ = real_us();
        } else if (shared_ && real_us() - yielded_us_ >= yield_every_us) {
            host_wait(-1);
            yielded_us_ = real_us();
        }
    }
    // The page's keys go straight to the stage (web_key).
    std::vector<DosKey> keys() override { return {}; }
    // Not while the page is hidden (web_visible).
    bool visible() override { return visible_; }
    void set_visible(bool on) { visible_ = on; }
    bool quitting() override { return false; }
    void present(EmulatedPc& pc, double show_ms, bool between_frames) override;
    void play_sound(EmulatedPc& pc) override { host_frame(samples_.data(), render_samples(pc)); }
    void set_title(std::string_view text) override;

    // Sound is rendered only while the page plays it.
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

    View view{look::Look::exact, PixelOrder::rgba};  // the picture, in the page's look

private:
    static std::int64_t real_us() { return static_cast<std::int64_t>(host_now_us()); }
    // The frame's samples while the page plays them: how many.
    int render_samples(EmulatedPc& pc) {
        if (!sound_on_) return 0;
        const auto count = static_cast<int>(lengths_->next());
        sound_->render(pc.speaker_edges(), pc.frame_work(),
                       std::span<std::int16_t>(samples_.data(), static_cast<std::size_t>(count)));
        return count;
    }

    bool shared_ = false;
    bool visible_ = true;
    std::int64_t reached_ = 0;     // the last moment a wait was for
    std::int64_t yielded_us_ = 0;  // when control last went back to the page
    double shown_ms_ = 0;          // the show's time at the last present
    std::optional<ClickSound> sound_;
    std::vector<std::int16_t> samples_;
    std::optional<FrameSamples> lengths_;  // 44100 / 60 is not whole: fractions carried
    int sample_rate_ = 0;
    bool sound_on_ = false;
};

void WebPlatform::present(EmulatedPc& pc, double show_ms, bool) {
    // The view takes the PC's record of what it wrote since the last
    // present; the crt look fades by the show's time since then.
    view.advance(view_frame(pc, show_ms - shown_ms_));
    shown_ms_ = show_ms;
    // A show alone draws once a display tick, at its wait; a shared show
    // draws each frame shown at once, before more frames run unseen.
    host_present(shared_ ? 1 : 0);
}

void WebPlatform::set_title(std::string_view text) {
    // The page counts down itself; the progress of catching up is its
    // message, without the program's name.
    constexpr std::string_view name = "sparkshow: ";
    if (text.starts_with(name)) {
        text.remove_prefix(name.size());
        host_note(text.data(), static_cast<int>(text.size()));
    } else {
        host_note("", 0);
    }
}

// The stage, and what the page's status counts of every frame, seen or not.
class WebHost final : public PcListener {
public:
    void start(const StageSettings& settings) {
        platform.start(settings.start_us.has_value());
        stage.emplace(platform, settings);
        speaker_.reset();
        status = Status{};
    }
    bool frame_start(EmulatedPc& pc) override {
        in_frame_ = true;
        return stage->frame_start(pc);
    }
    void frame_end(EmulatedPc& pc, bool key_seen) override {
        in_frame_ = false;
        // Counted here, not as a frame begins: the one a frame limit stops
        // before never runs.
        status.frames = static_cast<std::int32_t>(pc.frame_count());
        status.clicks += static_cast<std::int32_t>(speaker_.follow(pc.speaker_edges()));
        stage->frame_end(pc, key_seen);
    }
    void idle(EmulatedPc& pc, std::uint16_t iterations) override {
        if (!in_frame_) ++status.letter_pauses;
        stage->idle(pc, iterations);
    }

    Status status;
    WebPlatform platform;
    std::optional<Stage> stage;

private:
    bool in_frame_ = false;
    SpeakerState speaker_;  // counts the clicks whether or not they are heard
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

// What web_read_address gives: host.js reads it as a double and 7 ints.
struct AddressOptions {
    double at_ms = 0;     // a shared show's start, ms since 1970, when `shared`
    std::int32_t seed;    // -1: the real clock
    std::int32_t repeat;  // 1: the show's own c
    std::int32_t frames;  // the frame limit; 0: none
    std::int32_t look;    // look::Look: 0 exact, 1 crt, 2 long
    std::int32_t fps;
    std::int32_t shared;  // 1: a shared show, at `at_ms`
    std::int32_t clock;   // 1: the clock measured against the web host (not ?clock=off)
    std::int32_t tiled;   // 1: the screen of a wall (?tile), whose canvas fills the window
};
static_assert(sizeof(AddressOptions) == 8 + 8 * sizeof(std::int32_t),
              "host.js reads AddressOptions as a double and 8 ints");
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
    o.look = static_cast<std::int32_t>(a.look);
    o.fps = a.fps;
    o.shared = a.at ? 1 : 0;
    o.clock = a.clock_off ? 0 : 1;
    o.at_ms = a.at ? static_cast<double>(*a.at) * 10 : 0;
    // Presentation alone: the page's view draws it, from the next present on.
    host.platform.view.set_sync_test(a.sync_test ? a.fps : 0);
    host.platform.view.set_tile(a.tile);
    o.tiled = a.tile == Tile{} ? 0 : 1;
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
    const std::optional<std::uint16_t> clock_word = show_seed(
        seed >= 0 ? std::optional(static_cast<std::uint16_t>(seed)) : std::nullopt,
        start_us >= 0 ? std::optional(static_cast<Centis>(start_us) / 10000) : std::nullopt);
    StageSettings settings{
        .fps = frame_rate, .repeats = start_us >= 0 && repeat != 0, .stall_periods = stall_periods};
    if (frame_limit > 0) settings.frame_limit = static_cast<std::uint32_t>(frame_limit);
    if (start_us >= 0) settings.start_us = static_cast<std::int64_t>(start_us);
    const std::string repeat_arg[] = {"c"};
    ProgramEnd end;
    // As run_on_stage does, with the page's picture pointed at each run's PC.
    for (;;) {
        show.emplace(clock_word);
        pc = &show->pc();
        host.start(settings);
        host.platform.view.reset();
        host_start(pc->index_image().data());
        end = show->run(&host, repeat != 0 ? std::span<const std::string>(repeat_arg)
                                           : std::span<const std::string>());
        if (!host.stage->restarts()) break;
        settings.start_us = host.stage->restart_us();
    }
    // Stopped by the frame limit: -1; Escape before a shared show's start
    // ends it as Escape does.
    host.status.exit_status = !end.stopped ? end.status : host.stage->stopped() ? 0 : -1;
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
    // The stage's rule for the show's keys, then the keyboard buffer.
    const std::optional<bool> taken = host.stage->type(*pc, *k);
    if (taken) ++(*taken ? host.status.keys_pushed : host.status.keys_dropped);
    host.status.last_key = std::int32_t{k->code} << 8 | k->scan;
    return 1;
}

// Shows the look numbered as look::Look (0 exact, 1 crt, 2 long) from the
// next run on; any other number is the exact look.
EMSCRIPTEN_KEEPALIVE void web_set_look(int look) {
    const bool known = look == static_cast<int>(look::Look::crt) ||
                       look == static_cast<int>(look::Look::long_exposure);
    host.platform.view.set_look(known ? static_cast<look::Look>(look) : look::Look::exact);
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
        host.platform.view.invalidate();
    }
    // What was drawn since the frame's end (the finale's letters, drawn
    // between frames) is shown too, with no show time passing.
    const auto written = pc->video_writes();
    if (host.platform.view.look() == look::Look::exact ||
        std::any_of(written.begin(), written.end(), [](std::uint64_t w) { return w != 0; })) {
        host.platform.view.advance(view_frame(*pc, 0));
        pc->clear_video_writes();
    }
    drawn = host.platform.view.render(picture.data(), width, height, width);
    return static_cast<int>(drawn.size());
}

// The exact look's last picture as the EGA shows it, 640x350 RGBA.
EMSCRIPTEN_KEEPALIVE std::uint32_t* web_exact_picture() {
    exact_picture.assign(static_cast<std::size_t>(screen_width) * screen_height, 0xFF000000u);
    if (const auto shown = host.platform.view.shown(); !shown.empty()) {
        std::array<std::uint32_t, 16> rgba{};
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            const std::uint32_t c = host.platform.view.shown_argb()[i];
            rgba[i] = 0xFF000000u | (c & 0xFF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
        }
        look::draw_exact_rows(shown.data(), rgba, 0, screen_height, exact_picture.data(),
                              screen_width);
    }
    return exact_picture.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* web_picture() { return picture.data(); }
EMSCRIPTEN_KEEPALIVE const look::Rect* web_rects() { return drawn.data(); }

EMSCRIPTEN_KEEPALIVE void web_sample_rate(int rate) { host.platform.set_sample_rate(rate); }
EMSCRIPTEN_KEEPALIVE void web_sound(int on) { host.platform.set_sound(on != 0); }
// The page is hidden (0) or shown: the stage stands still while it is hidden.
EMSCRIPTEN_KEEPALIVE void web_visible(int on) { host.platform.set_visible(on != 0); }

// The run's status (Status), up to date.
EMSCRIPTEN_KEEPALIVE const Status* web_status() {
    if (pc) {
        host.status.video_mode = pc->video_mode();
        host.status.keys_waiting = static_cast<std::int32_t>(pc->keys_waiting());
    }
    return &host.status;
}

}  // extern "C"
