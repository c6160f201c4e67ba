// A Wayland compositor with no layer shell, for the layer screensaver's
// test of that case: it offers wl_compositor, wl_shm, a wl_output and a
// wl_seat, answers nothing a client asks of them, and runs until killed.
//
//   bare_compositor SOCKET     (SOCKET in $XDG_RUNTIME_DIR)
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>

namespace {

// A client's binding: the object, with no requests served.
template <const wl_interface* Interface>
void bind(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, Interface, static_cast<int>(version), id);
    if (r == nullptr) wl_client_post_no_memory(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_compositor SOCKET\n");
        return 2;
    }
    wl_display* display = wl_display_create();
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, bind<&wl_compositor_interface>);
    wl_global_create(display, &wl_shm_interface, 1, nullptr, bind<&wl_shm_interface>);
    wl_global_create(display, &wl_output_interface, 2, nullptr, bind<&wl_output_interface>);
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bind<&wl_seat_interface>);
    if (wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "bare_compositor: cannot make the socket %s\n", argv[1]);
        return 1;
    }
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
