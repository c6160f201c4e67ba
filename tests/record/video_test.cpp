// The video for sharing: its size, pixel format and colour tags as ffprobe
// reads them, and the colours of single sparks in a decoded frame, compared
// with the PNG of the same frame.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "pc/ega_colours.h"
#include "recorder_run.h"
#include "spawn.h"

namespace sparkshow::record::test {
namespace {

bool have_ffmpeg() { return !find_program("ffmpeg").empty() && !find_program("ffprobe").empty(); }

struct FormatCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    // ffprobe's "codec_name|profile|width|height|sample_aspect_ratio|pix_fmt|
    // color_range|color_space|color_transfer|color_primaries"
    std::string stream;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class VideoFormats : public ScratchDir, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(VideoFormats, SizePixelFormatAndColourTags) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const FormatCase& c = GetParam();
    std::vector<std::string> args = {"--seed", "1234", "--frames", "30", "--video", path(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_recorder(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult probe = run_command(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
         "stream=codec_name,profile,width,height,sample_aspect_ratio,pix_fmt,color_range,"
         "color_space,color_transfer,color_primaries",
         "-of", "compact=p=0:nk=1", path(c.file)});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, c.stream + "\n");
}

// H.264 4:4:4 is High 4:4:4 Predictive, 4:2:0 Main (x264's preset ultrafast
// uses no tool of High), VP9 4:4:4 profile 1. Sizes of 720
// rows and more are BT.709, smaller ones BT.601 (smpte170m), as players
// assume for a file that does not say.
INSTANTIATE_TEST_SUITE_P(
    Record, VideoFormats,
    ::testing::Values(
        FormatCase{
            "Mp4Default",
            "v.mp4",
            {},
            "h264|High 4:4:4 Predictive|640|480|N/A|yuv444p|tv|smpte170m|smpte170m|smpte170m"},
        FormatCase{"WebmDefault",
                   "v.webm",
                   {},
                   "vp9|Profile 1|640|480|1:1|yuv444p|tv|smpte170m|smpte170m|smpte170m"},
        FormatCase{"MkvStoredShape",
                   "v.mkv",
                   {"--square-pixels"},
                   "h264|High 4:4:4 Predictive|640|350|35:48|yuv444p|tv|smpte170m|smpte170m|"
                   "smpte170m"},
        FormatCase{"Mkv720",
                   "v.mkv",
                   {"--size", "1280x720"},
                   "h264|High 4:4:4 Predictive|1280|720|N/A|yuv444p|tv|bt709|bt709|bt709"},
        FormatCase{"Mp4ScaleTwo",
                   "v.mp4",
                   {"--scale", "2"},
                   "h264|Main|1280|960|N/A|yuv420p|tv|bt709|bt709|bt709"},
        FormatCase{"Webm1080",
                   "v.webm",
                   {"--size", "1920x1080"},
                   "vp9|Profile 1|1920|1080|1:1|yuv444p|tv|bt709|bt709|bt709"},
        FormatCase{"Mp4For1080Sites",
                   "v.mp4",
                   {"--size", "1920x1080", "--chroma", "420"},
                   "h264|Main|1920|1080|N/A|yuv420p|tv|bt709|bt709|bt709"},
        FormatCase{"Mp4StoredShapeTimesTwo",
                   "v.mp4",
                   {"--scale", "2", "--square-pixels"},
                   "h264|Main|1280|700|35:48|yuv420p|tv|smpte170m|smpte170m|smpte170m"},
        FormatCase{"Mp4AskedHalf",
                   "v.mp4",
                   {"--chroma", "420"},
                   "h264|Main|640|480|N/A|yuv420p|tv|smpte170m|smpte170m|smpte170m"},
        FormatCase{"WebmAskedFull",
                   "v.webm",
                   {"--scale", "2", "--chroma", "444"},
                   "vp9|Profile 1|1280|960|1:1|yuv444p|tv|bt709|bt709|bt709"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The colour of every single spark of a frame (a lit screen pixel whose eight
// neighbours are black), in the decoded video and in the PNG, at the centre of
// the spark's picture.
struct SparkCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    int width, height;  // of the output
    int left, top, picture_width, picture_height;
    // The codec's error: the most any channel of a spark may be off (0: not
    // checked), and the sparks in percent whose decoded colour must be
    // nearer their own than any other of the sixteen; a negative percentage:
    // at most that many are (the colours are lost).
    int most_off;
    int own_percent;
};

void PrintTo(const SparkCase& c, std::ostream* os) { *os << c.name; }

class SparkColours : public ScratchDir, public ::testing::WithParamInterface<SparkCase> {};

constexpr int frame = 820;  // bursts fading into single sparks

// The one of the sixteen colours nearest to `c`.
Rgb nearest_colour(const Rgb& c) {
    Rgb best{};
    int best_d = 1 << 30;
    for (const std::uint8_t v : default_palette) {
        const Rgb e = ega_colour(v);
        const int dr = e.r - c.r;
        const int dg = e.g - c.g;
        const int db = e.b - c.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = e;
        }
    }
    return best;
}

TEST_P(SparkColours, OfTheVideoAreThePngs) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const SparkCase& c = GetParam();
    const std::vector<std::string> run = {"--seed", "1234", "--frames", std::to_string(frame)};
    auto record = [&](std::vector<std::string> args) {
        args.insert(args.begin(), run.begin(), run.end());
        const RunResult r = run_recorder(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    record({"--png", path("screen.png"), "--square-pixels"});
    std::vector<std::string> args = {"--png", path("p.png"), "--video", path(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    record(args);
    const Png screen = read_png(path("screen.png"));
    const Png png = read_png(path("p.png"));
    ASSERT_EQ(screen.pixels.size(), std::size_t{640} * 350);
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(c.width));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(c.height));

    // The video's last frame, as ffmpeg decodes it by the file's colour tags.
    const RunResult decoded =
        run_command({"ffmpeg", "-v", "error", "-i", path(c.file), "-vf",
                     "select=eq(n\\," + std::to_string(frame - 1) + ")", "-frames:v", "1", "-f",
                     "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    ASSERT_EQ(decoded.out.size(), std::size_t{png.width} * png.height * 3);

    auto screen_index = [&](int x, int y) {
        return screen.pixels[static_cast<std::size_t>(y) * 640 + x];
    };
    auto png_rgb = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * c.width + x;
        if (png.colour_type == PNG_COLOR_TYPE_PALETTE) return png.palette[png.pixels[at]];
        return Rgb{png.pixels[at * 3], png.pixels[at * 3 + 1], png.pixels[at * 3 + 2]};
    };
    auto video_rgb = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * c.width + x) * 3;
        return Rgb{static_cast<std::uint8_t>(decoded.out[at]),
                   static_cast<std::uint8_t>(decoded.out[at + 1]),
                   static_cast<std::uint8_t>(decoded.out[at + 2])};
    };
    int sparks = 0;
    int own = 0;
    int worst = 0;
    for (int sy = 1; sy < 349; ++sy) {
        for (int sx = 1; sx < 639; ++sx) {
            if (screen_index(sx, sy) == 0) continue;
            bool single = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    single =
                        single && ((dx == 0 && dy == 0) || screen_index(sx + dx, sy + dy) == 0);
            }
            if (!single) continue;
            const int x = c.left + (2 * sx + 1) * c.picture_width / (2 * 640);
            const int y = c.top + (2 * sy + 1) * c.picture_height / (2 * 350);
            const Rgb want = png_rgb(x, y);
            ASSERT_EQ(want, ega_colour(default_palette[screen_index(sx, sy)]))
                << "the PNG shows spark " << sx << "," << sy << " at " << x << "," << y;
            const Rgb got = video_rgb(x, y);
            worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g),
                              std::abs(got.b - want.b)});
            own += nearest_colour(got) == want;
            ++sparks;
        }
    }
    ASSERT_GT(sparks, 30) << "the frame needs single sparks";
    if (c.most_off > 0) {
        EXPECT_LE(worst, c.most_off) << "the most a channel is off";
    }
    if (c.own_percent >= 0) {
        EXPECT_GE(own * 100, c.own_percent * sparks)
            << own << " of " << sparks << " keep their colour";
    } else {
        EXPECT_LE(own * 100, -c.own_percent * sparks)
            << own << " of " << sparks << " keep their colour";
    }
}

