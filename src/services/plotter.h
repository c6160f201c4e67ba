// The spark plotter and the screen clear: the only code that touches video
// memory and the adapter's registers.
//
// plot_spark and clear_screen go through the world's plotting entries, if
// any. plot_spark_on is the plotter's body as a template over the steps it
// takes for each byte run, so that a PC whose class is known can take the same
// steps its own way; the register-level path (plot_spark_generic) sends them
// as a real EGA needs them, and the tests hold the two equal.
#pragma once

#include <cstdint>

#include "world.h"

namespace sparkshow {

// XOR the diamond of `size` and `colour` centred on (x, y) in sub-pixel units.
void plot_spark(World& w, int x, int y, int colour, int size);
// Every pixel becomes colour 0.
void clear_screen(World& w);

// The register-level path through w.pc, whatever its entries.
void plot_spark_generic(World& w, int x, int y, int colour, int size);
void clear_screen_generic(World& w);

namespace plotter {

inline constexpr std::uint8_t gc_rotate = 3;
inline constexpr std::uint8_t gc_bit_mask = 8;
inline constexpr std::uint8_t seq_map_mask = 2;
inline constexpr std::uint8_t rotate_xor = 0x18;  // exclusive-or, rotate count 0
inline constexpr std::uint16_t clear_bytes = plane_bytes;

// The Bit Mask of pixels first..last (0..7, 0 the leftmost) of a video byte.
constexpr std::uint8_t bit_mask(int first, int last) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(0xFF << (7 - last + first)) >>
                                     first);
}

// The register-level steps on a PC of class P (Pc itself, or a final class,
// whose calls then go to it directly).
template <typename P>
class RegisterSteps {
public:
    explicit RegisterSteps(P& pc) : pc_(pc) {}

    // Before the first run: the adapter combines by exclusive-or; the runs
    // go into the planes of `map_mask`.
    void begin(std::uint8_t map_mask) {
        map_mask_ = map_mask;
        gc_write(gc_rotate, rotate_xor);
    }
    // XOR pixels first..last of video byte `offset`.
    void run(std::uint16_t offset, int first, int last) {
        gc_write(gc_bit_mask, bit_mask(first, last));
        (void)pc_.read_byte(pc_addr::video_segment, offset);  // loads the latches
        seq_write(seq_map_mask, map_mask_);
        pc_.write_byte(pc_addr::video_segment, offset, 0xFF);
    }
    // After the last run: the resting state.
    void end() {
        gc_write(gc_rotate, 0x00);
        gc_write(gc_bit_mask, 0xFF);
        seq_write(seq_map_mask, 0xFF);
    }

private:
    void gc_write(std::uint8_t reg, std::uint8_t value) {
        pc_.port_out(pc_addr::gc_index, reg);
        pc_.port_out(pc_addr::gc_data, value);
    }
    void seq_write(std::uint8_t reg, std::uint8_t value) {
        pc_.port_out(pc_addr::seq_index, reg);
        pc_.port_out(pc_addr::seq_data, value);
    }

    P& pc_;
    std::uint8_t map_mask_ = 0;
};

}  // namespace plotter

// Whether plot_spark draws a spark centred on (x, y), in sub-pixel units: the
// centre lies in the clip rectangle.
inline bool in_clip(const World& w, int x, int y) {
    return y >= w.clip_y_min && y <= w.clip_y_max && x >= w.clip_x_min && x <= w.clip_x_max;
}

// The diamond of `size` centred on pixel (px, py): its rows, each cut into
// runs of whole or partial video bytes, handed to steps.run.
template <typename Steps>
constexpr void diamond_runs(Steps& steps, int px, int py, int size) {
    for (int d = -(size - 1); d <= size - 1; ++d) {
        // Pixels px - half .. px + half of the row: a partial or whole first
        // byte, whole bytes, a partial or whole last byte; or all in one byte.
        const int half = (size - 1) - (d < 0 ? -d : d);
        const int row_offset = (py + d) * 80;
        const int first = px - half;
        const int last = px + half;
        int byte = first >> 3;
        const int last_byte = last >> 3;
        if (byte == last_byte) {
            steps.run(static_cast<std::uint16_t>(row_offset + byte), first & 7, last & 7);
            continue;
        }
        steps.run(static_cast<std::uint16_t>(row_offset + byte), first & 7, 7);
        while (++byte < last_byte) steps.run(static_cast<std::uint16_t>(row_offset + byte), 0, 7);
        steps.run(static_cast<std::uint16_t>(row_offset + byte), 0, last & 7);
    }
}

// plot_spark's body: the clip test and the diamond's runs, handed to `steps`.
template <typename Steps>
void plot_spark_on(World& w, Steps& steps, int x, int y, int colour, int size) {
    if (!in_clip(w, x, y)) return;
    steps.begin(static_cast<std::uint8_t>(colour));
    diamond_runs(steps, x >> w.fix_shift, y >> w.fix_shift, size);
    steps.end();
}

// clear_screen's body on a PC of class P: colour 0 into every video byte.
template <typename P>
void clear_screen_on(P& pc) {
    for (std::uint16_t offset = 0; offset < plotter::clear_bytes; ++offset) {
        pc.write_byte(pc_addr::video_segment, offset, 0);
    }
}

}  // namespace sparkshow
