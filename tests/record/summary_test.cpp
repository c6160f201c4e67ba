// Batch mode: one summary line a clock word, the same whatever the threads,
// each line true to the seed's own trace, and the committed digests of every
// clock word still what the show makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch.h"
#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

// 64-bit FNV-1a: each byte is xored in first, then the product wraps modulo 2^64. An empty text
// gives the starting value.
std::uint64_t fnv1a_64(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : text) {
        // Without the cast a byte above 127 could be sign-extended and flip the upper bits of `h`
        // too.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

// The fields in the order they stand in a line, separated by blanks.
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
    // `>>` stops at blanks, so `end` must be a single word; a missing or malformed field fails the
    // chain.
    EXPECT_TRUE(in >> s.seed >> s.frames >> s.end >> s.digest) << line;
    EXPECT_FALSE(in >> rest) << "more than four fields: " << line;
    return s;
}

// The checks do not stop the caller: after a failed run it still gets whatever was written, so
// callers assert the line count before they index.
std::string summary(const std::vector<std::string>& args) {
    const RunResult r = run_recorder(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

std::string hex16(std::uint64_t v) {
    // Sixteen digits and the terminating zero. Leading zeros stay: 255 becomes 00000000000000ff.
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
        // The range's end is exclusive: seed 1234 is asked for as "1234:1235", and the last clock
        // word as "65535:65536".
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
        // At least one frame line and the end line, or the index `size() - 2` below would wrap
        // around.
        ASSERT_GE(trace_lines.size(), 2u);

        EXPECT_EQ(s.seed, c.seed);
        // The digest covers the trace's raw text, line breaks and end line included, so it is
        // taken from `trace.out` and not from the split lines.
        EXPECT_EQ(s.digest, hex16(fnv1a_64(trace.out))) << c.seed;
        // The frames are the last frame line's number; the end line has
        // colons for spaces.
        const std::string& last_frame = trace_lines[trace_lines.size() - 2];
        EXPECT_EQ(std::to_string(s.frames), last_frame.substr(0, last_frame.find(' '))) << c.seed;
        std::string end = trace_lines.back();
        // For example "end 0 text" becomes "end:0:text", one word for `parse`.
        for (char& ch : end) ch = ch == ' ' ? ':' : ch;
        EXPECT_EQ(s.end, end) << c.seed;
    }
}

TEST(Summary, TheSameLinesInSeedOrderWhateverTheThreads) {
    // The run with one job is the reference; the others must equal it byte for byte.
    const std::string one = summary({"--seeds", "1000:1040", "--summary", "--jobs", "1"});
    const auto lines = split_lines(one);
    ASSERT_EQ(lines.size(), 40u);
    for (std::uint32_t i = 0; i < lines.size(); ++i) EXPECT_EQ(parse(lines[i]).seed, 1000 + i);
    // Clock words a hundredth of a second apart make other shows.
    EXPECT_NE(parse(lines[0]).digest, parse(lines[1]).digest);
    // Forty seeds shared evenly by 4, unevenly by 13 (three each and one over), one each by 40,
    // and far fewer than the 1024 jobs asked for.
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
    // One line for each of 0..65535; with the last line's seed checked as well, a shortened file
    // does not pass.
    ASSERT_EQ(committed.size(), 65536u);
    EXPECT_EQ(parse(committed.back()).seed, 65535u);
    constexpr std::size_t checked = 300;
    const auto lines = split_lines(
        summary({"--seeds", "0:" + std::to_string(checked), "--summary", "--jobs", "4"}));
    ASSERT_EQ(lines.size(), checked);
    // Line i belongs to seed i, and whole lines are compared, so a changed frame count or end
    // shows up as well as a changed digest.
    for (std::size_t i = 0; i < checked; ++i) EXPECT_EQ(lines[i], committed[i]) << "seed " << i;
}

TEST(Summary, AWriteErrorFailsTheRunWithOneLine) {
    struct Case {
        const char* name;
        const char* device;  // standard output; nullptr: a file
        std::vector<std::pair<int, rlim_t>> limits;
        const char* seeds;
        std::string message;
    };
    // `/dev/full` refuses every write, so four lines are enough. The digests alone of 600 lines
    // are 600 * 16 = 9600 bytes, past the limit of 8192.
    for (const Case& c :
         {Case{"full device", "/dev/full", {}, "0:4", "No space left on device"},
          // More lines than 8 KB hold: the limit's signal must not end it.
          Case{
              "file-size limit", nullptr, {{RLIMIT_FSIZE, 8 * 1024}}, "0:600", "File too large"}}) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.limits = c.limits;
        // -1 stands for no device, and then the output goes to a file, which the size limit can
        // act on.
        const int device = c.device != nullptr ? open(c.device, O_WRONLY | O_CLOEXEC) : -1;
        launch.stdout_to = device;
        const RunResult r = run_recorder({"--seeds", c.seeds, "--summary", "--jobs", "2"}, launch);
        if (device >= 0) close(device);
        // A run ended by the limit's signal would not have status 1; the message then shows which
        // signal it was.
        EXPECT_EQ(r.status, 1) << "signal " << r.signal;
        const auto lines = split_lines(r.err);
        // Two jobs are at work, yet the error may be reported only once.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0], "sparkshow-record: cannot write standard output: " + c.message);
    }
}

