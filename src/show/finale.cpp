#include "launch/launch.h"
#include "services/platform.h"
#include "services/plotter.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

constexpr int drain_limit = 800;
constexpr int letter_pause = 3000;

// Runs frames, one at a time, while count() stays above 0, at most drain_limit.
template <typename Count>
Flow drain(World& w, Count count) {
    for (int n = 0; n < drain_limit; ++n) {
        if (count() <= 0) break;
        if (run_frames(w, 1, -1) == Flow::leave) return Flow::leave;
    }
    return Flow::go;
}

// The hovering sparks of one glyph, bottom row first, each followed by a pause
// in which no frame runs and no key is seen. The letter profile goes into slot
// 0 whatever that slot holds: a firework still busy there spawns from it too.
void spell_character(World& w, int c, int code) {
    for (int r = 7; r >= 0; --r) {
        for (int b = 0; b < 8; ++b) {
            if ((font_row(w, code, r) & (0x80 >> b)) == 0) continue;
            const int x = 72 * c + 8 * b;
            const int y = 8 * r;
            set_emitter(w, 0, x + 67, x + 70, y + 149, y + 152, 0, 0, 0, 0, 20, 40, 13, 13, 3, 3,
                        65);
            spawn_spark(w, 0, w.spawned);
            idle_delay(w, letter_pause);
        }
    }
}

}  // namespace

Flow finale(World& w) {
    // Only a waiting key is read: with none (after the last performance) the key
    // is 0. An extended key gives its 0 here; its scan code, still waiting,
    // restarts the finale at the next frame's poll, and a scan code of 27 exits.
    const int key = key_waiting(w) != 0 ? read_key(w) : 0;
    if (key == 27) return exit_program(w, 0);  // at once: the graphics screen stays

    // Dormant sparks, such as those of a burst not yet opened, keep this first
    // drain going; the second one counts live sparks only.
    if (drain(w, [&] { return w.live_count + w.dormant_count; }) == Flow::leave) return Flow::leave;
    w.gravity = 0;
    w.trail_mode = 0;
    clear_screen(w);
    for (int c = 0; w.finale_text[c] != '\0'; ++c) {
        const auto code = static_cast<unsigned char>(w.finale_text[c]);
        if (code != ' ') spell_character(w, c, code);
        if (run_frames(w, 4, -1) == Flow::leave) return Flow::leave;
    }
    // The letters take gravity at their next turn and fall away: the text is not
    // left standing, and the program ends once they are gone.
    w.gravity = 1;
    if (drain(w, [&] { return int{w.live_count}; }) == Flow::leave) return Flow::leave;
    set_video_mode(w, text_mode);
    return exit_program(w, 0);
}

}  // namespace sparkshow
