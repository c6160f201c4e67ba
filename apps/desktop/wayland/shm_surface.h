// A Wayland surface drawn in software: the picture is kept in a buffer of the
// program's own (which the kit's View draws into, changes only), and what
// changed is copied into one of two wl_shm buffers shared with the
// compositor, attached, damaged and committed. Two, so that drawing never
// waits for the compositor to let go of the buffer it shows; each remembers
// what it missed since it was last sent.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/geometry.h"

struct wl_buffer;
struct wl_shm;
struct wl_surface;

namespace sparkshow::desktop {

class ShmSurface {
public:
    // Draws on `surface` with buffers from `shm`; their release events come
    // on the queue `shm` was bound on.
    ShmSurface(wl_shm* shm, wl_surface* surface);
    ShmSurface(const ShmSurface&) = delete;
    ShmSurface& operator=(const ShmSurface&) = delete;
    ~ShmSurface();

    // The picture's buffer at w x h pixels: true when it was made anew
    // (everything must be drawn); false with `error` set when no memory for
    // it could be had.
    bool fit(int w, int h, bool& fresh, std::string& error);
    std::uint32_t* pixels() { return picture_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }

    // Sends `parts` of the picture (or all of it) and commits the surface.
    // With both shared buffers still held by the compositor nothing is sent
    // now; the parts go with the next send.
    void send(std::span<const Rect> parts, bool whole);

    struct Shared;

private:
    wl_shm* shm_;
    wl_surface* surface_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> picture_;
    std::unique_ptr<Shared> shared_[2];
};

}  // namespace sparkshow::desktop
