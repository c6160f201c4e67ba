// Runs the recorder program as a subprocess, in a scratch directory of its own
// (tests/support).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pc/ega_colours.h"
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

// A PNG as libpng reads it, pixels of under 8 bits unpacked to a byte each.
struct Png {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0;  // as stored, before unpacking
    int colour_type = -1;
    std::vector<Rgb> palette;
    bool has_phys = false;
    std::uint32_t phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    // Rows one after another: a colour index a byte, or 3 bytes a pixel for RGB.
    std::vector<std::uint8_t> pixels;
};
// The file at `path`; a test failure, and an empty Png, when it cannot be read.
Png read_png(const std::string& path);

// The GIF's global palette and the picture its images leave on the screen.
struct Played {
    int width = 0, height = 0, images = 0;
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> screen;
};

// The GIF at `path` played to its end, as giflib reads it; a test failure,
// and an empty Played, when it cannot be read.
Played play_gif(const std::string& path);

}  // namespace sparkshow::record::test
