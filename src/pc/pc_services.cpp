// The emulated PC's BIOS and DOS services: software interrupts, the video
// mode and palette, the keyboard buffer, the clock, the program's end, and
// the host hooks.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "pc/emulated_pc.h"

namespace sparkshow {
namespace {

// The flags word a service returns with: interrupts enabled, bit 1 (always set).
constexpr std::uint16_t flags_after_interrupt = 0x0202;

struct LocalTime {
    int hour, minute, second, hundredths;
};

// Date fields and hundredths both come from one reading of the clock, so a second cannot turn over
// between them.
LocalTime local_time_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // tm_sec may be 60 in a leap second, hence the cap at 59. The milliseconds within the second
    // are cut, not rounded, to hundredths: 987 gives 98.
    return LocalTime{tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                     static_cast<int>((ms % 1000) / 10)};
}

}  // namespace

// Packs the time as the DOS get time service returns it in dx: 37 seconds and 5 hundredths give
// 2505h.
std::uint16_t real_clock_word() {
    const LocalTime t = local_time_now();
    return static_cast<std::uint16_t>((t.second << 8) | t.hundredths);
}

EmulatedPc::EmulatedPc()
    : planes_(plane_count * plane_bytes, 0),
      index_(static_cast<std::size_t>(screen_width) * screen_height, 0),
      font_(builtin_font()) {
    edges_.reserve(1024);
    reset_adapter();
    // Goes through the setter so that the RGB and packed forms are filled along with the register
    // values.
    for (std::size_t i = 0; i < palette_.size(); ++i) set_palette_register(i, default_palette[i]);
}

// --- software interrupts ---

void EmulatedPc::raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) {
    Regs r = in;  // `in` and `out` may be the same block
    if (number == pc_addr::int_video) {
        video_bios(r);
    } else if (number == pc_addr::int_dos) {
        dos(r);
    }
    // Reached for unknown interrupts and services too: they come back with carry clear and their
    // other registers as they were, and cost the same work.
    r.carry = 0;
    r.flags = flags_after_interrupt;
    out = r;
    work_ += work_cost::interrupt;
}

void EmulatedPc::video_bios(Regs& r) {
    const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
    const std::uint8_t al = static_cast<std::uint8_t>(r.ax);
    switch (ah) {
        case 0x00:  // set mode
            set_mode(al);
            break;
        case 0x0F:  // get mode: al mode, ah columns, bh page
            r.ax = static_cast<std::uint16_t>((80u << 8) | video_mode_);
            // Page 0 goes in bh; bl is kept.
            r.bx &= 0x00FFu;
            break;
        case 0x10:  // palette; only al 00h, set one register: bl register, bh value
            // A register number past the palette is dropped here, since the setter indexes its
            // arrays without a check.
            if (al == 0x00 && (r.bx & 0xFFu) < palette_.size()) {
                set_palette_register(r.bx & 0xFFu, static_cast<std::uint8_t>(r.bx >> 8));
            }
            break;
        default:
            break;
    }
}

void EmulatedPc::set_mode(std::uint8_t al) {
    const std::uint8_t mode = al & 0x7Fu;
    if (mode != graphics_mode && mode != text_mode) return;  // modes the system never sets
    video_mode_ = mode;
    // Bit 7 asks the BIOS to keep video memory as it is.
    if ((al & 0x80u) == 0) {
        // Planes and index image hold the same pixels in two forms, so they are cleared together,
        // and the screen CRC and write notes are told at once; otherwise these would disagree
        // about the screen.
        std::fill(planes_.begin(), planes_.end(), std::uint8_t{0});
        std::fill(index_.begin(), index_.end(), std::uint8_t{0});
        if (crc_) crc_->cleared();
        note_all_video_written();
    }
    // Bit 7 spares only video memory: the adapter registers and the palette return to their
    // defaults either way.
    reset_adapter();
    for (std::size_t i = 0; i < palette_.size(); ++i) set_palette_register(i, default_palette[i]);
}

