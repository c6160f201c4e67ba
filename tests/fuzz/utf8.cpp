// The kit's UTF-8 reader (host/utf8.h), which takes the window systems' and
// the browser's text: the whole input, one character after another.
#include "host/utf8.h"

#include <string>
#include <string_view>

#include "fuzz_input.h"

namespace {

// Reads the whole input through decode_utf8, one step at a time, and checks each valid character
// by encoding its code point again and comparing the bytes. The steps are counted, and that count
// then tells whether single_utf8_character was right about the same text.
std::string encoded(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, splits into 2, 02 and 2C (hex), giving the bytes E2 82 AC.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t characters = 0;
    for (std::string_view rest = text; !rest.empty(); ++characters) {
        const Utf8Char c = decode_utf8(rest);
        // A length of 0 would keep the loop from ending, and one beyond rest would make
        // remove_prefix undefined.
        if (c.length < 1 || c.length > rest.size() || c.length > 4)
            fuzz::fail("a character of a wrong length", rest);
        const std::string_view taken = rest.substr(0, c.length);
        if (c.valid) {
            // A valid character is its code point's one shortest form.
            if (c.code_point > 0x10FFFF || (c.code_point >= 0xD800 && c.code_point <= 0xDFFF) ||
                encoded(c.code_point) != taken)
                fuzz::fail("a character misread", taken);
        } else if (c.code_point != replacement_character) {
            fuzz::fail("a bad sequence not replaced", taken);
        }
        rest.remove_prefix(c.length);
    }
    const auto single = single_utf8_character(text);
    // A bad sequence is counted as a step too, so a lone byte 0xFF also gives characters == 1;
    // only the valid flag tells it from a real character.
    if (single && (characters != 1 || !decode_utf8(text).valid))
        fuzz::fail("one character told of what is not one", text);
    if (!single && characters == 1 && decode_utf8(text).valid)
        fuzz::fail("one character not told", text);
    return 0;
}
