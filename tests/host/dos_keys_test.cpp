// The shared table of DOS key codes.
#include "host/dos_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pc/emulated_pc.h"
#include "support/pc_runs.h"

namespace sparkshow {
namespace {

struct Named {
    const char* name;
    DosKey key;
};

// Three checks share this test: a table of sample names with their codes, a uniqueness check over
// the whole list, and names that must give no key. Enter and NumpadEnter both map to 13, so names
// must be unique but codes need not be.
TEST(DosKeys, NamedKeysGiveTheirDosCodes) {
    const std::vector<Named> expected = {
        {"Enter", plain_key(13)},           {"NumpadEnter", plain_key(13)},
        {"Backspace", plain_key(8)},        {"Tab", plain_key(9)},
        {"Escape", plain_key(27)},          {"ArrowUp", extended_key(0x48)},
        {"ArrowDown", extended_key(0x50)},  {"ArrowLeft", extended_key(0x4B)},
        {"ArrowRight", extended_key(0x4D)}, {"Home", extended_key(0x47)},
        {"End", extended_key(0x4F)},        {"PageUp", extended_key(0x49)},
        {"PageDown", extended_key(0x51)},   {"Insert", extended_key(0x52)},
        {"Delete", extended_key(0x53)},     {"F1", extended_key(0x3B)},
        {"F2", extended_key(0x3C)},         {"F5", extended_key(0x3F)},
        {"F9", extended_key(0x43)},         {"F10", extended_key(0x44)},
        {"F11", extended_key(0x85)},        {"F12", extended_key(0x86)},
    };
    for (const Named& n : expected) {
        const auto key = dos_key_named(n.name);
        // The assertion ends the test on an empty result, so the dereference below it only runs on
        // a real key.
        ASSERT_TRUE(key.has_value()) << n.name;
        EXPECT_EQ(*key, n.key) << n.name;
    }
    // Names are unique, and every F-key from F1 to F10 runs on in scan codes.
    std::set<std::string> names;
    // A set's insert returns false in its second member when the name is already there, so a
    // duplicate fails and is printed.
    for (const NamedDosKey& k : dos_named_keys())
        EXPECT_TRUE(names.insert(std::string(k.name)).second) << k.name;
    // F1 gives 0x3A + 1 = 0x3B and F10 gives 0x3A + 10 = 0x44. The loop stops there because F11
    // and F12 are 0x85 and 0x86, outside the run.
    for (int f = 1; f <= 10; ++f) {
        EXPECT_EQ(dos_key_named("F" + std::to_string(f)),
                  extended_key(static_cast<std::uint8_t>(0x3A + f)));
    }
    // Modifiers and keys that type a character have no entry by name, and "arrowup" shows that
    // matching is case-sensitive.
    for (const char* none :
         {"", "ShiftLeft", "ControlRight", "AltLeft", "KeyA", "Space", "PrintScreen", "arrowup"}) {
        EXPECT_FALSE(dos_key_named(none).has_value()) << none;
    }
}

TEST(DosKeys, TypedCharactersGiveTheirCodeInThePcCharacterSet) {
    struct Case {
        char32_t c;
        // An int rather than a byte, since codes go up to 0xFF (the no-break space) and -1 must
        // stay distinct from them.
        int code;  // -1: none
    };
    // 0x1F and 0x7F sit just outside printable ASCII, at either end. A typed carriage return gives
    // nothing, although the named Enter key gives 13. The last value needs more than 16 bits, so
    // cutting it down to a byte would wrongly yield 0x86.
    for (const Case& t : std::vector<Case>{{U' ', 32},
                                           {U'A', 65},
                                           {U'z', 122},
                                           {U'~', 126},
                                           {U'0', 48},
                                           {0x1F, -1},
                                           {0x7F, -1},
                                           {U'\r', -1},
                                           {U'\u00E9', 0x82},
                                           {U'\u00C7', 0x80},
                                           {U'\u00A3', 0x9C},
                                           {U'\u00F1', 0xA4},
                                           {U'\u00DF', 0xE1},
                                           {U'\u00A0', 0xFF},
                                           {U'\u20AC', -1},
                                           {U'\u0416', -1},
                                           {0x1F386, -1}}) {
        const auto key = dos_typed_key(t.c);
        if (t.code < 0) {
            EXPECT_FALSE(key.has_value()) << static_cast<unsigned>(t.c);
        } else {
            ASSERT_TRUE(key.has_value()) << static_cast<unsigned>(t.c);
            EXPECT_EQ(*key, plain_key(static_cast<std::uint8_t>(t.code)))
                << static_cast<unsigned>(t.c);
        }
    }
}

// Ctrl gives a letter's place in the alphabet whatever its case, so C is 3, while Alt gives an
// extended key whose code follows the keyboard's layout.
TEST(DosKeys, CtrlAndAltWithLettersAndDigits) {
    EXPECT_EQ(dos_ctrl_key(U'a'), plain_key(1));
    EXPECT_EQ(dos_ctrl_key(U'C'), plain_key(3));
    EXPECT_EQ(dos_ctrl_key(U'z'), plain_key(26));
    EXPECT_FALSE(dos_ctrl_key(U'1').has_value());
    EXPECT_FALSE(dos_ctrl_key(U'[').has_value());

    EXPECT_EQ(dos_alt_key(U'q'), extended_key(0x10));
    EXPECT_EQ(dos_alt_key(U'A'), extended_key(0x1E));
    EXPECT_EQ(dos_alt_key(U'x'), extended_key(0x2D));
    EXPECT_EQ(dos_alt_key(U'm'), extended_key(0x32));
    EXPECT_EQ(dos_alt_key(U'1'), extended_key(0x78));
    EXPECT_EQ(dos_alt_key(U'9'), extended_key(0x80));
    // Zero comes after nine, as on the keyboard's top row: 1 is 0x78, 9 is 0x80 and 0 is 0x81.
    EXPECT_EQ(dos_alt_key(U'0'), extended_key(0x81));
    EXPECT_FALSE(dos_alt_key(U'-').has_value());
    // The 26 letters sit on 26 different keys of the three letter rows.
    std::set<int> scans;
    // The range 0x10 to 0x32 has 35 codes, more than the 26 letters need, so the bounds alone
    // would not catch two letters sharing a key. The set's size does.
    for (char32_t c = U'a'; c <= U'z'; ++c) {
        const auto key = dos_alt_key(c);
        ASSERT_TRUE(key.has_value());
        EXPECT_TRUE(key->extended());
        EXPECT_GE(key->scan, 0x10);
        EXPECT_LE(key->scan, 0x32);
        scans.insert(key->scan);
    }
    EXPECT_EQ(scans.size(), 26u);
}

TEST(DosKeys, EachKeyIsOneKeystrokeReadBackByDosInOrder) {
    EmulatedPc pc;
    EXPECT_TRUE(push_dos_key(pc, plain_key('x')));
    EXPECT_TRUE(push_dos_key(pc, extended_key(0x48)));
    EXPECT_TRUE(push_dos_key(pc, plain_key(27)));
    // The count is in keystrokes, not in the values DOS reads: the arrow counts once here but
    // reads back as two.
    EXPECT_EQ(pc.keys_waiting(), 3u);
    // The buffer's other 12 keystrokes, then a full buffer drops the key.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(push_dos_key(pc, *dos_key_named("F1")));
    EXPECT_FALSE(push_dos_key(pc, plain_key('y')));
    EXPECT_FALSE(push_dos_key(pc, extended_key(0x50)));
    // An extended key reads as 0 and then its scan code, so the 15 stored keystrokes give 4 + 12 *
    // 2 = 28 values. The two refused keys must leave no trace among them.
    const std::vector<int> read = test::read_dos_keys(pc);
    std::vector<int> want = {'x', 0, 0x48, 27};
    for (int i = 0; i < 12; ++i) want.insert(want.end(), {0, 0x3B});
    EXPECT_EQ(read, want);
}

}  // namespace
}  // namespace sparkshow
