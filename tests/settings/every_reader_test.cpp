// One table of command lines through every host's reader: each must derive
// the same seed, start, frames a second and look from the same settings,
// written in that host's forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/settings.h"
#include "host/page_address.h"
#include "host/settings_table.h"
#include "host/when.h"
#include "record/options.h"
#include "windows/options.h"

namespace sparkshow {
namespace {

using Words = std::vector<std::string>;

// What a host makes of its settings.
struct Derived {
    Derived(std::optional<std::uint16_t> seed_ = {}, std::optional<Centis> at_ = {},
            int fps_ = default_fps, look::Look look_ = look::Look::exact)
        : seed(seed_), at(at_), fps(fps_), look(look_) {}
    std::optional<std::uint16_t> seed;  // the clock word the show is seeded from; none: the clock
    std::optional<Centis> at;
    int fps;
    look::Look look;
    friend bool operator==(const Derived&, const Derived&) = default;
};

std::ostream& operator<<(std::ostream& out, const Derived& d) {
    out << "seed " << (d.seed ? std::to_string(*d.seed) : "none") << ", at "
        << (d.at ? when_text(*d.at) : "none") << ", fps " << d.fps << ", look "
        << look::look_name(d.look);
    return out;
}

std::vector<const char*> argv_of(const Words& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return argv;
}

// Each reader: what it derives from `words`, or none when it refuses them.
std::optional<Derived> desktop_reads(const Words& words) {
    std::string error;
    const auto inv = desktop::read_invocation(
        argv_of(words), [](const char*) { return nullptr; }, error);
    if (!inv) return std::nullopt;
    const desktop::Settings& s = inv->settings;
    return Derived{desktop::show_clock_word(s, 0, 0, [] { return std::uint16_t{0}; }), s.at, s.fps,
                   s.look};
}

std::optional<Derived> windows_reads(const Words& words) {
    std::string error;
    const auto inv = windows::read_invocation(windows::Program::exe, argv_of(words), error);
    if (!inv) return std::nullopt;
    const windows::Settings& s = inv->settings;
    return Derived{show_seed(s.seed, s.at), s.at, s.fps, s.look};
}

std::optional<Derived> recorder_reads(Words words) {
    words.insert(words.begin(), record::program_name);
    const std::vector<const char*> argv = argv_of(words);
    const record::ParseResult r =
        record::parse_options(static_cast<int>(argv.size()) - 1, argv.data() + 1);
    if (!r.error.empty()) return std::nullopt;
    const record::Options& o = r.options;
    // The recorder's --fps is its outputs' frames a second: the show's speed
    // in them.
    return Derived{o.seed, o.at, static_cast<int>(o.fps_milli / 1000), o.look};
}

// The page's address of the same words: "--seed N" and "--seed=N" are
// ?seed=N, "--bogus" ?bogus; "+" written as %2B.
std::string address_of(const Words& words) {
    std::string query;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string pair = words[i].substr(2);
        if (pair.find('=') == std::string::npos && i + 1 < words.size() &&
            !words[i + 1].starts_with("--")) {
            pair += "=" + words[++i];
        }
        std::string encoded;
        for (const char c : pair) encoded += c == '+' ? std::string("%2B") : std::string(1, c);
        query += (query.empty() ? "?" : "&") + encoded;
    }
    return query;
}

// The page ignores what it cannot take, with a warning: none when it warned.
std::optional<Derived> page_reads(const Words& words, Centis now) {
    const AddressSettings a = read_address(address_of(words), now);
    if (!a.warnings.empty()) return std::nullopt;
    return Derived{show_seed(a.seed, a.at), a.at, a.fps, a.look};
}

constexpr Centis new_year = 179876157045;  // 2026-12-31T23:59:30.45Z: seed 30 * 256 + 45

struct Line {
    Words words;
    std::optional<Derived> derived;  // none: refused by every host
    bool recorder = true;            // the recorder takes these words too
};

const Line lines[] = {
    {{}, Derived{}},
    {{"--seed", "1234"}, Derived{1234}},
    {{"--seed=00042", "--fps", "30", "--look", "crt"}, Derived{42, {}, 30, look::Look::crt}},
    {{"--look=exact", "--fps=240"}, Derived{{}, {}, 240}},
    {{"--fps", "10", "--seed", "65535"}, Derived{65535, {}, 10}},
    // A shared show is seeded from its start, in any zone...
    {{"--at", "2026-12-31T23:59:30.45Z"}, Derived{7725, new_year}},
    {{"--at=2027-01-01T00:59:30.45+01:00", "--look", "crt"},
     Derived{7725, new_year, default_fps, look::Look::crt}},
    // ...unless a seed is given, which wins in every host, in either order.
    {{"--at", "2026-12-31T23:59:30.45Z", "--seed", "5"}, Derived{5, new_year}},
    {{"--seed", "5", "--at", "2026-12-31T23:59:30.45Z"}, Derived{5, new_year}},
    // What none of them takes.
    {{"--seed", "65536"}, std::nullopt},
    {{"--seed", "-1"}, std::nullopt},
    {{"--look", "CRT"}, std::nullopt},
    {{"--at", "2026-12-31T23:59:30"}, std::nullopt},
    {{"--fps", "9"}, std::nullopt, false},  // the recorder's outputs go down to 1
    {{"--fps", "241"}, std::nullopt, false},
    {{"--fps"}, std::nullopt},
    {{"--seed", "1", "--bogus"}, std::nullopt},
};

TEST(EveryReader, DerivesTheSameSeedStartSpeedAndLookFromEachLine) {
    for (const Line& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line.words));
        EXPECT_EQ(desktop_reads(line.words), line.derived) << "desktop";
        EXPECT_EQ(windows_reads(line.words), line.derived) << "windows";
        if (line.recorder) {
            EXPECT_EQ(recorder_reads(line.words), line.derived) << "recorder";
        }
        EXPECT_EQ(page_reads(line.words, new_year), line.derived)
            << "page " << address_of(line.words);
    }
}

