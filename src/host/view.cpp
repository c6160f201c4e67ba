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

}  // namespace

ViewFrame view_frame(const EmulatedPc& pc, double show_elapsed_ms) {
    return ViewFrame{pc.index_image(), pc.argb_table(), pc.video_writes(), show_elapsed_ms};
}

View::View(look::Look look, PixelOrder order) : look_(look), order_(order) { set_look(look); }

void View::set_look(look::Look look) {
    look_ = look;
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
    if (crt_) {
        crt_->advance(frame.image, frame.argb, frame.show_elapsed_ms, frame.written);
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
        if (!crt_) {
            scaler_.resize(picture_.width, picture_.height);
            const long area = std::max(1L, picture_.area());
            rects_.set_join_area(
                static_cast<int>(std::max(1L, request_cost * screen_width * screen_height / area)));
        }
        full_ = true;
    }
    if (full_) {
        // The bars are black whatever colour 0 shows.
        for (int y = 0; y < height; ++y)
            std::fill_n(out + static_cast<std::ptrdiff_t>(y) * pitch, width, black);
        changes_.forget();
        if (crt_) crt_->invalidate();
        drew_all_ = true;
        full_ = false;
    }
    std::uint32_t* origin = out + static_cast<std::ptrdiff_t>(picture_.y) * pitch + picture_.x;
    if (crt_) {
        render_crt(origin, pitch);
    } else {
        render_exact(origin, pitch);
    }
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
    for (const Rect& r : changed_) {
        const Rect d = scaler_.draw(image_.data(), pixels_.data(), r, origin, pitch);
        if (!d.empty())
            drawn_.push_back(Rect{picture_.x + d.x, picture_.y + d.y, d.width, d.height});
    }
}

void View::render_crt(std::uint32_t* origin, std::ptrdiff_t pitch) {
    for (const Rect& r : crt_->render(origin, picture_.width, picture_.height, pitch))
        drawn_.push_back(Rect{picture_.x + r.x, picture_.y + r.y, r.width, r.height});
}

}  // namespace sparkshow
