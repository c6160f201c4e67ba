// The outputs for people, read back: PNG with libpng, GIF with giflib, the WAV
// header and samples, the video through ffprobe. Pictures are checked against
// the trace: the CRC of the decoded colour indices is the frame's screen CRC.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pc/crc32.h"
#include "pc/ega_colours.h"
#include "recorder_run.h"
#include "video_writer.h"

extern char** environ;

namespace sparkshow::record::test {
namespace {

constexpr int width = 640;
constexpr int stored_height = 350;
constexpr int aspect_height = 480;

// The source row that output row y of a 4:3 picture shows: the nearest one.
int nearest_source_row(int y) { return ((2 * y + 1) * stored_height) / (2 * aspect_height); }

// The sixteen colours of the EGA's default palette.
std::vector<Rgb> default_rgb() {
    std::vector<Rgb> rgb;
    for (const std::uint8_t value : default_palette) rgb.push_back(ega_colour(value));
    return rgb;
}

// The screen CRC of every frame line of a trace, by frame number.
std::map<std::uint64_t, std::uint32_t> frame_crcs(const std::vector<std::string>& trace) {
    std::map<std::uint64_t, std::uint32_t> crcs;
    for (const std::string& line : trace) {
        FrameLine f;
        if (parse_frame_line(line, f)) crcs[f.frame] = f.crc;
    }
    return crcs;
}

// A 640x480 picture back to the 640x350 screen it shows.
std::vector<std::uint8_t> unstretch(const std::vector<std::uint8_t>& picture) {
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(width) * stored_height);
    for (int y = aspect_height - 1; y >= 0; --y) {
        std::memcpy(&screen[static_cast<std::size_t>(nearest_source_row(y)) * width],
                    &picture[static_cast<std::size_t>(y) * width], width);
    }
    return screen;
}

class Outputs : public ScratchDir {
protected:
    // Runs the recorder with a trace beside the other outputs; returns the trace.
    std::vector<std::string> record(std::vector<std::string> args) {
        args.insert(args.end(), {"--trace", path("trace.txt")});
        const RunResult r = run_recorder(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return split_lines(read_file(path("trace.txt")));
    }
    // Starts a video with a stand-in encoder and sends `sig` once it runs.
    void stop_the_encoder(int sig);
};

// --- PNG ---

TEST_F(Outputs, PngSquarePixelsIsTheScreen) {
    const auto crcs = frame_crcs(
        record({"--seed", "1234", "--frames", "700", "--png", path("p.png"), "--square-pixels"}));
    const Png p = read_png(path("p.png"));
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 350u);
    EXPECT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(p.bit_depth, 4);
    EXPECT_EQ(p.palette, default_rgb());
    // Pixels 35 wide for 48 tall: 48 pixels a unit across, 35 down.
    EXPECT_TRUE(p.has_phys);
    EXPECT_EQ(p.phys_x, 48u);
    EXPECT_EQ(p.phys_y, 35u);
    EXPECT_EQ(p.phys_unit, PNG_RESOLUTION_UNKNOWN);
    ASSERT_EQ(p.pixels.size(), 224000u);
    EXPECT_EQ(crc32(p.pixels), crcs.at(700));
}

TEST_F(Outputs, PngFourThreeRepeatsNearestRows) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "700", "--png", path("p.png")}));
    const Png p = read_png(path("p.png"));
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    EXPECT_EQ(p.palette.size(), 16u);
    EXPECT_FALSE(p.has_phys);
    ASSERT_EQ(p.pixels.size(), 640u * 480u);
    const auto screen = unstretch(p.pixels);
    EXPECT_EQ(crc32(screen), crcs.at(700));
    for (int y = 0; y < aspect_height; ++y) {
        ASSERT_EQ(
            std::memcmp(&p.pixels[static_cast<std::size_t>(y) * width],
                        &screen[static_cast<std::size_t>(nearest_source_row(y)) * width], width),
            0)
            << "row " << y;
    }
}

TEST_F(Outputs, PngOfAnEndInTextModeIsTheLastFrame) {
    // A key in the finale's letters: the run ends in text mode with sparks'
    // traces still on the screen, which the switch to text mode clears.
    const auto trace =
        record({"--seed", "1234", "--key", "3050:32", "--png", path("p.png"), "--square-pixels"});
    ASSERT_EQ(trace.back(), "end 0 text");
    FrameLine last;
    ASSERT_TRUE(parse_frame_line(trace[trace.size() - 2], last));
    ASSERT_NE(last.crc, crc32(std::vector<std::uint8_t>(224000, 0)))
        << "the case needs a picture that is not black";
    EXPECT_EQ(crc32(read_png(path("p.png")).pixels), last.crc);
}