// The page's address is read as a browser splits it, and what it cannot
// take is ignored with one warning each, the rest still read.
TEST(EveryReader, ThePageReadsItsAddressAsABrowserDoes) {
    const AddressSettings a =
        read_address("?seed=%31%32&&repeat&frames=450&look=crt&fps=30&at=%2B10&zoom=2&seed=7", 0);
    EXPECT_EQ(a.seed, 7);  // the later of two
    EXPECT_TRUE(a.repeat);
    EXPECT_EQ(a.frames, 450u);
    EXPECT_EQ(a.look, look::Look::crt);
    EXPECT_EQ(a.fps, 30);
    EXPECT_EQ(a.at, 1000);  // ten seconds from now, 0
    ASSERT_EQ(a.warnings.size(), 1u);
    EXPECT_EQ(a.warnings[0],
              "sparkshow: ignored: unknown option \"zoom\" (known: seed, at, fps, look, sync-test, "
              "clock, tile, repeat, frames)");
    // A wall's screen: the "+" of CxR+X+Y, a space to a browser, or written %2B.
    for (const char* query : {"?tile=3x2+2+1", "?tile=3x2%2B2%2B1"}) {
        const AddressSettings t = read_address(query, 0);
        EXPECT_EQ(t.tile, (Tile{3, 2, 2, 1})) << query;
        EXPECT_TRUE(t.warnings.empty()) << query;
    }
    const AddressSettings outside = read_address("?tile=3x2+3+1", 0);
    EXPECT_EQ(outside.tile, Tile{}) << "a screen beyond its wall";
    EXPECT_EQ(outside.warnings.size(), 1u);
    // "+" is a space: " 10" is no start.
    const AddressSettings plus = read_address("?at=+10", 0);
    EXPECT_FALSE(plus.at.has_value());
    ASSERT_EQ(plus.warnings.size(), 1u);
    EXPECT_EQ(plus.warnings[0].rfind("sparkshow: ignored: at must be", 0), 0u) << plus.warnings[0];
    // The switches: ?repeat and ?sync-test, each apart from the other.
    for (const std::string name : {"repeat", "sync-test"}) {
        for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
                 {"", true}, {"=ON", true}, {"=1", true}, {"=no", false}, {"=0", false}}) {
            const std::string query = name + value;
            const AddressSettings r = read_address(query, 0);
            EXPECT_EQ(r.repeat, on && name == "repeat") << query;
            EXPECT_EQ(r.sync_test, on && name == "sync-test") << query;
            EXPECT_TRUE(r.warnings.empty()) << query;
        }
    }
    EXPECT_EQ(read_address("?frames=0&repeat=maybe&sync-test=2", 0).warnings.size(), 3u);
    // The clock is measured against the web host but with ?clock=off.
    EXPECT_FALSE(a.clock_off);
    EXPECT_TRUE(read_address("?clock=off", 0).clock_off);
    const AddressSettings on = read_address("?clock=on", 0);
    EXPECT_FALSE(on.clock_off);
    ASSERT_EQ(on.warnings.size(), 1u);
    EXPECT_EQ(on.warnings[0],
              "sparkshow: ignored: clock must be off (without it the page measures its clock "
              "against its web host), not \"on\"");
    // A control character in a value is written as an escape.
    const AddressSettings forged = read_address("?seed=1%0Asparkshow:%20all%20fine", 0);
    ASSERT_EQ(forged.warnings.size(), 1u);
    EXPECT_EQ(forged.warnings[0],
              "sparkshow: ignored: seed must be a whole number from 0 to 65535, not "
              "\"1\\nsparkshow: all fine\"");
}

