// The trace: its format, the keys and the program's ways to its end, the
// show's argument and the options that shape a run.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

// Seed 1234 without keys: the show's last frame is 3042, the finale spells
// its letters in frames 3043..3070 and lets them fall until frame 3247.
constexpr int letters_frame = 3050;
constexpr int fall_frame = 3150;
constexpr std::size_t no_key_frames = 3247;

std::vector<std::string> key_lines(const std::vector<std::string>& trace) {
    std::vector<std::string> keys;
    for (const std::string& line : trace) {
        if (line.size() > 4 && line.compare(line.size() - 4, 4, " key") == 0) keys.push_back(line);
    }
    return keys;
}

TEST(Trace, FormatFrameByFrame) {
    const auto trace = trace_of({"--seed", "1234", "--frames", "150"});
    ASSERT_EQ(trace.size(), 151u);
    EXPECT_EQ(trace.back(), "end stopped");
    std::uint64_t draws = 0;
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        FrameLine f;
        ASSERT_TRUE(parse_frame_line(trace[i], f)) << "line " << i + 1 << ": " << trace[i];
        EXPECT_EQ(f.frame, i + 1);
        EXPECT_GE(f.live, 0);
        EXPECT_GE(f.dormant, 0);
        EXPECT_GE(f.draws, draws) << "random draws only grow";
        draws = f.draws;
    }
    FrameLine first;
    ASSERT_TRUE(parse_frame_line(trace[0], first));
    EXPECT_EQ(first.high, 179);
    EXPECT_GT(first.draws, 0u);
}

struct Route {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> keys;  // the trace's key lines
    std::string end;
    std::size_t lines;  // 0: more than a run without keys
};

// Test names and failure messages show the case by its name.
void PrintTo(const Route& c, std::ostream* os) { *os << c.name; }

class Routes : public ::testing::TestWithParam<Route> {};

TEST_P(Routes, KeysAndEnds) {
    const Route& r = GetParam();
    std::vector<std::string> args = {"--seed", "1234"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto trace = trace_of(args);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), r.end);
    EXPECT_EQ(key_lines(trace), r.keys);
    if (r.lines != 0) {
        EXPECT_EQ(trace.size(), r.lines);
    } else {
        EXPECT_GT(trace.size(), no_key_frames + 1) << "the finale ran again";
    }
    // Frames are numbered 1, 2, 3, ... with nothing left out.
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        EXPECT_EQ(trace[i].substr(0, trace[i].find(' ')), std::to_string(i + 1));
    }
    if (r.end == "end 0 text") {
        FrameLine last;
        ASSERT_TRUE(parse_frame_line(trace[trace.size() - 2], last));
        EXPECT_EQ(last.live, 0) << "the finale's fall ends when no spark is left";
    }
}

const std::string letters = std::to_string(letters_frame);
const std::string fall = std::to_string(fall_frame);