TEST_F(Outputs, PngOfEscapeIsTheScreenLeft) {
    const auto trace =
        record({"--seed", "1234", "--key", "500:27", "--png", path("p.png"), "--square-pixels"});
    ASSERT_EQ(trace.back(), "end 0 graphics");
    // Frame 500 saw the key and drew nothing: the screen is frame 499's.
    EXPECT_EQ(crc32(read_png(path("p.png")).pixels), frame_crcs(trace).at(499));
}

// --- GIF ---

struct GifImage {
    int left, top, width, height;
    int delay;
    int transparent;
    std::vector<std::uint8_t> pixels;
};

struct Gif {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    bool loops_forever = false;
    std::vector<GifImage> images;

    // The screen after each image, built up from black.
    template <typename Visit>
    void play(Visit visit) const {
        std::vector<std::uint8_t> canvas(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        int time = 0;
        for (const GifImage& im : images) {
            for (int y = 0; y < im.height; ++y) {
                for (int x = 0; x < im.width; ++x) {
                    const std::uint8_t v = im.pixels[static_cast<std::size_t>(y * im.width + x)];
                    if (v != im.transparent)
                        canvas[static_cast<std::size_t>((im.top + y) * width + im.left + x)] = v;
                }
            }
            visit(im, time, canvas);
            time += im.delay;
        }
    }
};

Gif read_gif(const std::string& path) {
    Gif g;
    int err = 0;
    GifFileType* f = DGifOpenFileName(path.c_str(), &err);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(err);
        return g;
    }
    if (DGifSlurp(f) != GIF_OK) {
        ADD_FAILURE() << path << " is not a valid GIF: " << GifErrorString(f->Error);
        DGifCloseFile(f, &err);
        return g;
    }
    g.width = f->SWidth;
    g.height = f->SHeight;
    if (f->SColorMap != nullptr) {
        for (int i = 0; i < f->SColorMap->ColorCount; ++i) {
            const GifColorType c = f->SColorMap->Colors[i];
            g.palette.push_back(Rgb{c.Red, c.Green, c.Blue});
        }
    }
    for (int i = 0; i < f->ImageCount; ++i) {
        const SavedImage& s = f->SavedImages[i];
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = s.ExtensionBlocks[e];
            const ExtensionBlock& next = s.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                next.Bytes[0] == 1) {
                g.loops_forever = next.Bytes[1] == 0 && next.Bytes[2] == 0;
            }
        }
        GraphicsControlBlock gcb{};
        EXPECT_EQ(DGifSavedExtensionToGCB(f, i, &gcb), GIF_OK) << "image " << i << " has no delay";
        EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
        EXPECT_EQ(s.ImageDesc.ColorMap, nullptr) << "one palette for all";
        GifImage im{s.ImageDesc.Left,
                    s.ImageDesc.Top,
                    s.ImageDesc.Width,
                    s.ImageDesc.Height,
                    gcb.DelayTime,
                    gcb.TransparentColor,
                    {}};
        im.pixels.assign(s.RasterBits,
                         s.RasterBits + static_cast<std::size_t>(im.width) * im.height);
        g.images.push_back(im);
    }
    DGifCloseFile(f, &err);
    return g;
}

TEST_F(Outputs, GifReplaysTheScreenFrameByFrame) {
    // At 25 fps every frame lasts 4 cs: no image is too short to keep.
    const auto crcs = frame_crcs(record({"--seed", "1234", "--frames", "400", "--fps", "25",
                                         "--square-pixels", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 350);
    EXPECT_EQ(g.palette, default_rgb());
    EXPECT_TRUE(g.loops_forever);
    ASSERT_FALSE(g.images.empty());
    EXPECT_EQ(g.images[0].width * g.images[0].height, 640 * 350)
        << "the first image is the whole screen";

    // One image for each frame whose screen changed.
    std::size_t changes = 1;
    for (std::uint64_t f = 2; f <= 400; ++f) changes += crcs.at(f) != crcs.at(f - 1) ? 1 : 0;
    EXPECT_EQ(g.images.size(), changes);
    std::size_t area = 0;
    int total = 0;
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        ASSERT_EQ(start % 4, 0);
        const auto frame = static_cast<std::uint64_t>(start / 4 + 1);
        EXPECT_EQ(crc32(screen), crcs.at(frame)) << "frame " << frame;
        area += static_cast<std::size_t>(im.width * im.height);
        total = start + im.delay;
    });
    EXPECT_EQ(total, 1600) << "400 frames of 4 cs";
    EXPECT_LT(area, g.images.size() * 640 * 350 / 2) << "changed rectangles, not whole screens";
}

