// The PC platform services the system relies on: BIOS video and DOS calls
// through the register blocks, the speaker, the ROM font, and the standard
// library's random source, sine, cosine and float-to-integer conversion.
#pragma once

#include <cstdint>

#include "world.h"

namespace sparkshow {

// Software interrupt with regs_in / regs_out; returns ax of regs_out.
std::uint16_t raise_interrupt(World& w, std::uint8_t number);

// BIOS video: set mode (10h graphics, 03h text) and palette register 0.
void set_video_mode(World& w, std::uint8_t mode);
void set_palette_black(World& w);
// DOS get time: dx = seconds * 256 + hundredths.
std::uint16_t dos_clock_word(World& w);

// DOS keyboard: -1 when a key is waiting, else 0; next key code 0..255.
int key_waiting(World& w);
int read_key(World& w);

// Ends the program with `status` through DOS; the display mode stays.
// On the emulated PC the call returns, and w.leaving becomes Leave::exit.
Flow exit_program(World& w, int status);

void speaker_on(World& w);
void speaker_off(World& w);

// Row r (0 top .. 7) of the ROM 8x8 glyph of character c (0..127); bit 7 leftmost.
std::uint8_t font_row(World& w, int c, int r);

// A busy wait of `iterations` empty loop iterations.
void idle_delay(World& w, int iterations);

// The 15-bit random source.
void seed_rand15(World& w, std::uint16_t s);
int rand15(World& w);

// Sine and cosine in double precision, accurate to a few units in the last place.
double sine(double v);
double cosine(double v);

// Rounds toward zero to 32 bits; callers keep the low 16 bits.
std::int32_t truncate_to_int(double v);

}  // namespace sparkshow
