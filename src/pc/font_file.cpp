// Font loading: an 8x8 font from memory or a file replaces the ROM glyphs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pc/emulated_pc.h"

namespace sparkshow {
namespace {

// Gives only the end of a sentence: each caller puts the subject in front, "font data " or the
// quoted path.
std::string font_size_problem(std::size_t size) {
    return "is " + std::to_string(size) +
           " bytes; an 8x8 font has 2048 bytes (256 glyphs) or 1024 bytes (128 glyphs)";
}

}  // namespace

// The size is checked before the copy, so a refused font leaves the glyphs in use as they were.
bool EmulatedPc::load_font(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size != font_bytes_128 && size != font_bytes_256) {
        error = "font data " + font_size_problem(size);
        return false;
    }
    // Of a 2048-byte font only glyphs 0..127 are kept; the upper half is dropped.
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
    // One byte more than the largest font, so a longer file shows itself as got == 2049 without
    // being read whole.
    std::array<std::uint8_t, font_bytes_256 + 1> buffer{};
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read font file '") + path + "': " + std::strerror(read_errno);
        return false;
    }
    // Here got is just the buffer's size, so the message asks the file system for the real one, or
    // does without it.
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
    // Checked here too, so that the message names the file.
    if (got != font_bytes_128 && got != font_bytes_256) {
        error = std::string("font file '") + path + "' " + font_size_problem(got);
        return false;
    }
    return load_font(buffer.data(), got, error);
}

}  // namespace sparkshow
