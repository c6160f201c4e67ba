// One table of command lines through every host's reader: each must derive
// the same seed, start, frames a second and look from the same settings,
// written in that host's forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/settings.h"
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
    }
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
