// The picture of the show at any size, in any look: what every host that
// draws in software shows, and what the recorder writes.
//
// A View takes the show's frames as the emulated PC leaves them (ViewFrame)
// and draws the picture of the last one into a buffer of 32-bit pixels: the
// 640x350 screen in the largest 4:3 rectangle of the buffer (picture_rect),
// or in a rectangle the caller names, black bars around it. The exact look
// scales by the sharp rule (sharp_scaler.h); the crt look is a colour
// monitor's picture (look/crt_screen.h) whose light fades by the show's own
// time, a frame's length a frame; the long look (look/long_exposure.h) is a
// long-exposure photograph whose trails fade by the same time, drawn by the
// sharp rule. So the picture of frame N at a size is the same in every host,
// however late its frames were and however often it draws between them.
//
// Only what changed since the last render into the same buffer is drawn, and
// listed as rectangles, for a host to send on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/changed_rects.h"
#include "host/geometry.h"
#include "host/screen_changes.h"
#include "host/sharp_scaler.h"
#include "look/crt_screen.h"
#include "look/long_exposure.h"
#include "look/look.h"

namespace sparkshow {

class EmulatedPc;

// One frame of the show, as a View takes it. The image must stay as it is
// until the next render (the PC's own does, until it runs on).
struct ViewFrame {
    std::span<const std::uint8_t> image;   // 640x350 colour indices
    std::array<std::uint32_t, 16> argb{};  // the palette, 0xAARRGGBB (alpha ignored)
    // The PC's record of the video bytes written since the frame before
    // (EmulatedPc::video_writes()), or empty when not known.
    std::span<const std::uint64_t> written;
    // The show's time since the frame before, by which the crt and long looks fade:
    // 1000/fps ms a frame shown, times the frames run since the last one
    // shown; 0 for a picture drawn again between frames.
    double show_elapsed_ms = 0;
    // Its number (1 for the first), which the sync test pattern shows.
    std::uint64_t number = 0;
};

// The PC's frame as it is now.
ViewFrame view_frame(const EmulatedPc& pc, double show_elapsed_ms);

// How the 32-bit pixels are laid out.
enum class PixelOrder {
    argb,  // 0xFFRRGGBB words (bytes B, G, R, A in memory on little-endian machines)
    rgba,  // bytes R, G, B, A in memory, as web canvases take them
};

// Where the sync test pattern's box is over `picture`: at its top left, a
// cell in, 29 cells wide and 10 high, the cell as large as keeps the box
// within half the picture's width and height.
Rect sync_test_box(const Rect& picture);

class View {
public:
    explicit View(look::Look look = look::Look::exact, PixelOrder order = PixelOrder::argb);

    look::Look look() const { return look_; }
    // Another look, from a black screen (reset()).
    void set_look(look::Look look);

    // The next frame of the show.
    void advance(const ViewFrame& frame);

    // Draws the picture of the last frame into `out`, width x height pixels
    // whose rows are `pitch` pixels apart, the screen filling `picture`
    // between black bars (the part of it inside the buffer). `out` must hold what the last
    // render at this size and picture drew: only what changed since is
    // drawn. Returns the rectangles drawn (in the buffer's coordinates; they
    // may overlap), valid until the next call. A new size or picture, or
    // invalidate(), draws all, bars included (drew_all()); another palette
    // the whole screen.
    std::span<const Rect> render(std::uint32_t* out, int width, int height, std::ptrdiff_t pitch,
                                 const Rect& picture);
    // The same with the screen in tile_picture(width, height, tile()):
    // picture_rect(width, height) on a screen alone.
    std::span<const Rect> render(std::uint32_t* out, int width, int height, std::ptrdiff_t pitch) {
        return render(out, width, height, pitch, tile_picture(width, height, tile_));
    }

    // The screen is `tile` of a wall: render() draws its part of the picture
    // laid across the whole wall. A `picture` given to render() may reach
    // past the buffer likewise; only the buffer is drawn.
    void set_tile(const Tile& tile) {
        tile_ = tile;
        full_ = true;
    }
    const Tile& tile() const { return tile_; }

    // The sync test pattern over the picture (`fps` frames a second; 0: none):
    // the frame's number in large digits and a bar whose mark steps a frame
    // and flashes at each second's first frame, in a black box at the
    // picture's top left, so that a photo of several screens shows their
    // offset in frames. It is drawn over the output pixels alone.
    void set_sync_test(int fps);

    // The last render drew the whole buffer, bars included.
    bool drew_all() const { return drew_all_; }
    // The next render draws all: the buffer lost what it held.
    void invalidate() { full_ = true; }
    // A black screen, as new: a new run of the show.
    void reset();

    // The exact look's screen as the last render showed it, 640x350 colour
    // indices (nothing before the first), and its palette.
    std::span<const std::uint8_t> shown() const {
        return palette_drawn_ ? changes_.image() : std::span<const std::uint8_t>();
    }
    const std::array<std::uint32_t, 16>& shown_argb() const { return drawn_argb_; }

    // The look fades nothing: until the screen changes, another frame
    // changes no pixel.
    bool settled() const { return (!crt_ || crt_->settled()) && (!long_ || long_->settled()); }

private:
    // Forgets the frames seen and what was drawn (not the crt model's light).
    void forget();
    // `origin` is the buffer's pixel that shows picture pixel (clip_.x, clip_.y).
    void render_exact(std::uint32_t* origin, std::ptrdiff_t pitch);
    void render_crt(std::uint32_t* origin, std::ptrdiff_t pitch);
    void render_long(std::uint32_t* origin, std::ptrdiff_t pitch, bool all);
    // A rectangle the look drew, in the picture's coordinates, as drawn.
    void note_drawn(const Rect& r);
    void render_sync_test(std::uint32_t* out, std::ptrdiff_t pitch);

    look::Look look_;
    PixelOrder order_;

    // The last frame.
    std::span<const std::uint8_t> image_;
    std::array<std::uint32_t, 16> argb_{};
    bool advanced_ = false;
    std::uint64_t number_ = 0;
    int sync_fps_ = 0;  // the sync test pattern's frames a second (0: none)

    // The exact look: what changed since the last render (and whether every
    // frame since came with its record of writes), the palette drawn then.
    Scaler scaler_;
    ScreenChanges changes_;
    bool written_known_ = true;
    ChangedRects rects_;
    std::vector<Rect> changed_;
    std::array<std::uint32_t, 16> drawn_argb_{};
    bool palette_drawn_ = false;
    std::array<std::uint32_t, 16> pixels_{};  // drawn_argb_ in the buffer's order

    // The crt look's model, when it is the look.
    std::unique_ptr<look::CrtScreen> crt_;
    // The long look's model, when it is the look, and the rectangles of
    // source pixels it changed (scratch of render_long()).
    std::unique_ptr<look::LongExposure> long_;
    std::vector<Rect> long_rects_;

    // The screen's place on a wall.
    Tile tile_;

    // The last render's buffer and picture, and the part of the picture
    // inside the buffer, in the picture's coordinates.
    int width_ = -1;
    int height_ = -1;
    Rect picture_;
    Rect clip_;
    bool full_ = true;
    bool drew_all_ = false;
    std::vector<Rect> drawn_;
};

}  // namespace sparkshow