TEST_F(Outputs, GifAtSixtyFramesASecond) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "300", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    int total = 0;
    std::vector<std::uint8_t> last;
    // Frame F starts at (F-1) * 100 / 60 cs, rounded: 0, 2, 3, 5, 7, 8, ...
    auto frame_start_cs = [](std::uint64_t f) {
        return static_cast<int>(((f - 1) * 200 + 60) / 120);
    };
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        EXPECT_GE(im.delay, 2) << "viewers stretch shorter delays";
        // An image starts where a frame starts and shows that frame, or the
        // next one when the first would have shown for less than 2 cs.
        std::uint64_t frame = 1;
        while (frame_start_cs(frame) < start) ++frame;
        ASSERT_EQ(frame_start_cs(frame), start) << "an image between frames";
        const std::uint32_t shown = crc32(unstretch(screen));
        bool matches = false;
        for (std::uint64_t f = frame; f <= 300 && frame_start_cs(f) < start + 2; ++f) {
            matches = matches || crcs.at(f) == shown;
        }
        EXPECT_TRUE(matches) << "image at " << start << " cs";
        total = start + im.delay;
        last = screen;
    });
    EXPECT_EQ(total, 500) << "300 frames at 60 a second";
    EXPECT_EQ(crc32(unstretch(last)), crcs.at(300));
}

TEST_F(Outputs, GifEveryKthFrameEndsOnTheLast) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "200", "--fps", "25", "--every", "7",
                           "--square-pixels", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    int total = 0;
    std::uint64_t last_frame = 0;
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        const auto frame = static_cast<std::uint64_t>(start / 4 + 1);
        EXPECT_TRUE((frame - 1) % 7 == 0 || frame == 200) << "frame " << frame;
        EXPECT_EQ(crc32(screen), crcs.at(frame)) << "frame " << frame;
        total = start + im.delay;
        last_frame = frame;
    });
    EXPECT_EQ(total, 800);
    EXPECT_EQ(last_frame, 200u);
}

// --- WAV ---

struct Wav {
    std::string riff, wave, fmt, data;
    std::uint32_t riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, data_size = 0;
    std::uint16_t format = 0, channels = 0, block = 0, bits = 0;
    std::vector<std::int16_t> samples;
};

Wav read_wav(const std::string& path) {
    const std::string bytes = read_file(path);
    Wav w;
    if (bytes.size() < 44) {
        ADD_FAILURE() << path << " is too short for a WAV";
        return w;
    }
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16;
    };
    w.riff = bytes.substr(0, 4);
    w.riff_size = u32(4);
    w.wave = bytes.substr(8, 4);
    w.fmt = bytes.substr(12, 4);
    w.fmt_size = u32(16);
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u32(24);
    w.byte_rate = u32(28);
    w.block = u16(32);
    w.bits = u16(34);
    w.data = bytes.substr(36, 4);
    w.data_size = u32(40);
    EXPECT_EQ(bytes.size(), 44 + std::size_t{w.data_size});
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        w.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return w;
}

TEST_F(Outputs, WavHeaderAndClicksWhileBurstsCrackle) {
    const auto trace = record({"--seed", "1234", "--frames", "900", "--wav", path("w.wav")});
    const Wav w = read_wav(path("w.wav"));
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.fmt_size, 16u);
    EXPECT_EQ(w.format, 1u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.byte_rate, 96000u);
    EXPECT_EQ(w.block, 2u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.data, "data");
    EXPECT_EQ(w.riff_size, 36 + w.data_size);
    ASSERT_EQ(w.samples.size(), 900u * 800u) << "800 samples a frame at 60 frames a second";

    // crackle[F] is the value after frame F's step; the speaker clicks only in
    // steps that begin or open with crackle above zero, and a click's short
    // tail may reach into the next frame.
    std::vector<int> crackle(901, 0);
    for (const std::string& line : trace) {
        FrameLine f;
        if (parse_frame_line(line, f)) crackle[f.frame] = f.crackle;
    }
    auto loudness = [&](std::size_t frame) {
        int peak = 0;
        for (std::size_t i = (frame - 1) * 800; i < frame * 800; ++i)
            peak = std::max(peak, std::abs(int{w.samples[i]}));
        return peak;
    };
    int crackling = 0;
    for (std::size_t f = 3; f <= 900; ++f) {
        if (crackle[f] == 0 && crackle[f - 1] == 0 && crackle[f - 2] == 0) {
            ASSERT_EQ(loudness(f), 0) << "frame " << f << " is silent";
        } else if (crackle[f - 1] > 0) {
            crackling = std::max(crackling, loudness(f));
        }
    }
    EXPECT_GT(crackling, 1000) << "bursts crackle";
}

