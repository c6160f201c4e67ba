/*
 * Runs the show on the real PC under a script and records the run. Interrupts pass through
 * raise_interrupt, which answers get time itself and writes the closing records before an exit
 * call goes on to DOS. frame_start advances the frame number and feeds in the keys; frame_end uses
 * the same number for the trace line and the dumps. finish_trace must come before finish, which
 * closes the trace. The font, tables and done files share one OutFile, so each is closed before
 * the next is opened.
 */
#include "check_pc.h"

#include "tables.h"

extern "C" const std::uint8_t __stack_bottom[];
extern "C" const std::uint8_t __stack_top[];

namespace sparkshow::check {

namespace {

constexpr std::uint16_t video_segment = pc_addr::video_segment;

// The files written one after the other (font, tables, done marker) share one
// buffer; static, so that the stack depth measured is the program's own.
dos::OutFile other_file;
dos::OutFile trace_file;
dos::OutFile planes_file;

}  // namespace

DosPc real_pc;

CheckPc::CheckPc(const Script& script, World& world)
    : PcRelay(real_pc), script_(script), world_(world), trace_(trace_file), planes_(planes_file) {}

bool CheckPc::open() { return trace_.open("TRACE.TXT"); }

void CheckPc::raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) {
    if (number == pc_addr::int_dos && (in.ax >> 8) == 0x2C) {
        // The other registers come back as they went in. DOS gives hours and minutes in CX,
        // seconds and hundredths in DX, so seed 1234h reads as 0:00, 18 seconds and 52 hundredths.
        out = in;
        out.cx = 0;
        out.dx = script_.seed;
        out.carry = 0;
        out.flags = 0;
        return;
    }
    if (number == pc_addr::int_dos && (in.ax >> 8) == 0x4C) {
        // The program ends here: DOS does not come back.
        finish_trace(in.ax & 0xFF);
        // Must run before the call is passed on, or text still in the buffers would never reach
        // the disk.
        finish(nullptr);
    }
    PcRelay<DosPc>::raise_interrupt(number, in, out);
}

bool CheckPc::frame_start() {
    ++frame_;
    // Comes before the limit test, so "frames 0" still gets its TABLES.BIN.
    if (frame_ == 1) write_tables();
    // With frames 3, the fourth call returns false and leaves frame_ at 4.
    if (frame_ > script_.frames) return false;
    // The frame's keys in the order given; a 0 takes the next one as its
    // scan code.
    bool zero_waiting = false;
    // The whole list is searched, so keys of different frames may be mixed. Codes 0 and 72 for one
    // frame become a single keystroke with character 0 and scan code 72.
    for (int k = 0; k < script_.key_count; ++k) {
        const Key& key = script_.keys[k];
        if (key.frame != frame_) continue;
        if (zero_waiting) {
            store_keystroke(0, key.code);
            zero_waiting = false;
        } else if (key.code == 0) {
            zero_waiting = true;
        } else {
            store_keystroke(key.code, 0);
        }
    }
    if (zero_waiting) store_keystroke(0, 0);
    return true;
}

void CheckPc::frame_end(bool key_seen) {
    trace_.put_int(frame_);
    if (key_seen) {
        trace_.put(" key");
    } else {
        const std::int32_t values[] = {world_.live_count, world_.dormant_count, world_.spark_high,
                                       world_.crackle};
        for (const std::int32_t v : values) {
            trace_.put(' ');
            trace_.put_int(v);
        }
        trace_.put(' ');
        trace_.put_int(static_cast<std::int32_t>(world_.rand_draws));
        trace_.put(" @");
        trace_.put_int(static_cast<std::int32_t>(bios_ticks()));
    }
    trace_.line_end();
    // Naming a frame twice writes its planes twice.
    for (int d = 0; d < script_.dump_count; ++d) {
        if (script_.dumps[d] == frame_) write_planes();
    }
}

void CheckPc::finish_trace(int status) {
    trace_.put("end ");
    if (status < 0) {
        trace_.put("stopped");
    } else {
        Regs in;
        in.ax = 0x0F00;  // get video mode
        Regs out;
        real_pc.raise_interrupt(pc_addr::int_video, in, out);
        trace_.put_int(status);
        // AL holds the mode and AH the column count. The mask drops AH and the mode's top bit:
        // 5083h becomes 03h.
        trace_.put((out.ax & 0x7F) == graphics_mode ? " graphics" : " text");
    }
    trace_.line_end();
}

