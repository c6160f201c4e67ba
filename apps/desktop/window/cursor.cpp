// The pointer over the show's window.
#include "present/video.h"

namespace sparkshow::desktop {

// The pointer hides over the picture (everywhere in full screen), so it never
// sits on the fireworks; over the bars of a window it stays.
void Video::update_cursor(int x, int y) {
    if (adopted_) return;  // the pointer is the daemon's
    bool hide_it = full_screen();
    if (!hide_it) {
        int ww = 0;
        int wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        const SDL_Point d = presenter_->drawable();
        const Rect p = presenter_->picture();
        if (ww > 0 && wh > 0) {
            const long px = static_cast<long>(x) * d.x / ww;
            const long py = static_cast<long>(y) * d.y / wh;
            hide_it = px >= p.x && px < p.x + p.width && py >= p.y && py < p.y + p.height;
        }
    }
    if (hide_it != cursor_hidden_) {
        SDL_ShowCursor(hide_it ? SDL_DISABLE : SDL_ENABLE);
        cursor_hidden_ = hide_it;
    }
}

}  // namespace sparkshow::desktop