TEST_F(Outputs, WavLengthFollowsTheFrameRate) {
    // F * 48000 / fps samples up to the end of frame F, in whole samples.
    const std::pair<const char*, std::uint64_t> rates[] = {
        {"50", 50'000}, {"7", 7'000}, {"59.94", 59'940}};
    for (const auto& [fps, milli] : rates) {
        record({"--seed", "5", "--frames", "101", "--fps", fps, "--wav", path("w.wav")});
        EXPECT_EQ(read_wav(path("w.wav")).samples.size(), std::uint64_t{101} * 48000 * 1000 / milli)
            << fps;
    }
}

// --- video ---

TEST_F(Outputs, VideoHasPictureAndSound) {
    if (find_program("ffmpeg").empty() || find_program("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* file;
        std::vector<std::string> extra;
        std::string video, audio, size;
    };
    for (const Case& c : {Case{"v.mp4", {}, "h264", "aac", "640x480"},
                          Case{"v.webm", {"--square-pixels"}, "vp9", "opus", "640x350"}}) {
        std::vector<std::string> args = {"--seed", "1234",    "--frames",
                                         "120",    "--video", path(c.file)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        record(args);
        const RunResult probe =
            run_command({"ffprobe", "-v", "error", "-show_entries",
                         "stream=codec_type,codec_name,width,height,sample_rate", "-of",
                         "compact=p=0:nk=1", path(c.file)});
        ASSERT_EQ(probe.status, 0) << probe.err;
        const auto streams = split_lines(probe.out);
        ASSERT_EQ(streams.size(), 2u) << probe.out;
        EXPECT_NE(
            probe.out.find(c.video + "|video|" + c.size.substr(0, 3) + "|" + c.size.substr(4)),
            std::string::npos)
            << probe.out;
        EXPECT_NE(probe.out.find(c.audio + "|audio|48000"), std::string::npos) << probe.out;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"trace.txt", "v.mp4", "v.webm"}))
        << "scratch files are gone";
}

// Runs the recorder through `sh -c script` with `args`; the script ends in
// exec "$0" "$@" (after a cd "$1"; shift when it wants the directory).
RunResult run_in_shell(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"sh", "-c", script, SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words);
}

TEST_F(Outputs, VideoNameWithAColon) {
    if (find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // Relative: ffmpeg must not take "a" for a protocol in any name it is given.
    const RunResult r =
        run_in_shell("cd \"$1\" && shift && exec \"$0\" \"$@\"",
                     {dir.string(), "--seed", "1", "--frames", "5", "--video", "a:b.mp4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"a:b.mp4"}));
    EXPECT_GT(std::filesystem::file_size(path("a:b.mp4")), 0u);
}

TEST_F(Outputs, SignalStopsTheEncoderAndLeavesNoFile) {
    // Every signal whose default ends the process, as a user or a timer sends it.
    for (const int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        stop_the_encoder(sig);
    }
}

void Outputs::stop_the_encoder(int sig) {
    // A stand-in encoder that, like ffmpeg, creates its output by name after
    // it has started, and only once its input ends. Its standard error is
    // the recorder's to keep; it reports on descriptor 3, which the recorder
    // passes on.
    std::filesystem::create_directory(path("bin"));
    const std::string encoder = path("bin/ffmpeg");
    std::ofstream(encoder) << "#!/bin/sh\n"
                              "for last; do :; done\n"
                              "echo started >&3\n"
                              "cat >/dev/null\n"
                              "echo encoded > \"${last#file:}\"\n";
    std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);

    int err_pipe[2];
    ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    // Its environment is PATH alone, the stand-in first.
    const char* usual_path = std::getenv("PATH");
    SpawnRequest request;
    request.argv = {SPARKSHOW_RECORD_PROGRAM, "--video", path("v.mp4")};
    request.env = {"PATH=" + path("bin") + ":" +
                   (usual_path != nullptr ? usual_path : "/usr/bin:/bin")};
    request.clear_env = true;
    request.err = err_pipe[1];
    request.fds = {{3, err_pipe[1]}};
    std::string error;
    const pid_t pid = spawn_program(request, error);
    close(err_pipe[1]);
    ASSERT_GE(pid, 0) << error;

    // Once the encoder runs, stop the recorder; then read its standard error
    // and descriptor 3 (one pipe, which the encoder shares) to the end: every
    // process that held it is gone.
    std::string err;
    char buffer[256];
    bool signalled = false;
    for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) continue;
        err.append(buffer, static_cast<std::size_t>(n));
        if (!signalled && err.find("started\n") != std::string::npos) {
            kill(pid, sig);
            signalled = true;
        }
    }
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(signalled) << err;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << "status " << status << ": " << err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"bin"})) << "no output, no scratch file";
}

// --- what the outputs go into ---

