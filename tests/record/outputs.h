// What the tests of the recorder's outputs share: the screen's sizes, the
// EGA's default palette, each frame's screen CRC from a trace, and the
// fixture that runs the recorder in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/ega_colours.h"
#include "recorder_run.h"

namespace sparkshow::record::test {

constexpr int width = 640;
constexpr int stored_height = 350;
constexpr int aspect_height = 480;

// The source row that output row y of a 4:3 picture shows: the nearest one.
inline int nearest_source_row(int y) { return ((2 * y + 1) * stored_height) / (2 * aspect_height); }

// The sixteen colours of the EGA's default palette.
std::vector<Rgb> default_rgb();

// The screen CRC of every frame line of a trace, by frame number.
std::map<std::uint64_t, std::uint32_t> frame_crcs(const std::vector<std::string>& trace);

// A 640x480 picture back to the 640x350 screen it shows.
std::vector<std::uint8_t> unstretch(const std::vector<std::uint8_t>& picture);

// Runs the recorder through `sh -c script` with `args`; the script ends in
// exec "$0" "$@" (after a cd "$1"; shift when it wants the directory).
RunResult run_in_shell(const std::string& script, const std::vector<std::string>& args);

class Outputs : public ScratchDir {
protected:
    // Runs the recorder with a trace beside the other outputs; returns the trace.
    std::vector<std::string> record(std::vector<std::string> args) {
        args.insert(args.end(), {"--trace", path("trace.txt")});
        const RunResult r = run_recorder(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return split_lines(read_file(path("trace.txt")));
    }
    // Starts a video with a stand-in encoder and sends `sig` once it runs
    // (outputs_video_test.cpp).
    void stop_the_encoder(int sig);
};

}  // namespace sparkshow::record::test
