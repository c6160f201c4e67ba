// A window manager's stand-in for the window tests, one that loses requests
// to map windows: it takes over the root window's map and configure requests
// (SubstructureRedirect), drops the first DROP requests to map a window and
// maps the windows of the ones after, without frames. Configure requests are
// carried out as asked.
//
//   map_dropping_wm DROP        DROP: a count, or "all"
//
// What it does it writes to descriptor 3, a line each, as it happens:
// "ready" once the requests come to it, then "dropped 0x..." or
// "mapped 0x..." for each map request. It runs until it is killed or the
// display goes. Exit status 3: another window manager has the display.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool redirect_refused = false;
int note_refusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) redirect_refused = true;
    return 0;
}

void report(const std::string& line) {
    const std::string text = line + "\n";
    // A reader that went away is no reason to stop serving the display.
    if (write(3, text.data(), text.size()) < 0) return;
}

std::string hex(Window w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(w));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: map_dropping_wm DROP (a count, or all)\n");
        return 2;
    }
    const bool drop_all = std::strcmp(argv[1], "all") == 0;
    char* end = nullptr;
    long to_drop = drop_all ? 0 : std::strtol(argv[1], &end, 10);
    if (!drop_all && (end == argv[1] || *end != '\0' || to_drop < 0)) {
        std::fprintf(stderr, "map_dropping_wm: DROP must be a count or all, not \"%s\"\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "map_dropping_wm: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetErrorHandler(note_refusal);
    XSelectInput(display, root, SubstructureRedirectMask);
    XSync(display, False);
    if (redirect_refused) {
        std::fprintf(stderr, "map_dropping_wm: another window manager runs on the display\n");
        return 3;
    }
    report("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case MapRequest: {
                const Window w = event.xmaprequest.window;
                if (drop_all || to_drop > 0) {
                    if (!drop_all) --to_drop;
                    report("dropped " + hex(w));
                } else {
                    XMapWindow(display, w);
                    XSync(display, False);
                    report("mapped " + hex(w));
                }
                break;
            }
            case ConfigureRequest: {
                const XConfigureRequestEvent& r = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                changes.border_width = r.border_width;
                changes.sibling = r.above;
                changes.stack_mode = r.detail;
                XConfigureWindow(display, r.window, static_cast<unsigned>(r.value_mask), &changes);
                XFlush(display);
                break;
            }
            case CirculateRequest:
                XCirculateSubwindows(
                    display, event.xcirculaterequest.parent,
                    event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
                XFlush(display);
                break;
            default:
                break;
        }
    }
}