// Makes `kind` at `path`: "null" and "full" are character devices like the
// system's (1,3 and 1,7), "fifo" a FIFO. False, with `why`, where the system
// does not allow it (devices need privileges and a file system without nodev).
bool make_node(const std::string& path, const std::string& kind, std::string& why) {
    if (kind == "fifo") {
        if (mkfifo(path.c_str(), 0644) == 0) return true;
        why = std::string("mkfifo: ") + std::strerror(errno);
        return false;
    }
    const dev_t device = makedev(1, kind == "null" ? 3 : 7);
    if (mknod(path.c_str(), S_IFCHR | 0666, device) != 0) {
        why = std::string("mknod: ") + std::strerror(errno);
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("a device made here cannot be opened: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

struct NodeCase {
    const char* name;
    const char* kind;               // "null", "full" or "fifo"
    const char* file;               // the node's name
    std::vector<std::string> args;  // "@" stands for the node
    int status;
    std::string message;  // with status 1: a fragment of the one line ("@" as in args)
    bool needs_ffmpeg = false;
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class NotRegularFiles : public ScratchDir, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NotRegularFiles, AreWrittenAsTheyAre) {
    const NodeCase& c = GetParam();
    if (c.needs_ffmpeg && find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string node = path(c.file);
    std::string why;
    if (!make_node(node, c.kind, why)) GTEST_SKIP() << why;
    struct stat before {};
    ASSERT_EQ(stat(node.c_str(), &before), 0);
    const bool fifo = std::string(c.kind) == "fifo";

    auto with = [&](const std::string& target) {
        std::vector<std::string> args = {"--seed", "1234", "--frames", "50"};
        for (const std::string& a : c.args) {
            const auto at = a.find('@');
            args.push_back(at == std::string::npos ? a
                                                   : a.substr(0, at) + target + a.substr(at + 1));
        }
        return args;
    };
    Launch launch;
    // The FIFO's read end, opened first so the recorder's open does not wait.
    const int reader = fifo ? open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    launch.drain = reader;
    const RunResult r = run_recorder(with(node), launch);
    if (reader >= 0) close(reader);

    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        EXPECT_EQ(r.err, "");
    } else {
        const auto lines = split_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, node);
        EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    }
    struct stat after {};
    ASSERT_EQ(stat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "no longer the same kind of file";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(entries(), std::vector<std::string>{c.file}) << "a file was left behind";

    if (fifo) {
        // What came through is what a regular file gets (a video differs in
        // its muxer's identifiers; a WAV's header cannot give sizes).
        const std::string extension = std::filesystem::path(c.file).extension().string();
        const std::string reference = path("reference" + extension);
        ASSERT_EQ(run_recorder(with(reference)).status, 0);
        const std::string expected = read_file(reference);
        if (c.needs_ffmpeg) {
            EXPECT_GT(r.drained.size(), 1000u);
            EXPECT_EQ(r.drained.substr(0, 4), expected.substr(0, 4));
        } else if (extension == ".wav") {
            ASSERT_EQ(r.drained.size(), expected.size());
            EXPECT_EQ(r.drained.substr(44), expected.substr(44));
            EXPECT_EQ(r.drained.substr(4, 4), std::string(4, '\xff')) << "a streamed WAV's size";
            EXPECT_EQ(r.drained.substr(40, 4), std::string(4, '\xff'));
        } else {
            EXPECT_EQ(r.drained, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Record, NotRegularFiles,
    ::testing::Values(
        // One null device for several outputs: nothing to overwrite.
        NodeCase{"NullDevice",
                 "null",
                 "node",
                 {"--trace", "@", "--png", "@", "--gif", "@", "--wav", "@"},
                 0,
                 ""},
        NodeCase{"NullDeviceVideo", "null", "node.mp4", {"--video", "@"}, 0, "", true},
        NodeCase{"FullDevicePicture",
                 "full",
                 "node",
                 {"--png", "@"},
                 1,
                 "--png: cannot write '@': No space left on device"},
        NodeCase{"FullDeviceTrace",
                 "full",
                 "node",
                 {"--trace", "@"},
                 1,
                 "--trace: cannot write '@': No space left on device"},
        NodeCase{"FullDeviceVideo",
                 "full",
                 "node.mkv",
                 {"--video", "@"},
                 1,
                 "--video: cannot write '@': No space left on device",
                 true},
        NodeCase{"FifoTrace", "fifo", "node", {"--trace", "@"}, 0, ""},
        NodeCase{"FifoPicture", "fifo", "node.png", {"--png", "@"}, 0, ""},
        NodeCase{"FifoAnimation", "fifo", "node.gif", {"--gif", "@"}, 0, ""},
        NodeCase{"FifoSound", "fifo", "node.wav", {"--wav", "@"}, 0, ""},
        NodeCase{"FifoVideo", "fifo", "node.mkv", {"--video", "@"}, 0, "", true}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

TEST_F(Outputs, StandardOutputByName) {
    // The name of the descriptor: written through, whatever it is open on.
    if (access("/dev/fd/1", F_OK) != 0) GTEST_SKIP() << "no /dev/fd";
    const std::vector<std::string> args = {"--seed", "1234",    "--frames",
                                           "50",     "--trace", "/dev/fd/1"};
    const auto expected = trace_of({"--seed", "1234", "--frames", "50"});
    ASSERT_EQ(expected.size(), 51u);

    const RunResult to_file = run_recorder(args);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(split_lines(to_file.out), expected) << "standard output a file";

    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    Launch launch;
    launch.stdout_to = pipe_fds[1];
    launch.drain = pipe_fds[0];
    const RunResult to_pipe = run_recorder(args, launch);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(to_pipe.status, 0) << to_pipe.err;
    EXPECT_EQ(split_lines(to_pipe.drained), expected) << "standard output a pipe";
}

// A name of a descriptor the recorder was started with, opened by the shell
// on a regular file: written through it, at its offset, after what is there
// and before what comes next, as a shell's redirections expect.
struct DescriptorCase {
    const char* name;
    const char* shell;   // runs the recorder as "$0" "$@" in the scratch directory
    const char* option;  // the output
    const char* target;  // its name; "v.mkv" is made a link to /dev/stdout
    const char* before;  // what "out" holds before the run (nullptr: no file)
    const char* prefix;  // what must come before the output in "out", and after it
    const char* suffix;
    bool appending = false;  // a WAV's sizes are then a streamed one's
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class DescriptorNames : public ScratchDir, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(DescriptorNames, WriteThroughTheDescriptor) {
    const DescriptorCase& c = GetParam();
    const std::string option = c.option;
    if (option == "--video" && find_program("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<std::string> run = {"--seed", "1234", "--frames", "50"};
    const std::string extension = option == "--trace" ? ".txt"
                                  : option == "--png" ? ".png"
                                  : option == "--gif" ? ".gif"
                                  : option == "--wav" ? ".wav"
                                                      : ".mkv";
    std::vector<std::string> args = run;
    args.insert(args.end(), {c.option, path("reference" + extension)});
    ASSERT_EQ(run_recorder(args).status, 0);
    const std::string expected = read_file(path("reference" + extension));
    std::filesystem::remove(path("reference" + extension));

    if (c.before != nullptr) std::ofstream(path("out")) << c.before;
    std::vector<std::string> left = {"out"};
    if (std::string(c.target) == "v.mkv") {
        std::filesystem::create_symlink("/dev/stdout", path("v.mkv"));
        left.push_back("v.mkv");
    }
    // Scratch files, where there is no room beside the output, go here.
    const std::string tmp = dir.string() + "-tmp";
    std::filesystem::create_directory(tmp);
    std::vector<std::string> words = {"sh", "-c", std::string("cd \"$1\" && shift && ") + c.shell,
                                      SPARKSHOW_RECORD_PROGRAM, dir.string()};
    words.insert(words.end(), run.begin(), run.end());
    words.insert(words.end(), {c.option, c.target});
    Launch launch;
    launch.env = {"TMPDIR=" + tmp};
    const RunResult r = run_command(words, launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a scratch file was left";
    std::filesystem::remove_all(tmp);
    EXPECT_EQ(entries(), left) << "a file was left, or the output replaced";

    const std::string out = read_file(path("out"));
    const std::size_t prefix = std::strlen(c.prefix);
    const std::size_t suffix = std::strlen(c.suffix);
    ASSERT_GE(out.size(), prefix + suffix);
    EXPECT_EQ(out.substr(0, prefix), c.prefix);
    EXPECT_EQ(out.substr(out.size() - suffix), c.suffix);
    const std::string written = out.substr(prefix, out.size() - prefix - suffix);
    if (option == "--video") {
        // The muxer's identifiers differ from run to run.
        EXPECT_GT(written.size(), 1000u);
        EXPECT_EQ(written.substr(0, 4), expected.substr(0, 4));
    } else if (c.appending && option == "--wav") {
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_EQ(written.substr(44), expected.substr(44));
        EXPECT_EQ(written.substr(4, 4), std::string(4, '\xff')) << "a streamed WAV's size";
    } else {
        EXPECT_EQ(written, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Record, DescriptorNames,
    ::testing::Values(
        DescriptorCase{"TraceAppended", "\"$0\" \"$@\" >> out", "--trace", "/dev/stdout",
                       "EARLIER LINE\n", "EARLIER LINE\n", ""},
        DescriptorCase{"TraceInAGroup", "{ echo BEFORE; \"$0\" \"$@\"; echo AFTER; } > out",
                       "--trace", "/dev/stdout", nullptr, "BEFORE\n", "AFTER\n"},
        DescriptorCase{"TraceToStandardError", "\"$0\" \"$@\" 2>> out", "--trace", "/dev/stderr",
                       "LOG\n", "LOG\n", ""},
        DescriptorCase{"TraceThroughProc", "{ echo BEFORE; \"$0\" \"$@\"; echo AFTER; } > out",
                       "--trace", "/proc/self/fd/1", nullptr, "BEFORE\n", "AFTER\n"},
        DescriptorCase{"PictureOnDescriptorThree",
                       "{ echo BEFORE >&3; \"$0\" \"$@\"; echo AFTER >&3; } 3> out", "--png",
                       "/dev/fd/3", nullptr, "BEFORE\n", "AFTER\n"},
        DescriptorCase{"AnimationAppended", "\"$0\" \"$@\" >> out", "--gif", "/dev/fd/1",
                       "GIF BEFORE\n", "GIF BEFORE\n", ""},
        DescriptorCase{"SoundInAGroup", "{ echo BEFORE; \"$0\" \"$@\"; echo AFTER; } > out",
                       "--wav", "/dev/stdout", nullptr, "BEFORE\n", "AFTER\n"},
        DescriptorCase{"SoundAppended", "\"$0\" \"$@\" >> out", "--wav", "/dev/stdout", "EARLIER\n",
                       "EARLIER\n", "", true},
        DescriptorCase{"VideoThroughALink", "{ echo BEFORE; \"$0\" \"$@\"; echo AFTER; } > out",
                       "--video", "v.mkv", nullptr, "BEFORE\n", "AFTER\n"}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(Outputs, ADescriptorNotOpenForWritingIsRefusedBeforeTheRun) {
    // Standard input (open for reading only), and a number that is no descriptor.
    for (const char* name : {"/dev/stdin", "/dev/fd/0", "/dev/fd/57"}) {
        const RunResult r = run_in_shell(
            "exec \"$0\" \"$@\" </dev/null",
            {"--seed", "1", "--trace", path("t.txt"), "--png", name, "--wav", path("w.wav")});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("sparkshow-record: --png: cannot write '") + name +
                             "': Bad file descriptor\n");
        EXPECT_EQ(entries(), std::vector<std::string>{}) << name;
        for (const std::string& e : entries()) std::filesystem::remove(path(e));
    }
}

TEST_F(Outputs, ReplacedFilesKeepTheirModeAndOwner) {
    const std::pair<const char*, std::filesystem::perms> files[] = {
        {"t.txt", static_cast<std::filesystem::perms>(0600)},
        {"p.png", static_cast<std::filesystem::perms>(0640)},
        {"g.gif", static_cast<std::filesystem::perms>(0604)},
        {"w.wav", static_cast<std::filesystem::perms>(0755)}};
    // Only a privileged run can give a file away (and keep it given away).
    const bool root = geteuid() == 0;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        std::ofstream(path(files[i].first)) << "old";
        std::filesystem::permissions(path(files[i].first), files[i].second);
        if (root) {
            ASSERT_EQ(chown(path(files[i].first).c_str(), 1234 + static_cast<uid_t>(i), 4321), 0);
        }
    }
    const RunResult r =
        run_recorder({"--seed", "9", "--frames", "20", "--trace", path("t.txt"), "--png",
                      path("p.png"), "--gif", path("g.gif"), "--wav", path("w.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::string file = path(files[i].first);
        EXPECT_NE(read_file(file), "old") << file << " was not replaced";
        EXPECT_EQ(std::filesystem::status(file).permissions(), files[i].second) << file;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        if (root) {
            EXPECT_EQ(st.st_uid, 1234 + i) << file;
            EXPECT_EQ(st.st_gid, 4321u) << file;
        }
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"g.gif", "p.png", "t.txt", "w.wav"}));
}

TEST_F(Outputs, ThroughALinkItsTargetIsReplaced) {
    namespace fs = std::filesystem;
    fs::create_directory(path("sub"));
    std::ofstream(path("picture.png")) << "old";
    std::ofstream(path("animation.gif")) << "old";
    std::ofstream(path("end.txt")) << "old";
    // Relative links (one from another directory), a chain of two, one to nothing yet.
    const std::pair<const char*, const char*> links[] = {{"p.png", "picture.png"},
                                                         {"sub/g.gif", "../animation.gif"},
                                                         {"t.txt", "middle.txt"},
                                                         {"middle.txt", "end.txt"},
                                                         {"w.wav", "sub/sound.wav"}};
    for (const auto& [link, to] : links) fs::create_symlink(to, path(link));
    const RunResult r =
        run_recorder({"--seed", "9", "--frames", "20", "--trace", path("t.txt"), "--png",
                      path("p.png"), "--gif", path("sub/g.gif"), "--wav", path("w.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [link, to] : links) {
        ASSERT_TRUE(fs::is_symlink(path(link))) << link << " is no longer a link";
        EXPECT_EQ(fs::read_symlink(path(link)).string(), to);
    }
    EXPECT_EQ(read_file(path("picture.png")).substr(0, 4), "\x89PNG");
    EXPECT_EQ(read_file(path("animation.gif")).substr(0, 6), "GIF89a");
    EXPECT_EQ(split_lines(read_file(path("end.txt"))).size(), 21u);
    EXPECT_EQ(read_file(path("sub/sound.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"animation.gif", "end.txt", "middle.txt", "p.png",
                                        "picture.png", "sub", "t.txt", "w.wav"}));
}

TEST_F(Outputs, AnyNameTheFileSystemTakes) {
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (longest < 16) GTEST_SKIP() << "names are short here";
    for (const long length : {longest - 7, longest}) {
        const std::string name(static_cast<std::size_t>(length), 'n');
        const RunResult r = run_recorder({"--seed", "9", "--frames", "5", "--png", path(name)});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        std::filesystem::remove(path(name));
    }
}

// Targets the user may not write, refused before anything runs, as the
// shell's > refuses them, each message naming what refused: run as an
// unprivileged user (as root, through setpriv as nobody), in "open" (a
// directory anyone may write) or "closed" (one the user may not).
struct RefusedCase {
    const char* name;
    const char* cwd;      // "open" or "closed"
    const char* target;   // as given, relative to cwd
    const char* file;     // the file that exists beforehand, relative to the scratch dir
    unsigned mode;        // its mode
    const char* link;     // a symbolic link made in cwd, named `target`, to this; or nullptr
    std::string message;  // "@" stands for the scratch directory
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTargets : public ScratchDir, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTargets, AreRefusedNamingWhatRefused) {
    const RefusedCase& c = GetParam();
    namespace fs = std::filesystem;
    const bool root = geteuid() == 0;
    std::vector<std::string> words;
    if (root) {
        words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::vector<std::string> version = words;
        version.insert(version.end(), {SPARKSHOW_RECORD_PROGRAM, "--version"});
        if (find_program("setpriv").empty() || run_command(version).status != 0)
            GTEST_SKIP() << "nobody cannot run the recorder here";
    }
    fs::create_directory(path("open"));
    fs::create_directory(path("closed"));
    std::ofstream(path(c.file)) << "OLD\n";
    fs::permissions(path(c.file), static_cast<fs::perms>(c.mode));
    if (c.link != nullptr) fs::create_symlink(c.link, path(std::string(c.cwd) + "/" + c.target));
    fs::permissions(path("open"), static_cast<fs::perms>(0777));
    // As root the directory is not nobody's to write; as its owner, it must be read-only.
    fs::permissions(path("closed"), static_cast<fs::perms>(root ? 0755 : 0555));
    fs::permissions(dir, static_cast<fs::perms>(0755));
    const std::string cwd = path(c.cwd);
    words.insert(words.end(),
                 {"sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", SPARKSHOW_RECORD_PROGRAM,
                  cwd, "--seed", "1", "--frames", "5", "--trace", c.target});
    const RunResult r = run_command(words);
    fs::permissions(path("closed"), static_cast<fs::perms>(0755));
    EXPECT_EQ(r.status, 1) << r.err;
    std::string message = "sparkshow-record: --trace: " + c.message + "\n";
    if (const auto at = message.find('@'); at != std::string::npos)
        message.replace(at, 1, dir.string());
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(read_file(path(c.file)), "OLD\n");
    std::vector<std::string> in_cwd;
    for (const auto& e : fs::directory_iterator(cwd)) in_cwd.push_back(e.path().filename());
    std::vector<std::string> before;
    if (std::string(c.file).rfind(std::string(c.cwd) + "/", 0) == 0)
        before.push_back(fs::path(c.file).filename());
    if (c.link != nullptr) before.push_back(c.target);
    std::sort(in_cwd.begin(), in_cwd.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(in_cwd, before) << "a file was made";
}

INSTANTIATE_TEST_SUITE_P(
    Record, RefusedTargets,
    ::testing::Values(
        RefusedCase{"ReadOnlyFile", "open", "ro.txt", "open/ro.txt", 0444, nullptr,
                    "cannot write 'ro.txt': Permission denied"},
        RefusedCase{"WritableFileInAClosedDirectory", "closed", "w.txt", "closed/w.txt", 0666,
                    nullptr, "cannot create a file in '.': Permission denied"},
        RefusedCase{"NewFileInAClosedDirectory", "closed", "new.txt", "closed/other.txt", 0666,
                    nullptr, "cannot create a file in '.': Permission denied"},
        RefusedCase{"ThroughALinkIntoAClosedDirectory", "open", "l.txt", "closed/w.txt", 0666,
                    "../closed/w.txt", "cannot create a file in '@/closed': Permission denied"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --- outputs that fail during the run ---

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
                                 "--video: cannot write '@/v.mp4': ffmpeg (picture) failed with "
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
