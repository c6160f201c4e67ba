// An X window drawn through MIT shared memory, on a display connection of the
// canvas's own. SDL's window surface waits for the server to answer after
// every frame it sends (one more wake-up of the show and of the server a
// frame); here the frame's last request asks the server to say when it is
// done with the memory, and the answer is looked for only before the next
// frame is drawn, by when it has long arrived.
#include "present/canvas.h"

#if defined(SPARKSHOW_X11_SHM)
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <vector>

#include "present/disjoint.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_X11_SHM)
namespace {

// Errors of requests on one connection, noted instead of reported, while a
// ScopedErrorTrap lives; the rest go on to the handler before.
Display* trapped_display = nullptr;
bool trapped_error = false;
XErrorHandler handler_before = nullptr;

int trap(Display* d, XErrorEvent* e) {
    if (d == trapped_display) {
        trapped_error = true;
        return 0;
    }
    return handler_before != nullptr ? handler_before(d, e) : 0;
}

class ScopedErrorTrap {
public:
    explicit ScopedErrorTrap(Display* d) {
        XSync(d, False);
        trapped_display = d;
        trapped_error = false;
        handler_before = XSetErrorHandler(trap);
    }
    ScopedErrorTrap(const ScopedErrorTrap&) = delete;
    ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;
    ~ScopedErrorTrap() {
        XSync(trapped_display, False);
        XSetErrorHandler(handler_before);
        trapped_display = nullptr;
    }
    // Whether a request since the trap was set failed.
    bool failed() const {
        XSync(trapped_display, False);
        return trapped_error;
    }
};

int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool byte_lane(unsigned long mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

class X11Canvas final : public Canvas {
public:
    X11Canvas(SDL_Window* sdl_window, Display* display, Window window)
        : sdl_window_(sdl_window), display_(display), window_(window) {}
    X11Canvas(const X11Canvas&) = delete;
    X11Canvas& operator=(const X11Canvas&) = delete;
    ~X11Canvas() override {
        release_image();
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }

    // Whether the window's visual suits and the server attaches our memory.
    bool init();

    bool acquire(Pixels& pixels) override;
    void send(std::span<const Rect> parts, bool whole) override;
    std::uint32_t map(std::uint32_t c) const override {
        return (c >> 16 & 0xFFu) << red_shift_ | (c >> 8 & 0xFFu) << green_shift_ |
               (c & 0xFFu) << blue_shift_ | opaque_;
    }
    bool rgb_layout() const override {
        return red_shift_ == 16 && green_shift_ == 8 && blue_shift_ == 0;
    }
    const char* name() const override { return "window surface"; }

private:
    bool make_image(int w, int h);
    void release_image();
    // Waits until the server is done with the memory (it nearly always is).
    void settle();

    SDL_Window* sdl_window_;
    Display* display_;
    Window window_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    int completion_ = 0;  // the ShmCompletion event's type
    int red_shift_ = 16;
    int green_shift_ = 8;
    int blue_shift_ = 0;
    std::uint32_t opaque_ = 0;  // the alpha channel's bits, for a visual with one
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool in_flight_ = false;  // a frame was sent and its completion not yet seen
    bool clipped_ = false;    // the GC clips to the last frame's parts
    std::vector<Rect> spans_;
    DisjointScratch scratch_;
    std::vector<XRectangle> clip_;
};

bool X11Canvas::init() {
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display_, &major, &minor, &pixmaps)) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window_, &a) == 0 || a.visual == nullptr) return false;
    visual_ = a.visual;
    depth_ = a.depth;
    // SDL may give its window a DirectColor visual (for gamma ramps), whose
    // colour maps it leaves as identities: its pixels are laid out alike.
    if ((visual_->c_class != TrueColor && visual_->c_class != DirectColor) ||
        !byte_lane(visual_->red_mask) || !byte_lane(visual_->green_mask) ||
        !byte_lane(visual_->blue_mask)) {
        return false;
    }
    red_shift_ = shift_of(visual_->red_mask);
    green_shift_ = shift_of(visual_->green_mask);
    blue_shift_ = shift_of(visual_->blue_mask);
    if (depth_ == 32) {
        opaque_ = ~static_cast<std::uint32_t>(visual_->red_mask | visual_->green_mask |
                                              visual_->blue_mask);
    }
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    if (gc_ == nullptr) return false;
    XSetGraphicsExposures(display_, gc_, False);
    completion_ = XShmGetEventBase(display_) + ShmCompletion;
    return make_image(std::max(1, a.width), std::max(1, a.height));
}

