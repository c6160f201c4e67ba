// Decoding UTF-8: valid sequences of every length, and every kind of bad one,
// each taking the bytes it should so that decoding goes on in the right place.
#include "host/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sparkshow {
namespace {

constexpr char32_t bad = replacement_character;

// The characters decoded one after another, and the length of each.
struct Decoded {
    std::vector<char32_t> chars;
    std::vector<std::size_t> lengths;
};

Decoded decode_all(std::string_view s) {
    Decoded d;
    while (!s.empty()) {
        const Utf8Char c = decode_utf8(s);
        EXPECT_EQ(c.valid, c.code_point != bad || s.starts_with("\xEF\xBF\xBD"));
        d.chars.push_back(c.code_point);
        d.lengths.push_back(c.length);
        s.remove_prefix(c.length);
    }
    return d;
}

TEST(Utf8, DecodesValidAndTruncatedAndOverlongAndInvalidSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<char32_t> chars;
        std::vector<std::size_t> lengths;
    };
    const std::vector<Case> cases = {
        {"ASCII", "a~\x7F", {'a', '~', 0x7F}, {1, 1, 1}},
        {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", {0x80, 0xE9, 0x7FF}, {2, 2, 2}},
        {"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBD", {0x800, 0x20AC, 0xFFFD}, {3, 3, 3}},
        {"four bytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, {4, 4}},
        {"the last before the surrogates", "\xED\x9F\xBF", {0xD7FF}, {3}},
        // Cut short: the start is one bad character, and what follows is read anew.
        {"truncated two", "\xC3", {bad}, {1}},
        {"truncated three", "\xE2\x82", {bad}, {2}},
        {"truncated four", "\xF0\x9F\x98", {bad}, {3}},
        {"truncated, then ASCII", "\xE2\x82z", {bad, 'z'}, {2, 1}},
        {"truncated, then a lead byte", "\xC3\xC3\xA9", {bad, 0xE9}, {1, 2}},
        // Overlong forms never start a valid sequence.
        {"overlong two (C0, C1)", "\xC0\xAF\xC1\xBF", {bad, bad, bad, bad}, {1, 1, 1, 1}},
        {"overlong three", "\xE0\x80\xAF", {bad, bad, bad}, {1, 1, 1}},
        {"overlong four", "\xF0\x80\x80\xAF", {bad, bad, bad, bad}, {1, 1, 1, 1}},
        // Invalid code points and bytes.
        {"surrogate", "\xED\xA0\x80", {bad, bad, bad}, {1, 1, 1}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}, {1, 1, 1, 1}},
        {"F5 and above", "\xF5\x80\xFF", {bad, bad, bad}, {1, 1, 1}},
        {"stray continuation",
         "\x80"
         "a\xBF",
         {bad, 'a', bad},
         {1, 1, 1}},
        {"NUL is a character", std::string("\0a", 2), {0, 'a'}, {1, 1}},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_all(c.bytes);
        EXPECT_EQ(d.chars, c.chars) << c.what;
        EXPECT_EQ(d.lengths, c.lengths) << c.what;
    }
}

TEST(Utf8, SingleCharacter) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> c;
    };
    const std::vector<Case> cases = {
        {"a", 'a'},
        {"\xC3\xA9", 0xE9},
        {"\xF0\x9F\x98\x80", 0x1F600},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {"\xC3\xA9x", std::nullopt},
        {"\xC3", std::nullopt},
        {"\xC0\x80", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xEF\xBF\xBD", 0xFFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(single_utf8_character(c.bytes), c.c) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace sparkshow
