/*
 * Plays the show as a Wayland screensaver, with one overlay surface on each output, until a key
 * press, button press, scroll or real pointer move ends it. play_on_layer opens a LayerShow, then
 * run_on_stage drives it through the StagePlatform methods. Compositor events reach the listeners
 * while open makes its roundtrips or wait_until dispatches, so they share the LayerShow's state
 * with the frame code without locks. A surface is drawn on after its configure event has given it
 * a size. Input and lost connections set flags that quitting reports, and teardown follows later,
 * outside the listeners. Without SPARKSHOW_WAYLAND_LAYER, play_on_layer reports that and fails.
 */
#include "wayland/layer_screensaver.h"

#include <cstdio>

#if defined(SPARKSHOW_WAYLAND_LAYER)
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "host.h"
#include "host/options.h"
#include "host/stage.h"
#include "host/view.h"
#include "host/when.h"
#include "sound/sound.h"
#include "wayland/shm_surface.h"
// The protocol names a parameter "namespace", a word of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_WAYLAND_LAYER)
namespace {

// A pointer that moves this many pixels or fewer from where it came in is
// taken as the desk shaking, not the user (as the Windows screensaver does).
constexpr double pointer_slack = 4;

class LayerShow;

// An output, and the show's surface over it.
struct Output {
    // The listeners receive just the Output as their data, so this is their way back to the show;
    // it is set before a listener is added.
    LayerShow* show = nullptr;
    std::uint32_t name = 0;  // the registry's
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    // Made in add_surface for this surface and reset in closed. Null outside that span, so
    // `configured` must be checked before it is used.
    std::unique_ptr<ShmSurface> pixels;
    // Each output keeps its own view, as sizes differ and one surface may need a full redraw while
    // the others need a few rectangles.
    View view;
    int width = 0;  // in the surface's units, as configured
    int height = 0;
    int scale = 1;  // the output's, for the buffer
    // True while the last configure gave a size above zero in both directions and the surface
    // still exists. present and wait_until skip the output otherwise.
    bool configured = false;

    explicit Output(look::Look look) : view(look) {}
    // The order matters: pixels were made for the surface, and the layer object is the surface's
    // role, so both go before it. The null checks cover an output that never got a surface and one
    // that closed has already emptied.
    ~Output() {
        pixels.reset();
        if (layer != nullptr) zwlr_layer_surface_v1_destroy(layer);
        if (surface != nullptr) wl_surface_destroy(surface);
        if (output != nullptr) wl_output_destroy(output);
    }
};

// A seat, whose keyboard and pointer end the show.
struct Seat {
    LayerShow* show = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    // Empty while the pointer is elsewhere, and motion is then ignored.
    std::optional<std::pair<double, double>> came_in;  // where the pointer entered
    // A seat may offer no keyboard or no pointer, so each is checked before it is destroyed.
    ~Seat() {
        if (keyboard != nullptr) wl_keyboard_destroy(keyboard);
        if (pointer != nullptr) wl_pointer_destroy(pointer);
        if (seat != nullptr) wl_seat_destroy(seat);
    }
};

// The platform under the stage: the compositor's connection, its outputs'
// surfaces, the seats' input, the clocks and the sound.
class LayerShow final : public StagePlatform {
public:
    // Both references are kept, not copied, so settings and sound must outlive the show.
    LayerShow(const Settings& settings, Sound& sound) : settings_(settings), sound_(sound) {}
    LayerShow(const LayerShow&) = delete;
    LayerShow& operator=(const LayerShow&) = delete;
    ~LayerShow() override;

    // Connects, finds the globals and puts a surface on every output; false
    // with the reason when the show cannot be shown.
    bool open(std::string& error);

    // The steady clock does not jump when the system time is set, so frame waits keep their
    // length; moments on the wall clock go through wall_us.
    std::int64_t now_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t wall_us() override { return wall_clock_us(); }
    void wait_until(std::int64_t us) override;
    std::vector<DosKey> keys() override;
    // Joins the events' flag with stop_requested, so a compositor event and an outside stop end
    // the show the same way.
    bool quitting() override { return quit_ || stop_requested(); }
    void present(EmulatedPc& pc, double show_ms, bool between_frames) override;
    // With no device open, as when muted, play_frame returns at once, so no test is needed here.
    void play_sound(EmulatedPc& pc) override { sound_.play_frame(pc); }
    void set_title(std::string_view) override {}

