/*
 * Keeps the picture in ordinary memory and copies what changed of it into one of two buffers
 * shared with the compositor. fit() makes the picture and both buffers for a size, and has to
 * succeed before send() has anything to work with. send() notes the changed parts against both
 * buffers, then brings one that is not held up to date and commits it. The compositor's release
 * event clears the held mark, so the queue must be dispatched between sends for buffers to come
 * free.
 */
#include "wayland/shm_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sparkshow::desktop {

// One buffer shared with the compositor, and what of the picture it lacks.
struct ShmSurface::Shared {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    bool held = false;  // the compositor has it, until it releases it
    bool stale = true;  // it lacks everything
    std::vector<Rect> missed;

    // Either member may still be null here, since make_shared() drops a half-made object when a
    // step fails.
    ~Shared() {
        if (buffer != nullptr) wl_buffer_destroy(buffer);
        if (pixels != nullptr) munmap(pixels, bytes);
    }
};

namespace {

// More rectangles than this missed are sent as the whole picture.
constexpr std::size_t most_missed = 64;

// The data pointer is the Shared itself, so it must keep its address while the buffer lives; the
// unique_ptr sees to that.
const wl_buffer_listener release_listener = {
    .release = [](void* data, wl_buffer*) { static_cast<ShmSurface::Shared*>(data)->held = false; },
};

std::unique_ptr<ShmSurface::Shared> make_shared(wl_shm* shm, int w, int h, std::string& error) {
    auto s = std::make_unique<ShmSurface::Shared>();
    const int stride = w * 4;
    // Four bytes a pixel and no padding between rows: 640 x 480 gives a stride of 2560 and 1228800
    // bytes.
    s->bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
    const int fd = memfd_create("sparkshow", MFD_CLOEXEC);
    if (fd < 0) {
        error = std::string("no shared memory for the picture: ") + std::strerror(errno);
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(s->bytes)) != 0) {
        error = std::string("no shared memory for the picture: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, s->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = std::string("no shared memory for the picture: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // Stored only after the MAP_FAILED check, because the destructor unmaps whatever is not null.
    s->pixels = static_cast<std::uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(s->bytes));
    s->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor, so
    // neither is needed further.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(s->buffer, &release_listener, s.get());
    return s;
}

}  // namespace

ShmSurface::ShmSurface(wl_shm* shm, wl_surface* surface) : shm_(shm), surface_(surface) {}

ShmSurface::~ShmSurface() = default;

bool ShmSurface::fit(int w, int h, bool& fresh, std::string& error) {
    fresh = false;
    // After a failed attempt at least one buffer is null, so the same size is tried again.
    if (w == width_ && h == height_ && shared_[0] && shared_[1]) return true;
    shared_[0].reset();
    shared_[1].reset();
    for (auto& s : shared_) {
        s = make_shared(shm_, w, h, error);
        if (!s) return false;
    }
    width_ = w;
    height_ = h;
    picture_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    fresh = true;
    return true;
}

void ShmSurface::send(std::span<const Rect> parts, bool whole) {
    if (!shared_[0]) return;
    for (auto& s : shared_) {
        // With 60 rectangles missed, 5 more make 65, over the limit of 64, and the buffer turns
        // stale. A stale buffer's list stays empty, as the full copy covers it.
        if (whole || s->missed.size() + parts.size() > most_missed) {
            s->stale = true;
            s->missed.clear();
        } else if (!s->stale) {
            s->missed.insert(s->missed.end(), parts.begin(), parts.end());
        }
    }
    Shared* free = !shared_[0]->held   ? shared_[0].get()
                   : !shared_[1]->held ? shared_[1].get()
                                       : nullptr;
    // Nothing is lost by leaving here: both buffers have already noted the parts.
    if (free == nullptr) return;
    if (!free->stale && free->missed.empty()) return;  // nothing changed
    const auto copy = [&](const Rect& r) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            // One offset serves both sides, which share a layout: at width 640, x 10 and y 2 give
            // 1290. Rectangles are not clipped, so they must lie inside the picture.
            const std::size_t at = static_cast<std::size_t>(y) * width_ + r.x;
            std::memcpy(free->pixels + at, picture_.data() + at,
                        static_cast<std::size_t>(r.width) * 4);
        }
    };
    // Damage in the buffer's pixels needs wl_surface 4; before, the whole
    // surface is marked.
    const bool by_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
    if (!by_buffer) wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    if (free->stale) {
        copy(Rect{0, 0, width_, height_});
        if (by_buffer) wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
    } else {
        for (const Rect& r : free->missed) {
            copy(r);
            if (by_buffer) wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
        }
    }
    free->stale = false;
    free->missed.clear();
    free->held = true;
    wl_surface_attach(surface_, free->buffer, 0, 0);
    wl_surface_commit(surface_);
}

}  // namespace sparkshow::desktop
