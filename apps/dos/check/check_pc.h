// The checking PC: the real PC, but DOS get time answers the script's clock
// word, the script's keys go into the BIOS keyboard buffer, and every frame is
// written down. It writes, in the current folder:
//   TRACE.TXT   a line per frame: "F L D H C N @T" (frame, live, dormant,
//               spark_high, crackle, random draws, BIOS ticks) or "F key";
//               last line "end S graphics|text" or "end stopped"
//   PLANES.BIN  per dump: the frame (32 bits, little-endian), then planes 0..3
//               (28000 bytes each) read back through Read Map Select
//   FONT.BIN    the 128 ROM glyphs read from F000h:FA6Eh (1024 bytes)
//   TABLES.BIN  the sine and cosine tables (361 floats each), then the CRC-32
//               of velocity_x, velocity_y (int16 each) for every speed
//               -400..400 and angle -180..180
//   DONE.TXT    "ok frames=N stack=BYTES" when everything was written, or
//               "error: ..." (written last, so its absence means a crash)
#pragma once

#include <cstdint>

#include "check_script.h"
#include "dos_file.h"
#include "dos_pc.h"
#include "world.h"

namespace sparkshow::check {

// The machine itself, behind the checking PC.
extern DosPc real_pc;

class CheckPc final : public PcRelay<DosPc> {
public:
    CheckPc(const Script& script, World& world);

    // Creates TRACE.TXT.
    bool open();

    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override;
    bool frame_start() override;
    void frame_end(bool key_seen) override;

    // The trace's last line: the exit status and the video mode, or, with a
    // status below 0, that the run was stopped.
    void finish_trace(int status);
    // Closes every file and writes DONE.TXT: "ok ..." unless something failed.
    void finish(const char* failure);

private:
    static void store_keystroke(std::uint8_t character, std::uint8_t scan_code);
    static std::uint32_t bios_ticks();
    static std::int32_t stack_depth();
    void write_planes();
    void write_tables();

    const Script& script_;
    World& world_;
    std::int32_t frame_ = 0;
    dos::OutFile& trace_;
    dos::OutFile& planes_;
    bool planes_open_ = false;
    bool planes_ok_ = true;
    bool tables_ok_ = true;
};

// Writes FONT.BIN.
void write_font();
// Writes DONE.TXT as "error: " and `why`.
void write_failure(const char* why);

}  // namespace sparkshow::check
