// The emulated PC: an EGA adapter at register level, the BIOS video and DOS
// services the system calls, the BIOS keyboard buffer, the speaker port, the
// ROM font and the clock, behind the PC interface. Hosts present what it
// holds: the index image through the palette, the speaker's edges as sound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pc/ega_colours.h"
#include "pc/font.h"
#include "pc/screen_crc.h"
#include "pc/speaker.h"

namespace sparkshow {

struct World;

// What the machine's work costs, in units of one iteration of an empty busy
// wait (about 25 clocks of a 4.77 MHz 8088: increment, compare, jump back).
// The figures include the compiled code around each access of a 1980s C
// program: loading a port number and value, a far pointer through a segment
// register, the adapter's wait states; a software interrupt pays for the
// register block copies and the BIOS or DOS dispatch.
namespace work_cost {
inline constexpr std::uint32_t idle_iteration = 1;
inline constexpr std::uint32_t port_access = 2;    // in or out, any port
inline constexpr std::uint32_t video_access = 2;   // read or write of A000h
inline constexpr std::uint32_t memory_access = 2;  // any other byte, the ROM font included
inline constexpr std::uint32_t interrupt = 20;     // int 10h, int 21h, any other
}  // namespace work_cost

inline constexpr std::size_t plane_count = 4;

// Read-only view of one plane's 28000 bytes, which the PC keeps interleaved
// with the other planes': view[offset], size(), and range-for over the bytes.
class PlaneView {
public:
    class iterator {
    public:
        using value_type = std::uint8_t;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        using pointer = const std::uint8_t*;
        using reference = const std::uint8_t&;

        iterator() = default;
        iterator(const std::uint8_t* plane, std::size_t offset) : plane_(plane), offset_(offset) {}
        const std::uint8_t& operator*() const { return plane_[offset_ * plane_count]; }
        iterator& operator++() {
            ++offset_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++offset_;
            return was;
        }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        const std::uint8_t* plane_ = nullptr;
        std::size_t offset_ = 0;
    };

    explicit PlaneView(const std::uint8_t* plane) : plane_(plane) {}
    std::uint8_t operator[](std::size_t offset) const { return plane_[offset * plane_count]; }
    static constexpr std::size_t size() { return plane_bytes; }
    iterator begin() const { return iterator(plane_, 0); }
    iterator end() const { return iterator(plane_, plane_bytes); }

private:
    const std::uint8_t* plane_;  // the plane's byte at offset 0
};

// One entry of the optional access log.
enum class AccessKind : std::uint8_t { port_out, port_in, mem_read, mem_write };
struct Access {
    AccessKind kind = AccessKind::port_out;
    std::uint16_t where = 0;   // the port, or the segment
    std::uint16_t offset = 0;  // the offset of a memory access; 0 for a port
    std::uint8_t value = 0;    // the byte written or returned
    friend constexpr bool operator==(const Access&, const Access&) = default;
};
// "out 3CEh 03h", "in 61h 03h", "rd A000:1F40 00h", "wr A000:1F40 FFh".
std::string describe(const Access& a);

// What DOS get time returns in dx on the real clock now: the second of the
// local time (high byte) and its hundredths (low byte).
std::uint16_t real_clock_word();

class EmulatedPc;

// A host's attachment to the PC's hooks. Every hook runs after the PC's own
// bookkeeping for that hook.
class PcListener {
public:
    virtual ~PcListener() = default;
    // Returning false asks the program to stop at once.
    virtual bool frame_start(EmulatedPc& pc) {
        (void)pc;
        return true;
    }
    // The frame's work and speaker edges are complete here.
    virtual void frame_end(EmulatedPc& pc, bool key_seen) {
        (void)pc;
        (void)key_seen;
    }
    virtual void idle(EmulatedPc& pc, std::uint16_t iterations) {
        (void)pc;
        (void)iterations;
    }
    // Whether idle() is to be called at all, asked once by set_listener: a
    // listener that ignores the idle waits spares the PC a call for each.
    virtual bool hears_idle() const { return true; }
};

// Services: int 10h set mode (10h, 03h; bit 7 of al keeps video memory), get
// mode (0Fh), set one palette register (ax 1000h); int 21h read key without
// echo (07h), key status (0Bh), get time (2Ch), terminate (4Ch). Other calls
// return the registers unchanged. Ports 3C4h/3C5h, 3CEh/3CFh and 61h; other
// ports read FFh. Memory: the planes at A000:0000..6D5F and the font at
// F000:FA6E..FE6D; other reads give 0, other writes are dropped.
class EmulatedPc final : public Pc {
public:
    // Graphics controller and sequencer register indices.
    enum GcRegister : std::uint8_t {
        gc_set_reset = 0,
        gc_enable_set_reset = 1,
        gc_colour_compare = 2,
        gc_rotate_function = 3,
        gc_read_map = 4,
        gc_mode = 5,
        gc_misc = 6,
        gc_colour_dont_care = 7,
        gc_bit_mask = 8,
    };
    static constexpr std::size_t gc_register_count = 9;
    enum SeqRegister : std::uint8_t {
        seq_reset = 0,
        seq_clocking = 1,
        seq_map_mask = 2,
        seq_char_map = 3,
        seq_memory_mode = 4,
    };
    static constexpr std::size_t seq_register_count = 5;