    // The connection to the compositor failed: why, or empty.
    std::string lost() const {
        // A hang-up seen by poll alone leaves no error in the display, and EPIPE then stands in,
        // so a lost connection gives a non-empty reason.
        if (!lost_) return {};
        const int e = wl_display_get_error(display_);
        return std::strerror(e != 0 ? e : EPIPE);
    }

    // For tests: stand still after frame `frame` until the show ends.
    void hold_at(std::uint64_t frame) { hold_ = frame; }

    // The registry's and the objects' events.
    void global(wl_registry* registry, std::uint32_t name, const char* interface,
                std::uint32_t version);
    void global_remove(std::uint32_t name);
    void configured(Output& o, std::uint32_t serial, std::uint32_t w, std::uint32_t h);
    void closed(Output& o);
    void seat_capabilities(Seat& s, std::uint32_t caps);
    // Just sets the flag: the listener calling this belongs to an object that must not be
    // destroyed during its own callback.
    void user_stirred() { quit_ = true; }

private:
    void add_surface(Output& o);
    // Draws what changed of the last frame on `o` and sends it.
    void draw(Output& o);

    const Settings& settings_;
    Sound& sound_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    // Held by pointer because the listeners keep the Output's raw address, which must not move
    // when the vector grows. The same holds for seats_.
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::unique_ptr<Seat>> seats_;
    bool surfaces_made_ = false;  // every output has its surface
    bool quit_ = false;
    bool lost_ = false;  // the connection failed
    EmulatedPc black_;   // what is shown before the first frame
    // Borrowed from the last present. A configure event can come at any dispatch and draws from
    // it, so that machine must stay alive as long as events are dispatched.
    const EmulatedPc* shown_ = &black_;
    // The show time of the last present; the difference from the next one is the time its
    // view_frame is given.
    double presented_ms_ = 0;
    std::uint64_t presented_frame_ = 0;
    // Emptied when the hold begins, so it takes effect once.
    std::optional<std::uint64_t> hold_;
};

// --- listeners --------------------------------------------------------------------

const wl_output_listener output_listener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zwlr_layer_surface_v1_listener layer_listener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w,
           std::uint32_t h) {
            auto* o = static_cast<Output*>(data);
            o->show->configured(*o, serial, w, h);
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            auto* o = static_cast<Output*>(data);
            o->show->closed(*o);
        },
};

// The keymap arrives as a file descriptor that the client owns. It is closed unread, since which
// key was pressed does not matter; leaving it open would leak one at each keymap event.
const wl_keyboard_listener keyboard_listener = {
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
            // Releases are ignored, so letting go of a key held down when the show started does
            // not end it.
            if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
                static_cast<Seat*>(data)->show->user_stirred();
        },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_pointer_listener pointer_listener = {
    .enter =
        [](void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t x,
           wl_fixed_t y) {
            // The compositor forgets the cursor choice when the pointer leaves, and accepts a new
            // one with the serial of the latest entry, so it is hidden again on each entry.
            auto* s = static_cast<Seat*>(data);
            // No pointer over the show.
            wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
            // Each entry sets a new origin for the slack.
            s->came_in = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
        },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { static_cast<Seat*>(data)->came_in.reset(); },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto* s = static_cast<Seat*>(data);
            if (!s->came_in) return;
            // Measured from the entry point, not from the last event, so a slow drift adds up.
            // After entering at (100, 100), a move to (104, 96) is still within the slack, while
            // (105, 100) ends the show.
            if (std::abs(wl_fixed_to_double(x) - s->came_in->first) > pointer_slack ||
                std::abs(wl_fixed_to_double(y) - s->came_in->second) > pointer_slack)
                s->show->user_stirred();
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
            if (state == WL_POINTER_BUTTON_STATE_PRESSED)
                static_cast<Seat*>(data)->show->user_stirred();
        },
    .axis = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t,
               wl_fixed_t) { static_cast<Seat*>(data)->show->user_stirred(); },
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_seat_listener seat_listener = {
    .capabilities =
        [](void* data, wl_seat*, std::uint32_t caps) {
            auto* s = static_cast<Seat*>(data);
            s->show->seat_capabilities(*s, caps);
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            static_cast<LayerShow*>(data)->global(registry, name, interface, version);
        },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { static_cast<LayerShow*>(data)->global_remove(name); },
};

// --- the platform -----------------------------------------------------------------

