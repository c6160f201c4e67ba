// SPARKCHK.COM: the show on the real machine under a scripted clock and
// keyboard, writing what it did, for comparison with the emulated PC. Its
// command line goes to the show as SPARKS.COM's does ("SPARKCHK c" repeats).
//
// Reads CHECK.IN from the current folder, one setting a line:
//   seed N          the clock word that DOS get time answers (0..65535)
//   frames N        stop at the start of frame N + 1 (default: no limit)
//   key F CODE      a keystroke with character CODE (0..255) joins the BIOS
//                   keyboard buffer at the start of frame F; code 0 followed
//                   by a key of the same frame makes one extended keystroke
//                   (0, then that scan code); a keystroke that finds the
//                   buffer full is dropped, as a key pressed then would be
//   dump F          write the four planes at the end of frame F
//   # ...           a comment
// Writes:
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
#include "dos_pc.h"
#include "show/show.h"
#include "tables.h"

extern "C" const std::uint8_t __stack_bottom[];
extern "C" const std::uint8_t __stack_top[];

namespace sparkshow {

namespace {

constexpr std::uint16_t video_segment = pc_addr::video_segment;
constexpr int max_keys = 256;
constexpr int max_dumps = 32;

// --- DOS files -------------------------------------------------------------

std::uint16_t near_offset(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

DosPc real_pc;

Regs dos_call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
    Regs in;
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = dx;
    Regs out;
    real_pc.raise_interrupt(pc_addr::int_dos, in, out);
    return out;
}

// Handle, or -1.
int create_file(const char* name) {
    const Regs r = dos_call(0x3C00, 0, 0, near_offset(name));
    return r.carry != 0 ? -1 : r.ax;
}

int open_file(const char* name) {
    const Regs r = dos_call(0x3D00, 0, 0, near_offset(name));
    return r.carry != 0 ? -1 : r.ax;
}

// Bytes read, or -1.
int read_file(int handle, void* buffer, std::uint16_t size) {
    const Regs r = dos_call(0x3F00, static_cast<std::uint16_t>(handle), size, near_offset(buffer));
    return r.carry != 0 ? -1 : r.ax;
}

bool write_file(int handle, const void* data, std::uint16_t size) {
    const Regs r = dos_call(0x4000, static_cast<std::uint16_t>(handle), size, near_offset(data));
    return r.carry == 0 && r.ax == size;
}

void close_file(int handle) { (void)dos_call(0x3E00, static_cast<std::uint16_t>(handle), 0, 0); }

// A file written through a 4 KiB buffer. Remembers the first failure.
class OutFile {
public:
    bool open(const char* name) {
        handle_ = create_file(name);
        ok_ = handle_ >= 0;
        return ok_;
    }
    bool ok() const { return ok_; }

    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void put(const char* s) {
        while (*s != '\0') put(*s++);
    }
    void put_int(std::int32_t v) {
        char digits[12];
        int n = 0;
        std::uint32_t u =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) put('-');
        while (n > 0) put(digits[--n]);
    }
    void put_u32_le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void line_end() { put("\r\n"); }

