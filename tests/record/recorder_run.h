// Runs the recorder program as a subprocess, in a scratch directory of its own
// (tests/support).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_files.h"

namespace sparkshow::record::test {

// Programs, scratch folders and files: the support layer's.
using sparkshow::test::Launch;
using sparkshow::test::read_file;
using sparkshow::test::run_command;
using sparkshow::test::RunResult;
using sparkshow::test::ScratchDir;
using sparkshow::test::split_lines;

// Runs the recorder with `args`; `env` entries ("NAME=value") replace or add
// to the environment.
RunResult run_recorder(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
RunResult run_recorder(const std::vector<std::string>& args, const Launch& launch);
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
