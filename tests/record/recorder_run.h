// Runs the recorder program as a subprocess, in a scratch directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sparkshow::record::test {

struct RunResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;  // standard output
    std::string err;  // standard error
    // A process it started was still running when it exited (one that held
    // the descriptor 3 every run inherits).
    bool left_running = false;
    std::string drained;  // what was read from Launch::drain while it ran
};

// How a program is started.
struct Launch {
    std::vector<std::string> env;  // "NAME=value": replaces or adds to the environment
    std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource) in the child, soft and hard
    bool close_stdout = false;                   // standard output closed instead of captured
    int stdout_to = -1;  // standard output this descriptor instead of captured
    int drain = -1;      // read while the program runs (a FIFO's read end)
};

// Runs the recorder with `args`; `env` entries ("NAME=value") replace or add
// to the environment.
RunResult run_recorder(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
RunResult run_recorder(const std::vector<std::string>& args, const Launch& launch);
// Runs any program (found on PATH when `words[0]` has no slash).
RunResult run_command(std::vector<std::string> words, const Launch& launch = {});

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> split_lines(const std::string& text);

// A fresh, empty directory, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The names in the directory, hidden ones included.
    std::vector<std::string> entries() const;

    std::filesystem::path dir;
};

// The trace of `args` (with --trace - added); fails the test on a nonzero status.
std::vector<std::string> trace_of(std::vector<std::string> args);

// The fields of a frame line "F L D H C N R"; empty for other lines.
struct FrameLine {
    std::uint64_t frame = 0;
    int live = 0, dormant = 0, high = 0, crackle = 0;
    std::uint64_t draws = 0;
    std::uint32_t crc = 0;
};
bool parse_frame_line(const std::string& line, FrameLine& f);

}  // namespace sparkshow::record::test