    void flush() {
        if (used_ > 0 && ok_) ok_ = write_file(handle_, buffer_, used_);
        used_ = 0;
    }
    void close() {
        if (handle_ < 0) return;
        flush();
        close_file(handle_);
        handle_ = -1;
    }

private:
    char buffer_[4096];
    std::uint16_t used_ = 0;
    int handle_ = -1;
    bool ok_ = false;
};

// The files written one after the other (font, tables, done marker) share one
// buffer; static, so that the stack depth measured is the program's own.
OutFile other_file;
OutFile trace_file;
OutFile planes_file;

// --- the script ------------------------------------------------------------

struct Key {
    std::int32_t frame;
    std::uint8_t code;
};

struct Script {
    std::uint16_t seed = 0;
    std::int32_t frames = 0x7FFFFFFF;  // no limit
    Key keys[max_keys];
    int key_count = 0;
    std::int32_t dumps[max_dumps];
    int dump_count = 0;
};

char script_text[4096];

// The reason the script cannot be used, or nullptr.
const char* read_script(Script& s) {
    const int handle = open_file("CHECK.IN");
    if (handle < 0) return "CHECK.IN cannot be opened";
    const int n = read_file(handle, script_text, sizeof script_text - 1);
    close_file(handle);
    if (n < 0) return "CHECK.IN cannot be read";
    if (n == sizeof script_text - 1) return "CHECK.IN is too long";
    script_text[n] = '\0';

    const char* p = script_text;
    auto skip_blanks = [&] {
        while (*p == ' ' || *p == '\t') ++p;
    };
    auto word_is = [&](const char* w) {
        const char* q = p;
        while (*w != '\0' && *q == *w) ++q, ++w;
        if (*w != '\0' || (*q != ' ' && *q != '\t')) return false;
        p = q;
        return true;
    };
    auto number = [&](std::int32_t& out) {
        skip_blanks();
        if (*p < '0' || *p > '9') return false;
        std::int32_t v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v > 99999999) return false;  // more digits than any field needs
            v = v * 10 + (*p++ - '0');
        }
        out = v;
        return true;
    };
    while (*p != '\0') {
        skip_blanks();
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (*p == '#') {
            while (*p != '\0' && *p != '\n') ++p;
        } else if (*p == '\r' || *p == '\n' || *p == '\0') {
            // an empty line
        } else if (word_is("seed")) {
            if (!number(a) || a > 65535) return "CHECK.IN: seed needs a number 0..65535";
            s.seed = static_cast<std::uint16_t>(a);
        } else if (word_is("frames")) {
            if (!number(a)) return "CHECK.IN: frames needs a number";
            s.frames = a;
        } else if (word_is("key")) {
            if (!number(a) || !number(b) || b > 255)
                return "CHECK.IN: key needs a frame and a code 0..255";
            if (s.key_count == max_keys) return "CHECK.IN: too many keys";
            s.keys[s.key_count++] = Key{a, static_cast<std::uint8_t>(b)};
        } else if (word_is("dump")) {
            if (!number(a)) return "CHECK.IN: dump needs a frame";
            if (s.dump_count == max_dumps) return "CHECK.IN: too many dumps";
            s.dumps[s.dump_count++] = a;
        } else {
            return "CHECK.IN: unknown setting";
        }
        skip_blanks();
        if (*p == '\r') ++p;
        if (*p == '\n') {
            ++p;
        } else if (*p != '\0') {
            return "CHECK.IN: unexpected text after a setting";
        }
    }
    return nullptr;
}

// --- the scripted PC -------------------------------------------------------

// The real PC, but DOS get time answers the script's clock word, the script's
// keys go into the BIOS keyboard buffer, and every frame is written down.
class CheckPc final : public PcRelay<DosPc> {
public:
    CheckPc(const Script& script, World& world)
        : PcRelay(real_pc), script_(script), world_(world) {}

    bool open() { return trace_.open("TRACE.TXT"); }

    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override {
        if (number == pc_addr::int_dos && (in.ax >> 8) == 0x2C) {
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
            finish(nullptr);
        }
        PcRelay<DosPc>::raise_interrupt(number, in, out);
    }