LayerShow::~LayerShow() {
    // Outputs and seats are cleared by hand because as members they would outlive this body and
    // destroy their objects after the disconnect. The null checks let a show whose open failed
    // halfway be destroyed too.
    outputs_.clear();
    seats_.clear();
    if (shell_ != nullptr) zwlr_layer_shell_v1_destroy(shell_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (display_ != nullptr) {
        // Disconnecting does not send what is still buffered, so the destroy requests are flushed
        // first.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// Runs for the globals present at the start and for those that appear later. The first compositor,
// shared memory and layer shell are kept and further ones ignored, while each output and seat gets
// its own object.
void LayerShow::global(wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    const auto is = [interface](const wl_interface& i) {
        return std::strcmp(interface, i.name) == 0;
    };
    // Binding above the offered version is a protocol error, hence std::min: an offer of 3 binds
    // 3, an offer of 6 binds 4. The upper limit also keeps out events and rules of later versions.
    if (is(wl_compositor_interface) && compositor_ == nullptr) {
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (is(wl_shm_interface) && shm_ == nullptr) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(zwlr_layer_shell_v1_interface) && shell_ == nullptr) {
        shell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (is(wl_output_interface)) {
        auto o = std::make_unique<Output>(settings_.look);
        o->show = this;
        o->name = name;
        // Version 2 brings the scale event. An output offering version 1 sends none, and its scale
        // stays 1.
        o->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(o->output, &output_listener, o.get());
        o->view.set_sync_test(settings_.sync_test ? settings_.fps : 0);
        // An output plugged in while the show is on gets the show too.
        if (surfaces_made_) add_surface(*o);
        outputs_.push_back(std::move(o));
    } else if (is(wl_seat_interface)) {
        auto s = std::make_unique<Seat>();
        s->show = this;
        s->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(s->seat, &seat_listener, s.get());
        seats_.push_back(std::move(s));
    }
}

// The registry names a removed global by number, whatever its kind, so a number that is no
// output's erases nothing. Erasing an Output also destroys its surface.
void LayerShow::global_remove(std::uint32_t name) {
    std::erase_if(outputs_, [name](const std::unique_ptr<Output>& o) { return o->name == name; });
}

// The event carries the full set of capabilities each time and may repeat. Comparing it with the
// objects already held avoids making a second keyboard or pointer and drops one that was
// unplugged.
void LayerShow::seat_capabilities(Seat& s, std::uint32_t caps) {
    const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(s.seat);
        wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
    } else if (!keyboard && s.keyboard != nullptr) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    if (pointer && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(s.seat);
        wl_pointer_add_listener(s.pointer, &pointer_listener, &s);
    } else if (!pointer && s.pointer != nullptr) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
        // A destroyed pointer sends no leave event, so its entry point is forgotten here;
        // otherwise the next pointer could be measured from it.
        s.came_in.reset();
    }
}

// Needs compositor_ and shell_ bound and shm_ known. The surface gets its role and settings first,
// then a bare commit; a buffer attached before the configure reply would be a protocol error.
void LayerShow::add_surface(Output& o) {
    o.surface = wl_compositor_create_surface(compositor_);
    o.layer = zwlr_layer_shell_v1_get_layer_surface(shell_, o.surface, o.output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "sparkshow");
    zwlr_layer_surface_v1_add_listener(o.layer, &layer_listener, &o);
    // The whole output, over panels and their reserved space, the keyboard
    // ours alone.
    zwlr_layer_surface_v1_set_anchor(
        o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Zero in both directions leaves the size to the compositor, which is allowed because the
    // surface is anchored to opposite edges.
    zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);
    // The first commit, without a buffer, asks for the size.
    wl_surface_commit(o.surface);
    // The configure event is not delivered before a later dispatch, so pixels exists by the time
    // configured draws.
    o.pixels = std::make_unique<ShmSurface>(shm_, o.surface);
}

// Runs for the first size and again for each change. The view advances by zero milliseconds, so
// the surface catches up with the current picture without moving its time.
void LayerShow::configured(Output& o, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
    // The acknowledgement must come before the commit that answers this configure, and is also
    // given when the size is unusable.
    zwlr_layer_surface_v1_ack_configure(o.layer, serial);
    o.width = static_cast<int>(w);
    o.height = static_cast<int>(h);
    // A zero means the compositor leaves that dimension to the client. No size is made up here:
    // the output stays dark until a configure brings one.
    o.configured = w > 0 && h > 0;
    if (!o.configured) return;
    wl_surface_set_buffer_scale(o.surface, o.scale);
    // Drawn at once, and whole: the frame the other outputs show.
    o.view.advance(view_frame(*shown_, 0));
    o.view.invalidate();
    draw(o);
}

void LayerShow::closed(Output& o) {
    // The compositor took the surface away (its output went, or it wants the
    // screen back): that output shows nothing more; with none left, the show
    // ends.
    o.pixels.reset();
    // The role object goes before its surface. Both pointers are then nulled so that ~Output does
    // not destroy them again.
    zwlr_layer_surface_v1_destroy(o.layer);
    o.layer = nullptr;
    wl_surface_destroy(o.surface);
    o.surface = nullptr;
    // Keeps present and wait_until from touching the pixels just released. The Output itself stays
    // in outputs_ until the registry removes it.
    o.configured = false;
    if (std::none_of(outputs_.begin(), outputs_.end(),
                     [](const std::unique_ptr<Output>& p) { return p->surface != nullptr; }))
        quit_ = true;
}

bool LayerShow::open(std::string& error) {
    // Used for the error text alone: wl_display_connect(nullptr) looks up the variable by itself.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        // Saved at once, since building the message may change errno.
        const int e = errno;
        error = name == nullptr || *name == '\0'
                    ? "--layer needs a Wayland session (WAYLAND_DISPLAY is not set)"
                    : "--layer cannot reach the Wayland compositor " + quoted_text(name) + ": " +
                          std::strerror(e != 0 ? e : ECONNREFUSED);
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    // global() binds objects while the first roundtrip is dispatched, so their own events, such as
    // scales and seat capabilities, need the second.
    wl_registry_add_listener(registry_, &registry_listener, this);
    // The globals, then the outputs' scales.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        error = "the Wayland connection failed";
        return false;
    }
    if (shell_ == nullptr) {
        error =
            "the Wayland compositor has no layer shell (zwlr_layer_shell_v1), which --layer "
            "needs";
        return false;
    }
    if (compositor_ == nullptr || shm_ == nullptr) {
        error = compositor_ == nullptr
                    ? "the Wayland compositor has no wl_compositor"
                    : "the Wayland compositor offers no shared memory (wl_shm) to draw in";
        return false;
    }
    if (outputs_.empty()) {
        error = "the Wayland compositor has no output to show the screensaver on";
        return false;
    }
    // Surfaces wait until here because the registry may announce an output before the layer shell
    // or compositor it needs.
    for (const auto& o : outputs_) add_surface(*o);
    surfaces_made_ = true;
    // Sends the new surfaces' requests and may already bring their first configure events, which
    // draw the black picture before the show begins.
    if (wl_display_roundtrip(display_) < 0) {
        error = "the Wayland connection failed";
        return false;
    }
    return true;
}

// Sleeps until `us` on the now_us clock while serving the compositor. It may return early, on a
// stop, a lost connection or an interrupted poll. A time already past still gives one pass without
// sleeping, so events are handled even when frames run late.
void LayerShow::wait_until(std::int64_t us) {
    for (;;) {
        // Reading can be prepared once the queue is empty. Without emptying it first, poll could
        // sleep while events already read lie waiting.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                lost_ = quit_ = true;
                return;
            }
        }
        // Sent before sleeping, as the compositor cannot answer requests still in our buffer.
        wl_display_flush(display_);
        const std::int64_t left = us - now_us();
        // Rounded up to whole milliseconds: 1500 us left gives 2 ms. Rounding down would give 1 ms
        // and then spin with a timeout of 0 through the last 500 us.
        const int timeout = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
        pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
        const int r = poll(&ready, 1, quit_ ? 0 : timeout);
        // Each successful prepare must be matched by a read or a cancel, or a later read could
        // block.
        if (r > 0) {
            if (wl_display_read_events(display_) != 0) lost_ = true;
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) lost_ = true;
        // What waited for the compositor to let go of a buffer goes now.
        for (const auto& o : outputs_)
            if (o->configured) o->pixels->send({}, false);
        wl_display_flush(display_);
        // The compositor gone: nothing can be shown any more.
        if (lost_ || (ready.revents & (POLLHUP | POLLERR)) != 0) {
            // Sets quit_ as well, so quitting() ends the stage's loop; lost_ then tells
            // play_on_layer that this was no ordinary stop.
            lost_ = true;
            quit_ = true;
        }
        // A timeout or a failed poll ends the wait. After events it goes round again with the time
        // that is left, so a stream of pointer events does not cut a frame short.
        if (r <= 0 || quitting() || now_us() >= us) return;
    }
}

