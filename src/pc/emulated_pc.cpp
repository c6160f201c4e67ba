#include "pc/emulated_pc.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace sparkshow {
namespace {

constexpr std::uint32_t video_base = std::uint32_t{pc_addr::video_segment} << 4;
constexpr std::uint32_t font_base =
    (std::uint32_t{pc_addr::font_segment} << 4) + pc_addr::font_offset;

// spread[b] holds, for each pixel k = 0..7 of a plane byte b (k = 0 the leftmost,
// bit 7), the pixel's bit (0 or 1) in byte k of its in-memory image. The index
// image of a video byte is then spread[p0] | spread[p1] << 1 | spread[p2] << 2 |
// spread[p3] << 3, stored with one 8-byte copy.
constexpr std::array<std::uint64_t, 256> spread = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t bit = (b >> (7 - k)) & 1u;
            const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
            v |= bit << (8 * byte);
        }
        table[b] = v;
    }
    return table;
}();

// The four plane bytes of one offset, as one word in memory order.
std::uint32_t load_planes(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// lanes[n]: the word whose byte for plane p is FFh where bit p of n is set.
constexpr std::array<std::uint32_t, 16> lanes = [] {
    std::array<std::uint32_t, 16> table{};
    for (unsigned n = 0; n < 16; ++n) {
        for (unsigned p = 0; p < 4; ++p) {
            const unsigned byte = std::endian::native == std::endian::little ? p : 3 - p;
            if ((n >> p) & 1u) table[n] |= 0xFFu << (8 * byte);
        }
    }
    return table;
}();

std::uint32_t lanes_of(unsigned planes) { return lanes[planes & 0x0Fu]; }

// The registers as the BIOS programs them for modes 10h and 03h, in the fields
// the adapter emulates: write and read mode 0, function replace, rotate 0, all
// planes, read map 0, set/reset disabled, full bit mask.
constexpr std::array<std::uint8_t, EmulatedPc::gc_register_count> gc_after_mode_set = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
constexpr std::array<std::uint8_t, EmulatedPc::seq_register_count> seq_after_mode_set = {
    0x03, 0x01, 0x0F, 0x00, 0x06};

// The flags word a service returns with: interrupts enabled, bit 1 (always set).
constexpr std::uint16_t flags_after_interrupt = 0x0202;

std::string font_size_problem(std::size_t size) {
    return "is " + std::to_string(size) +
           " bytes; an 8x8 font has 2048 bytes (256 glyphs) or 1024 bytes (128 glyphs)";
}

struct LocalTime {
    int hour, minute, second, hundredths;
};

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
    return LocalTime{tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                     static_cast<int>((ms % 1000) / 10)};
}

}  // namespace

#if defined(__GNUC__)
#define SPARKSHOW_OUT_OF_LINE __attribute__((noinline, cold))
#else
#define SPARKSHOW_OUT_OF_LINE
#endif

SPARKSHOW_OUT_OF_LINE void EmulatedPc::log(AccessKind kind, std::uint16_t where,
                                           std::uint16_t offset, std::uint8_t value) {
    log_.push_back(Access{kind, where, offset, value});
}

SPARKSHOW_OUT_OF_LINE void EmulatedPc::record_edge(std::uint8_t value) {
    speaker_value_ = value;
    edges_.push_back(SpeakerEdge{work_, value});
}

std::string describe(const Access& a) {
    char text[32];
    switch (a.kind) {
        case AccessKind::port_out:
            std::snprintf(text, sizeof text, "out %Xh %02Xh", a.where, a.value);
            break;
        case AccessKind::port_in:
            std::snprintf(text, sizeof text, "in %Xh %02Xh", a.where, a.value);
            break;
        case AccessKind::mem_read:
            std::snprintf(text, sizeof text, "rd %04X:%04X %02Xh", a.where, a.offset, a.value);
            break;
        case AccessKind::mem_write:
            std::snprintf(text, sizeof text, "wr %04X:%04X %02Xh", a.where, a.offset, a.value);
            break;
    }
    return text;
}

EmulatedPc::EmulatedPc()
    : planes_(plane_count * plane_bytes, 0),
      index_(static_cast<std::size_t>(screen_width) * screen_height, 0),
      font_(builtin_font()) {
    edges_.reserve(1024);
    reset_adapter();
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
            r.bx &= 0x00FFu;
            break;
        case 0x10:  // palette; only al 00h, set one register: bl register, bh value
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
        std::fill(planes_.begin(), planes_.end(), std::uint8_t{0});
        std::fill(index_.begin(), index_.end(), std::uint8_t{0});
    }
    reset_adapter();
    for (std::size_t i = 0; i < palette_.size(); ++i) set_palette_register(i, default_palette[i]);
}

void EmulatedPc::reset_adapter() {
    latches_.fill(0);
    gc_ = gc_after_mode_set;
    seq_ = seq_after_mode_set;
    gc_index_ = 0;
    seq_index_ = 0;
}

