// Batch mode: one summary line a clock word, the same whatever the threads,
// each line true to the seed's own trace, and the committed digests of every
// clock word still what the show makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

std::uint64_t fnv1a_64(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

struct SummaryLine {
    std::uint32_t seed = 0;
    std::uint64_t frames = 0;
    std::string end;
    std::string digest;
};

SummaryLine parse(const std::string& line) {
    SummaryLine s;
    std::istringstream in(line);
    std::string rest;
    EXPECT_TRUE(in >> s.seed >> s.frames >> s.end >> s.digest) << line;
    EXPECT_FALSE(in >> rest) << "more than four fields: " << line;
    return s;
}

std::string summary(const std::vector<std::string>& args) {
    const RunResult r = run_recorder(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

std::string hex16(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

TEST(Summary, EachLineSumsUpTheSeedsOwnTrace) {
    struct Case {
        std::uint32_t seed;
        std::vector<std::string> extra;  // the same for the summary and the trace
    };
    for (const Case& c :
         {Case{0, {}}, Case{1234, {}}, Case{65535, {}},
          Case{15203, {"--frames", "400", "--key", "300:27"}}, Case{15203, {"--frames", "200"}},
          Case{77, {"--arg", "c", "--frames", "90"}}}) {
        std::vector<std::string> batch = {
            "--seeds", std::to_string(c.seed) + ":" + std::to_string(c.seed + 1), "--summary"};
        batch.insert(batch.end(), c.extra.begin(), c.extra.end());
        const auto lines = split_lines(summary(batch));
        ASSERT_EQ(lines.size(), 1u) << c.seed;
        const SummaryLine s = parse(lines[0]);

        std::vector<std::string> single = {"--seed", std::to_string(c.seed), "--trace", "-"};
        single.insert(single.end(), c.extra.begin(), c.extra.end());
        const RunResult trace = run_recorder(single);
        ASSERT_EQ(trace.status, 0) << trace.err;
        const auto trace_lines = split_lines(trace.out);
        ASSERT_GE(trace_lines.size(), 2u);

        EXPECT_EQ(s.seed, c.seed);
        EXPECT_EQ(s.digest, hex16(fnv1a_64(trace.out))) << c.seed;
        // The frames are the last frame line's number; the end line has
        // colons for spaces.
        const std::string& last_frame = trace_lines[trace_lines.size() - 2];
        EXPECT_EQ(std::to_string(s.frames), last_frame.substr(0, last_frame.find(' '))) << c.seed;
        std::string end = trace_lines.back();
        for (char& ch : end) ch = ch == ' ' ? ':' : ch;
        EXPECT_EQ(s.end, end) << c.seed;
    }
}

TEST(Summary, TheSameLinesInSeedOrderWhateverTheThreads) {
    const std::string one = summary({"--seeds", "1000:1040", "--summary", "--jobs", "1"});
    const auto lines = split_lines(one);
    ASSERT_EQ(lines.size(), 40u);
    for (std::uint32_t i = 0; i < lines.size(); ++i) EXPECT_EQ(parse(lines[i]).seed, 1000 + i);
    // Clock words a hundredth of a second apart make other shows.
    EXPECT_NE(parse(lines[0]).digest, parse(lines[1]).digest);
    for (const char* jobs : {"4", "13", "40", "1024"}) {
        EXPECT_EQ(summary({"--seeds", "1000:1040", "--summary", "--jobs", jobs}), one)
            << "--jobs " << jobs;
    }
    EXPECT_EQ(summary({"--seeds", "1000:1040", "--summary"}), one) << "default jobs";
}

TEST(Summary, TheCommittedDigestsAreWhatTheShowMakes) {
    // The file holds every clock word; its start is run here (the whole file
    // is checked by `make check-all-seeds`).
    const auto committed = split_lines(read_file(SPARKSHOW_RECORD_DATA "/all-seeds.txt"));
    ASSERT_EQ(committed.size(), 65536u);
    EXPECT_EQ(parse(committed.back()).seed, 65535u);
    constexpr std::size_t checked = 300;
    const auto lines = split_lines(
        summary({"--seeds", "0:" + std::to_string(checked), "--summary", "--jobs", "4"}));
    ASSERT_EQ(lines.size(), checked);
    for (std::size_t i = 0; i < checked; ++i) EXPECT_EQ(lines[i], committed[i]) << "seed " << i;
}

TEST(Summary, AWriteErrorFailsTheRun) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Launch launch;
    launch.stdout_to = full;
    const RunResult r = run_recorder({"--seeds", "0:4", "--summary", "--jobs", "2"}, launch);
    close(full);
    EXPECT_EQ(r.status, 1);
    const auto lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0], "sparkshow-record: cannot write standard output: No space left on device");
}

}  // namespace
}  // namespace sparkshow::record::test
