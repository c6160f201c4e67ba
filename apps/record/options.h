// The recorder's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/geometry.h"
#include "host/settings_table.h"
#include "host/when.h"
#include "look/look.h"
#include "sparkshow_version.h"

namespace sparkshow::record {

inline constexpr const char* program_name = "sparkshow-record";

// Exit statuses of the recorder itself (the show's own status goes into the trace).
inline constexpr int exit_ok = 0;
inline constexpr int exit_io = 1;     // a file could not be read or written, ffmpeg failed
inline constexpr int exit_usage = 2;  // bad command line or bad input data

inline constexpr std::uint32_t most_jobs = 1024;

// Sizes of the pictures: at least the default's 640x480, at most 7680x4320.
inline constexpr int least_width = 640;
inline constexpr int least_height = 480;
inline constexpr int most_width = 7680;
inline constexpr int most_height = 4320;
inline constexpr std::uint32_t most_scale = 12;

// A keystroke joins the BIOS keyboard buffer at the start of frame `frame`:
// character `code` and scan code `scan`. `--key F:0` followed by `--key F:SCAN`
// of the same frame is one extended keystroke (code 0, scan SCAN); any other
// `--key F:CODE` is character CODE with scan code 0.
struct ScheduledKey {
    std::uint64_t frame = 1;
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const ScheduledKey&, const ScheduledKey&) = default;
};

struct Options {
    std::optional<std::uint16_t> seed;  // DOS clock word; none: the real clock
    std::optional<Centis> at;           // --at: the shared show's start, which gave the seed
    std::optional<std::string> arg;     // the show's first argument
    std::vector<ScheduledKey> keys;     // sorted by frame; same frame in the order given
    std::optional<std::uint64_t> frames;
    std::string font;

    std::string trace;  // "-" for standard output
    std::string png;
    std::string gif;
    std::string wav;
    std::string video;

    look::Look look = look::Look::exact;  // of the PNG, GIF and video
    bool sync_test = false;               // the sync test pattern over them
    bool square_pixels = false;
    // The pictures' size (--size WxH, or --scale N: 640N x 480N, or 640N x 350N
    // with square pixels), drawn by the sharp rule; none: the default outputs.
    struct Size {
        int width = 0;
        int height = 0;
    };
    std::optional<Size> size;
    // The screen of a wall the pictures show (--tile CxR+X+Y; --size is one
    // screen's size); none: the screen alone.
    std::optional<Tile> tile;
    std::uint32_t scale = 0;  // --scale N; 0: not given
    // The video's colour resolution: every pixel's own (4:4:4), or one a 2x2
    // block's (4:2:0). None: full below twice the screen's size, else 4:2:0.
    enum class Chroma { full, half };
    std::optional<Chroma> chroma;
    std::uint32_t every = 1;                       // GIF: keep every K-th frame
    std::uint32_t fps_milli = default_fps * 1000;  // frames per 1000 seconds
    bool progress = true;                          // on standard error, when it is a terminal

    // Batch mode: every clock word first..end-1, one summary line each.
    struct SeedRange {
        std::uint32_t first = 0;
        std::uint32_t end = 0;  // one past the last, at most 65536
    };
    std::optional<SeedRange> seeds;
    bool summary = false;
    std::optional<std::uint32_t> jobs;  // threads; none: one a core

    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good; else "--opt: problem"
};

// Parses the arguments after the program name. Options take `--opt value` or
// `--opt=value`.
ParseResult parse_options(int argc, const char* const* argv);

std::string help_text();
std::string version_text();

// 'text', for messages, its control characters escaped (escaped_text).
std::string in_quotes(std::string_view s);
// Whether `path` ends in `ext` ("." and lower-case letters), in any case.
bool has_extension(std::string_view path, std::string_view ext);

// "60", "59.94", "12.5": the rate as written, for messages and ffmpeg.
std::string format_fps(std::uint32_t fps_milli);

}  // namespace sparkshow::record