// Also the place where a test's hold happens: once the wanted frame has been presented, it stays
// in this call, waiting 100 ms at a time so that the compositor is still served and a stop is
// noticed.
std::vector<DosKey> LayerShow::keys() {
    if (hold_ && presented_frame_ == *hold_) {
        hold_.reset();
        while (!quitting()) wait_until(now_us() + 100'000);
    }
    return {};  // keys end the screensaver, they never reach the show
}

// Takes the time since the last present: 50 ms followed by 70 ms advances the views by 20.
void LayerShow::present(EmulatedPc& pc, double show_ms, bool between_frames) {
    const ViewFrame frame = view_frame(pc, show_ms - presented_ms_);
    presented_ms_ = show_ms;
    shown_ = &pc;
    // Pictures between frames leave the number alone, so hold_ is compared with whole frames.
    if (!between_frames) presented_frame_ = pc.frame_count();
    for (const auto& o : outputs_) {
        // Advanced even without a size, so that an output configured later is in step with the
        // rest.
        o->view.advance(frame);
        if (o->configured) draw(*o);
    }
    wl_display_flush(display_);
}

// Buffers are in pixels, sizes in surface units: 1280x720 at scale 2 needs 2560x1440.
void LayerShow::draw(Output& o) {
    const int w = o.width * o.scale;
    const int h = o.height * o.scale;
    bool fresh = false;
    std::string error;
    // If no buffer can be had, this output misses the picture and the others carry on; the reason
    // is not reported.
    if (!o.pixels->fit(w, h, fresh, error)) return;
    // New pixels hold nothing of the last picture, so drawing the changes alone would leave gaps.
    if (fresh) o.view.invalidate();
    const std::span<const Rect> drawn = o.view.render(o.pixels->pixels(), w, h, w);
    o.pixels->send(drawn, o.view.drew_all());
}

}  // namespace

