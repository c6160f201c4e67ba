// x87-tables: the float work of the DOS build run on this machine's own x87
// FPU, which DOSBox does not emulate bit for bit (it computes with the host's
// doubles). Built from the same sources with the DOS build's flags, -m32 in
// place of -m16 (the same code generator, only 32-bit code segments), as a
// Linux program with no library. Writes the table digest (tables.h) to
// standard output.
#include "sparks/sparks.h"
#include "tables.h"

namespace {

constinit sparkshow::World world;
std::uint8_t digest[sparkshow::dos::table_digest_bytes];

int linux_call(int number, int a, int b, int c) {
    int result;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

}  // namespace

extern "C" [[noreturn]] void x87_main() {
    sparkshow::build_angle_tables(world);
    sparkshow::dos::table_digest(world, digest);
    constexpr int sys_exit = 1;
    constexpr int sys_write = 4;
    const int written = linux_call(
        sys_write, 1, static_cast<int>(reinterpret_cast<std::uintptr_t>(digest)), sizeof digest);
    linux_call(sys_exit, written == static_cast<int>(sizeof digest) ? 0 : 1, 0, 0);
    __builtin_unreachable();
}