void EmulatedPc::set_palette_register(std::size_t i, std::uint8_t value) {
    palette_[i] = value & 0x3Fu;
    rgb_[i] = ega_colour(palette_[i]);
    argb_[i] = pack_argb(rgb_[i]);
}

bool EmulatedPc::push_keystroke(std::uint8_t character, std::uint8_t scan_code) {
    if (key_count_ == key_buffer_size) return false;
    key_buffer_[(key_head_ + key_count_) % key_buffer_size] =
        static_cast<std::uint16_t>(scan_code << 8 | character);
    ++key_count_;
    return true;
}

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
            if (pending_scan_ != 0) {
                set_al(pending_scan_);
                pending_scan_ = 0;
                break;
            }
            drop_null_keystrokes();
            if (key_count_ == 0) {
                ++empty_reads_;
                set_al(0);
            } else {
                const std::uint16_t word = key_buffer_[key_head_];
                key_head_ = (key_head_ + 1) % key_buffer_size;
                --key_count_;
                set_al(static_cast<std::uint8_t>(word));
                if ((word & 0xFFu) == 0) pending_scan_ = static_cast<std::uint8_t>(word >> 8);
            }
            break;
        case 0x0B:  // key status
            drop_null_keystrokes();
            set_al(pending_scan_ != 0 || key_count_ != 0 ? 0xFF : 0x00);
            break;
        case 0x2C:  // get time: ch hour, cl minute, dh second, dl hundredths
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
            exited_ = true;
            exit_status_ = static_cast<std::uint8_t>(r.ax);
            break;
        default:
            break;
    }
}

// --- ports ---

// The plotter sends four port writes for every video byte: the adapter's index
// and data ports take a path with no call in it, so it needs no stack frame;
// logging and the speaker go the full way.
void EmulatedPc::port_out(std::uint16_t port, std::uint8_t value) {
    if (logging_ || port == pc_addr::speaker_port) [[unlikely]] {
        port_out_full(port, value);
        return;
    }
    switch (port) {
        case pc_addr::seq_index:
            seq_index_ = value & 0x07u;
            break;
        case pc_addr::seq_data:
            if (seq_index_ < seq_.size()) seq_[seq_index_] = value;
            break;
        case pc_addr::gc_index:
            gc_index_ = value & 0x0Fu;
            break;
        case pc_addr::gc_data:
            if (gc_index_ < gc_.size()) gc_[gc_index_] = value;
            break;
        default:
            break;
    }
    work_ += work_cost::port_access;
}

SPARKSHOW_OUT_OF_LINE void EmulatedPc::port_out_full(std::uint16_t port, std::uint8_t value) {
    if (logging_) log(AccessKind::port_out, port, 0, value);
    switch (port) {
        case pc_addr::seq_index:
            seq_index_ = value & 0x07u;
            break;
        case pc_addr::seq_data:
            if (seq_index_ < seq_.size()) seq_[seq_index_] = value;
            break;
        case pc_addr::gc_index:
            gc_index_ = value & 0x0Fu;
            break;
        case pc_addr::gc_data:
            if (gc_index_ < gc_.size()) gc_[gc_index_] = value;
            break;
        case pc_addr::speaker_port:
            record_edge(value);
            break;
        default:
            break;
    }
    work_ += work_cost::port_access;
}

std::uint8_t EmulatedPc::port_in(std::uint16_t port) {
    std::uint8_t value = 0xFF;  // nothing drives the bus
    switch (port) {
        case pc_addr::seq_index:
            value = seq_index_;
            break;
        case pc_addr::seq_data:
            value = seq_index_ < seq_.size() ? seq_[seq_index_] : 0xFF;
            break;
        case pc_addr::gc_index:
            value = gc_index_;
            break;
        case pc_addr::gc_data:
            value = gc_index_ < gc_.size() ? gc_[gc_index_] : 0xFF;
            break;
        case pc_addr::speaker_port:
            value = speaker_value_;
            break;
        default:
            break;
    }
    if (logging_) [[unlikely]]
        log(AccessKind::port_in, port, 0, value);
    work_ += work_cost::port_access;
    return value;
}

// --- memory ---

std::uint8_t EmulatedPc::read_byte(std::uint16_t segment, std::uint16_t offset) {
    const std::uint32_t linear = ((std::uint32_t{segment} << 4) + offset) & 0xFFFFFu;
    std::uint8_t value = 0;
    if (linear - video_base < plane_bytes) {
        value = video_read(linear - video_base);
        work_ += work_cost::video_access;
    } else {
        if (linear - font_base < font_bytes_128) value = font_[linear - font_base];
        work_ += work_cost::memory_access;
    }
    if (logging_) [[unlikely]]
        log(AccessKind::mem_read, segment, offset, value);
    return value;
}

void EmulatedPc::write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    if (logging_) [[unlikely]]
        log(AccessKind::mem_write, segment, offset, value);
    const std::uint32_t linear = ((std::uint32_t{segment} << 4) + offset) & 0xFFFFFu;
    if (linear - video_base < plane_bytes) {
        video_write(linear - video_base, value);
        work_ += work_cost::video_access;
    } else {
        work_ += work_cost::memory_access;  // no RAM or ROM the system uses: dropped
    }
}

