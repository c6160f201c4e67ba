// The software presenter: the picture drawn by Scaler where the screen
// changed, and only those parts sent to the display.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "canvas.h"
#include "presenter.h"

namespace sparkshow::desktop {
namespace {

// What one more rectangle costs to send, in picture pixels: about what the
// display server spends on a request beyond copying its pixels.
constexpr long request_cost = 64;

class SoftwarePresenter final : public Presenter {
public:
    explicit SoftwarePresenter(std::unique_ptr<Canvas> canvas) : canvas_(std::move(canvas)) {}

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return canvas_->name(); }

private:
    void resize(int w, int h);

    std::unique_ptr<Canvas> canvas_;
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    Scaler scaler_;
    DirtyTracker tracker_;
    std::array<std::uint32_t, 16> argb_{};
    std::array<std::uint32_t, 16> pixels_{};  // argb_ in the canvas's layout
    std::vector<Rect> changed_;
    std::vector<Rect> sent_;
    bool stale_ = true;  // everything must be drawn and sent again
};

void SoftwarePresenter::resize(int w, int h) {
    width_ = w;
    height_ = h;
    picture_ = picture_rect(w, h);
    scaler_.resize(picture_.w, picture_.h);
    const long area = std::max(1L, picture_.area());
    tracker_.set_join_area(
        static_cast<int>(std::max(1L, request_cost * source_width * source_height / area)));
}

void SoftwarePresenter::present(const Screen& screen, bool only_if_changed) {
    (void)only_if_changed;  // only changes are ever sent
    Pixels px;
    if (!canvas_->acquire(px)) return;
    if (px.fresh || px.width != width_ || px.height != height_) {
        resize(px.width, px.height);
        stale_ = true;
    }
    if (*screen.argb != argb_ || stale_) {
        argb_ = *screen.argb;
        for (std::size_t i = 0; i < argb_.size(); ++i) pixels_[i] = canvas_->map(argb_[i]);
        stale_ = true;
    }
    if (stale_) tracker_.forget();
    tracker_.update(screen.image.data(), changed_);

    std::uint32_t* origin = px.base + picture_.y * px.pitch + picture_.x;
    if (stale_) {
        // The bars are black whatever colour 0 shows.
        const std::uint32_t bar = canvas_->map(0xFF000000u);
        for (int y = 0; y < height_; ++y) std::fill_n(px.base + y * px.pitch, width_, bar);
    }
    sent_.clear();
    for (const Rect& r : changed_) {
        const Rect d = scaler_.draw(screen.image.data(), pixels_.data(), r, origin, px.pitch);
        if (!d.empty()) sent_.push_back(Rect{d.x + picture_.x, d.y + picture_.y, d.w, d.h});
    }
    canvas_->send(sent_, stale_);
    stale_ = false;
}

}  // namespace

std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, std::string& error) {
    std::unique_ptr<Canvas> canvas = make_x11_canvas(window);
    if (!canvas) canvas = make_surface_canvas(window, error);
    if (!canvas) return nullptr;
    return std::make_unique<SoftwarePresenter>(std::move(canvas));
}

}  // namespace sparkshow::desktop