    // The machine as at power-on: text mode 03h, the built-in font, the real clock.
    EmulatedPc();

    // --- the PC interface ---
    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t port) override;
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) override;
    void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override;
    void idle(std::uint16_t iterations) override;
    bool frame_start() override;
    void frame_end(bool key_seen) override;

    void set_listener(PcListener* listener) {
        listener_ = listener;
        idle_listener_ = listener != nullptr && listener->hears_idle() ? listener : nullptr;
    }

    // --- display ---
    // The BIOS video mode: 10h graphics, 03h text.
    std::uint8_t video_mode() const { return video_mode_; }
    // One byte a pixel, row by row, each the colour index 0..15; always in step
    // with the planes.
    std::span<const std::uint8_t> index_image() const { return index_; }
    std::uint8_t pixel(int x, int y) const {
        return index_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
    }
    // Plane p (0..3), and its byte at `offset` (0..27999).
    PlaneView plane(std::size_t p) const { return PlaneView(&planes_[p]); }
    std::uint8_t plane_byte(std::size_t p, std::size_t offset) const {
        return planes_[offset * plane_count + p];
    }
    std::uint8_t latch(std::size_t p) const { return latches_[p]; }
    // The registers hold the bytes last written to them, which the data ports
    // also read back; the field accessors below give what the adapter uses.
    std::uint8_t gc_register(std::size_t i) const { return gc_[i]; }
    std::uint8_t seq_register(std::size_t i) const { return seq_[i]; }
    std::uint8_t gc_index() const { return gc_index_; }
    std::uint8_t seq_index() const { return seq_index_; }
    // The fields of those registers that drive the adapter.
    std::uint8_t function_select() const { return (gc_[gc_rotate_function] >> 3) & 0x03u; }
    std::uint8_t rotate_count() const { return gc_[gc_rotate_function] & 0x07u; }
    std::uint8_t bit_mask() const { return gc_[gc_bit_mask]; }
    std::uint8_t map_mask() const { return seq_[seq_map_mask] & 0x0Fu; }
    std::uint8_t read_map() const { return gc_[gc_read_map] & 0x03u; }
    // Function replace, rotate 0, bit mask FFh, all planes, read map 0, write
    // mode 0, read mode 0, set/reset disabled.
    bool in_resting_state() const;

    // The sixteen palette registers (6-bit colour values) and what they show.
    std::uint8_t palette_register(std::size_t i) const { return palette_[i]; }
    Rgb colour_of_index(std::size_t i) const { return ega_colour(palette_[i & 0x0Fu]); }
    const std::array<Rgb, 16>& rgb_table() const { return rgb_; }
    const std::array<std::uint32_t, 16>& argb_table() const { return argb_; }

    // --- video writes, for a host that redraws only what changed ---
    // One bit a video byte, set when the byte was stored, or cleared with the
    // screen, since the last clear_video_writes(): the byte at offset o is bit
    // o % 64 of word o / 64, and its eight pixels are index_image()[o * 8] to
    // [o * 8 + 7]. A byte written may hold what it held before.
    static constexpr std::size_t video_write_words = (plane_bytes + 63) / 64;
    std::span<const std::uint64_t> video_writes() const { return writes_; }
    void clear_video_writes() { writes_.fill(0); }
    // Whether the writes are noted: on at power-on; off for a host that
    // redraws the whole screen or none, which then pays nothing for them and
    // sees no bit set.
    void note_video_writes(bool on);
    bool notes_video_writes() const { return note_writes_; }

    // --- keyboard ---
    // The BIOS keyboard buffer: up to 15 keystrokes, each one word of the
    // character code and the scan code. A key without a character (an arrow, a
    // function key, Alt with a letter) has character 0. DOS read key returns
    // the character and, after a 0, the scan code on its next call; DOS holds
    // that scan code itself once the word has left the buffer. A word 0000h
    // (the mark Ctrl+Break leaves) is no key to DOS: its key status and read
    // key discard it.
    static constexpr std::size_t key_buffer_size = 15;
    // Stores a keystroke; false when the buffer is full and it is dropped, as
    // the BIOS drops a key pressed then.
    bool push_keystroke(std::uint8_t character, std::uint8_t scan_code);
    // A key with a character (its scan code does not matter to DOS read key).
    bool push_key(std::uint8_t code) { return push_keystroke(code, 0); }
    // A key without one: character 0 and the scan code, in one word.
    bool push_extended_key(std::uint8_t scan_code) { return push_keystroke(0, scan_code); }
    // Keystrokes in the BIOS buffer, 0..15; a scan code DOS holds back is not
    // one of them (scan_code_pending).
    std::size_t keys_waiting() const { return key_count_; }
    // DOS has returned an extended key's 0 and holds its scan code for the next read.
    bool scan_code_pending() const { return pending_scan_ != 0; }
    // Reads with nothing to read; a real DOS would have waited for a key instead.
    std::uint64_t empty_reads() const { return empty_reads_; }

    // --- clock ---
    // DOS get time returns dx = `dx` exactly (seconds * 256 + hundredths), cx = 0.
    void set_clock_word(std::uint16_t dx) { clock_word_ = dx; }
    void use_real_clock() { clock_word_.reset(); }

    // --- program end ---
    bool exited() const { return exited_; }
    std::uint8_t exit_status() const { return exit_status_; }

    // --- speaker and work ---
    std::uint8_t speaker_port() const { return speaker_value_; }
    bool speaker_on() const { return (speaker_value_ & 0x03u) == 0x03u; }
    // Every write to port 61h since the frame started, in order; none while
    // they are not recorded.
    std::span<const SpeakerEdge> speaker_edges() const { return edges_; }
    // Whether the edges are recorded: on at power-on; off for a host that
    // plays no sound, which then pays nothing for them. The port keeps its
    // value either way.
    void record_speaker_edges(bool on) {
        record_edges_ = on;
        if (!on) edges_.clear();
        speaker_plain_ = !record_edges_ && !logging_;
    }
    bool records_speaker_edges() const { return record_edges_; }
    // Work done since the frame started, and since power-on.
    std::uint64_t frame_work() const { return work_; }
    std::uint64_t total_work() const { return total_before_frame_ + work_; }
    // frame_start calls so far.
    std::uint64_t frame_count() const { return frames_; }

    // --- font ---
    // Replaces the ROM glyphs by an 8x8 font of 2048 bytes (256 glyphs) or 1024
    // bytes (128 glyphs); the first 128 glyphs go into the ROM. On failure the
    // glyphs stay as they were and `error` tells why.
    bool load_font(const std::uint8_t* data, std::size_t size, std::string& error);
    bool load_font_file(const char* path, std::string& error);
    void use_builtin_font() { font_ = builtin_font(); }
    std::uint8_t font_row(int c, int r) const {
        return font_[static_cast<std::size_t>(c & 0x7F) * glyph_bytes +
                     static_cast<std::size_t>(r & 7)];
    }

    // --- access log, off by default ---
    void enable_access_log(bool on) {
        logging_ = on;
        flips_ = flips_unready;
        speaker_plain_ = !record_edges_ && !logging_;
    }
    const std::vector<Access>& access_log() const { return log_; }
    void clear_access_log() { log_.clear(); }

    // --- screen CRC, off by default ---
    // The CRC-32 of index_image(). Tracked, it is kept up to date as video
    // bytes change, for a host that wants it every frame; otherwise it is
    // computed over the whole image when asked.
    void track_screen_crc(bool on);
    bool tracks_screen_crc() const { return crc_.has_value(); }
    std::uint32_t screen_crc() const;

