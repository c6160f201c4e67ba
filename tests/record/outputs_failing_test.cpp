// Outputs that fail during the run (a full device, a closed standard output,
// the file size limit, a failing encoder, too little memory): one line on
// standard error, status 1, and no file left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "outputs.h"
#include "spawn.h"

namespace sparkshow::record::test {
namespace {

// A stand-in ffmpeg that fails at once, the way ffmpeg does on a full disk:
// its lines name the scratch file it was given.
constexpr const char* failing_encoder =
    "#!/bin/sh\n"
    "for last; do :; done\n"
    "echo \"[out#0/matroska @ 0x55d0c8e0] Error opening output file ${last#file:}.\" >&2\n"
    "echo \"Error opening output files: No space left on device\" >&2\n"
    "exit 1\n";

struct FailingRun {
    const char* name;
    const char* shell;              // how the recorder is started: ends in exec "$0" "$@"
    std::vector<std::string> args;  // "@" in a word stands for the scratch directory
    std::string message;            // a fragment of the one line on standard error ("@" as in args)
    std::vector<std::pair<int, rlim_t>> limits = {};
    bool close_stdout = false;
    bool needs_ffmpeg = false;
    const char* encoder = nullptr;  // a stand-in ffmpeg, put first on PATH
};

void PrintTo(const FailingRun& c, std::ostream* os) { *os << c.name; }

class FailingRuns : public ScratchDir, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(FailingRuns, OneLineStatusOneAndNoFile) {
    const FailingRun& c = GetParam();
    if (c.needs_ffmpeg && find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // The stand-in lives outside the directory that must stay empty.
    const std::string bin = dir.string() + "-bin";
    Launch launch;
    launch.limits = c.limits;
    launch.close_stdout = c.close_stdout;
    if (c.encoder != nullptr) {
        std::filesystem::create_directory(bin);
        std::ofstream(bin + "/ffmpeg") << c.encoder;
        std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
        const char* usual = std::getenv("PATH");
        launch.env = {"PATH=" + bin + ":" + (usual != nullptr ? usual : "/usr/bin:/bin")};
    }
    auto expand = [this](std::string a) {
        for (auto at = a.find('@'); at != std::string::npos; at = a.find('@', at + 1))
            a.replace(at, 1, dir.string());
        return a;
    };
    std::vector<std::string> words = {"sh",     "-c",          c.shell, SPARKSHOW_RECORD_PROGRAM,
                                      "--seed", "1234",        "--gif", path("g.gif"),
                                      "--png",  path("p.png"), "--wav", path("w.wav")};
    for (const std::string& a : c.args) words.push_back(expand(a));
    const RunResult r = run_command(words, launch);
    std::filesystem::remove_all(bin);
    EXPECT_EQ(r.status, 1) << "signal " << r.signal << ": " << r.err;
    const auto lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(expand(c.message)), std::string::npos)
        << lines[0] << "\nwanted: " << expand(c.message);
    EXPECT_EQ(lines[0].find(".sr-"), std::string::npos) << "names a temporary file: " << lines[0];
    EXPECT_FALSE(r.left_running) << "a process it started outlived it";
    EXPECT_EQ(entries(), std::vector<std::string>{}) << "a file was left behind";
}

constexpr const char* plain = "exec \"$0\" \"$@\"";
// 100 KB a file: the sound fills that within the first few seconds.
const std::pair<int, rlim_t> file_size_limit{RLIMIT_FSIZE, 100 * 1024};

INSTANTIATE_TEST_SUITE_P(
    Record, FailingRuns,
    ::testing::Values(FailingRun{"TraceOnAFullDevice",
                                 "exec \"$0\" \"$@\" >/dev/full",
                                 {"--trace", "-"},
                                 "--trace: cannot write standard output: No space left on device"},
                      FailingRun{"TraceOnClosedStandardOutput",
                                 plain,
                                 {"--frames", "300", "--trace", "-"},
                                 "--trace: cannot write standard output: Bad file descriptor",
                                 {},
                                 true},
                      // The limit's signal ignored by the shell, and not: the same either way.
                      FailingRun{"FileSizeLimitIgnored",
                                 "trap '' XFSZ; ulimit -f 200; exec \"$0\" \"$@\"",
                                 {"--trace", "@/t.txt"},
                                 "/w.wav': File too large"},
                      FailingRun{"FileSizeLimit",
                                 plain,
                                 {"--trace", "@/t.txt"},
                                 "/w.wav': File too large",
                                 {file_size_limit}},
                      FailingRun{"FileSizeLimitWithVideo",
                                 plain,
                                 {"--video", "@/v.mp4"},
                                 "File too large",
                                 {file_size_limit},
                                 false,
                                 true},
                      FailingRun{"EncoderFails",
                                 plain,
                                 {"--video", "@/v.mp4"},
                                 "--video: cannot write '@/v.mp4': ffmpeg failed with "
                                 "exit status 1: Error opening output file @/v.mp4.",
                                 {},
                                 false,
                                 false,
                                 failing_encoder}),
    [](const ::testing::TestParamInfo<FailingRun>& info) { return std::string(info.param.name); });

TEST_F(Outputs, OutOfMemoryIsAnErrorAndLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run within a small address space";
#endif
    // The smallest address space the program starts in (to 64 KB): too small
    // for a run, whatever the size of the libraries it loads.
    auto starts = [](rlim_t bytes) {
        Launch launch;
        launch.limits = {{RLIMIT_AS, bytes}};
        return run_recorder({"--version"}, launch).status == 0;
    };
    rlim_t low = 1 << 20;
    rlim_t high = rlim_t{1} << 30;
    if (starts(low) || !starts(high)) GTEST_SKIP() << "no address-space limit to find";
    while (high - low > 64 * 1024) {
        const rlim_t middle = low + (high - low) / 2;
        (starts(middle) ? high : low) = middle;
    }
    Launch launch;
    launch.limits = {{RLIMIT_AS, high}};
    const RunResult r =
        run_recorder({"--seed", "1234", "--gif", path("g.gif"), "--png", path("p.png"), "--trace",
                      path("t.txt"), "--wav", path("w.wav")},
                     launch);
    EXPECT_EQ(r.status, 1) << "signal " << r.signal << ": " << r.err;
    const auto lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("memory"), std::string::npos) << lines[0];
    EXPECT_EQ(entries(), std::vector<std::string>{}) << "a file was left behind";
}

}  // namespace
}  // namespace sparkshow::record::test