std::uint8_t EmulatedPc::video_read(std::size_t offset) {
    std::memcpy(latches_.data(), &planes_[offset * plane_count], plane_count);
    if ((gc_[gc_mode] & 0x08u) == 0) return latches_[read_map()];
    // Read mode 1: a 1 for each pixel whose colour matches Colour Compare in
    // every plane that Colour Don't Care selects.
    const std::uint32_t care = lanes_of(gc_[gc_colour_dont_care]);
    const std::uint32_t differ =
        (load_planes(latches_.data()) ^ lanes_of(gc_[gc_colour_compare])) & care;
    std::uint8_t bytes[plane_count];
    std::memcpy(bytes, &differ, plane_count);
    return static_cast<std::uint8_t>(~(bytes[0] | bytes[1] | bytes[2] | bytes[3]));
}

void EmulatedPc::video_write(std::size_t offset, std::uint8_t value) {
    // All four planes at once, one byte lane each.
    std::uint8_t* const target = &planes_[offset * plane_count];
    const std::uint32_t latch = load_planes(latches_.data());
    const unsigned write_mode = gc_[gc_mode] & 0x03u;
    std::uint32_t result = latch;  // write mode 1 stores the latches as they are
    if (write_mode != 1) {
        // Write mode 0: the byte rotated, or set/reset's all-ones or all-zeros in
        // the planes it is enabled for. Write mode 2: bit p of the byte fills
        // plane p. Write mode 3 does not exist on this adapter and is taken as 0.
        std::uint32_t data;
        if (write_mode == 2) {
            data = lanes_of(value);
        } else {
            data = std::rotr(value, rotate_count()) * 0x01010101u;
            const std::uint32_t sr_lanes = lanes_of(gc_[gc_enable_set_reset]);
            if (sr_lanes != 0) data = (data & ~sr_lanes) | (lanes_of(gc_[gc_set_reset]) & sr_lanes);
        }
        std::uint32_t combined = data;
        switch (function_select()) {
            case 1:
                combined = data & latch;
                break;
            case 2:
                combined = data | latch;
                break;
            case 3:
                combined = data ^ latch;
                break;
            default:
                break;
        }
        const std::uint32_t mask = bit_mask() * 0x01010101u;
        result = (combined & mask) | (latch & ~mask);
    }
    const std::uint32_t stored = lanes_of(map_mask());
    const std::uint32_t planes = (result & stored) | (load_planes(target) & ~stored);
    std::memcpy(target, &planes, plane_count);

    const std::uint64_t pixels = spread[target[0]] | spread[target[1]] << 1 |
                                 spread[target[2]] << 2 | spread[target[3]] << 3;
    std::memcpy(&index_[offset * 8], &pixels, sizeof pixels);
}

bool EmulatedPc::in_resting_state() const {
    return function_select() == 0 && rotate_count() == 0 && bit_mask() == 0xFF &&
           map_mask() == 0x0F && read_map() == 0 && (gc_[gc_mode] & 0x0Bu) == 0 &&
           (gc_[gc_enable_set_reset] & 0x0Fu) == 0;
}

// --- hooks ---

void EmulatedPc::idle(std::uint16_t iterations) {
    work_ += std::uint64_t{iterations} * work_cost::idle_iteration;
    if (listener_ != nullptr) listener_->idle(*this, iterations);
}

bool EmulatedPc::frame_start() {
    total_before_frame_ += work_;
    work_ = 0;
    edges_.clear();
    ++frames_;
    return listener_ == nullptr || listener_->frame_start(*this);
}

void EmulatedPc::frame_end(bool key_seen) {
    if (listener_ != nullptr) listener_->frame_end(*this, key_seen);
}

// --- font ---

bool EmulatedPc::load_font(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size != font_bytes_128 && size != font_bytes_256) {
        error = "font data " + font_size_problem(size);
        return false;
    }
    std::copy_n(data, font_bytes_128, font_.begin());
    error.clear();
    return true;
}

bool EmulatedPc::load_font_file(const char* path, std::string& error) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        error = std::string("cannot open font file '") + path + "': " + std::strerror(errno);
        return false;
    }
    std::array<std::uint8_t, font_bytes_256 + 1> buffer{};
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read font file '") + path + "': " + std::strerror(read_errno);
        return false;
    }
    if (got > font_bytes_256) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        error =
            std::string("font file '") + path + "' " +
            (ec ? std::string("is more than 2048 bytes; an 8x8 font has 2048 bytes (256 glyphs) or "
                              "1024 bytes (128 glyphs)")
                : font_size_problem(static_cast<std::size_t>(size)));
        return false;
    }
    if (got != font_bytes_128 && got != font_bytes_256) {
        error = std::string("font file '") + path + "' " + font_size_problem(got);
        return false;
    }
    return load_font(buffer.data(), got, error);
}

}  // namespace sparkshow
