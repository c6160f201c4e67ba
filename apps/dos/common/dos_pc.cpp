#include "dos_pc.h"

// The command tail of the PSP at offset 80h of the program's segment: a length
// byte, the characters, a carriage return (placed by the linker script).
extern "C" const volatile std::uint8_t psp_command_tail[128];

namespace sparkshow {

namespace {

// The interrupt code below addresses the block's fields by these offsets.
static_assert(__builtin_offsetof(Regs, ax) == 0 && __builtin_offsetof(Regs, bx) == 2 &&
              __builtin_offsetof(Regs, cx) == 4 && __builtin_offsetof(Regs, dx) == 6 &&
              __builtin_offsetof(Regs, si) == 8 && __builtin_offsetof(Regs, di) == 10 &&
              __builtin_offsetof(Regs, flags) == 14);

// Software interrupt N with the register block `r`: loads ax..di from it, runs
// the interrupt, stores ax..di and the flags word back. BP is kept; DS and ES
// are set back to the program's segment (SS) afterwards, whatever the service
// did with them.
template <std::uint8_t N>
void interrupt(Regs& r) {
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%edi\n\t"
        "movw 0(%%edi), %%ax\n\t"
        "movw 2(%%edi), %%bx\n\t"
        "movw 4(%%edi), %%cx\n\t"
        "movw 6(%%edi), %%dx\n\t"
        "movw 8(%%edi), %%si\n\t"
        "movw 10(%%edi), %%di\n\t"
        "int %[n]\n\t"
        "pushfw\n\t"
        "pushw %%di\n\t"
        "movw %%ss, %%di\n\t"
        "movw %%di, %%ds\n\t"
        "movw %%di, %%es\n\t"
        "movl 4(%%esp), %%edi\n\t"  // the block, above the saved di and flags
        "movw %%ax, 0(%%edi)\n\t"
        "movw %%bx, 2(%%edi)\n\t"
        "movw %%cx, 4(%%edi)\n\t"
        "movw %%dx, 6(%%edi)\n\t"
        "movw %%si, 8(%%edi)\n\t"
        "popw 10(%%edi)\n\t"
        "popw 14(%%edi)\n\t"
        "popl %%edi\n\t"
        "popl %%ebp"
        :
        : "D"(&r), [n] "i"(N)
        : "eax", "ebx", "ecx", "edx", "esi", "memory", "cc");
}

std::uint16_t near_offset(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

void DosPc::raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) {
    out = in;
    switch (number) {
        case 0x10:
            interrupt<0x10>(out);
            break;
        case 0x16:
            interrupt<0x16>(out);
            break;
        case 0x1A:
            interrupt<0x1A>(out);
            break;
        case 0x21:
            interrupt<0x21>(out);
            break;
        default:
            out.flags = 1;
            break;
    }
    out.carry = out.flags & 1u;
}

void DosPc::port_out(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

std::uint8_t DosPc::port_in(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

// Far memory through FS, which compiled code never uses. Volatile: a read of
// video memory loads the adapter's latches even when its value is unused.
std::uint8_t DosPc::read_byte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%%bx), %b0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset));
    return value;
}

void DosPc::write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%%bx)"
                 :
                 : "r"(segment), "b"(offset), "q"(value));
}

void DosPc::idle(std::uint16_t iterations) {
    for (std::uint16_t i = 0; i < iterations; ++i) asm volatile("");
}

namespace dos {

namespace {

constexpr int max_args = 64;
char tail_copy[128];
const char* args[max_args + 1];

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int command_line(const char* program, const char* const*& argv) {
    int length = psp_command_tail[0];
    if (length > 126) length = 126;
    int n = 0;
    for (; n < length; ++n) {
        const char c = static_cast<char>(psp_command_tail[1 + n]);
        if (c == '\r') break;
        tail_copy[n] = c;
    }
    tail_copy[n] = '\0';

    int argc = 0;
    args[argc++] = program;
    for (int i = 0; tail_copy[i] != '\0' && argc < max_args;) {
        while (blank(tail_copy[i])) tail_copy[i++] = '\0';
        if (tail_copy[i] == '\0') break;
        args[argc++] = &tail_copy[i];
        while (tail_copy[i] != '\0' && !blank(tail_copy[i])) ++i;
    }
    args[argc] = nullptr;
    argv = args;
    return argc;
}

void write_text(std::uint16_t handle, const char* text) {
    std::uint16_t length = 0;
    while (text[length] != '\0') ++length;
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = length;
    r.dx = near_offset(text);
    interrupt<0x21>(r);
}

const char* missing_hardware(Pc& pc) {
    // Alternate select, "return EGA information": a machine without an EGA or
    // VGA leaves bl as it was. bh: 0 colour, 1 monochrome; bl: memory in 64 KB
    // steps less one (mode 10h has sixteen colours only from 128 KB on).
    Regs in;
    in.ax = 0x1200;
    in.bx = 0x0010;
    Regs out;
    pc.raise_interrupt(0x10, in, out);
    if ((out.bx & 0xFF) == 0x10) return "needs an EGA or VGA adapter.";
    if ((out.bx >> 8) != 0) return "needs a colour display (this EGA drives a monochrome one).";
    if ((out.bx & 0xFF) == 0) return "needs an EGA with 128 KB of video memory or more.";
    return nullptr;
}

}  // namespace dos

}  // namespace sparkshow

// Called only through a broken object; ends the program with status 255.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
    sparkshow::dos::write_text(2, "internal error: pure virtual call\r\n");
    asm volatile("movw $0x4CFF, %%ax\n\tint $0x21" : : : "eax");
    __builtin_unreachable();
}
