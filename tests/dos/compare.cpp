// sparkshow-dos-compare: checks what SPARKCHK.COM wrote on a real (or
// emulated-by-DOSBox) machine against the recorder's trace of the same run.
//
//   sparkshow-dos-compare run RUN_FOLDER RECORDER_TRACE
//   sparkshow-dos-compare tables DIGEST_FILE     (what x87-tables wrote)
//
// RUN_FOLDER holds CHECK.IN and the files SPARKCHK.COM wrote (DONE.TXT,
// TRACE.TXT, TABLES.BIN, PLANES.BIN). Checks, in this order:
//   - the run finished (DONE.TXT says ok);
//   - the angle tables and every spawn velocity equal this machine's, bit for bit;
//   - every frame has the same counts, crackle and random draws, every key
//     frame and the program's end are the same;
//   - each screen dumped has the CRC-32 the recorder gives for that frame.
// The second form checks only the tables and velocities.
// Exit status: 0 all equal, 1 a difference or a missing file, 2 bad usage.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/crc32.h"
#include "sparks/sparks.h"
#include "tables.h"
#include "world.h"

namespace {

using sparkshow::World;

using sparkshow::plane_bytes;
constexpr std::size_t image_pixels =
    std::size_t{sparkshow::screen_width} * sparkshow::screen_height;

std::string folder;

std::string path_of(const std::string& name) { return folder + "/" + name; }

[[noreturn]] void fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "sparkshow-dos-compare: %s\n", message.c_str());
    std::exit(1);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path + ": " + std::strerror(errno));
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> read_lines(const std::string& path) {
    const auto bytes = read_bytes(path);
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (b != '\r') {
            line.push_back(static_cast<char>(b));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void check_done() {
    const auto lines = read_lines(path_of("DONE.TXT"));
    if (lines.empty() || lines[0].rfind("ok", 0) != 0) {
        fail("the DOS run reports: " + (lines.empty() ? std::string("nothing") : lines[0]));
    }
    // The stack is 6 KiB (tiny.ld): keep a third of it spare.
    const std::size_t at = lines[0].find("stack=");
    if (at == std::string::npos) fail("the DOS run reports no stack use: " + lines[0]);
    const long used = std::strtol(lines[0].c_str() + at + 6, nullptr, 10);
    if (used <= 0 || used > 4096)
        fail("the DOS run used " + std::to_string(used) + " bytes of its 6 KiB stack");
    std::printf("DOS run: %s\n", lines[0].c_str());
}

// A table digest (tables.h) from DOS or the x87 against this machine's.
void check_tables(const std::string& path, const char* who) {
    const auto got = read_bytes(path);
    if (got.size() != sparkshow::dos::table_digest_bytes) {
        fail(path + " has " + std::to_string(got.size()) + " bytes, not " +
             std::to_string(sparkshow::dos::table_digest_bytes));
    }
    World w{};
    sparkshow::build_angle_tables(w);
    std::uint8_t host[sparkshow::dos::table_digest_bytes];
    sparkshow::dos::table_digest(w, host);
    for (int i = 0; i < 2 * sparkshow::angle_count; ++i) {
        const std::uint32_t a = le32(&got[4 * static_cast<std::size_t>(i)]);
        const std::uint32_t b = le32(&host[4 * i]);
        if (a != b) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "%s table, angle %d: %s %08x, host %08x (float bits)",
                          i < sparkshow::angle_count ? "sine" : "cosine",
                          i % sparkshow::angle_count - 180, who, a, b);
            fail(message);
        }
    }
    const std::uint32_t a = le32(&got[8 * sparkshow::angle_count]);
    const std::uint32_t b = le32(&host[8 * sparkshow::angle_count]);
    if (a != b) {
        char message[160];
        std::snprintf(message, sizeof message, "spawn velocities differ: CRC-32 %s %08x, host %08x",
                      who, a, b);
        fail(message);
    }
    std::printf(
        "angle tables: %d entries equal; spawn velocities of speeds %d..%d equal (CRC-32 %08x)\n",
        2 * sparkshow::angle_count, sparkshow::dos::digest_speed_min,
        sparkshow::dos::digest_speed_max, b);
}

struct Trace {
    std::map<std::uint64_t, std::uint32_t>
        crcs;  // the recorder's screen CRC of each frame with one
    std::uint64_t last_frame = 0;
};

