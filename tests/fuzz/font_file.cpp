// Font files (--font FILE, src/pc/font_file.cpp): any bytes, read from a file
// and from memory; what is taken is where the program reads its glyphs.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_input.h"
#include "pc/emulated_pc.h"

namespace {

// A file in memory of this process's own, by its name in /proc.
int scratch_fd() {
    static const int fd = memfd_create("sparkshow-fuzz-font", 0);
    if (fd < 0) sparkshow::fuzz::fail("no file in memory", "");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const int fd = scratch_fd();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        fuzz::fail("file in memory not written", path);

    // One PC each for every input (a new one is slow), back at the built-in font.
    static EmulatedPc from_file;
    static EmulatedPc from_memory;
    from_file.use_builtin_font();
    from_memory.use_builtin_font();
    std::string file_error;
    std::string memory_error;
    const bool file_ok = from_file.load_font_file(path.c_str(), file_error);
    const bool memory_ok = from_memory.load_font(data, size, memory_error);
    const bool font_size = size == font_bytes_128 || size == font_bytes_256;
    if (file_ok != font_size || memory_ok != font_size)
        fuzz::fail("a font taken or refused by its size wrongly", std::to_string(size));
    if (!file_ok) {
        fuzz::check_message(file_error);
        fuzz::check_message(memory_error);
        return 0;
    }
    // The ROM's glyphs at F000:FA6E are the file's first 128.
    for (std::size_t i = 0; i < font_bytes_128; ++i) {
        const auto offset = static_cast<std::uint16_t>(pc_addr::font_offset + i);
        if (from_file.read_byte(pc_addr::font_segment, offset) != data[i] ||
            from_memory.read_byte(pc_addr::font_segment, offset) != data[i])
            fuzz::fail("a glyph byte not where the program reads it", std::to_string(i));
    }
    return 0;
}
