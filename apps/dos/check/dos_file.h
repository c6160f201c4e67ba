// Files through DOS's handle calls (int 21h), and an output file written
// through a buffer.
#pragma once

#include <cstdint>

namespace sparkshow::dos {

// Handle, or -1.
int create_file(const char* name);
int open_file(const char* name);
// Bytes read, or -1.
int read_file(int handle, void* buffer, std::uint16_t size);
bool write_file(int handle, const void* data, std::uint16_t size);
void close_file(int handle);

// A file written through a 4 KiB buffer. Remembers the first failure.
class OutFile {
public:
    bool open(const char* name) {
        handle_ = create_file(name);
        ok_ = handle_ >= 0;
        return ok_;
    }
    bool ok() const { return ok_; }

    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    void put(const char* s) {
        while (*s != '\0') put(*s++);
    }
    void put_int(std::int32_t v) {
        char digits[12];
        int n = 0;
        std::uint32_t u =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) put('-');
        while (n > 0) put(digits[--n]);
    }
    void put_u32_le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) put(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void line_end() { put("\r\n"); }

    void flush() {
        if (used_ > 0 && ok_) ok_ = write_file(handle_, buffer_, used_);
        used_ = 0;
    }
    void close() {
        if (handle_ < 0) return;
        flush();
        close_file(handle_);
        handle_ = -1;
    }

private:
    char buffer_[4096];
    std::uint16_t used_ = 0;
    int handle_ = -1;
    bool ok_ = false;
};

}  // namespace sparkshow::dos
