// The software presenter: the kit's View draws the picture where the screen
// changed, and only those parts are sent to the display.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "present/canvas.h"
#include "present/presenter.h"

namespace sparkshow::desktop {
namespace {

class SoftwarePresenter final : public Presenter {
public:
    SoftwarePresenter(std::unique_ptr<Canvas> canvas, look::Look look)
        : canvas_(std::move(canvas)), view_(look) {}

    void present(const ViewFrame& frame, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return canvas_->name(); }
    void set_sync_test(int fps) override { view_.set_sync_test(fps); }
    void set_tile(const Tile& tile) override {
        view_.set_tile(tile);
        width_ = -1;  // the picture's place is found anew
    }

private:
    std::unique_ptr<Canvas> canvas_;
    View view_;
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    std::vector<Rect> sent_;
    bool stale_ = true;  // everything must be drawn and sent again
    // The picture, when the canvas's pixels are laid out otherwise than the
    // view draws them.
    std::vector<std::uint32_t> converted_;
};

void SoftwarePresenter::present(const ViewFrame& frame, bool only_if_changed) {
    // Only changes are ever sent.
    (void)only_if_changed;
    // Every frame reaches the view, drawn or not: the crt look fades by it.
    view_.advance(frame);
    Pixels px;
    if (!canvas_->acquire(px)) {
        stale_ = true;
        return;
    }
    if (px.fresh || px.width != width_ || px.height != height_) {
        width_ = px.width;
        height_ = px.height;
        picture_ = tile_picture(width_, height_, view_.tile());
        stale_ = true;
    }
    if (stale_) view_.invalidate();
    stale_ = false;
    sent_.clear();
    if (canvas_->rgb_layout()) {
        for (const Rect& r : view_.render(px.base, width_, height_, px.pitch)) sent_.push_back(r);
    } else {
        const auto area = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (converted_.size() != area) {
            converted_.assign(area, 0);
            view_.invalidate();
        }
        for (const Rect& r : view_.render(converted_.data(), width_, height_, width_)) {
            for (int y = r.y; y < r.y + r.height; ++y) {
                const std::uint32_t* from =
                    converted_.data() + static_cast<std::ptrdiff_t>(y) * width_;
                std::uint32_t* to = px.base + static_cast<std::ptrdiff_t>(y) * px.pitch;
                for (int x = r.x; x < r.x + r.width; ++x) to[x] = canvas_->map(from[x]);
            }
            sent_.push_back(r);
        }
    }
    canvas_->send(sent_, view_.drew_all());
}

}  // namespace

std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, look::Look look,
                                                   std::string& error) {
    std::unique_ptr<Canvas> canvas = make_x11_canvas(window);
    if (!canvas) canvas = make_wayland_canvas(window, error);
    if (!canvas && error.empty()) canvas = make_surface_canvas(window, error);
    if (!canvas) return nullptr;
    return make_software_presenter(std::move(canvas), look);
}

std::unique_ptr<Presenter> make_software_presenter(std::unique_ptr<Canvas> canvas,
                                                   look::Look look) {
    return std::make_unique<SoftwarePresenter>(std::move(canvas), look);
}

}  // namespace sparkshow::desktop