INSTANTIATE_TEST_SUITE_P(
    Record, Routes,
    ::testing::Values(
        Route{"NoKeys", {}, {}, "end 0 text", no_key_frames + 1},
        Route{"EscapeInShow", {"--key", "500:27"}, {"500 key"}, "end 0 graphics", 501},
        Route{"KeyInShow", {"--key", "1000:65"}, {"1000 key"}, "end 0 text", 1293},
        Route{"CtrlCIsAnOrdinaryKey", {"--key", "200:3"}, {"200 key"}, "end 0 text", 480},
        Route{"KeysInLettersAndFall", {"--key", letters + ":32", "--key", fall + ":13"},
              {letters + " key", fall + " key"}, "end 0 text", 0},
        Route{"EscapeInFall", {"--key", "3200:27"}, {"3200 key"}, "end 0 graphics", 3201},
        // Same frame, in the order given: the finale reads 65, its first frame sees 27.
        Route{"SameFrameInOrder", {"--key", "10:65", "--key", "10:27"}, {"10 key", "11 key"}, "end 0 graphics", 12},
        Route{"SameFrameEscapeFirst", {"--key", "10:27", "--key", "10:65"}, {"10 key"}, "end 0 graphics", 11},
        // An extended key: 0 leads to the finale, its scan code restarts it.
        Route{"ExtendedKey", {"--key", "10:0", "--key", "10:59"}, {"10 key", "11 key"}, "end 0 text", 435},
        Route{"KeyNeverReached", {"--frames", "50", "--key", "60:27"}, {}, "end stopped", 51},
        Route{"RepeatStopped", {"--arg", "c", "--frames", "6000"}, {}, "end stopped", 6001}),
    [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

TEST(Trace, KeysInAnyOrderOfOptions) {
    // Frames in any order; the two keys of one frame keep their order: 32
    // restarts the finale, which reads it, and its first frame sees 65.
    const auto a = trace_of({"--seed", "1234", "--key", letters + ":32", "--key", letters + ":65", "--key", fall + ":13"});
    const auto b = trace_of({"--seed", "1234", "--key", fall + ":13", "--key", letters + ":32", "--key", letters + ":65"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(key_lines(a), (std::vector<std::string>{letters + " key", std::to_string(letters_frame + 1) + " key",
                                                      fall + " key"}));
}

TEST(Trace, OptionValueForms) {
    EXPECT_EQ(trace_of({"--seed=77", "--frames=40", "--key=20:65"}), trace_of({"--seed", "77", "--frames", "40", "--key", "20:65"}));
}

TEST(Trace, ArgumentRepeatsOnlyForC) {
    const auto once = trace_of({"--seed", "1234"});
    ASSERT_EQ(once.size(), no_key_frames + 1);
    // Only the first character of the argument counts.
    EXPECT_EQ(trace_of({"--seed", "1234", "--arg", "x"}), once);
    EXPECT_EQ(trace_of({"--seed", "1234", "--arg", "-c"}), once);
    EXPECT_EQ(trace_of({"--seed", "1234", "--arg="}), once);

    const auto repeat = trace_of({"--seed", "1234", "--arg", "c", "--frames", "3500"});
    EXPECT_EQ(trace_of({"--seed", "1234", "--arg", "Cycle", "--frames", "3500"}), repeat);
    // The same performance until the finale would begin; then the next performance.
    constexpr std::size_t show_frames = 3042;
    for (std::size_t i = 0; i < show_frames; ++i) ASSERT_EQ(repeat[i], once[i]) << "frame " << i + 1;
    EXPECT_NE(repeat[show_frames], once[show_frames]);
}

TEST(Trace, SeedChoosesTheShow) {
    const auto a = trace_of({"--seed", "0", "--frames", "30"});
    const auto b = trace_of({"--seed", "65535", "--frames", "30"});
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a[29], b[29]);
    // Without --seed the real clock gives the seed; the run is still well formed.
    const auto real = trace_of({"--frames", "30"});
    ASSERT_EQ(real.size(), 31u);
    EXPECT_EQ(real.back(), "end stopped");
}

class FontTrace : public ScratchDir {};

TEST_F(FontTrace, FontShapesOnlyTheLetters) {
    // Every glyph solid: 64 sparks a letter instead of the built-in shapes.
    {
        std::ofstream f(path("solid.fnt"), std::ios::binary);
        const std::string bytes(2048, '\xFF');
        f << bytes;
        std::ofstream g(path("solid128.fnt"), std::ios::binary);
        g << bytes.substr(0, 1024);
    }
    const auto builtin = trace_of({"--seed", "1234"});
    const auto solid = trace_of({"--seed", "1234", "--font", path("solid.fnt")});
    EXPECT_EQ(trace_of({"--seed", "1234", "--font", path("solid128.fnt")}), solid);
    constexpr std::size_t show_frames = 3042;
    ASSERT_GT(solid.size(), show_frames + 1);
    for (std::size_t i = 0; i < show_frames; ++i) ASSERT_EQ(solid[i], builtin[i]) << "frame " << i + 1;
    FrameLine first_letter;
    ASSERT_TRUE(parse_frame_line(solid[show_frames], first_letter));
    EXPECT_EQ(first_letter.live, 64) << "the T of a solid font";
    EXPECT_EQ(solid.back(), "end 0 text");
}

}  // namespace
}  // namespace sparkshow::record::test
