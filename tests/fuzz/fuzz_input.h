// What every fuzzer shares: the input cut into words, the moment it is read
// at, and the checks of what a reader says.
//
// The checks of messages are on when SPARKSHOW_FUZZ_CHECKS names them
// ("messages"); the readers' own invariants are always checked. A check that
// fails prints why and aborts, which the fuzzer keeps as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sparkshow::fuzz {

// The input's words: split at each NUL byte (a command line's words hold none).
inline std::vector<std::string> words(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            out.emplace_back();
        } else {
            out.back() += static_cast<char>(data[i]);
        }
    }
    return out;
}

// Pointers to the words, as a program's arguments.
inline std::vector<const char*> pointers(const std::vector<std::string>& words) {
    std::vector<const char*> out;
    out.reserve(words.size());
    for (const std::string& w : words) out.push_back(w.c_str());
    return out;
}

// The first `n` bytes of the input as a little-endian number (taken off the input).
inline std::uint64_t take_number(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && size > 0; ++i, ++data, --size) {
        v |= std::uint64_t{*data} << (8 * i);
    }
    return v;
}

// A wall clock reading from 1970 to 2269 in hundredths, from 5 bytes of the input.
inline std::int64_t take_now(const std::uint8_t*& data, std::size_t& size) {
    constexpr std::uint64_t span = 300ull * 366 * 24 * 3600 * 100;
    return static_cast<std::int64_t>(take_number(data, size, 5) % span);
}

inline bool checking(std::string_view check) {
    const char* checks = std::getenv("SPARKSHOW_FUZZ_CHECKS");
    if (checks == nullptr) return false;
    const std::string_view list = checks;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(start, end - start) == check) return true;
        start = end + 1;
    }
    return false;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n  %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// A reader's message (for a mistake) is one line that prints as it reads:
// no control character (C0, DEL, or C1 in UTF-8) a user's value brought in.
inline void check_message(std::string_view message) {
    if (message.empty()) fail("a mistake without a message", "");
    if (!checking("messages")) return;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        const bool c1 = c == 0xC2 && i + 1 < message.size() &&
                        static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(message[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            std::string shown;
            for (const char m : message) {
                const auto b = static_cast<unsigned char>(m);
                if (b < 0x20 || b >= 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", b);
                    shown += hex;
                } else {
                    shown += m;
                }
            }
            fail("a message repeats a control character raw", shown);
        }
    }
}

}  // namespace sparkshow::fuzz