// At the screen's size, and at 1920x1080 (2.25 columns a screen pixel), the
// default is 4:4:4; at whole enlargements of 2 and more 4:2:0, where a spark
// covers whole 2x2 blocks across (its rows, 2.74 output rows at --scale 2,
// share some with their neighbours: one of 98 sparks there looks nearer
// another colour). 4:2:0 at the screen's size loses most sparks' colours.
INSTANTIATE_TEST_SUITE_P(
    Record, SparkColours,
    ::testing::Values(
        SparkCase{"Mp4Default", "v.mp4", {}, 640, 480, 0, 0, 640, 480, 48, 100},
        SparkCase{"WebmDefault", "v.webm", {}, 640, 480, 0, 0, 640, 480, 48, 100},
        SparkCase{
            "Mkv1080", "v.mkv", {"--size", "1920x1080"}, 1920, 1080, 240, 0, 1440, 1080, 48, 100},
        SparkCase{"Mp4ScaleTwo", "v.mp4", {"--scale", "2"}, 1280, 960, 0, 0, 1280, 960, 0, 95},
        SparkCase{
            "Mp4ScaleThree", "v.mp4", {"--scale", "3"}, 1920, 1440, 0, 0, 1920, 1440, 48, 100},
        SparkCase{
            "Mp4HalfAtScreenSize", "v.mp4", {"--chroma", "420"}, 640, 480, 0, 0, 640, 480, 0, -50}),
    [](const ::testing::TestParamInfo<SparkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sparkshow::record::test
