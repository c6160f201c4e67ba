// The software presenter: the picture drawn by Scaler where the screen
// changed, and only those parts sent to the display.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "look/crt_screen.h"
#include "present/canvas.h"
#include "present/presenter.h"

namespace sparkshow::desktop {
namespace {

// What one more rectangle costs to send, in picture pixels: about what the
// display server spends on a request beyond copying its pixels.
constexpr long request_cost = 64;

class SoftwarePresenter final : public Presenter {
public:
    SoftwarePresenter(std::unique_ptr<Canvas> canvas, look::Look look)
        : canvas_(std::move(canvas)) {
        if (look == look::Look::crt) crt_ = std::make_unique<look::CrtScreen>();
    }

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return canvas_->name(); }

private:
    using Clock = std::chrono::steady_clock;

    void resize(int w, int h);
    void present_exact(const Screen& screen, const Pixels& px);
    void present_crt(const Screen& screen, const Pixels& px);
    void clear_bars(const Pixels& px);

    std::unique_ptr<Canvas> canvas_;
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    Scaler scaler_;
    ScreenChanges changes_;
    ChangedRects rects_;
    std::array<std::uint32_t, 16> argb_{};
    std::array<std::uint32_t, 16> pixels_{};  // argb_ in the canvas's layout
    std::vector<Rect> changed_;
    std::vector<Rect> sent_;
    bool stale_ = true;  // everything must be drawn and sent again

    // The crt look: the model, the time of its last frame, and its picture
    // when the canvas's pixels are laid out otherwise than it draws them.
    std::unique_ptr<look::CrtScreen> crt_;
    Clock::time_point last_frame_{};
    bool timed_ = false;
    std::vector<std::uint32_t> converted_;
};

void SoftwarePresenter::resize(int w, int h) {
    width_ = w;
    height_ = h;
    picture_ = picture_rect(w, h);
    scaler_.resize(picture_.width, picture_.height);
    const long area = std::max(1L, picture_.area());
    rects_.set_join_area(
        static_cast<int>(std::max(1L, request_cost * source_width * source_height / area)));
}

void SoftwarePresenter::clear_bars(const Pixels& px) {
    // The bars are black whatever colour 0 shows.
    const std::uint32_t bar = canvas_->map(0xFF000000u);
    for (int y = 0; y < height_; ++y) std::fill_n(px.base + y * px.pitch, width_, bar);
}

void SoftwarePresenter::present(const Screen& screen, bool only_if_changed) {
    // Only changes are ever sent; the crt look fades on between frames too.
    (void)only_if_changed;
    Pixels px;
    if (!canvas_->acquire(px)) {
        // What was written meanwhile is not known next time.
        stale_ = true;
        return;
    }
    if (px.fresh || px.width != width_ || px.height != height_) {
        resize(px.width, px.height);
        stale_ = true;
    }
    if (crt_) {
        present_crt(screen, px);
    } else {
        present_exact(screen, px);
    }
    stale_ = false;
}

void SoftwarePresenter::present_exact(const Screen& screen, const Pixels& px) {
    if (*screen.argb != argb_ || stale_) {
        argb_ = *screen.argb;
        for (std::size_t i = 0; i < argb_.size(); ++i) pixels_[i] = canvas_->map(argb_[i]);
        stale_ = true;
    }
    if (stale_) changes_.forget();
    take_changes(changes_, screen);
    rects_.update(changes_, changed_);

    std::uint32_t* origin = px.base + picture_.y * px.pitch + picture_.x;
    if (stale_) clear_bars(px);
    sent_.clear();
    for (const Rect& r : changed_) {
        const Rect d = scaler_.draw(screen.image.data(), pixels_.data(), r, origin, px.pitch);
        if (!d.empty())
            sent_.push_back(Rect{d.x + picture_.x, d.y + picture_.y, d.width, d.height});
    }
    canvas_->send(sent_, stale_);
}

void SoftwarePresenter::present_crt(const Screen& screen, const Pixels& px) {
    // The phosphor fades by the real time between pictures.
    const Clock::time_point now = Clock::now();
    const double elapsed =
        timed_ ? std::chrono::duration<double, std::milli>(now - last_frame_).count() : 0.0;
    last_frame_ = now;
    timed_ = true;
    // The PC's record of what it wrote holds since the last present; after a
    // present that never reached the model (stale_), the model compares all.
    crt_->advance(screen.image, *screen.argb, elapsed,
                  stale_ ? std::span<const std::uint64_t>() : screen.written);

    if (stale_) {
        clear_bars(px);
        crt_->invalidate();
    }
    std::uint32_t* origin = px.base + picture_.y * px.pitch + picture_.x;
    sent_.clear();
    if (canvas_->rgb_layout()) {
        for (const look::Rect& r : crt_->render(origin, picture_.width, picture_.height, px.pitch))
            sent_.push_back(Rect{r.x + picture_.x, r.y + picture_.y, r.width, r.height});
    } else {
        const auto area = static_cast<std::size_t>(std::max(0L, picture_.area()));
        if (converted_.size() != area || stale_) converted_.assign(area, 0);
        for (const look::Rect& r :
             crt_->render(converted_.data(), picture_.width, picture_.height, picture_.width)) {
            for (int y = r.y; y < r.y + r.height; ++y) {
                const std::uint32_t* from =
                    converted_.data() + static_cast<std::ptrdiff_t>(y) * picture_.width;
                std::uint32_t* to = origin + static_cast<std::ptrdiff_t>(y) * px.pitch;
                for (int x = r.x; x < r.x + r.width; ++x) to[x] = canvas_->map(from[x]);
            }
            sent_.push_back(Rect{r.x + picture_.x, r.y + picture_.y, r.width, r.height});
        }
    }
    canvas_->send(sent_, stale_);
}

}  // namespace

std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, look::Look look,
                                                   std::string& error) {
    std::unique_ptr<Canvas> canvas = make_x11_canvas(window);
    if (!canvas) canvas = make_surface_canvas(window, error);
    if (!canvas) return nullptr;
    return std::make_unique<SoftwarePresenter>(std::move(canvas), look);
}

}  // namespace sparkshow::desktop