int play_on_layer(const Settings& settings, const std::vector<std::string>& args) {
    // Declared before the show, which keeps a reference to it, so it is destroyed after it.
    Sound sound;
    LayerShow show(settings, sound);
    std::string error;
    if (!show.open(error)) {
        std::fprintf(stderr, "sparkshow: %s\n", error.c_str());
        return 1;
    }
    // Opened once the surfaces are up, so a failed start does not touch the sound device. A
    // failure here is reported and the show goes on silently.
    if (!settings.mute && !sound.open(settings.fps, error))
        std::fprintf(stderr, "sparkshow: no sound: %s\n", error.c_str());
    if (const auto frame = held_frame()) show.hold_at(*frame);
    StageSettings stage{.fps = settings.fps};
    if (settings.at) {
        const Centis now = wall_clock_now();
        const Centis at = joined_start(*settings.at, settings.at_passed, now,
                                       show_seed(settings.seed, settings.at).value_or(0),
                                       settings.fps, show_repeats(args));
        // Hundredths of a second to microseconds: 150 becomes 1,500,000.
        stage.start_us = at * 10000;
    }
    std::FILE* report = nullptr;
    // An unset or empty variable, or a file that cannot be opened, leaves report null, and the
    // show runs all the same.
    if (const char* path = std::getenv("SPARKSHOW_FRAME_REPORT"); path != nullptr && *path != '\0')
        report = std::fopen(path, "w");
    const StageRunEnd run =
        run_on_stage(show, stage, show_seed(settings.seed, settings.at), args, report);
    if (report != nullptr) std::fclose(report);
    sound.finish();
    // Tested before the stage's result, since a lost connection also sets quit_ and could pass for
    // a normal stop with status 0.
    if (const std::string why = show.lost(); !why.empty()) {
        std::fprintf(stderr, "sparkshow: the connection to the Wayland compositor was lost: %s\n",
                     why.c_str());
        return 1;
    }
    // Ended by the user, a signal or the compositor, as a screensaver ends.
    return run.end.stopped ? 0 : run.end.status;
}

#else

// Has the same signature as the real one, so callers need no condition of their own.
int play_on_layer(const Settings&, const std::vector<std::string>&) {
    std::fprintf(stderr, "sparkshow: --layer: this sparkshow was built without Wayland\n");
    return 1;
}

#endif

}  // namespace sparkshow::desktop
