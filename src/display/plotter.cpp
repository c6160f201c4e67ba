#include "display/plotter.h"

namespace sparkshow {

void plot_spark_generic(World& w, int x, int y, int colour, int size) {
    plotter::RegisterSteps<Pc> steps(*w.pc);
    plot_spark_on(w, steps, x, y, colour, size);
}

void clear_screen_generic(World& w) { clear_screen_on(*w.pc); }

void plot_spark(World& w, int x, int y, int colour, int size) {
    if (w.plotting.spark != nullptr && w.pc == w.plotting.pc) {
        w.plotting.spark(w, x, y, colour, size);
    } else {
        plot_spark_generic(w, x, y, colour, size);
    }
}

void clear_screen(World& w) {
    if (w.plotting.clear != nullptr && w.pc == w.plotting.pc) {
        w.plotting.clear(w);
    } else {
        clear_screen_generic(w);
    }
}

}  // namespace sparkshow