bool X11Canvas::make_image(int w, int h) {
    release_image();
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                             &segment_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (image_ == nullptr) return false;
    if (image_->bits_per_pixel != 32 || image_->bytes_per_line % 4 != 0) {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    const auto size = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<unsigned>(h);
    segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    image_->data = segment_.shmaddr;
    segment_.readOnly = False;
    bool attached = false;
    {
        const ScopedErrorTrap trap(display_);
        attached = XShmAttach(display_, &segment_) != 0 && !trap.failed();
    }
    // Gone from the system once both sides let go, however the process ends.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(segment_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    return true;
}

void X11Canvas::release_image() {
    if (image_ == nullptr) return;
    settle();
    XShmDetach(display_, &segment_);
    XFlush(display_);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
}

void X11Canvas::settle() {
    if (!in_flight_) return;
    XEvent event;
    while (XCheckTypedEvent(display_, completion_, &event)) in_flight_ = false;
    if (in_flight_) {
        // Not yet answered, or the request failed (the window went): once the
        // server has answered a round trip it is done either way.
        XSync(display_, False);
        while (XCheckTypedEvent(display_, completion_, &event)) {
        }
        in_flight_ = false;
    }
}

bool X11Canvas::acquire(Pixels& pixels) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(sdl_window_, &w, &h);
    if (w <= 0 || h <= 0) return false;
    pixels.fresh = false;
    if (image_ == nullptr || image_->width != w || image_->height != h) {
        if (!make_image(w, h)) return false;
        pixels.fresh = true;
    }
    settle();
    pixels.base = reinterpret_cast<std::uint32_t*>(image_->data);
    pixels.pitch = image_->bytes_per_line / 4;
    pixels.width = w;
    pixels.height = h;
    return true;
}

// One request sends the frame: the image over the parts' bounding box,
// through a clip of the parts. A request a part would cost the server more
// than the copying.
void X11Canvas::send(std::span<const Rect> parts, bool whole) {
    Rect box{0, 0, image_->width, image_->height};
    if (whole) {
        if (clipped_) XSetClipMask(display_, gc_, None);
        clipped_ = false;
    } else {
        if (parts.empty()) return;
        spans_.assign(parts.begin(), parts.end());
        make_disjoint(spans_, scratch_);
        clip_.clear();
        box = Rect{};
        for (const Rect& r : spans_) {
            clip_.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                       static_cast<unsigned short>(r.width),
                                       static_cast<unsigned short>(r.height)});
            box = bounding(box, r);
        }
        if (box.empty()) return;
        XSetClipRectangles(display_, gc_, 0, 0, clip_.data(), static_cast<int>(clip_.size()),
                           YXBanded);
        clipped_ = true;
    }
    XShmPutImage(display_, window_, gc_, image_, box.x, box.y, box.x, box.y,
                 static_cast<unsigned>(box.width), static_cast<unsigned>(box.height), True);
    in_flight_ = true;
    XFlush(display_);
}

}  // namespace

std::unique_ptr<Canvas> make_x11_canvas(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    const char* name = DisplayString(info.info.x11.display);
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return nullptr;
    auto canvas = std::make_unique<X11Canvas>(window, display, info.info.x11.window);
    if (!canvas->init()) return nullptr;
    return canvas;
}

#else

std::unique_ptr<Canvas> make_x11_canvas(SDL_Window*) { return nullptr; }

#endif

}  // namespace sparkshow::desktop
