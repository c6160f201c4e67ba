/*
 * Draws a spark as a filled diamond, one run of pixels per video byte, by exclusive-or into planar
 * memory. Plotting it again with the same arguments takes it off. plot_spark ends by setting its
 * registers back to plain writes of every bit to every plane, which clear_screen's zero writes
 * rely on.
 */
#include "display/plotter.h"

namespace sparkshow {

namespace {

void gc_write(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    pc.port_out(pc_addr::gc_index, reg);
    pc.port_out(pc_addr::gc_data, value);
}

void seq_write(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    pc.port_out(pc_addr::seq_index, reg);
    pc.port_out(pc_addr::seq_data, value);
}

constexpr std::uint8_t gc_rotate = 3;
constexpr std::uint8_t gc_bit_mask = 8;
constexpr std::uint8_t seq_map_mask = 2;

}  // namespace

void plot_spark(World& w, int x, int y, int colour, int size) {
    if (y < w.clip_y_min || y > w.clip_y_max || x < w.clip_x_min || x > w.clip_x_max) return;
    Pc& pc = *w.pc;
    gc_write(pc, gc_rotate, 0x18);  // exclusive-or, rotate count 0
    const int px = x >> w.fix_shift;
    const int py = y >> w.fix_shift;
    const auto map_mask = static_cast<std::uint8_t>(colour);
    for (int d = -(size - 1); d <= size - 1; ++d) {
        // Each row narrows by one pixel a side away from the centre: size 3 gives rows of 1, 3, 5,
        // 3 and 1 pixels, and size 0 draws nothing.
        const int half = (size - 1) - (d < 0 ? -d : d);
        const int last = px + half;
        const int row_offset = (py + d) * 80;
        int col = px - half;
        while (col <= last) {
            // f and g are the run's first and last pixels within this byte, 0 being the leftmost:
            // columns 3 to 5 give f = 3, g = 5 and mask 1Ch.
            const int f = col & 7;
            const int g = (col | 7) > last ? f + (last - col) : 7;
            const auto mask =
                static_cast<std::uint8_t>(static_cast<std::uint8_t>(0xFF << (7 - g + f)) >> f);
            gc_write(pc, gc_bit_mask, mask);
            const auto offset = static_cast<std::uint16_t>(row_offset + (col >> 3));
            (void)pc.read_byte(pc_addr::video_segment, offset);  // loads the latches
            seq_write(pc, seq_map_mask, map_mask);
            pc.write_byte(pc_addr::video_segment, offset, 0xFF);
            col += (g - f) + 1;
        }
    }
    gc_write(pc, gc_rotate, 0x00);
    gc_write(pc, gc_bit_mask, 0xFF);
    seq_write(pc, seq_map_mask, 0xFF);
}

void clear_screen(World& w) {
    for (std::uint16_t offset = 0; offset < plane_bytes; ++offset) {
        w.pc->write_byte(pc_addr::video_segment, offset, 0);
    }
}

}  // namespace sparkshow
