// A pointer of the test's own on a Wayland compositor with the virtual
// pointer protocol (wlr-virtual-pointer), for the layer screensaver's tests:
//
//   virtual_pointer STEP...
//
// Each STEP is done in order on one pointer, which stays plugged in between:
// "move:DX,DY" (a relative motion), "click" (the left button pressed and
// released), "scroll" (one step of the wheel), "wait:MS" (nothing for that
// long), "wait-for:PATH" (until the file PATH is there, at most a minute:
// the pointer is plugged in before whatever the test starts meanwhile, and
// moves only once the test says so). Exits 0 when the compositor took every
// step, 1 otherwise.
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
            auto* g = static_cast<Globals*>(data);
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr)
                g->seat =
                    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                    registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "virtual_pointer: no Wayland display\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    if (wl_display_roundtrip(display) < 0 || g.manager == nullptr) {
        std::fprintf(stderr, "virtual_pointer: the compositor has no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    std::uint32_t time = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        time += 10;
        int a = 0;
        int b = 0;
        if (std::sscanf(step.c_str(), "move:%d,%d", &a, &b) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, time, wl_fixed_from_int(a),
                                           wl_fixed_from_int(b));
        } else if (step == "click") {
            zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT,
                                           WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT,
                                           WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (step == "scroll") {
            zwlr_virtual_pointer_v1_axis(pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                         wl_fixed_from_int(10));
        } else if (step.starts_with("wait-for:")) {
            if (wl_display_roundtrip(display) < 0) return 1;
            struct stat st {};
            for (int tries = 0; stat(step.c_str() + 9, &st) != 0; ++tries) {
                if (tries == 6000) return 1;
                usleep(10'000);
            }
            continue;
        } else if (std::sscanf(step.c_str(), "wait:%d", &a) == 1) {
            if (wl_display_roundtrip(display) < 0) return 1;
            usleep(static_cast<useconds_t>(a) * 1000);
            continue;
        } else {
            std::fprintf(stderr, "virtual_pointer: unknown step %s\n", step.c_str());
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) return 1;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat != nullptr) wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
    wl_display_disconnect(display);
    return status;
}