void CheckPc::finish(const char* failure) {
    // Closing flushes the last text, so a failed final write still shows in ok() below. The first
    // failure found is the one reported.
    trace_.close();
    if (failure == nullptr && !trace_.ok()) failure = "TRACE.TXT could not be written";
    if (failure == nullptr && !planes_ok_) failure = "PLANES.BIN could not be written";
    if (failure == nullptr && !tables_ok_) failure = "TABLES.BIN could not be written";
    if (planes_open_) planes_.close();
    dos::OutFile& done = other_file;
    if (!done.open("DONE.TXT")) return;
    if (failure != nullptr) {
        done.put("error: ");
        done.put(failure);
    } else {
        done.put("ok frames=");
        // A run stopped by the limit has counted one frame too many: 4 with a limit of 3 is
        // written as 3.
        done.put_int(frame_ > script_.frames ? script_.frames : frame_);
        done.put(" stack=");
        done.put_int(stack_depth());
    }
    done.line_end();
    done.close();
}

void CheckPc::store_keystroke(std::uint8_t character, std::uint8_t scan_code) {
    Regs in;
    in.ax = 0x0500;  // store a keystroke: ch scan code, cl character
    in.cx = static_cast<std::uint16_t>(scan_code << 8 | character);
    Regs out;
    real_pc.raise_interrupt(0x16, in, out);
}

// The BIOS tick count, read byte by byte while the timer interrupt may
// change it: read until two readings agree.
std::uint32_t CheckPc::bios_ticks() {
    const auto once = [] {
        std::uint32_t t = 0;
        // Highest byte first. If the count goes from 0000FFFFh to 00010000h halfway, the old upper
        // half and new lower half would read as 0.
        for (int i = 3; i >= 0; --i) {
            t = (t << 8) | real_pc.read_byte(0x0040, static_cast<std::uint16_t>(0x6C + i));
        }
        return t;
    };
    std::uint32_t t = once();
    for (std::uint32_t u = once(); u != t; u = once()) t = u;
    return t;
}

// Bytes of the stack ever used: the start-up code painted it with 5Ah.
std::int32_t CheckPc::stack_depth() {
    // The stack grows down, so the first byte from the bottom that is not 5Ah marks the deepest
    // use.
    const std::uint8_t* p = __stack_bottom;
    while (p < __stack_top && *p == 0x5A) ++p;
    return static_cast<std::int32_t>(__stack_top - p);
}

void CheckPc::write_planes() {
    // Opened at the first dump, so a run without dumps creates no file. The flag is set even if
    // opening fails, so it is tried once.
    if (!planes_open_) {
        planes_open_ = true;
        planes_ok_ = planes_.open("PLANES.BIN");
    }
    planes_.put_u32_le(static_cast<std::uint32_t>(frame_));
    for (std::uint8_t p = 0; p < 4; ++p) {
        real_pc.port_out(pc_addr::gc_index, 4);  // Read Map Select
        real_pc.port_out(pc_addr::gc_data, p);
        for (std::uint16_t offset = 0; offset < plane_bytes; ++offset) {
            planes_.put(static_cast<char>(real_pc.read_byte(video_segment, offset)));
        }
    }
    // Reads go back to plane 0, whichever plane the dump read last.
    real_pc.port_out(pc_addr::gc_index, 4);
    real_pc.port_out(pc_addr::gc_data, 0);
    planes_.flush();
    planes_ok_ = planes_ok_ && planes_.ok();
}

void CheckPc::write_tables() {
    // Static, to keep the digest out of the measured stack.
    static std::uint8_t digest[dos::table_digest_bytes];
    dos::table_digest(world_, digest);
    dos::OutFile& out = other_file;
    if (!out.open("TABLES.BIN")) {
        tables_ok_ = false;
        return;
    }
    for (const std::uint8_t b : digest) out.put(static_cast<char>(b));
    out.close();
    tables_ok_ = out.ok();
}

void write_font() {
    dos::OutFile& out = other_file;
    if (!out.open("FONT.BIN")) return;
    // Eight bytes a glyph: character 65 starts at byte 520.
    for (std::uint16_t i = 0; i < 1024; ++i) {
        out.put(static_cast<char>(real_pc.read_byte(
            pc_addr::font_segment, static_cast<std::uint16_t>(pc_addr::font_offset + i))));
    }
    out.close();
}

// Needs no CheckPc, so failures before one is built can be recorded too.
void write_failure(const char* why) {
    dos::OutFile& done = other_file;
    if (!done.open("DONE.TXT")) return;
    done.put("error: ");
    done.put(why);
    done.line_end();
    done.close();
}

}  // namespace sparkshow::check
