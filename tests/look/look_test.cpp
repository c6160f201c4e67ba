/*
 * Pins the text names of the looks from both sides: fixed strings through parse_look, then each
 * look out through look_name and back.
 */
#include "look/look.h"

#include <gtest/gtest.h>

namespace sparkshow::look {
namespace {

// Matching is whole and case-sensitive: "cr" and "exactly" both give nullopt.
TEST(LookNames, ParseTakesExactlyTheThreeNames) {
    const struct {
        const char* text;
        std::optional<Look> look;
    } cases[] = {
        {"exact", Look::exact}, {"crt", Look::crt},       {"", std::nullopt},
        {"CRT", std::nullopt},  {"crt ", std::nullopt},   {"exactly", std::nullopt},
        {"cr", std::nullopt},   {"tv", std::nullopt},     {"long", Look::long_exposure},
        {"Long", std::nullopt}, {"longer", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_look(c.text), c.look) << "'" << c.text << "'";
}

// The list is written by hand, so a new look needs adding here.
TEST(LookNames, NamesParseBack) {
    for (const Look l : {Look::exact, Look::crt, Look::long_exposure}) {
        EXPECT_EQ(parse_look(look_name(l)), l);
        EXPECT_NE(look_names.find(look_name(l)), std::string_view::npos);
    }
}

}  // namespace
}  // namespace sparkshow::look