    bool frame_start() override {
        ++frame_;
        if (frame_ == 1) write_tables();
        if (frame_ > script_.frames) return false;
        // The frame's keys in the order given; a 0 takes the next one as its
        // scan code.
        bool zero_waiting = false;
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

    void frame_end(bool key_seen) override {
        trace_.put_int(frame_);
        if (key_seen) {
            trace_.put(" key");
        } else {
            const std::int32_t values[] = {world_.live_count, world_.dormant_count,
                                           world_.spark_high, world_.crackle};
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
        for (int d = 0; d < script_.dump_count; ++d) {
            if (script_.dumps[d] == frame_) write_planes();
        }
    }

    void finish_trace(int status) {
        trace_.put("end ");
        if (status < 0) {
            trace_.put("stopped");
        } else {
            Regs in;
            in.ax = 0x0F00;  // get video mode
            Regs out;
            real_pc.raise_interrupt(pc_addr::int_video, in, out);
            trace_.put_int(status);
            trace_.put((out.ax & 0x7F) == graphics_mode ? " graphics" : " text");
        }
        trace_.line_end();
    }

    // Closes every file and writes DONE.TXT: "ok ..." unless something failed.
    void finish(const char* failure) {
        trace_.close();
        if (failure == nullptr && !trace_.ok()) failure = "TRACE.TXT could not be written";
        if (failure == nullptr && !planes_ok_) failure = "PLANES.BIN could not be written";
        if (failure == nullptr && !tables_ok_) failure = "TABLES.BIN could not be written";
        if (planes_open_) planes_.close();
        OutFile& done = other_file;
        if (!done.open("DONE.TXT")) return;
        if (failure != nullptr) {
            done.put("error: ");
            done.put(failure);
        } else {
            done.put("ok frames=");
            done.put_int(frame_ > script_.frames ? script_.frames : frame_);
            done.put(" stack=");
            done.put_int(stack_depth());
        }
        done.line_end();
        done.close();
    }

private:
    // Into the BIOS keyboard buffer, which drops the keystroke when full.
    static void store_keystroke(std::uint8_t character, std::uint8_t scan_code) {
        Regs in;
        in.ax = 0x0500;  // store a keystroke: ch scan code, cl character
        in.cx = static_cast<std::uint16_t>(scan_code << 8 | character);
        Regs out;
        real_pc.raise_interrupt(0x16, in, out);
    }

    // The BIOS tick count, read byte by byte while the timer interrupt may
    // change it: read until two readings agree.
    static std::uint32_t bios_ticks() {
        const auto once = [] {
            std::uint32_t t = 0;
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
    static std::int32_t stack_depth() {
        const std::uint8_t* p = __stack_bottom;
        while (p < __stack_top && *p == 0x5A) ++p;
        return static_cast<std::int32_t>(__stack_top - p);
    }

    void write_planes() {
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
        real_pc.port_out(pc_addr::gc_index, 4);
        real_pc.port_out(pc_addr::gc_data, 0);
        planes_.flush();
        planes_ok_ = planes_ok_ && planes_.ok();
    }

    void write_tables() {
        static std::uint8_t digest[dos::table_digest_bytes];
        dos::table_digest(world_, digest);
        OutFile& out = other_file;
        if (!out.open("TABLES.BIN")) {
            tables_ok_ = false;
            return;
        }
        for (const std::uint8_t b : digest) out.put(static_cast<char>(b));
        out.close();
        tables_ok_ = out.ok();
    }

    const Script& script_;
    World& world_;
    std::int32_t frame_ = 0;
    OutFile& trace_ = trace_file;
    OutFile& planes_ = planes_file;
    bool planes_open_ = false;
    bool planes_ok_ = true;
    bool tables_ok_ = true;
};

alignas(World) unsigned char world_storage[sizeof(World)];
World& world = *new (world_storage, dos::Placement{}) World;

Script script;
alignas(CheckPc) unsigned char pc_storage[sizeof(CheckPc)];

void write_font() {
    OutFile& out = other_file;
    if (!out.open("FONT.BIN")) return;
    for (std::uint16_t i = 0; i < 1024; ++i) {
        out.put(static_cast<char>(real_pc.read_byte(
            pc_addr::font_segment, static_cast<std::uint16_t>(pc_addr::font_offset + i))));
    }
    out.close();
}

void fail(const char* why) {
    dos::write_text(2, "SPARKCHK: ");
    dos::write_text(2, why);
    dos::write_text(2, "\r\n");
    OutFile& done = other_file;
    if (!done.open("DONE.TXT")) return;
    done.put("error: ");
    done.put(why);
    done.line_end();
    done.close();
}

}  // namespace

}  // namespace sparkshow

extern "C" int dos_main() {
    using namespace sparkshow;
    if (const char* why = dos::missing_hardware(real_pc)) {
        fail(why);
        return 1;
    }
    // The command tail first: DOS may reuse that part of the PSP as its disk
    // transfer area.
    const char* const* argv = nullptr;
    const int argc = dos::command_line("SPARKCHK", argv);
    if (const char* why = read_script(script)) {
        fail(why);
        return 1;
    }
    write_font();
    auto& pc = *new (pc_storage, dos::Placement{}) CheckPc(script, world);
    if (!pc.open()) {
        fail("TRACE.TXT cannot be created");
        return 1;
    }
    const ProgramEnd end = program_main(world, pc, argc, argv);
    pc.finish_trace(end.stopped ? -1 : end.status);
    pc.finish(nullptr);
    return end.stopped ? 0 : end.status;
}
