// Starting the program on the emulated PC: seeding, the command line, the
// listener's attachment, a relay in between, and how a run ended.
#include "host/show_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/crc32.h"

namespace sparkshow {
namespace {

// Each frame's counts and screen CRC as the recorder's trace has them, until
// frame `last`, after which the run is stopped.
struct TraceLines final : PcListener {
    const World* w = nullptr;
    std::uint64_t last = 0;
    std::uint64_t frame_starts = 0;
    std::vector<std::string> lines;
    bool frame_start(EmulatedPc& pc) override {
        ++frame_starts;
        return last == 0 || pc.frame_count() <= last;
    }
    void frame_end(EmulatedPc& pc, bool key_seen) override {
        char line[128];
        if (key_seen) {
            std::snprintf(line, sizeof line, "%llu key",
                          static_cast<unsigned long long>(pc.frame_count()));
        } else {
            std::snprintf(line, sizeof line, "%llu %d %d %d %d %lu %08x",
                          static_cast<unsigned long long>(pc.frame_count()), w->live_count,
                          w->dormant_count, w->spark_high, w->crackle,
                          static_cast<unsigned long>(w->rand_draws), crc32(pc.index_image()));
        }
        lines.emplace_back(line);
    }
};

std::vector<std::string> golden_lines(const std::string& name, std::size_t count) {
    std::ifstream in(std::string(SPARKSHOW_SOURCE_DIR) + "/tests/record/data/" + name);
    std::vector<std::string> lines;
    for (std::string line; lines.size() < count && std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ShowRun, TheClockWordSeedsTheShowFrameForFrame) {
    for (const auto& [seed, file] : {std::pair<std::uint16_t, const char*>{0, "seed-0.trace"},
                                     {1234, "seed-1234.trace"},
                                     {15203, "seed-15203.trace"}}) {
        const auto golden = golden_lines(file, 120);
        ASSERT_EQ(golden.size(), 120u) << file;
        ShowRun run(seed);
        TraceLines trace;
        trace.w = &run.world();
        trace.last = 120;
        const ProgramEnd end = run.run(&trace);
        EXPECT_TRUE(end.stopped) << seed;
        EXPECT_EQ(trace.lines, golden) << seed;
    }
}

TEST(ShowRun, ArgumentsReachTheProgram) {
    // One performance ends the program in text mode well before frame 6000;
    // "c" plays on in graphics mode until stopped.
    struct Case {
        std::vector<std::string> args;
        bool stopped;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{{}, false, text_mode}, Case{{"c"}, true, graphics_mode},
                          Case{{"x"}, false, text_mode}}) {
        ShowRun run(1234);
        TraceLines trace;
        trace.w = &run.world();
        trace.last = 6000;
        const ProgramEnd end = run.run(&trace, c.args);
        const std::string what = c.args.empty() ? "no argument" : c.args[0];
        EXPECT_EQ(end.stopped, c.stopped) << what;
        EXPECT_EQ(end.video_mode, c.mode) << what;
        EXPECT_EQ(run.pc().video_mode(), c.mode) << what;
        EXPECT_EQ(run.pc().exited(), !c.stopped) << what;
        if (!c.stopped) {
            EXPECT_EQ(end.status, 0) << what;
        }
    }
}

TEST(ShowRun, TheListenerIsAttachedForTheRunOnly) {
    ShowRun run(7);
    TraceLines trace;
    trace.w = &run.world();
    trace.last = 10;
    EXPECT_FALSE(run.ran());
    (void)run.pc().frame_start();
    EXPECT_EQ(trace.frame_starts, 0u) << "attached before the run";
    // The frame counted above is the PC's first: the run's frame starts are
    // its 2nd to 10th, and the 11th, which stops it.
    (void)run.run(&trace);
    EXPECT_TRUE(run.ran());
    EXPECT_EQ(trace.frame_starts, 10u);
    EXPECT_EQ(trace.lines.size(), 9u);
    (void)run.pc().frame_start();
    EXPECT_EQ(trace.frame_starts, 10u) << "still attached after the run";

    // The world is no longer fresh: a second run is refused and runs nothing.
    const ProgramEnd again = run.run(&trace);
    EXPECT_TRUE(again.stopped);
    EXPECT_EQ(trace.frame_starts, 10u);
}

TEST(ShowRun, ARelayStandsBetweenTheProgramAndThePc) {
    struct Counter final : PcRelay<EmulatedPc> {
        explicit Counter(EmulatedPc& pc) : PcRelay(pc) {}
        void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override {
            if (number == pc_addr::int_video && (in.ax >> 8) == 0x00) modes.push_back(in.ax & 0xFF);
            PcRelay<EmulatedPc>::raise_interrupt(number, in, out);
        }
        std::vector<int> modes;
    };
    ShowRun direct(99);
    TraceLines direct_trace;
    direct_trace.w = &direct.world();
    const ProgramEnd direct_end = direct.run(&direct_trace);

    ShowRun relayed(99);
    Counter counter(relayed.pc());
    TraceLines trace;
    trace.w = &relayed.world();
    const ProgramEnd end = relayed.run(&trace, {}, &counter);
    EXPECT_EQ(counter.modes, (std::vector<int>{graphics_mode, text_mode}));
    EXPECT_EQ(trace.lines, direct_trace.lines);
    EXPECT_EQ(end_line(end), end_line(direct_end));
    EXPECT_EQ(end_line(end), "end 0 text");
}

TEST(ShowRun, EndLines) {
    struct Case {
        ProgramEnd end;
        const char* line;
    };
    for (const Case& c :
         {Case{{0, graphics_mode, true}, "end stopped"}, Case{{0, text_mode, false}, "end 0 text"},
          Case{{0, graphics_mode, false}, "end 0 graphics"},
          Case{{3, text_mode, false}, "end 3 text"}}) {
        EXPECT_EQ(end_line(c.end), c.line);
    }
}

}  // namespace
}  // namespace sparkshow
