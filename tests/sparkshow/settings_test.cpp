// The desktop show's settings from the environment.
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sparkshow::desktop {
namespace {

// Stands in for the process environment, so the tests neither read nor change the real one. A name
// missing from the map reads as nullptr, while one mapped to "" reads as an empty string; the
// refusal of an empty SPARKSHOW_FPS depends on that difference.
struct Env {
    std::map<std::string, std::string> vars;
    std::optional<Settings> read(std::string& error) const {
        return read_settings(
            [this](const char* name) -> const char* {
                const auto it = vars.find(name);
                // The pointer refers to the string held in the map, so it stays valid while vars
                // is unchanged.
                return it == vars.end() ? nullptr : it->second.c_str();
            },
            error);
    }
};

TEST(Settings, DefaultsAndValidValues) {
    std::string error;
    const auto none = Env{}.read(error);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->fps, 60);
    EXPECT_FALSE(none->mute);
    EXPECT_FALSE(none->seed.has_value());
    EXPECT_EQ(none->drawing, Drawing::automatic);

    const auto all = Env{
        {{"SPARKSHOW_FPS", "240"},
         {"SPARKSHOW_MUTE", "1"},
         {"SPARKSHOW_SEED", "65535"},
         {"SPARKSHOW_RENDER",
          "software"}}}.read(error);
    ASSERT_TRUE(all.has_value()) << error;
    EXPECT_EQ(all->fps, 240);
    EXPECT_TRUE(all->mute);
    // An empty optional never equals a number, so this also proves that a seed was set.
    EXPECT_EQ(all->seed, 65535);
    EXPECT_EQ(all->drawing, Drawing::software);

    const auto low = Env{
        {{"SPARKSHOW_FPS", "10"},
         {"SPARKSHOW_MUTE", "0"},
         {"SPARKSHOW_SEED", "0"},
         {"SPARKSHOW_RENDER",
          "gpu"}}}.read(error);
    ASSERT_TRUE(low.has_value()) << error;
    EXPECT_EQ(low->fps, 10);
    EXPECT_FALSE(low->mute);
    // Seed 0 is a value of its own, distinct from the unset seed in the defaults above.
    EXPECT_EQ(low->seed, 0);
    EXPECT_EQ(low->drawing, Drawing::gpu);
}

TEST(Settings, InvalidValuesAreRefusedWithTheRule) {
    const std::string fps_rule = "SPARKSHOW_FPS must be a whole number from 10 to 240, not ";
    // Keyed by name and value together, so one variable can have several bad values. For the frame
    // rate, 9 and 241 lie just outside the range, and 99999999999 is too big for a 32-bit int.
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
        {{"SPARKSHOW_MUTE", "yes"}, "SPARKSHOW_MUTE must be 0 or 1, not \"yes\""},
        {{"SPARKSHOW_SEED", "65536"},
         "SPARKSHOW_SEED must be a whole number from 0 to 65535, not \"65536\""},
        {{"SPARKSHOW_RENDER", "opengl"},
         "SPARKSHOW_RENDER must be auto, gpu or software, not \"opengl\""},
    };
    for (const auto& [var, message] : cases) {
        // Fresh for each case, so a message left by an earlier one cannot satisfy the comparison.
        std::string error;
        // Only one variable is set, so the refusal can come from no other.
        const Env env{{{var.first, var.second}}};
        EXPECT_FALSE(env.read(error).has_value()) << var.first << "=" << var.second;
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace sparkshow::desktop