private:
    friend void attach(World& w, EmulatedPc& pc);
    // The plotting entries attach installs (fast_plot.cpp).
    class FastPlot;

    void set_mode(std::uint8_t al);
    void reset_adapter();
    void set_palette_register(std::size_t i, std::uint8_t value);
    void video_bios(Regs& r);
    void dos(Regs& r);
    std::uint8_t video_read(std::size_t offset);
    void video_write(std::size_t offset, std::uint8_t value);
    // Kept out of line so the hot accessors stay small.
    void log(AccessKind kind, std::uint16_t where, std::uint16_t offset, std::uint8_t value);
    // The port writes but the speaker's, and any while the log is on.
    void adapter_port_out(std::uint16_t port, std::uint8_t value);
    // Appends a write to the speaker record, at the frame's work `work`.
    void record_edge(std::uint64_t work, std::uint8_t value);
    void note_video_write(std::size_t offset) {
        if (note_writes_) writes_[offset >> 6] |= std::uint64_t{1} << (offset & 63u);
    }
    void note_all_video_written();

    // The four planes interleaved: the byte of plane p at offset o is at
    // 4 * o + p, so a latch load or a store to all planes is one 32-bit access.
    std::vector<std::uint8_t> planes_;
    std::vector<std::uint8_t> index_;  // screen_width * screen_height
    alignas(std::uint32_t) std::array<std::uint8_t, plane_count> latches_{};
    std::array<std::uint8_t, gc_register_count> gc_{};
    std::array<std::uint8_t, seq_register_count> seq_{};
    std::uint8_t gc_index_ = 0;
    std::uint8_t seq_index_ = 0;
    // Whether the registers stand as the plotting entries' last spark left
    // them, so that its flips are what their writes do and the next spark need
    // not check nor set them: unready after any register write, mode set or
    // change of the log; else ready, plain when neither a screen CRC nor the
    // video writes are kept besides the planes and the image.
    enum : std::uint8_t { flips_unready, flips_plain, flips_kept };
    std::uint8_t flips_ = flips_unready;
    std::uint8_t flips_ready() const {
        return crc_ || note_writes_ ? std::uint8_t{flips_kept} : std::uint8_t{flips_plain};
    }
    bool note_writes_ = true;
    std::uint8_t video_mode_ = 0x03;
    std::array<std::uint8_t, 16> palette_{};
    std::array<Rgb, 16> rgb_{};
    std::array<std::uint32_t, 16> argb_{};
    std::array<std::uint8_t, font_bytes_128> font_{};
    std::array<std::uint64_t, video_write_words> writes_{};

    // Discards the words 0000h at the front of the keyboard buffer.
    void drop_null_keystrokes();

    std::array<std::uint16_t, key_buffer_size> key_buffer_{};  // a ring from key_head_
    std::size_t key_head_ = 0;
    std::size_t key_count_ = 0;
    std::uint8_t pending_scan_ = 0;  // DOS's: 0 none
    std::uint64_t empty_reads_ = 0;
    std::optional<std::uint16_t> clock_word_;
    bool exited_ = false;
    std::uint8_t exit_status_ = 0;

    std::uint8_t speaker_value_ = 0;
    std::vector<SpeakerEdge> edges_;
    bool record_edges_ = true;
    bool speaker_plain_ = false;  // neither recorded nor logged: a write stores the value
    std::uint64_t work_ = 0;
    std::uint64_t total_before_frame_ = 0;
    std::uint64_t frames_ = 0;

    PcListener* listener_ = nullptr;
    PcListener* idle_listener_ = nullptr;  // listener_ when it hears idle waits
    bool logging_ = false;
    std::vector<Access> log_;
    std::optional<ScreenCrc> crc_;
};

// Points `w` at `pc` (w.pc) and installs the plotting entries made for the
// emulated PC. They leave registers, latches, planes, index image, screen CRC
// and work exactly as the register-level path does, at a fraction of its
// cost, and take that path themselves while the access log is on. They act
// while w.pc is `pc`: program_main(w, pc, ...) keeps it so; given a relay in
// its place, it runs on the register-level path, so the relay sees every call.
void attach(World& w, EmulatedPc& pc);

}  // namespace sparkshow
