// The floor under the desktop show's cost: the program whole (the show, its
// pacing, the window and its events) with a presenter that draws and sends
// nothing. apps/desktop/measure-cpu measures it beside the real program:
//
//   apps/desktop/measure-cpu build/release/bench/sparkshow_floor
//
// Linked before the desktop library, this file's make_software_presenter is
// the one the window takes; the library's would clash if it were linked too.
#include <SDL.h>

#include <memory>
#include <string>

#include "present/presenter.h"

namespace sparkshow::desktop {
namespace {

class NoPresenter final : public Presenter {
public:
    explicit NoPresenter(SDL_Window* window) : window_(window) {}
    void present(const ViewFrame&, bool) override {}
    void window_changed() override {}
    SDL_Point drawable() const override {
        SDL_Point size{0, 0};
        SDL_GetWindowSizeInPixels(window_, &size.x, &size.y);
        return size;
    }
    Rect picture() const override {
        const SDL_Point size = drawable();
        return picture_rect(size.x, size.y);
    }
    const char* name() const override { return "nothing"; }
    void set_sync_test(int) override {}
    void set_tile(const Tile&) override {}

private:
    SDL_Window* window_;
};

}  // namespace

std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, look::Look, std::string&) {
    return std::make_unique<NoPresenter>(window);
}

}  // namespace sparkshow::desktop
