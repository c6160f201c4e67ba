// The screensaver's settings: the rules of their store and of the dialog,
// read here, and the dialog itself under Wine, its changes read back by /s.
#include <algorithm>

#include "options.h"
#include "store.h"
#include "wine_harness.h"

namespace sparkshow::windows {
namespace {

constexpr Centis settings_now = 179876157000;  // 2026-12-31T23:59:30Z

TEST(ScreensaverStore, ReadsWhatIsValidAndTheDefaultForTheRest) {
    using look::Look;
    struct Case {
        const char* name;
        StoredValues values;
        ScreensaverSettings read;
    };
    const ScreensaverSettings defaults;
    const Case cases[] = {
        {"nothing stored", {}, defaults},
        {"all",
         {4321, 240, 1, "crt", "2027-01-01T00:00:00Z"},
         {4321, 240, true, Look::crt, "2027-01-01T00:00:00Z"}},
        {"smallest", {0, 10, 0, "exact", "00:00"}, {0, 10, false, Look::exact, "00:00"}},
        // Seconds from each activation would begin each with a black wait.
        {"seconds from now", {{}, {}, {}, {}, "+30"}, defaults},
        {"out of range", {65536, 241, 2, "vga", "noon"}, defaults},
        {"fps too low", {{}, 9, {}, {}, {}}, defaults},
        {"start without its zone", {{}, {}, {}, {}, "2026-12-31T23:59:30"}, defaults},
        {"empty strings", {{}, {}, {}, "", ""}, defaults},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_stored(c.values, settings_now), c.read) << c.name;
        // What is read is stored as it was.
        EXPECT_EQ(read_stored(to_stored(c.read), settings_now), c.read) << c.name;
    }
    // A new show each time and no shared show are values left out.
    const StoredValues plain = to_stored(defaults);
    EXPECT_FALSE(plain.seed.has_value());
    EXPECT_FALSE(plain.at.has_value());
    EXPECT_EQ(plain.fps, 60u);
    EXPECT_EQ(plain.look, "exact");
}

TEST(ScreensaverStore, TheDialogRefusesWhatIsNotValid) {
    struct Case {
        DialogFields fields;
        std::string error;  // empty: read
        std::optional<std::uint16_t> seed = std::nullopt;
        std::string at = "";  // the start kept
    };
    const Case cases[] = {
        // Seconds from now are kept as the moment they name.
        {{true, " 4321 ", "240", true, look::Look::crt, "+30"}, "", 4321, "2027-01-01T00:00:00Z"},
        {{false, "", "60", false, look::Look::exact, " 23:59:30 "}, "", {}, "23:59:30"},
        {{false, "not looked at", "60", false, look::Look::exact, ""}, ""},
        {{true, "70000", "60", false, look::Look::exact, ""},
         "The show number must be a whole number from 0 to 65535, not \"70000\""},
        {{true, "", "60", false, look::Look::exact, ""},
         "The show number must be a whole number from 0 to 65535, not \"\""},
        {{false, "", "5", false, look::Look::exact, ""},
         "The speed must be a whole number from 10 to 240, not \"5\""},
        {{false, "", "60", false, look::Look::exact, "noon"},
         "The start must be a time with its zone (2026-12-31T23:59:30Z), a clock time "
         "(23:59:30) or +SECONDS, not \"noon\""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto read = read_dialog(c.fields, settings_now, error);
        EXPECT_EQ(error, c.error) << c.fields.seed;
        ASSERT_EQ(read.has_value(), c.error.empty()) << c.fields.seed;
        if (!read) continue;
        EXPECT_EQ(read->seed, c.seed);
        EXPECT_EQ(read->sound, c.fields.sound);
        EXPECT_EQ(read->look, c.fields.look);
        EXPECT_EQ(read->at, c.at);
    }
}

// /s and /p play what the settings saved, unless an option says otherwise;
// the .exe and the settings dialog do not read them.
TEST(ScreensaverStore, TheScreensaverPlaysWhatWasSaved) {
    const ScreensaverSettings saved{4321, 120, true, look::Look::crt, "+30"};
    struct Case {
        Program program;
        std::vector<const char*> args;
        bool reads;
        std::optional<std::uint16_t> seed;
        int fps;
        bool mute;
        bool shared;
    };
    const Case cases[] = {
        {Program::screensaver, {"/s"}, true, 4321, 120, false, true},
        {Program::screensaver,
         {"/s", "--seed", "5", "--mute", "--fps", "30"},
         true,
         5,
         30,
         true,
         true},
        // The preview: silent, and not waiting for a shared start.
        {Program::screensaver, {"/p", "12"}, true, 4321, 120, true, false},
        {Program::screensaver, {"/c"}, false, std::nullopt, 60, false, false},
        {Program::exe, {"--mute"}, false, std::nullopt, 60, true, false},
    };
    for (const Case& c : cases) {
        int reads = 0;
        std::string error;
        const auto inv = read_invocation(c.program, c.args, error, [&] {
            ++reads;
            return saved;
        });
        ASSERT_TRUE(inv.has_value()) << error;
        EXPECT_EQ(reads, c.reads ? 1 : 0) << c.args.front();
        EXPECT_EQ(inv->settings.seed, c.seed) << c.args.front();
        EXPECT_EQ(inv->settings.fps, c.fps) << c.args.front();
        EXPECT_EQ(inv->settings.mute, c.mute) << c.args.front();
        EXPECT_EQ(inv->settings.at.has_value(), c.shared) << c.args.front();
        EXPECT_EQ(inv->settings.look, c.reads ? look::Look::crt : look::Look::exact)
            << c.args.front();
    }
}

// The settings dialog, driven through its controls: Cancel saves nothing, a
// show number out of range is refused with a message, OK saves, and /s then
// plays the show of the saved number.
TEST_F(WineTest, SettingsDialogSavesWhatTheScreensaverPlays) {
    OPEN_SCREEN_OR_SKIP();
    struct Step {
        std::vector<std::string> args;  // action SEED FPS LOOK AT
        std::string out;                // the driver's account
    };
    const Step steps[] = {
        {{"cancel", "4321", "240", "crt", "-"}, "dialog\nended 0\nno settings\n"},
        {{"refused", "70000", "240", "crt", "-"},
         "dialog\nrefused: The show number must be a whole number from 0 to 65535, not "
         "\"70000\"\nended 0\nno settings\n"},
        {{"ok", "4321", "240", "long", "-"},
         "dialog\nended 0\nSeed=4321\nFps=240\nSound=1\nLook=long\n"},
    };
    for (const Step& step : steps) {
        std::vector<std::string> args = {windows_path(scr)};
        args.insert(args.end(), step.args.begin(), step.args.end());
        Process driver = start(SPARKSHOW_SETTINGS_DRIVER, args);
        EXPECT_EQ(driver.wait_for(240s), 0) << step.args.front() << ": " << stdout_text();
        // The console's line ends, read as lines.
        std::string out = stdout_text();
        std::erase(out, '\r');
        EXPECT_EQ(out, step.out) << step.args.front();
    }

    const std::string report = temp_path("report");
    Process saver = start(scr, {"/s"}, {{"SPARKSHOW_FRAME_REPORT", windows_path(report)}});
    ASSERT_TRUE(wait_for_frames(saver, report, 300)) << stderr_text();
    ASSERT_TRUE(screen_->xdotool({"mousemove", "--sync", "600", "500"}));
    ASSERT_TRUE(screen_->xdotool({"mousemove", "--sync", "700", "600"}));
    EXPECT_EQ(saver.wait_for(60s), 0) << stderr_text();
    const std::vector<ReportedFrame> shown = read_report(report);
    const std::vector<ReportedFrame> recorded = recorded_show(4321, shown.size());
    ASSERT_EQ(shown.size(), recorded.size());
    EXPECT_TRUE(shown == recorded)
        << "first difference at frame "
        << std::mismatch(shown.begin(), shown.end(), recorded.begin()).first - shown.begin() + 1;
}

}  // namespace
}  // namespace sparkshow::windows
