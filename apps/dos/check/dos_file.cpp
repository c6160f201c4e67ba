/*
 * Wraps the int 21h file functions: dos_call loads the registers, and a set carry flag becomes -1
 * or false, dropping DOS's error code.
 */
#include "dos_file.h"

#include "dos_pc.h"

namespace sparkshow::dos {

namespace {

// DOS takes the address as an offset in DX, so only the low 16 bits are kept.
std::uint16_t near_offset(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

DosPc machine;

Regs dos_call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
    Regs in;
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = dx;
    Regs out;
    machine.raise_interrupt(pc_addr::int_dos, in, out);
    return out;
}

}  // namespace

int create_file(const char* name) {
    const Regs r = dos_call(0x3C00, 0, 0, near_offset(name));
    return r.carry != 0 ? -1 : r.ax;
}

int open_file(const char* name) {
    const Regs r = dos_call(0x3D00, 0, 0, near_offset(name));
    return r.carry != 0 ? -1 : r.ax;
}

int read_file(int handle, void* buffer, std::uint16_t size) {
    const Regs r = dos_call(0x3F00, static_cast<std::uint16_t>(handle), size, near_offset(buffer));
    return r.carry != 0 ? -1 : r.ax;
}

bool write_file(int handle, const void* data, std::uint16_t size) {
    const Regs r = dos_call(0x4000, static_cast<std::uint16_t>(handle), size, near_offset(data));
    // On a full disk DOS can write less without setting carry: 1000 bytes of 4096 counts as
    // failure here.
    return r.carry == 0 && r.ax == size;
}

void close_file(int handle) { (void)dos_call(0x3E00, static_cast<std::uint16_t>(handle), 0, 0); }

}  // namespace sparkshow::dos
