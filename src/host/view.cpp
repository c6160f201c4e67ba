#include "host/view.h"

#include <algorithm>

#include "pc/emulated_pc.h"

namespace sparkshow {

namespace {

// What one more rectangle costs a host that sends them on, in picture pixels:
// about what a display server spends on a request beyond copying its pixels.
constexpr long request_cost = 64;

constexpr std::uint32_t black = 0xFF000000u;

std::uint32_t in_order(std::uint32_t argb, PixelOrder order) {
    if (order == PixelOrder::argb) return black | (argb & 0xFFFFFFu);
    return black | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t grey = 0xFF555555u;

// The sync test pattern's digits, 3x5 cells, a row's cells in its low three
// bits (the leftmost the highest).
constexpr std::uint8_t digit_rows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
// The box, in cells: a cell's border, up to seven digits a cell apart, a
// cell's gap and the bar two cells high.
constexpr int sync_digits = 7;
constexpr int sync_width_cells = 1 + sync_digits * 4 - 1 + 1;
constexpr int sync_height_cells = 1 + 5 + 1 + 2 + 1;

// Fills the part of `r` inside `within`.
void fill(std::uint32_t* out, std::ptrdiff_t pitch, const Rect& within, const Rect& r,
          std::uint32_t colour) {
    const Rect c = intersection(r, within);
    for (int y = c.y; y < c.y + c.height; ++y)
        std::fill_n(out + static_cast<std::ptrdiff_t>(y) * pitch + c.x, c.width, colour);
}

}  // namespace

ViewFrame view_frame(const EmulatedPc& pc, double show_elapsed_ms) {
    return ViewFrame{pc.index_image(), pc.argb_table(), pc.video_writes(), show_elapsed_ms,
                     pc.frame_count()};
}

Rect sync_test_box(const Rect& picture) {
    const int cell = std::max(1, std::min(picture.width / (2 * sync_width_cells),
                                          picture.height / (2 * sync_height_cells)));
    return Rect{picture.x + cell, picture.y + cell, cell * sync_width_cells,
                cell * sync_height_cells};
}

void View::set_sync_test(int fps) {
    sync_fps_ = std::max(0, fps);
    full_ = true;
}

View::View(look::Look look, PixelOrder order) : look_(look), order_(order) { set_look(look); }

void View::set_look(look::Look look) {
    look_ = look;
    if (look_ == look::Look::long_exposure) {
        if (long_) {
            long_->reset();
        } else {
            long_ = std::make_unique<look::LongExposure>();
        }
    } else {
        long_.reset();
    }
    if (look_ == look::Look::crt) {
        // A new model is black already.
        if (crt_) {
            crt_->reset();
        } else {
            crt_ = std::make_unique<look::CrtScreen>();
        }
        crt_->set_rgba_bytes(order_ == PixelOrder::rgba);
    } else {
        crt_.reset();
    }
    width_ = -1;  // the scaler's maps are made anew
    forget();
}

void View::reset() {
    forget();
    if (crt_) crt_->reset();
    if (long_) long_->reset();
}

void View::forget() {
    image_ = {};
    advanced_ = false;
    written_known_ = true;
    palette_drawn_ = false;
    changes_.forget();
    full_ = true;
}

void View::advance(const ViewFrame& frame) {
    image_ = frame.image;
    argb_ = frame.argb;
    advanced_ = true;
    number_ = frame.number;
    if (crt_) {
        crt_->advance(frame.image, frame.argb, frame.show_elapsed_ms, frame.written);
    } else if (long_) {
        std::array<std::uint32_t, 16> colours{};
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = in_order(frame.argb[i], order_);
        long_->advance(frame.image, colours, frame.show_elapsed_ms, frame.written);
    } else if (frame.written.empty()) {
        written_known_ = false;
    } else {
        changes_.note(frame.written);
    }
}

std::span<const Rect> View::render(std::uint32_t* out, int width, int height, std::ptrdiff_t pitch,
                                   const Rect& picture) {
    drawn_.clear();
    drew_all_ = false;
    if (out == nullptr || width <= 0 || height <= 0) return drawn_;
    if (width != width_ || height != height_ || picture.x != picture_.x ||
        picture.y != picture_.y || picture.width != picture_.width ||
        picture.height != picture_.height) {
        width_ = width;
        height_ = height;
        picture_ = picture;
        const Rect visible = intersection(picture_, Rect{0, 0, width, height});
        clip_ = Rect{visible.x - picture_.x, visible.y - picture_.y, visible.width, visible.height};
        if (!crt_) {
            scaler_.resize(picture_.width, picture_.height);
            // What a rectangle costs beside what is drawn of the picture.
            const long area = std::max(1L, clip_.area());
            rects_.set_join_area(
                static_cast<int>(std::max(1L, request_cost * screen_width * screen_height / area)));
        }
        full_ = true;
    }
    const bool all = full_;
    if (full_) {
        // The bars are black whatever colour 0 shows.
        for (int y = 0; y < height; ++y)
            std::fill_n(out + static_cast<std::ptrdiff_t>(y) * pitch, width, black);
        changes_.forget();
        if (crt_) crt_->invalidate();
        drew_all_ = true;
        full_ = false;
    }
    // A picture wholly past the buffer (a screen of a wall that is all bar)
    // draws nothing of it.
    std::uint32_t* origin =
        out + static_cast<std::ptrdiff_t>(picture_.y + clip_.y) * pitch + (picture_.x + clip_.x);
    if (clip_.empty()) {
    } else if (crt_) {
        render_crt(origin, pitch);
    } else if (long_) {
        render_long(origin, pitch, all);
    } else {
        render_exact(origin, pitch);
    }
    if (sync_fps_ > 0 && advanced_) render_sync_test(out, pitch);
    if (drew_all_) {
        drawn_.clear();
        drawn_.push_back(Rect{0, 0, width, height});
    }
    return drawn_;
}

void View::render_exact(std::uint32_t* origin, std::ptrdiff_t pitch) {
    if (!advanced_ || image_.size() < std::size_t{screen_width} * screen_height) return;
    if (!palette_drawn_ || argb_ != drawn_argb_) {
        drawn_argb_ = argb_;
        palette_drawn_ = true;
        for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = in_order(argb_[i], order_);
        changes_.forget();
    }
    if (written_known_) {
        changes_.take(image_.data());
    } else {
        changes_.take_all(image_.data());
    }
    written_known_ = true;
    rects_.update(changes_, changed_);
    for (const Rect& r : changed_)
        note_drawn(scaler_.draw(image_.data(), pixels_.data(), r, origin, pitch, clip_));
}

void View::note_drawn(const Rect& r) {
    if (!r.empty()) drawn_.push_back(Rect{picture_.x + r.x, picture_.y + r.y, r.width, r.height});
}

void View::render_crt(std::uint32_t* origin, std::ptrdiff_t pitch) {
    for (const Rect& r : crt_->render(origin, picture_.width, picture_.height, pitch, clip_))
        note_drawn(r);
}

void View::render_long(std::uint32_t* origin, std::ptrdiff_t pitch, bool all) {
    long_rects_.clear();
    if (all) {
        long_rects_.push_back(Rect{0, 0, screen_width, screen_height});
    } else {
        // The changed pixels in boxes of 128 columns by 16 rows: fading
        // trails change most pixels near them, and a few dozen rectangles
        // around them cost a host less to send than hundreds of rows.
        constexpr int band = 16;
        constexpr int across = 128;
        constexpr int tiles = (screen_width + across - 1) / across;
        const auto changes = long_->changes();
        for (int y0 = 0; y0 < screen_height; y0 += band) {
            std::array<Rect, tiles> boxes{};
            for (int y = y0; y < std::min(screen_height, y0 + band); ++y) {
                const auto span = changes[static_cast<std::size_t>(y)];
                if (span.begin >= span.end) continue;
                for (int t = span.begin / across; t <= (span.end - 1) / across; ++t) {
                    const int x0 = std::max(span.begin, t * across);
                    const int x1 = std::min(span.end, (t + 1) * across);
                    Rect& box = boxes[static_cast<std::size_t>(t)];
                    box = bounding(box, Rect{x0, y, x1 - x0, 1});
                }
            }
            for (const Rect& box : boxes)
                if (!box.empty()) long_rects_.push_back(box);
        }
    }
    long_->take_changes();
    for (const Rect& r : long_rects_)
        note_drawn(scaler_.draw(long_->picture().data(), r, origin, pitch, clip_));
}

void View::render_sync_test(std::uint32_t* out, std::ptrdiff_t pitch) {
    const Rect box = sync_test_box(picture_);
    // On a wall, the part of the box on this screen.
    const Rect screen{0, 0, width_, height_};
    const Rect shown = intersection(box, screen);
    if (shown.empty()) return;
    const int cell = box.width / sync_width_cells;
    fill(out, pitch, screen, box, black);
    // The number, its digits from the left.
    char digits[20];
    int count = 0;
    for (std::uint64_t n = number_ % 10'000'000; count == 0 || n != 0; n /= 10)
        digits[count++] = static_cast<char>(n % 10);
    for (int i = 0; i < count; ++i) {
        const auto& rows = digit_rows[static_cast<int>(digits[count - 1 - i])];
        const int left = box.x + cell * (1 + 4 * i);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if ((rows[row] >> (2 - col) & 1) != 0)
                    fill(out, pitch, screen,
                         Rect{left + cell * col, box.y + cell * (1 + row), cell, cell}, white);
    }
    // The bar: a second's frames across it, the frame's mark; the whole bar
    // lit at a second's first frame.
    const Rect bar{box.x + cell, box.y + cell * 7, box.width - 2 * cell, 2 * cell};
    const std::uint64_t in_second = number_ == 0 ? 0 : (number_ - 1) % sync_fps_;
    fill(out, pitch, screen, bar, in_second == 0 ? white : grey);
    const int from = bar.x + static_cast<int>(in_second * bar.width / sync_fps_);
    const int to = bar.x + static_cast<int>((in_second + 1) * bar.width / sync_fps_);
    fill(out, pitch, screen, Rect{from, bar.y, std::max(1, to - from), bar.height}, white);
    drawn_.push_back(shown);
}

}  // namespace sparkshow
