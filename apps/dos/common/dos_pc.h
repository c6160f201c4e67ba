// The real PC behind the PC interface: a 386 or later in real mode under DOS,
// with an EGA or VGA adapter. Every call goes straight to the hardware or to
// the BIOS and DOS; nothing is emulated.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sparkshow {

class DosPc final : public Pc {
public:
    constexpr DosPc() = default;

    // Supports int 10h (BIOS video), 16h (BIOS keyboard), 1Ah (BIOS clock) and
    // 21h (DOS). Any other number does nothing and returns the block unchanged
    // with the carry flag set.
    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t port_in(std::uint16_t port) override;
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) override;
    void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override;
    void idle(std::uint16_t iterations) override;
};

// Program entry after the start-up code: the C++ main of a .COM program.
// Returns the exit status.
extern "C" int dos_main();

namespace dos {

// The command line as argc/argv: argv[0] is `program`, the rest are the words
// of the command tail in the PSP (split at blanks). Valid until the next call.
int command_line(const char* program, const char* const*& argv);

// Writes `text` (up to its terminating zero) to DOS handle `handle`.
void write_text(std::uint16_t handle, const char* text);

// Returns a reason to refuse to run (no EGA or VGA), or nullptr when the
// machine has what the program needs.
const char* missing_hardware(Pc& pc);

// Tag of the placement form of operator new below (there is no <new>).
struct Placement {};

}  // namespace dos

}  // namespace sparkshow

inline void* operator new(__SIZE_TYPE__, void* where, sparkshow::dos::Placement) noexcept {
    return where;
}
