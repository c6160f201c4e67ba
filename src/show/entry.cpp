#include "services/platform.h"
#include "services/plotter.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {

namespace {

// Only the first character of the first argument counts: "cat" repeats the
// show, while "-c" or a "c" after another argument does not.
bool repeats(int argc, const char* const* argv) {
    if (argc <= 1 || argv == nullptr || argv[1] == nullptr) return false;
    return argv[1][0] == 'c' || argv[1][0] == 'C';
}

}  // namespace

void start_up(World& w) {
    set_video_mode(w, graphics_mode);
    set_palette_black(w);
    seed_rand15(w, dos_clock_word(w));
    const int sh = w.fix_shift;
    order_pair(w.clip_x_min, w.clip_x_max, 5 << sh, 634 << sh);
    order_pair(w.clip_y_min, w.clip_y_max, 5 << sh, 344 << sh);
    reset_sparks(w);
    build_angle_tables(w);
}

ProgramEnd program_main(World& w, Pc& pc, int argc, const char* const* argv) {
    w.pc = &pc;
    start_up(w);
    const bool repeat = repeats(argc, argv);
    Flow flow = Flow::go;
    do {
        flow = play_show(w);
        if (flow == Flow::go) clear_screen(w);
    } while (flow == Flow::go && repeat);

    // The finale runs after the show, or when a frame saw a key; a key in the
    // finale's own frames starts it over. Each run returns before the next
    // begins, so any number of restarts takes the stack of one.
    while (w.leaving != Leave::stop && w.leaving != Leave::exit) {
        w.leaving = Leave::none;
        (void)finale(w);
    }
    ProgramEnd end;
    end.status = w.exit_status;
    end.video_mode = w.video_mode;
    end.stopped = w.leaving == Leave::stop;
    return end;
}

}  // namespace sparkshow
