// The PC interface: the only door between the system and the machine it runs on.
//
// It offers what a DOS program has on an IBM PC, in the PC's own terms: software
// interrupts with a register block, I/O ports, and byte access to memory by
// segment and offset. Behind it stands either an emulated PC or the real one.
// Three host hooks come on top; the real machine needs none of them.
#pragma once

#include <cstdint>

namespace sparkshow {

// The register block passed to and returned from a software interrupt.
struct Regs {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
    std::uint16_t carry = 0;  // carry flag, 0 or 1
    std::uint16_t flags = 0;  // the flags word
};

class Pc {
public:
    // Software interrupt `number`: loads ax..di from `in`, runs the service,
    // stores ax..di, the carry flag and the flags word into `out`.
    virtual void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) = 0;

    virtual void port_out(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint8_t port_in(std::uint16_t port) = 0;

    // Memory by segment:offset. A read of video memory (A000h) loads the latches.
    virtual std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;

    // Host hooks. `idle` receives the iterations of each busy wait. `frame_start`
    // runs at the start of every frame, before the slots act and before the
    // keyboard poll; returning false asks the program to stop at once (the host
    // ends the run). `frame_end` runs after the frame's spark step, or, with
    // key_seen true, right after a keyboard poll that saw a waiting key (that
    // frame has no spark step).
    virtual void idle(std::uint16_t iterations) { (void)iterations; }
    virtual bool frame_start() { return true; }
    virtual void frame_end(bool key_seen) { (void)key_seen; }

protected:
    Pc() = default;
    Pc(const Pc&) = default;
    Pc& operator=(const Pc&) = default;
    ~Pc() = default;
};

// A PC that hands every call on to another one. A host that watches or answers
// a few calls itself derives from it and overrides only those. Inner is the
// other PC's own class, so that calls to a final one go to it directly.
template <typename Inner>
class PcRelay : public Pc {
public:
    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override {
        inner_.raise_interrupt(number, in, out);
    }
    void port_out(std::uint16_t port, std::uint8_t value) override { inner_.port_out(port, value); }
    std::uint8_t port_in(std::uint16_t port) override { return inner_.port_in(port); }
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) override {
        return inner_.read_byte(segment, offset);
    }
    void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override {
        inner_.write_byte(segment, offset, value);
    }
    void idle(std::uint16_t iterations) override { inner_.idle(iterations); }
    bool frame_start() override { return inner_.frame_start(); }
    void frame_end(bool key_seen) override { inner_.frame_end(key_seen); }

protected:
    explicit PcRelay(Inner& inner) : inner_(inner) {}
    ~PcRelay() = default;

private:
    Inner& inner_;
};

// Fixed addresses and ports of the PC that the system uses.
namespace pc_addr {
inline constexpr std::uint16_t video_segment = 0xA000;
inline constexpr std::uint16_t font_segment = 0xF000;
inline constexpr std::uint16_t font_offset = 0xFA6E;
inline constexpr std::uint16_t seq_index = 0x3C4;
inline constexpr std::uint16_t seq_data = 0x3C5;
inline constexpr std::uint16_t gc_index = 0x3CE;
inline constexpr std::uint16_t gc_data = 0x3CF;
inline constexpr std::uint16_t speaker_port = 0x61;
inline constexpr std::uint8_t int_video = 0x10;
inline constexpr std::uint8_t int_dos = 0x21;
}  // namespace pc_addr

// The BIOS video modes the system sets: EGA graphics 640x350 in 16 colours,
// and 80x25 colour text.
inline constexpr std::uint8_t graphics_mode = 0x10;
inline constexpr std::uint8_t text_mode = 0x03;

// The graphics mode's screen: each of the four planes holds 350 rows of 80
// bytes, one bit a pixel.
inline constexpr int screen_width = 640;
inline constexpr int screen_height = 350;
inline constexpr decltype(sizeof 0) plane_bytes = 28000;  // a std::size_t

}  // namespace sparkshow
