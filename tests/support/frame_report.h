// The frame report every host on the stage writes for tests
// (SPARKSHOW_FRAME_REPORT=FILE): a line a frame shown, "FRAME CRC KEY
// WALL_US" (its number, the CRC-32 of its index image in eight hex digits,
// 1 when the show read a key in it, else 0, and the system's wall clock
// in microseconds when it was shown, without --clock's correction). One
// reader for every host's tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace sparkshow::test {

struct ReportedFrame {
    std::uint64_t frame = 0;
    std::string crc;  // as the recorder's trace writes it
    bool key = false;
    std::int64_t at_us = 0;  // the wall clock when it was shown
    // Frames are alike when their number, picture and key are (the
    // recorder's have no time).
    friend bool operator==(const ReportedFrame& a, const ReportedFrame& b) {
        return a.frame == b.frame && a.crc == b.crc && a.key == b.key;
    }
};
inline void PrintTo(const ReportedFrame& f, std::ostream* os) {
    *os << f.frame << " " << f.crc << (f.key ? " key" : "");
}

// The frames of a report's text, up to a line not yet ended (a report still
// being written) or not of the form.
inline std::vector<ReportedFrame> parse_frame_report(const std::string& text) {
    std::vector<ReportedFrame> frames;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::istringstream words(text.substr(at, end - at));
        ReportedFrame f;
        int key = 0;
        if (!(words >> f.frame >> f.crc >> key >> f.at_us) || f.crc.size() != 8) break;
        f.key = key != 0;
        frames.push_back(f);
    }
    return frames;
}

}  // namespace sparkshow::test