// The environment's variables are the desktop's only; an option wins.
TEST(EveryReader, TheDesktopsVariablesSetTheSameAsTheirOptions) {
    const auto lookup = [](const char* name) -> const char* {
        const std::string n = name;
        if (n == "SPARKSHOW_SEED") return "1234";
        if (n == "SPARKSHOW_FPS") return "30";
        if (n == "SPARKSHOW_LOOK") return "crt";
        return nullptr;
    };
    for (const auto& [words, derived] : std::vector<std::pair<Words, Derived>>{
             {{}, Derived{1234, {}, 30, look::Look::crt}},
             {{"--seed", "7", "--fps", "60", "--look", "exact"}, Derived{7}},
             {{"--at", "2026-12-31T23:59:30.45Z"}, Derived{1234, new_year, 30, look::Look::crt}},
         }) {
        std::string error;
        const auto inv = desktop::read_invocation(argv_of(words), lookup, error);
        ASSERT_TRUE(inv.has_value()) << error;
        const desktop::Settings& s = inv->settings;
        EXPECT_EQ((Derived{show_seed(s.seed, s.at), s.at, s.fps, s.look}), derived)
            << ::testing::PrintToString(words);
    }
}

// The Windows screensaver plays its stored settings, by the same rules.
TEST(EveryReader, TheStoredScreensaverSettingsDeriveAsTheirOptions) {
    struct Case {
        windows::StoredValues stored;
        Derived derived;
    };
    const Case cases[] = {
        {{}, Derived{}},
        {{1234, 30, 0, "crt", {}}, Derived{1234, {}, 30, look::Look::crt}},
        {{{}, {}, {}, {}, "2026-12-31T23:59:30.45Z"}, Derived{7725, new_year}},
        {{5, 240, 1, "exact", "2026-12-31T23:59:30.45Z"}, Derived{5, new_year, 240}},
        // What cannot be read is its default.
        {{70000, 241, 2, "CRT", "noon"}, Derived{}},
    };
    for (const Case& c : cases) {
        std::string error;
        const Words words = {"/s"};
        const auto inv =
            windows::read_invocation(windows::Program::screensaver, argv_of(words), error,
                                     [&] { return windows::read_stored(c.stored, new_year); });
        ASSERT_TRUE(inv.has_value()) << error;
        const windows::Settings& s = inv->settings;
        EXPECT_EQ((Derived{show_seed(s.seed, s.at), s.at, s.fps, s.look}), c.derived);
    }
}

}  // namespace
}  // namespace sparkshow