// The one place that changes a palette entry, keeping its three forms in step. The caller ensures
// that i is in range.
void EmulatedPc::set_palette_register(std::size_t i, std::uint8_t value) {
    palette_[i] = value & 0x3Fu;
    rgb_[i] = ega_colour(palette_[i]);
    argb_[i] = pack_argb(rgb_[i]);
}

// Adds at the tail of a ring, which lies key_count_ places after the head. When the ring is full
// the new keystroke is refused and the older ones stay.
bool EmulatedPc::push_keystroke(std::uint8_t character, std::uint8_t scan_code) {
    if (key_count_ == key_buffer_size) return false;
    // Scan code in the high byte, character in the low: 1Eh with 41h is stored as 1E41h.
    key_buffer_[(key_head_ + key_count_) % key_buffer_size] =
        static_cast<std::uint16_t>(scan_code << 8 | character);
    ++key_count_;
    return true;
}

// Removes words with both character and scan code 0 from the head. A key with character 0 but a
// scan code stays, as it is a real key that takes two reads.
void EmulatedPc::drop_null_keystrokes() {
    while (key_count_ != 0 && key_buffer_[key_head_] == 0) {
        key_head_ = (key_head_ + 1) % key_buffer_size;
        --key_count_;
    }
}

void EmulatedPc::dos(Regs& r) {
    const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
    auto set_al = [&r](std::uint8_t al) {
        r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00u) | al);
    };
    switch (ah) {
        case 0x07:  // read key without echo
            // The second half of a two-part key comes before anything in the buffer, or the caller
            // would take the next key for its scan code.
            if (pending_scan_ != 0) {
                set_al(pending_scan_);
                pending_scan_ = 0;
                break;
            }
            drop_null_keystrokes();
            if (key_count_ == 0) {
                // An empty buffer does not wait: the read returns 0 at once and is counted.
                ++empty_reads_;
                set_al(0);
            } else {
                const std::uint16_t word = key_buffer_[key_head_];
                key_head_ = (key_head_ + 1) % key_buffer_size;
                --key_count_;
                set_al(static_cast<std::uint8_t>(word));
                // For a word of 4800h this read returns 0 and the next returns 48h. Null words
                // were dropped above, so the scan code is not 0 here and can serve as its own
                // pending mark.
                if ((word & 0xFFu) == 0) pending_scan_ = static_cast<std::uint8_t>(word >> 8);
            }
            break;
        case 0x0B:  // key status
            // Dropped first so that a null word at the head is not reported as a key. A scan code
            // still to be read counts as one.
            drop_null_keystrokes();
            set_al(pending_scan_ != 0 || key_count_ != 0 ? 0xFF : 0x00);
            break;
        case 0x2C:  // get time: ch hour, cl minute, dh second, dl hundredths
            // With a set clock word the hour and minute read 0 and only seconds and hundredths
            // come from it, so the result does not depend on the host's clock.
            if (clock_word_) {
                r.cx = 0;
                r.dx = *clock_word_;
            } else {
                const LocalTime t = local_time_now();
                r.cx = static_cast<std::uint16_t>((t.hour << 8) | t.minute);
                r.dx = static_cast<std::uint16_t>((t.second << 8) | t.hundredths);
            }
            break;
        case 0x4C:  // terminate with status al
            // Only records the end and its status; the call still returns to its caller.
            exited_ = true;
            exit_status_ = static_cast<std::uint8_t>(r.ax);
            break;
        default:
            break;
    }
}

// --- hooks ---

void EmulatedPc::idle(std::uint16_t iterations) {
    // Widened before the multiplication so that the product is formed in 64 bits.
    work_ += std::uint64_t{iterations} * work_cost::idle_iteration;
    if (idle_listener_ != nullptr) idle_listener_->idle(*this, iterations);
}

bool EmulatedPc::frame_start() {
    // Moves the finished frame's work into the running total before zeroing it, so the two
    // together still give all work so far. The listener is called last and sees the new frame's
    // state.
    total_before_frame_ += work_;
    work_ = 0;
    edges_.clear();
    ++frames_;
    return listener_ == nullptr || listener_->frame_start(*this);
}

void EmulatedPc::frame_end(bool key_seen) {
    if (listener_ != nullptr) listener_->frame_end(*this, key_seen);
}

}  // namespace sparkshow
