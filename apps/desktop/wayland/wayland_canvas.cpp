// A Wayland window drawn through shared memory (wl_shm). SDL gives a window
// that is not OpenGL's no surface of its own to draw on under Wayland (its
// window surface there would be a texture of its renderer, the cost the
// software presenter avoids), so the buffers are attached to SDL's wl_surface
// here. They live on an event queue of the canvas's own, which SDL's
// dispatching only fills, never empties.
#include "present/canvas.h"

#if defined(SPARKSHOW_WAYLAND)
#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstring>

#include "wayland/shm_surface.h"
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_WAYLAND)
namespace {

struct Globals {
    wl_shm* shm = nullptr;
};

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
            auto* g = static_cast<Globals*>(data);
            if (std::strcmp(interface, wl_shm_interface.name) == 0 && g->shm == nullptr)
                g->shm =
                    static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

class WaylandCanvas final : public Canvas {
public:
    WaylandCanvas(SDL_Window* window, wl_display* display, wl_event_queue* queue,
                  wl_registry* registry, wl_shm* shm, wl_surface* surface)
        : window_(window),
          display_(display),
          queue_(queue),
          registry_(registry),
          shm_(shm),
          surface_(std::make_unique<ShmSurface>(shm, surface)) {}
    WaylandCanvas(const WaylandCanvas&) = delete;
    WaylandCanvas& operator=(const WaylandCanvas&) = delete;
    ~WaylandCanvas() override {
        surface_.reset();  // its buffers before the globals they came from
        wl_shm_destroy(shm_);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }

    bool acquire(Pixels& pixels) override {
        take_releases();
        int w = 0;
        int h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        if (w <= 0 || h <= 0) return false;
        std::string error;
        if (!surface_->fit(w, h, pixels.fresh, error)) return false;
        pixels.base = surface_->pixels();
        pixels.pitch = w;
        pixels.width = w;
        pixels.height = h;
        return true;
    }
    void send(std::span<const Rect> parts, bool whole) override {
        surface_->send(parts, whole);
        wl_display_flush(display_);
    }
    std::uint32_t map(std::uint32_t c) const override { return c; }
    bool rgb_layout() const override { return true; }
    const char* name() const override { return "Wayland shared memory"; }

private:
    // The compositor's word that it is done with a buffer, read from the
    // connection without waiting.
    void take_releases() {
        while (wl_display_prepare_read_queue(display_, queue_) != 0)
            wl_display_dispatch_queue_pending(display_, queue_);
        wl_display_flush(display_);
        pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&ready, 1, 0) > 0) {
            wl_display_read_events(display_);
        } else {
            wl_display_cancel_read(display_);
        }
        wl_display_dispatch_queue_pending(display_, queue_);
    }

    SDL_Window* window_;
    wl_display* display_;
    wl_event_queue* queue_;
    wl_registry* registry_;
    wl_shm* shm_;
    std::unique_ptr<ShmSurface> surface_;
};

}  // namespace

std::unique_ptr<Canvas> make_wayland_canvas(SDL_Window* window, std::string& error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND)
        return nullptr;
    wl_display* display = info.info.wl.display;
    wl_event_queue* queue = wl_display_create_queue(display);
    // The registry is made on the canvas's queue from the start, so that no
    // event of it reaches SDL's.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    Globals globals;
    wl_registry_add_listener(registry, &registry_listener, &globals);
    if (wl_display_roundtrip_queue(display, queue) < 0 || globals.shm == nullptr) {
        error = globals.shm == nullptr
                    ? "the Wayland compositor offers no shared memory (wl_shm) to draw in"
                    : "the Wayland connection failed";
        if (globals.shm != nullptr) wl_shm_destroy(globals.shm);
        wl_registry_destroy(registry);
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    return std::make_unique<WaylandCanvas>(window, display, queue, registry, globals.shm,
                                           info.info.wl.surface);
}

#else

std::unique_ptr<Canvas> make_wayland_canvas(SDL_Window*, std::string&) { return nullptr; }

#endif

}  // namespace sparkshow::desktop