TEST(Summary, ThreadsThatCannotStartAreDoneWithout) {
    // `run_batch` is called in this process, not through the program, so that the test can put its
    // own thread starter in place.
    Options options;
    options.seeds = Options::SeedRange{200, 230};
    options.summary = true;
    options.jobs = 8;
    // What one thread writes, against which the others are checked.
    auto run = [&](int startable, std::string& said) {
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        int started = 0;
        const ThreadStart start = [&](std::function<void()> work) {
            // This is what the `std::thread` constructor throws when the system has no thread to
            // give. It comes before the count, so `started` holds successes only.
            if (started == startable)
                throw std::system_error(EAGAIN, std::generic_category(), "thread");
            ++started;
            return std::thread(std::move(work));
        };
        ::testing::internal::CaptureStderr();
        const int status = run_batch(options, out, {}, start);
        said = ::testing::internal::GetCapturedStderr();
        // A stream just written to must be repositioned before it may be read.
        std::rewind(out);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            text.append(buffer, n);
        std::fclose(out);
        // With 3 startable, three must have started before the failure; with 8, all the jobs get
        // their thread.
        EXPECT_EQ(started, std::min(startable, 8));
        return std::make_pair(status, text);
    };
    std::string said;
    // All eight threads start here, so nothing is said, and this output is the reference for the
    // runs below. Seeds 200..229 make its 30 lines.
    const auto [all_status, all] = run(8, said);
    ASSERT_EQ(all_status, 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(split_lines(all).size(), 30u);
    // Fewer threads must still do all the work: the same text and status 0, with one notice that
    // gives the count.
    for (const int startable : {1, 3}) {
        const auto [status, text] = run(startable, said);
        EXPECT_EQ(status, 0) << startable;
        EXPECT_EQ(text, all) << startable;
        EXPECT_EQ(said, "sparkshow-record: only " + std::to_string(startable) +
                            " of 8 threads could start (Resource temporarily unavailable); "
                            "going on with them\n");
    }
    // With no thread at all nobody can do the work, so the run fails and writes no summary line.
    const auto [none_status, none] = run(0, said);
    EXPECT_EQ(none_status, 1);
    EXPECT_EQ(none, "");
    EXPECT_EQ(said, "sparkshow-record: cannot start threads: Resource temporarily unavailable\n");
}

TEST(Summary, ALimitedAddressSpaceDoesNotEndTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves a huge range of addresses for its shadow memory at startup.
    GTEST_SKIP() << "the address sanitizer cannot run within a small address space";
#endif
    // 100 MB: less than twenty threads of the usual 8 MB stacks and their
    // memory. The run goes on with the threads it can have, all of them or
    // some (then said once).
    const std::string one = summary({"--seeds", "0:40", "--summary", "--jobs", "1"});
    Launch launch;
    // 102,400,000 bytes, where twenty stacks of 8 MB would take 160 MB.
    launch.limits = {{RLIMIT_AS, 100'000 * 1024}};
    const RunResult r = run_recorder({"--seeds", "0:40", "--summary", "--jobs", "20"}, launch);
    EXPECT_EQ(r.status, 0) << "signal " << r.signal << ": " << r.err;
    EXPECT_EQ(r.out, one);
    EXPECT_LE(split_lines(r.err).size(), 1u) << r.err;
    // How many threads fit depends on the system's stack size, so the notice is checked only if
    // there is one.
    if (!r.err.empty()) {
        EXPECT_NE(r.err.find("threads could start"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace sparkshow::record::test
