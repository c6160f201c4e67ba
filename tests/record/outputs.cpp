/*
 * Turns the recorder's outputs back into values the tests can compare, and starts the recorder
 * through a shell.
 */
#include "outputs.h"

#include <cstring>

namespace sparkshow::record::test {

std::vector<Rgb> default_rgb() {
    std::vector<Rgb> rgb;
    for (const std::uint8_t value : default_palette) rgb.push_back(ega_colour(value));
    return rgb;
}

// Lines that do not parse as frame lines are skipped.
std::map<std::uint64_t, std::uint32_t> frame_crcs(const std::vector<std::string>& trace) {
    std::map<std::uint64_t, std::uint32_t> crcs;
    for (const std::string& line : trace) {
        FrameLine f;
        if (parse_frame_line(line, f)) crcs[f.frame] = f.crc;
    }
    return crcs;
}

std::vector<std::uint8_t> unstretch(const std::vector<std::uint8_t>& picture) {
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(width) * stored_height);
    // Rows 1 and 2 both show source row 1 (1050/960 and 1750/960); going upwards, the upper copy
    // is written last and stays.
    for (int y = aspect_height - 1; y >= 0; --y) {
        std::memcpy(&screen[static_cast<std::size_t>(nearest_source_row(y)) * width],
                    &picture[static_cast<std::size_t>(y) * width], width);
    }
    return screen;
}

RunResult run_in_shell(const std::string& script, const std::vector<std::string>& args) {
    // sh takes the word after the script as $0 and the rest as $1 onwards.
    std::vector<std::string> words = {"sh", "-c", script, SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words);
}

}  // namespace sparkshow::record::test
