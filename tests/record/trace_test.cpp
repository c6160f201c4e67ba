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

// `count` times a --key for each of `keys`.
std::vector<std::string> keys_times(int count, const std::vector<std::string>& keys) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        for (const std::string& k : keys) args.insert(args.end(), {"--key", k});
    }
    return args;
}
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// "F key" for every frame from `first` to `last`.
std::vector<std::string> key_frames(int first, int last) {
    std::vector<std::string> lines;
    for (int f = first; f <= last; ++f) lines.push_back(std::to_string(f) + " key");
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Record, Routes,
    ::testing::Values(
        Route{"NoKeys", {}, {}, "end 0 text", no_key_frames + 1},
        Route{"EscapeInShow", {"--key", "500:27"}, {"500 key"}, "end 0 graphics", 501},
        Route{"KeyInShow", {"--key", "1000:65"}, {"1000 key"}, "end 0 text", 1293},
        Route{"CtrlCIsAnOrdinaryKey", {"--key", "200:3"}, {"200 key"}, "end 0 text", 480},
        Route{"KeysInLettersAndFall",
              {"--key", letters + ":32", "--key", fall + ":13"},
              {letters + " key", fall + " key"},
              "end 0 text",
              0},
        Route{"EscapeInFall", {"--key", "3200:27"}, {"3200 key"}, "end 0 graphics", 3201},
        // Same frame, in the order given: the finale reads 65, its first frame sees 27.
        Route{"SameFrameInOrder",
              {"--key", "10:65", "--key", "10:27"},
              {"10 key", "11 key"},
              "end 0 graphics",
              12},
        Route{"SameFrameEscapeFirst",
              {"--key", "10:27", "--key", "10:65"},
              {"10 key"},
              "end 0 graphics",
              11},
        // An extended key: 0 leads to the finale, its scan code restarts it.
        Route{"ExtendedKey",
              {"--key", "10:0", "--key", "10:59"},
              {"10 key", "11 key"},
              "end 0 text",
              435},
        // The BIOS buffer keeps 15 keystrokes and drops the rest. Each frame
        // that sees a key starts the finale over and reads one: frames 10..24.
        Route{"FloodKeepsFifteen", keys_times(100, {"10:65"}), key_frames(10, 24), "end 0 text",
              435},
        // Frame 10's read made room for frame 11's key.
        Route{"KeysRefillTheBuffer", concat(keys_times(15, {"10:65"}), {"--key", "11:65"}),
              key_frames(10, 25), "end 0 text", 435},
        // An extended key is one word, read in two frames: 15 of 20 kept.
        Route{"ExtendedKeysOneWordEach", keys_times(20, {"10:0", "10:59"}), key_frames(10, 39),
              "end 0 text", 435},
        // A lone 0 is the word 0000h, which DOS discards; a 0 and a code of
        // another frame are no extended key.
        Route{"LoneZeroIsNoKey", {"--key", "10:0"}, {}, "end 0 text", no_key_frames + 1},
        Route{"ZeroThenCodeOfTheNextFrame",
              {"--key", "10:0", "--key", "11:59"},
              {"11 key"},
              "end 0 text",
              435},
        Route{"KeyNeverReached", {"--frames", "50", "--key", "60:27"}, {}, "end stopped", 51},
        Route{"RepeatStopped", {"--arg", "c", "--frames", "6000"}, {}, "end stopped", 6001}),
    [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

TEST(Trace, KeysInAnyOrderOfOptions) {
    // Frames in any order; the two keys of one frame keep their order: 32
    // restarts the finale, which reads it, and its first frame sees 65.
    const auto a = trace_of({"--seed", "1234", "--key", letters + ":32", "--key", letters + ":65",
                             "--key", fall + ":13"});
    const auto b = trace_of({"--seed", "1234", "--key", fall + ":13", "--key", letters + ":32",
                             "--key", letters + ":65"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(key_lines(a),
              (std::vector<std::string>{
                  letters + " key", std::to_string(letters_frame + 1) + " key", fall + " key"}));
}

TEST(Trace, KeysForAFullBufferChangeNothing) {
    // The 16th keystroke of a frame, and every one after it, is lost.
    const std::vector<std::string> base = {"--seed", "1234", "--frames", "60"};
    const auto fifteen = trace_of(concat(base, keys_times(15, {"10:65"})));
    EXPECT_EQ(trace_of(concat(base, keys_times(16, {"10:65"}))), fifteen);
    EXPECT_EQ(trace_of(concat(base, concat(keys_times(15, {"10:65"}), keys_times(40, {"10:27"})))),
              fifteen)
        << "an Escape that found no room never ends the program";
    // Room again once the finale has read keys: the Escape gets in at frame 12.
    const auto escape =
        trace_of(concat(base, concat(keys_times(15, {"10:65"}), {"--key", "12:27"})));
    EXPECT_EQ(key_lines(escape), key_frames(10, 25));
    EXPECT_EQ(escape.back(), "end 0 graphics");
}

TEST(Trace, OptionValueForms) {
    EXPECT_EQ(trace_of({"--seed=77", "--frames=40", "--key=20:65"}),
              trace_of({"--seed", "77", "--frames", "40", "--key", "20:65"}));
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
    for (std::size_t i = 0; i < show_frames; ++i)
        ASSERT_EQ(repeat[i], once[i]) << "frame " << i + 1;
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
    for (std::size_t i = 0; i < show_frames; ++i)
        ASSERT_EQ(solid[i], builtin[i]) << "frame " << i + 1;
    FrameLine first_letter;
    ASSERT_TRUE(parse_frame_line(solid[show_frames], first_letter));
    EXPECT_EQ(first_letter.live, 64) << "the T of a solid font";
    EXPECT_EQ(solid.back(), "end 0 text");
}

}  // namespace
}  // namespace sparkshow::record::test