// Compares the traces line by line.
Trace compare_traces(const std::string& recorder_trace) {
    const auto dos = read_lines(path_of("TRACE.TXT"));
    const auto rec = read_lines(recorder_trace);
    Trace trace;
    auto& crcs = trace.crcs;
    std::uint64_t frames = 0;
    std::uint64_t keys = 0;
    for (std::size_t i = 0; i < dos.size() || i < rec.size(); ++i) {
        if (i >= dos.size())
            fail("TRACE.TXT ends before line " + std::to_string(i + 1) + ": " + rec[i]);
        if (i >= rec.size())
            fail("the recorder's trace ends before line " + std::to_string(i + 1) + ": " + dos[i]);
        auto d = words(dos[i]);
        const auto r = words(rec[i]);
        // A frame: "F L D H C N @T" on DOS (T: BIOS ticks), "F L D H C N CRC" from the recorder.
        const bool frame_line = d.size() == 7 && d[6].rfind('@', 0) == 0 && r.size() == 7;
        if (frame_line) {
            d.pop_back();
            crcs[std::stoull(r[0])] = static_cast<std::uint32_t>(std::stoul(r[6], nullptr, 16));
            ++frames;
        } else if (d.size() == 2 && d[1] == "key") {
            ++keys;
        }
        if (!d.empty() && d[0] != "end") trace.last_frame = std::stoull(d[0]);
        const std::vector<std::string> r_cmp(
            r.begin(), r.begin() + static_cast<std::ptrdiff_t>(frame_line ? 6 : r.size()));
        if (d != r_cmp) {
            fail("line " + std::to_string(i + 1) + " differs:\n  DOS:      " + dos[i] +
                 "\n  recorder: " + rec[i]);
        }
    }
    std::printf("trace: %zu lines equal (%llu frames, %llu key frames, \"%s\")\n", dos.size(),
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(keys),
                dos.empty() ? "" : dos.back().c_str());
    return trace;
}

// The dump frames that CHECK.IN asks for and the run reached.
std::vector<std::uint64_t> expected_dumps(std::uint64_t last_frame) {
    std::vector<std::uint64_t> dumps;
    for (const auto& line : read_lines(path_of("CHECK.IN"))) {
        const auto w = words(line);
        if (w.size() == 2 && w[0] == "dump" && std::stoull(w[1]) <= last_frame)
            dumps.push_back(std::stoull(w[1]));
    }
    return dumps;
}

void check_screens(const std::map<std::uint64_t, std::uint32_t>& crcs, std::uint64_t last_frame) {
    const auto dumps = expected_dumps(last_frame);
    if (dumps.empty()) return;
    const auto bytes = read_bytes(path_of("PLANES.BIN"));
    const std::size_t record = 4 + 4 * plane_bytes;
    if (bytes.size() != dumps.size() * record) {
        fail("PLANES.BIN has " + std::to_string(bytes.size()) + " bytes, not " +
             std::to_string(dumps.size()) + " screens");
    }
    std::vector<std::uint8_t> image(image_pixels);
    std::string done;
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        const std::uint8_t* r = &bytes[k * record];
        const std::uint64_t frame = le32(r);
        if (frame != dumps[k])
            fail("PLANES.BIN: screen " + std::to_string(k + 1) + " is of frame " +
                 std::to_string(frame));
        // Plane p holds bit p of each pixel; byte o holds pixels 8o..8o+7, bit 7 leftmost.
        for (std::size_t o = 0; o < plane_bytes; ++o) {
            for (int bit = 0; bit < 8; ++bit) {
                std::uint8_t index = 0;
                for (int p = 0; p < 4; ++p)
                    index |= static_cast<std::uint8_t>(
                        ((r[4 + p * plane_bytes + o] >> (7 - bit)) & 1) << p);
                image[o * 8 + static_cast<std::size_t>(bit)] = index;
            }
        }
        const std::uint32_t crc = sparkshow::crc32(image.data(), image.size());
        const auto it = crcs.find(frame);
        if (it == crcs.end())
            fail("frame " + std::to_string(frame) + " has no screen CRC in the recorder's trace");
        if (it->second != crc) {
            char message[120];
            std::snprintf(message, sizeof message,
                          "frame %llu: screen CRC-32 DOS %08x, recorder %08x",
                          static_cast<unsigned long long>(frame), crc, it->second);
            fail(message);
        }
        done += (done.empty() ? "" : " ") + std::to_string(frame);
    }
    std::printf("screens: %zu equal (frames %s)\n", dumps.size(), done.c_str());
}

void usage() {
    std::fprintf(stderr,
                 "usage: sparkshow-dos-compare run RUN_FOLDER RECORDER_TRACE\n"
                 "       sparkshow-dos-compare tables DIGEST_FILE\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const std::string mode = argv[1];
    if (mode == "tables" && argc == 3) {
        check_tables(argv[2], "x87");
        return 0;
    }
    if (mode != "run" || argc != 4) usage();
    folder = argv[2];
    check_done();
    check_tables(path_of("TABLES.BIN"), "DOS");
    const Trace trace = compare_traces(argv[3]);
    check_screens(trace.crcs, trace.last_frame);
    std::printf("the DOS run and the emulated PC agree\n");
    return 0;
}
