// The emulated EGA adapter: its ports, video memory, the planes, latches and
// index image, and the access log.
#include <cstdio>
#include <cstring>

#include "pc/crc32.h"
#include "pc/ega_planes.h"
#include "pc/emulated_pc.h"

namespace sparkshow {
namespace {

using ega::lanes_of;
using ega::load_planes;
using ega::spread;

constexpr std::uint32_t video_base = std::uint32_t{pc_addr::video_segment} << 4;
constexpr std::uint32_t font_base =
    (std::uint32_t{pc_addr::font_segment} << 4) + pc_addr::font_offset;

// The registers as the BIOS programs them for modes 10h and 03h, in the fields
// the adapter emulates: write and read mode 0, function replace, rotate 0, all
// planes, read map 0, set/reset disabled, full bit mask.
constexpr std::array<std::uint8_t, EmulatedPc::gc_register_count> gc_after_mode_set = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF};
constexpr std::array<std::uint8_t, EmulatedPc::seq_register_count> seq_after_mode_set = {
    0x03, 0x01, 0x0F, 0x00, 0x06};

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

// Out of line, so that a port write without it stays a few instructions.
[[gnu::noinline]] void EmulatedPc::record_edge(std::uint64_t work, std::uint8_t value) {
    edges_.push_back(SpeakerEdge{work, value});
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

void EmulatedPc::reset_adapter() {
    latches_.fill(0);
    gc_ = gc_after_mode_set;
    seq_ = seq_after_mode_set;
    gc_index_ = 0;
    seq_index_ = 0;
    flips_ = flips_unready;
}

// --- ports ---

void EmulatedPc::port_out(std::uint16_t port, std::uint8_t value) {
    // The speaker first: with the plotting entries attached, its edges are
    // most of what still comes through here, most often with nothing but the
    // value to keep. An edge is recorded last, so that the call ends the write.
    if (port == pc_addr::speaker_port && speaker_plain_) [[likely]] {
        speaker_value_ = value;
        work_ += work_cost::port_access;
        return;
    }
    if (port == pc_addr::speaker_port && !logging_) {
        speaker_value_ = value;
        const std::uint64_t at = work_;
        work_ = at + work_cost::port_access;
        if (record_edges_) record_edge(at, value);
        return;
    }
    adapter_port_out(port, value);
}

void EmulatedPc::adapter_port_out(std::uint16_t port, std::uint8_t value) {
    if (logging_) [[unlikely]]
        log(AccessKind::port_out, port, 0, value);
    if (port == pc_addr::speaker_port) {
        speaker_value_ = value;
        if (record_edges_) record_edge(work_, value);
        work_ += work_cost::port_access;
        return;
    }
    switch (port) {
        case pc_addr::seq_index:
            seq_index_ = value & 0x07u;
            flips_ = flips_unready;
            break;
        case pc_addr::seq_data:
            if (seq_index_ < seq_.size()) seq_[seq_index_] = value;
            flips_ = flips_unready;
            break;
        case pc_addr::gc_index:
            gc_index_ = value & 0x0Fu;
            flips_ = flips_unready;
            break;
        case pc_addr::gc_data:
            if (gc_index_ < gc_.size()) gc_[gc_index_] = value;
            flips_ = flips_unready;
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
    std::uint8_t* const image = &index_[offset * 8];
    if (crc_) [[unlikely]] {
        std::uint64_t was;
        std::memcpy(&was, image, sizeof was);
        if (was != pixels) crc_->change(offset, ScreenCrc::little_endian(was ^ pixels));
    }
    std::memcpy(image, &pixels, sizeof pixels);
    note_video_write(offset);
}

void EmulatedPc::note_all_video_written() {
    if (!note_writes_) return;
    writes_.fill(~std::uint64_t{0});
    // No bits past the last byte.
    constexpr std::size_t tail = plane_bytes % 64;
    if constexpr (tail != 0) writes_.back() = (std::uint64_t{1} << tail) - 1;
}

void EmulatedPc::track_screen_crc(bool on) {
    if (!on) {
        crc_.reset();
    } else if (!crc_) {
        crc_.emplace(index_);
    }
    if (flips_ != flips_unready) flips_ = flips_ready();
}

void EmulatedPc::note_video_writes(bool on) {
    note_writes_ = on;
    if (!on) writes_.fill(0);
    if (flips_ != flips_unready) flips_ = flips_ready();
}

std::uint32_t EmulatedPc::screen_crc() const { return crc_ ? crc_->value() : crc32(index_); }

bool EmulatedPc::in_resting_state() const {
    return function_select() == 0 && rotate_count() == 0 && bit_mask() == 0xFF &&
           map_mask() == 0x0F && read_map() == 0 && (gc_[gc_mode] & 0x0Bu) == 0 &&
           (gc_[gc_enable_set_reset] & 0x0Fu) == 0;
}

}  // namespace sparkshow
