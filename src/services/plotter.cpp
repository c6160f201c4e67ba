#include "services/plotter.h"

namespace sparkshow {

namespace {

[[gnu::always_inline]] inline void gc_write(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    pc.port_out(pc_addr::gc_index, reg);
    pc.port_out(pc_addr::gc_data, value);
}

[[gnu::always_inline]] inline void seq_write(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    pc.port_out(pc_addr::seq_index, reg);
    pc.port_out(pc_addr::seq_data, value);
}

}  // namespace

// The register-level path, written out rather than through plot_spark_on with
// RegisterSteps<Pc>: compiled for size, as the DOS program is, the steps stay
// calls of their own, which cost the real machine about a tenth of its frame
// rate; here every port write is a virtual call straight from the loop.
void plot_spark_generic(World& w, int x, int y, int colour, int size) {
    if (y < w.clip_y_min || y > w.clip_y_max || x < w.clip_x_min || x > w.clip_x_max) return;
    Pc& pc = *w.pc;
    gc_write(pc, plotter::gc_rotate, plotter::rotate_xor);
    const int px = x >> w.fix_shift;
    const int py = y >> w.fix_shift;
    const auto map_mask = static_cast<std::uint8_t>(colour);
    for (int d = -(size - 1); d <= size - 1; ++d) {
        const int half = (size - 1) - (d < 0 ? -d : d);
        const int last = px + half;
        const int row_offset = (py + d) * 80;
        int col = px - half;
        while (col <= last) {
            const int f = col & 7;
            const int g = (col | 7) > last ? f + (last - col) : 7;
            gc_write(pc, plotter::gc_bit_mask, plotter::bit_mask(f, g));
            const auto offset = static_cast<std::uint16_t>(row_offset + (col >> 3));
            (void)pc.read_byte(pc_addr::video_segment, offset);  // loads the latches
            seq_write(pc, plotter::seq_map_mask, map_mask);
            pc.write_byte(pc_addr::video_segment, offset, 0xFF);
            col += (g - f) + 1;
        }
    }
    gc_write(pc, plotter::gc_rotate, 0x00);
    gc_write(pc, plotter::gc_bit_mask, 0xFF);
    seq_write(pc, plotter::seq_map_mask, 0xFF);
}

void clear_screen_generic(World& w) {
    for (std::uint16_t offset = 0; offset < plotter::clear_bytes; ++offset) {
        w.pc->write_byte(pc_addr::video_segment, offset, 0);
    }
}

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
