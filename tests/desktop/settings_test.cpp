// The desktop show's settings from the command line and the environment.
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sparkshow::desktop {
namespace {

// Feeds made-up variables and arguments to read_settings and read_invocation, then compares the
// resulting fields or the exact error text. Env stands in for the process environment: it holds
// the variables in a map and gives the readers a lookup over it, so the real environment plays no
// part in the results. An accepted input comes back as a filled optional, a refused one as an
// empty optional with its message in `error`. The tables run row by row, each row with its own
// Env, so no variable leaks from one case into the next.
struct Env {
    std::map<std::string, std::string> vars;
    // The returned function keeps a pointer to this Env, and the text it hands out belongs to the
    // map. Both hold only while the Env lives and its variables stay unchanged. A temporary such
    // as Env{}.read(error) is fine, since it lasts until the whole call has returned.
    Lookup lookup() const {
        return [this](const char* name) -> const char* {
            const auto it = vars.find(name);
            // Null means the variable is not set, while a variable set to nothing gives a pointer
            // to an empty text. The tests need the difference: without SPARKSHOW_FPS the rate is
            // 60, but an empty SPARKSHOW_FPS is refused.
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
    std::optional<Settings> read(std::string& error) const {
        return read_settings(lookup(), error);
    }
    // Takes the arguments without a program name in front: {"c"} reaches the show as {"c"}. A test
    // that put the program's name first would see it passed on as an argument of the show.
    std::optional<Invocation> invoke(const std::vector<std::string>& args,
                                     std::string& error) const {
        // These pointers borrow the text of `args`, which the caller keeps alive for the whole
        // call. No null pointer is added at the end, as the vector carries its own length.
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        return read_invocation(argv, lookup(), error);
    }
};

using Args = std::vector<std::string>;

// Names the failing row in a message, for example { "--fps", "30" }. The rows of a table share the
// same assertion lines, so the line alone would not tell which one failed.
std::string shown(const Args& args) { return ::testing::PrintToString(args); }

TEST(Settings, DefaultsAndValidValues) {
    std::string error;
    const auto none = Env{}.read(error);
    // An assertion that ends the test, not just an expectation: the lines below reach into the
    // optional, which must not be done when it is empty.
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->fps, 60);
    EXPECT_FALSE(none->mute);
    EXPECT_FALSE(none->seed.has_value());
    EXPECT_EQ(none->drawing, Drawing::automatic);
    EXPECT_EQ(none->look, look::Look::exact);

    // The upper end of both number ranges, 240 frames and seed 65535, must still be accepted; 241
    // and 65536 are among the refused values of the next test.
    const auto all = Env{
        {{"SPARKSHOW_FPS", "240"},
         {"SPARKSHOW_MUTE", "1"},
         {"SPARKSHOW_SEED", "65535"},
         {"SPARKSHOW_RENDER", "software"},
         {"SPARKSHOW_LOOK",
          "crt"}}}.read(error);
    ASSERT_TRUE(all.has_value()) << error;
    EXPECT_EQ(all->look, look::Look::crt);
    EXPECT_EQ(all->fps, 240);
    EXPECT_TRUE(all->mute);
    EXPECT_EQ(all->seed, 65535);
    EXPECT_EQ(all->drawing, Drawing::software);

    // The lower end of both ranges: 10 frames and seed 0.
    const auto low = Env{
        {{"SPARKSHOW_FPS", "10"},
         {"SPARKSHOW_MUTE", "0"},
         {"SPARKSHOW_SEED", "0"},
         {"SPARKSHOW_RENDER", "gpu"},
         {"SPARKSHOW_LOOK",
          "exact"}}}.read(error);
    ASSERT_TRUE(low.has_value()) << error;
    EXPECT_EQ(low->look, look::Look::exact);
    EXPECT_EQ(low->fps, 10);
    EXPECT_FALSE(low->mute);
    // Comparing the optional itself with 0 checks two things at once, since an empty optional
    // never equals a number: seed 0 counts as a given seed, not as none.
    EXPECT_EQ(low->seed, 0);
    EXPECT_EQ(low->drawing, Drawing::gpu);
}

TEST(Settings, InvalidValuesAreRefusedWithTheRule) {
    // The message ends with the value exactly as it was written, so each case adds its own text in
    // quotes: "0000000000241" keeps its zeros and is not shortened to 241.
    const std::string fps_rule = "SPARKSHOW_FPS must be a whole number from 10 to 240, not ";
    // The key is the variable and its value together, so one variable can have many bad values. A
    // pair entered twice would be dropped without a word, and the cases run in sorted order, not
    // as listed. The long numbers guard against wrapping: 99999999999 does not fit 32 bits, the
    // thirty-digit one does not fit 64, and 65536 cut to 16 bits would pass as seed 0.
    const std::map<std::pair<std::string, std::string>, std::string> cases = {
        {{"SPARKSHOW_FPS", "9"}, fps_rule + "\"9\""},
        {{"SPARKSHOW_FPS", "241"}, fps_rule + "\"241\""},
        {{"SPARKSHOW_FPS", "abc"}, fps_rule + "\"abc\""},
        {{"SPARKSHOW_FPS", ""}, fps_rule + "\"\""},
        {{"SPARKSHOW_FPS", "60.5"}, fps_rule + "\"60.5\""},
        {{"SPARKSHOW_FPS", " 60"}, fps_rule + "\" 60\""},
        {{"SPARKSHOW_FPS", "+60"}, fps_rule + "\"+60\""},
        {{"SPARKSHOW_FPS", "-60"}, fps_rule + "\"-60\""},
        {{"SPARKSHOW_FPS", "99999999999"}, fps_rule + "\"99999999999\""},
        // Leading zeros do not hide a value out of range, however many.
        {{"SPARKSHOW_FPS", "0000000000"}, fps_rule + "\"0000000000\""},
        {{"SPARKSHOW_FPS", "0000000000241"}, fps_rule + "\"0000000000241\""},
        {{"SPARKSHOW_FPS", "123456789012345678901234567890"},
         fps_rule + "\"123456789012345678901234567890\""},
        {{"SPARKSHOW_FPS", "000000000060x"}, fps_rule + "\"000000000060x\""},
        {{"SPARKSHOW_SEED", "0000000000000000000065536"},
         "SPARKSHOW_SEED must be a whole number from 0 to 65535, not "
         "\"0000000000000000000065536\""},
        {{"SPARKSHOW_MUTE", "yes"}, "SPARKSHOW_MUTE must be 0 or 1, not \"yes\""},
        {{"SPARKSHOW_SEED", "65536"},
         "SPARKSHOW_SEED must be a whole number from 0 to 65535, not \"65536\""},
        {{"SPARKSHOW_RENDER", "opengl"},
         "SPARKSHOW_RENDER must be auto, gpu or software, not \"opengl\""},
        {{"SPARKSHOW_LOOK", "CRT"}, "SPARKSHOW_LOOK must be exact, crt or long, not \"CRT\""},
        {{"SPARKSHOW_LOOK", ""}, "SPARKSHOW_LOOK must be exact, crt or long, not \"\""},
    };
    for (const auto& [var, message] : cases) {
        // Declared anew for each case, so a message left by the case before cannot pass for this
        // one's.
        std::string error;
        // From the outside in, the braces are the Env, its map and the one pair in it.
        const Env env{{{var.first, var.second}}};
        EXPECT_FALSE(env.read(error).has_value()) << var.first << "=" << var.second;
        EXPECT_EQ(error, message);
    }
}

TEST(Settings, WholeNumbersAreReadWhateverTheirLeadingZeros) {
    // A row gives arguments and variables together and the two numbers expected from them. Where a
    // row sets no rate it expects the default 60, as with a seed of 65535 behind its zeros.
    struct Case {
        Args args;
        std::map<std::string, std::string> env;
        int fps;
        // Empty when the row gives no seed. "--seed 0000000000" must give 0 instead, so a number
        // made of zeros alone is still a number and not a missing one.
        std::optional<std::uint16_t> seed;
    };
    const std::vector<Case> cases = {
        {{"--fps", "000000060"}, {}, 60, std::nullopt},
        {{"--fps", "0000000060"}, {}, 60, std::nullopt},
        {{"--fps=0000000000000000000000000000240", "--seed", "0000000000"}, {}, 240, 0},
        {{"--seed", "00000000000000000000000000000065535"}, {}, 60, 65535},
        {{}, {{"SPARKSHOW_FPS", "0000000000010"}, {"SPARKSHOW_SEED", "000000000007"}}, 10, 7},
        {{"-root"}, {{"SPARKSHOW_FPS", "00000000000000000000030"}}, 30, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto inv = Env{c.env}.invoke(c.args, error);
        ASSERT_TRUE(inv.has_value()) << shown(c.args) << ": " << error;
        EXPECT_EQ(inv->settings.fps, c.fps) << shown(c.args);
        EXPECT_EQ(inv->settings.seed, c.seed) << shown(c.args);
    }
}

// --- the command line ------------------------------------------------------------

TEST(CommandLine, WhatIsNotAHostOptionGoesToTheShowInOrder) {
    // Each row pairs what is typed with what the show receives. A host option disappears along
    // with its value, even between two arguments of the show: x --fps 30 y -z leaves x y -z.
    // Options match as whole words, so -rootless is not taken for -root.
    const std::vector<std::pair<Args, Args>> cases = {
        {{}, {}},
        {{"c"}, {"c"}},
        {{"Cat"}, {"Cat"}},
        {{"--fullscreen", "c"}, {"c"}},
        {{"-c"}, {"-c"}},
        {{"x"}, {"x"}},
        {{"-"}, {"-"}},
        {{"x", "--fps", "30", "y", "-z"}, {"x", "y", "-z"}},
        {{"-rootless", "-window"}, {"-rootless", "-window"}},
        // "--" ends the host options, and goes nowhere itself.
        {{"--", "--fps", "30", "--bogus", "--"}, {"--fps", "30", "--bogus", "--"}},
        {{"a", "--mute", "--", "b"}, {"a", "b"}},
    };
    for (const auto& [args, show] : cases) {
        std::string error;
        const auto inv = Env{}.invoke(args, error);
        ASSERT_TRUE(inv.has_value()) << shown(args) << ": " << error;
        EXPECT_EQ(inv->action, Invocation::Action::play) << shown(args);
        EXPECT_EQ(inv->show_args, show) << shown(args);
        // Also makes sure that -rootless and -window, which resemble screensaver options, do not
        // choose a screensaver's window.
        EXPECT_FALSE(inv->settings.screensaver()) << shown(args);
    }
}

TEST(CommandLine, OptionsSetTheHostAndWinOverTheirVariables) {
    std::string error;
    const auto none = Env{}.invoke({}, error);
    ASSERT_TRUE(none.has_value()) << error;
    EXPECT_EQ(none->settings.fps, 60);
    EXPECT_FALSE(none->settings.mute);
    EXPECT_FALSE(none->settings.full_screen);
    EXPECT_FALSE(none->settings.seed.has_value());

    // The value as a separate argument here, and joined with an equals sign in the next call: both
    // spellings must give the same kinds of result.
    const auto spaced = Env{}.invoke(
        {"--fps", "30", "--seed", "7", "--render", "software", "--mute", "--fullscreen"}, error);
    ASSERT_TRUE(spaced.has_value()) << error;
    EXPECT_EQ(spaced->settings.fps, 30);
    EXPECT_EQ(spaced->settings.seed, 7);
    EXPECT_EQ(spaced->settings.drawing, Drawing::software);
    EXPECT_TRUE(spaced->settings.mute);
    EXPECT_TRUE(spaced->settings.full_screen);

    const auto joined = Env{}.invoke({"--fps=240", "--seed=65535", "--render=gpu"}, error);
    ASSERT_TRUE(joined.has_value()) << error;
    EXPECT_EQ(joined->settings.fps, 240);
    EXPECT_EQ(joined->settings.seed, 65535);
    EXPECT_EQ(joined->settings.drawing, Drawing::gpu);

    // The option wins; a variable it overrides is not even looked at.
    const Env env{{{"SPARKSHOW_FPS", "abc"},
                   {"SPARKSHOW_SEED", "x"},
                   {"SPARKSHOW_RENDER", "opengl"},
                   {"SPARKSHOW_MUTE", "yes"}}};
    // All four variables hold values that would be refused if read, so a filled result shows that
    // each was skipped. --sound is what covers SPARKSHOW_MUTE here.
    const auto over =
        env.invoke({"--fps", "20", "--seed", "0", "--render", "auto", "--sound"}, error);
    ASSERT_TRUE(over.has_value()) << error;
    EXPECT_EQ(over->settings.fps, 20);
    EXPECT_EQ(over->settings.seed, 0);
    EXPECT_EQ(over->settings.drawing, Drawing::automatic);
    EXPECT_FALSE(over->settings.mute);

    // Variables still count for what no option gives; of --mute and --sound
    // the last one counts.
    const Env mute{{{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FPS", "50"}}};
    const auto env_only = mute.invoke({"c"}, error);
    ASSERT_TRUE(env_only.has_value()) << error;
    EXPECT_TRUE(env_only->settings.mute);
    EXPECT_EQ(env_only->settings.fps, 50);
    // Together with the next call this shows that the position decides: --sound wins when it comes
    // last, even over SPARKSHOW_MUTE=1, and --mute wins when the order is turned round.
    const auto last_sound = mute.invoke({"--mute", "--sound"}, error);
    ASSERT_TRUE(last_sound.has_value()) << error;
    EXPECT_FALSE(last_sound->settings.mute);
    const auto last_mute = Env{}.invoke({"--sound", "--mute"}, error);
    ASSERT_TRUE(last_mute.has_value()) << error;
    EXPECT_TRUE(last_mute->settings.mute);
}

TEST(CommandLine, TheLookOptionWinsOverItsVariable) {
    // A row without a look of any kind expects `exact`, the default. The row with -root shows that
    // the choice of look also holds for a screensaver's window.
    struct Case {
        Args args;
        std::map<std::string, std::string> env;
        look::Look look;
    };
    const std::vector<Case> cases = {
        {{}, {}, look::Look::exact},
        {{"--look", "crt"}, {}, look::Look::crt},
        {{"--look=crt", "c"}, {}, look::Look::crt},
        {{}, {{"SPARKSHOW_LOOK", "crt"}}, look::Look::crt},
        {{"--look", "exact"}, {{"SPARKSHOW_LOOK", "crt"}}, look::Look::exact},
        // The variable the option overrides is not looked at.
        {{"--look", "crt"}, {{"SPARKSHOW_LOOK", "bogus"}}, look::Look::crt},
        {{"-root", "--look", "crt"}, {}, look::Look::crt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto inv = Env{c.env}.invoke(c.args, error);
        ASSERT_TRUE(inv.has_value()) << shown(c.args) << ": " << error;
        EXPECT_EQ(inv->settings.look, c.look) << shown(c.args);
    }
}

TEST(CommandLine, TheTileOptionNamesAScreenOfAWall) {
    std::string error;
    const auto alone = Env{}.invoke({"c"}, error);
    ASSERT_TRUE(alone.has_value()) << error;
    EXPECT_EQ(alone->settings.tile, Tile{});
    const auto right = Env{}.invoke({"--tile", "2x1+1+0", "c"}, error);
    ASSERT_TRUE(right.has_value()) << error;
    // The four numbers are columns, rows, then this screen's column and row counted from 0, so
    // 2x1+1+0 is the right one of two screens side by side. The parentheses are needed: the macro
    // would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(right->settings.tile, (Tile{2, 1, 1, 0}));
    // The largest wall and its last screen: 16 each way, so the highest position is 15.
    const auto corner = Env{}.invoke({"--tile=16x16+15+15"}, error);
    ASSERT_TRUE(corner.has_value()) << error;
    EXPECT_EQ(corner->settings.tile, (Tile{16, 16, 15, 15}));
}

TEST(CommandLine, HelpAndVersionWinOverWhatFollows) {
    // Arguments are read from left to right, and the first help or version request settles the
    // matter. In the third row neither --bogus nor the rate of 1 is reported, as both follow -h.
    // An unknown option in front of --help is still refused, as the table of mistakes checks.
    const std::vector<std::pair<Args, Invocation::Action>> cases = {
        {{"--help"}, Invocation::Action::help},
        {{"-h"}, Invocation::Action::help},
        {{"c", "--fps", "30", "-h", "--bogus", "--fps", "1"}, Invocation::Action::help},
        {{"--version"}, Invocation::Action::version},
        {{"--version", "--help"}, Invocation::Action::version},
    };
    for (const auto& [args, action] : cases) {
        std::string error;
        // A bad variable does not stand in the way either.
        const auto inv = Env{{{"SPARKSHOW_FPS", "abc"}}}.invoke(args, error);
        ASSERT_TRUE(inv.has_value()) << shown(args) << ": " << error;
        EXPECT_EQ(inv->action, action) << shown(args);
    }
    std::string error;
    // Behind "--" even --help belongs to the show, so the action stays `play`.
    const auto after_dashes = Env{}.invoke({"--", "--help"}, error);
    ASSERT_TRUE(after_dashes.has_value()) << error;
    EXPECT_EQ(after_dashes->action, Invocation::Action::play);

    // The help names every option.
    const std::string help = usage_text();
    // The last name includes its quotes because a bare -- would be found inside any long option
    // and prove nothing.
    for (const char* name :
         {"--fullscreen", "--seed", "--at", "--fps", "--mute", "--sound", "--render", "--look",
          "SPARKSHOW_LOOK", "-root", "--window-id", "--layer", "--help", "--version", "\"--\""}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

TEST(CommandLine, ScreensaverWindowsRepeatTheShowSilently) {
    // `mute` and `show` hold what a screensaver adds by itself: it is silent unless --sound is
    // given, and "c" goes in front of the show's own arguments. So --window-id=77 x gives c x, and
    // --layer c gives c c.
    struct Case {
        Args args;
        std::map<std::string, std::string> env;
        Target target;
        std::uint32_t id;
        bool mute;
        Args show;
    };
    const std::vector<Case> cases = {
        {{"-root"}, {}, Target::root_window, 0, true, {"c"}},
        {{"--root"}, {}, Target::root_window, 0, true, {"c"}},
        {{"-root"}, {{"XSCREENSAVER_WINDOW", ""}}, Target::root_window, 0, true, {"c"}},
        // The daemon writes the id in hexadecimal; decimal serves too.
        {{"-root"},
         {{"XSCREENSAVER_WINDOW", "0x2a00007"}},
         Target::foreign_window,
         0x2a00007,
         true,
         {"c"}},
        {{"-root"}, {{"XSCREENSAVER_WINDOW", "123"}}, Target::foreign_window, 123, true, {"c"}},
        {{"-window-id", "0X1F"}, {}, Target::foreign_window, 0x1f, true, {"c"}},
        {{"--window-id", "4294967295"}, {}, Target::foreign_window, 4294967295u, true, {"c"}},
        {{"--window-id=77", "x"}, {}, Target::foreign_window, 77, true, {"c", "x"}},
        // A window named on the line wins over -root's.
        {{"-root", "--window-id", "5"},
         {{"XSCREENSAVER_WINDOW", "9"}},
         Target::foreign_window,
         5,
         true,
         {"c"}},
        {{"--window-id", "5", "-root"},
         {{"XSCREENSAVER_WINDOW", "bad"}},
         Target::foreign_window,
         5,
         true,
         {"c"}},
        // Sound only when asked, whatever the variable says.
        {{"-root", "--sound"}, {{"SPARKSHOW_MUTE", "1"}}, Target::root_window, 0, false, {"c"}},
        {{"-root"}, {{"SPARKSHOW_MUTE", "0"}}, Target::root_window, 0, true, {"c"}},
        {{"--seed", "5", "-root", "--fps", "30"}, {}, Target::root_window, 0, true, {"c"}},
        // Wayland's layer shell: a screensaver of its own.
        {{"--layer"}, {}, Target::layer, 0, true, {"c"}},
        {{"--layer", "c", "--sound"}, {}, Target::layer, 0, false, {"c", "c"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto inv = Env{c.env}.invoke(c.args, error);
        ASSERT_TRUE(inv.has_value()) << shown(c.args) << ": " << error;
        EXPECT_TRUE(inv->settings.screensaver()) << shown(c.args);
        EXPECT_EQ(inv->settings.target, c.target) << shown(c.args);
        // Only a foreign window has an id to compare; the 0 in the other rows is a filler, and as
        // an id it would be refused.
        if (c.target == Target::foreign_window) {
            EXPECT_EQ(inv->settings.window_id, c.id) << shown(c.args);
        }
        EXPECT_EQ(inv->settings.mute, c.mute) << shown(c.args);
        EXPECT_EQ(inv->show_args, c.show) << shown(c.args);
    }
}

// A shared show is seeded as a PC started at its moment would be, unless a
// seed is given, and each screen's position still moves it where asked.
TEST(CommandLine, ASharedShowIsSeededFromItsStart) {
    std::string error;
    const auto shared = Env{}.invoke({"--at", "2026-12-31T23:59:30.45Z"}, error);
    ASSERT_TRUE(shared.has_value()) << error;
    const Settings& s = shared->settings;
    ASSERT_TRUE(s.at.has_value());
    EXPECT_EQ(when_text(*s.at), "2026-12-31T23:59:30.45Z");
    // A clock with a fixed, recognisable answer: 65535 in a result would mean that the clock was
    // asked although the start or the seed should have decided.
    const auto never = [] { return std::uint16_t{0xFFFF}; };
    // Seconds go in the high byte and hundredths in the low one: 23:59:30.45 gives 30 * 256 + 45 =
    // 7725. The hour and the minute do not enter.
    EXPECT_EQ(show_clock_word(s, 0, 0, never), 30 * 256 + 45);
    const auto seeded = Env{}.invoke({"--at", "+5", "--seed", "77"}, error);
    ASSERT_TRUE(seeded.has_value()) << error;
    EXPECT_EQ(show_clock_word(seeded->settings, 0, 0, never), 77);
    Settings per_screen = s;
    per_screen.different_per_screen = true;
    const std::optional<std::uint16_t> moved = show_clock_word(per_screen, 1920, 0, never);
    ASSERT_TRUE(moved.has_value());
    EXPECT_NE(*moved, 30 * 256 + 45);
    // The same position must give the same word again, so that a screen's show can be repeated.
    EXPECT_EQ(show_clock_word(per_screen, 1920, 0, never), moved);
}

TEST(CommandLine, MistakesAreRefusedInOneLine) {
    // Ends the messages about how options are used: unknown, lacking a value, given one they do
    // not take, or not allowed together. A bad value gets no such ending, since its message
    // already states the rule.
    const std::string help = " (see sparkshow --help)";
    // Follows the name as the user wrote it, so -window-id keeps its single dash and a bad
    // variable is reported as XSCREENSAVER_WINDOW. The limits are 1 and 4294967295: 0 and
    // 0x100000000 are both refused.
    const std::string window_rule = " must be a window id (decimal, or hexadecimal after 0x), not ";
    // Each row holds arguments, variables and the full message. "--fps" at the end of the line
    // lacks a value, whereas "--fps=" has an empty one and breaks the number rule instead. In a
    // wall two screens wide the columns are 0 and 1, which is why 2x1+2+0 is refused.
    const std::vector<std::tuple<Args, std::map<std::string, std::string>, std::string>> cases = {
        {{"--bogus"}, {}, "unknown option --bogus" + help},
        {{"c", "--bogus=1"}, {}, "unknown option --bogus" + help},
        {{"--Help"}, {}, "unknown option --Help" + help},
        {{"--bogus", "--help"}, {}, "unknown option --bogus" + help},
        {{"--fps"}, {}, "--fps needs a value" + help},
        {{"c", "--window-id"}, {}, "--window-id needs a value" + help},
        {{"--fps", "9"}, {}, "--fps must be a whole number from 10 to 240, not \"9\""},
        {{"--fps=abc"}, {}, "--fps must be a whole number from 10 to 240, not \"abc\""},
        {{"--fps="}, {}, "--fps must be a whole number from 10 to 240, not \"\""},
        {{"--seed", "65536"}, {}, "--seed must be a whole number from 0 to 65535, not \"65536\""},
        {{"--fps", "0000000000009"},
         {},
         "--fps must be a whole number from 10 to 240, not \"0000000000009\""},
        {{"--seed=99999999999999999999"},
         {},
         "--seed must be a whole number from 0 to 65535, not \"99999999999999999999\""},
        {{"--at", "noon"},
         {},
         "--at must be a time with its zone (2026-12-31T23:59:30Z), a clock time (23:59:30) or "
         "+SECONDS, not \"noon\""},
        {{"--at", "2026-12-31T23:59:30"},
         {},
         "--at: \"2026-12-31T23:59:30\" needs its zone: Z for UTC, or e.g. +01:00 for an hour "
         "east of it"},
        {{"--at"}, {}, "--at needs a value" + help},
        {{"--render", "opengl"}, {}, "--render must be auto, gpu or software, not \"opengl\""},
        {{"--look", "tv"}, {}, "--look must be exact, crt or long, not \"tv\""},
        {{"--look"}, {}, "--look needs a value" + help},
        {{"--tile", "2x1+2+0"},
         {},
         "--tile must be CxR+X+Y: a wall of C by R screens (1 to 16 each), this one at column X "
         "and row Y from 0, not \"2x1+2+0\""},
        {{"--tile", "17x1+0+0"},
         {},
         "--tile must be CxR+X+Y: a wall of C by R screens (1 to 16 each), this one at column X "
         "and row Y from 0, not \"17x1+0+0\""},
        {{"--mute=1"}, {}, "--mute takes no value" + help},
        {{"--fullscreen=yes"}, {}, "--fullscreen takes no value" + help},
        {{"--window-id", "0"}, {}, "--window-id" + window_rule + "\"0\""},
        {{"--window-id", "0x"}, {}, "--window-id" + window_rule + "\"0x\""},
        {{"--window-id", "-5"}, {}, "--window-id" + window_rule + "\"-5\""},
        {{"-window-id", "0x100000000"}, {}, "-window-id" + window_rule + "\"0x100000000\""},
        {{"--window-id", "12ab"}, {}, "--window-id" + window_rule + "\"12ab\""},
        {{"-root"},
         {{"XSCREENSAVER_WINDOW", "screen"}},
         "XSCREENSAVER_WINDOW" + window_rule + "\"screen\""},
        {{"--fullscreen", "-root"},
         {},
         "--fullscreen is for the show's own window, not with -root" + help},
        {{"--window-id", "5", "--fullscreen"},
         {},
         "--fullscreen is for the show's own window, not with --window-id" + help},
        {{"--layer", "--fullscreen"},
         {},
         "--fullscreen is for the show's own window, not with --layer" + help},
        {{"--layer", "-root"}, {}, "--layer is a screensaver of its own, not with -root" + help},
        {{"--window-id", "5", "--layer"},
         {},
         "--layer is a screensaver of its own, not with --window-id" + help},
        {{"--layer", "--different-per-screen"},
         {},
         "--different-per-screen is for a screensaver's windows, with -root or --window-id" + help},
        // A variable no option overrides must still be valid.
        {{"--seed", "1"},
         {{"SPARKSHOW_FPS", "abc"}},
         "SPARKSHOW_FPS must be a whole number from 10 to 240, not \"abc\""},
    };
    for (const auto& [args, env, message] : cases) {
        std::string error;
        EXPECT_FALSE(Env{env}.invoke(args, error).has_value()) << shown(args);
        // The whole text is compared, so any change to the wording of a message must be made in
        // this table too.
        EXPECT_EQ(error, message) << shown(args);
    }
}

}  // namespace
}  // namespace sparkshow::desktop
