// The command line: help and version, and every kind of bad input, each with
// its exit status, a message that names the option, and no file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

// Looks for each option at the start of a help line, not just somewhere in the text, so an option
// that is only mentioned in another one's description does not count as listed.
TEST(Options, HelpListsEveryOption) {
    const RunResult r = run_recorder({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option :
         {"--seed",    "--at",   "--arg",           "--key",   "--frames", "--font",
          "--trace",   "--png",  "--gif",           "--every", "--fps",    "--wav",
          "--video",   "--look", "--square-pixels", "--size",  "--scale",  "--seeds",
          "--summary", "--jobs", "--quiet",         "--help",  "--version"}) {
        bool listed = false;
        // rfind with position 0 can match only at the start of the line. The space after the name
        // keeps the line of --seeds from passing for --seed. The second form is for an option
        // whose line begins with the short name -h.
        for (const std::string& line : split_lines(r.out))
            listed = listed || line.rfind(std::string("  ") + option + " ", 0) == 0 ||
                     line.rfind(std::string("  -h, ") + option + " ", 0) == 0;
        EXPECT_TRUE(listed) << option << " has no line in\n" << r.out;
    }
}

TEST(Options, Version) {
    // Help and version both go to standard output with status 0 and leave standard error empty,
    // the reverse of the bad inputs below, which leave standard output empty and write one line to
    // standard error.
    const RunResult r = run_recorder({"--version"});
    EXPECT_EQ(r.status, 0);
    // The project's version, as CMake's project() gives it.
    EXPECT_EQ(r.out, "sparkshow-record " SPARKSHOW_PROJECT_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// One row of the table below: a command line, and what the recorder must answer to it. The members
// are filled by position in the rows, so a new one belongs at the end, with a default, or each row
// has to change.
struct BadInput {
    const char* name;
    // Only the first "@" of a word is replaced, so a word can name one scratch path and no more.
    // "@/x" becomes the scratch directory followed by "/x".
    std::vector<std::string> args;  // "@" in a word stands for the scratch directory
    // In the table, 2 goes with a command line that is wrong in itself and with a font file of the
    // wrong size; 1 goes with a file that cannot be opened, read or written, and with ffmpeg not
    // being found.
    int status;
    std::string message;  // a fragment of the one line on standard error ("@" as in args)
    // Passed to run_recorder() as NAME=value words. The default lets a row leave it out; the one
    // row that sets it points PATH at a directory without programs, so that the case gives the
    // same result on a machine that has ffmpeg.
    std::vector<std::string> env = {};
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Lays out the files that the rows refer to through "@": fonts of right and wrong sizes, a
// directory, and second names for some of them. The same set is made for each row, whether it uses
// them or not, and the test takes its listing of the directory after this.
class BadInputs : public ScratchDir, public ::testing::WithParamInterface<BadInput> {
protected:
    // The base class goes first because path() needs the scratch directory. After that the order
    // matters too: good.fnt has to exist before it can be hard linked.
    void SetUp() override {
        ScratchDir::SetUp();
        // An 8x8 font takes 8 bytes for each of 256 characters, 2048 in all. 100 bytes is too
        // short and 4096 too long, and both must be refused by size. The content is the same byte
        // throughout, so nothing but the length tells the three files apart.
        std::ofstream(path("short.fnt"), std::ios::binary) << std::string(100, '\x55');
        std::ofstream(path("long.fnt"), std::ios::binary) << std::string(4096, '\x55');
        std::ofstream(path("good.fnt"), std::ios::binary) << std::string(2048, '\x55');
        // Serves three kinds of row: a detour in a path ("@/sub/../t" is "@/t"), a directory given
        // where a font or an output file is expected, and the place that later.lnk points into.
        std::filesystem::create_directory(path("sub"));
        // Other names of good.fnt, and a link to a file that is not there yet.
        std::filesystem::create_symlink("good.fnt", path("link.fnt"));
        // A hard link has no target to resolve: hard.fnt and good.fnt stay different paths even
        // when made canonical. The rows that use both can pass only if the files themselves are
        // compared, not just their names.
        std::filesystem::create_hard_link(path("good.fnt"), path("hard.fnt"));
        // The target is relative to the link's own directory, so later.lnk stands for
        // sub/later.png in the scratch directory. That file does not exist, so a check for equal
        // files has nothing to look up and the link itself must be followed.
        std::filesystem::create_symlink("sub/later.png", path("later.lnk"));
    }
};

// Fills in the scratch directory, runs the recorder once, and holds status, both output streams
// and the directory listing against the row.
TEST_P(BadInputs, OneLineStatusAndNoFile) {
    const BadInput& c = GetParam();
    // Taken after SetUp() and before the run, so the fixture's own files are in both listings and
    // only what the recorder adds or removes can differ.
    const auto before = entries();
    // A word without "@" comes back unchanged. With a scratch directory of /tmp/d, "@/sub/../t"
    // becomes "/tmp/d/sub/../t"; the path is not tidied, since several rows are about such
    // spellings.
    auto expand = [this](const std::string& a) {
        const auto at = a.find('@');
        return at == std::string::npos ? a : a.substr(0, at) + dir.string() + a.substr(at + 1);
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const RunResult r = run_recorder(args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    const auto lines = split_lines(r.err);
    // An ASSERT, because lines[0] is read next and would not exist if standard error were empty.
    // More than one line fails as well: a bad input gets a single message, not one for each thing
    // wrong.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("sparkshow-record: ", 0), 0u) << lines[0];
    // The fragment goes through expand() too, since a message may quote a path: '@/good.fnt' in
    // the row has to match the full path that the recorder was given.
    EXPECT_NE(lines[0].find(expand(c.message)), std::string::npos) << lines[0];
    // Compares names only. It catches finished outputs and temporary files alike, also in rows
    // such as OneOfSeveral, where two of the three outputs could have been written.
    EXPECT_EQ(entries(), before) << "a file was left behind";
}

// The long numbers sit just past or far past an integer's range: 18446744073709551616 is 2^64 and
// 4294967296 is 2^32, each one more than its type holds, so a parser that wraps would read 0. They
// must be reported as too large or out of range, not as malformed. In --seeds A:B the end is
// exclusive: 5:5 is empty, and the end may be 65536, which makes 65535 the last seed, but not
// 65537. The function at the end names each test after its row, so row names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Record, BadInputs,
    ::testing::Values(
        BadInput{"Unknown", {"--sed", "3"}, 2, "--sed: unknown option"},
        BadInput{"SingleDash", {"-x"}, 2, "-x: unknown option"},
        BadInput{"LookUnknown",
                 {"--look", "tv", "--png", "@/p.png"},
                 2,
                 "--look: 'tv' is not a look (exact, crt, long)"},
        BadInput{"LookMissing", {"--look"}, 2, "--look: needs a value (LOOK)"},
        BadInput{"Positional", {"--seed", "1", "show"}, 2, "'show': unexpected argument"},
        BadInput{"SeedRange",
                 {"--seed", "70000", "--trace", "@/t"},
                 2,
                 "--seed: 70000 is outside 0..65535"},
        BadInput{"SeedNegative", {"--seed=-1"}, 2, "--seed: '-1' is not a whole number"},
        BadInput{"SeedMissing", {"--seed"}, 2, "--seed: needs a value"},
        BadInput{"SeedTwice", {"--seed", "1", "--seed", "2"}, 2, "--seed: given more than once"},
        BadInput{"AtNotATime", {"--at", "noon"}, 2, "--at: must be a time with its zone"},
        BadInput{"AtNoZone",
                 {"--at", "2026-12-31T23:59:30", "--trace", "@/t"},
                 2,
                 "--at: \"2026-12-31T23:59:30\" needs its zone"},
        BadInput{"AtNoDate", {"--at", "2026-02-30T10:00Z"}, 2, "is not a date"},
        BadInput{"AtInBatch",
                 {"--seeds", "0:4", "--summary", "--at", "+10"},
                 2,
                 "--at: cannot be used with --summary"},
        BadInput{"FramesZero",
                 {"--frames", "0", "--trace", "@/t"},
                 2,
                 "--frames: '0' is not a positive whole number"},
        BadInput{"FramesFraction",
                 {"--frames", "1.5"},
                 2,
                 "--frames: '1.5' is not a positive whole number"},
        // Whole numbers, only too large.
        BadInput{"FramesHuge",
                 {"--frames", "18446744073709551616"},
                 2,
                 "--frames: 18446744073709551616 is too large (at most 18446744073709551615)"},
        BadInput{"SeedHuge",
                 {"--seed", "99999999999999999999999"},
                 2,
                 "--seed: 99999999999999999999999 is outside 0..65535"},
        BadInput{"EveryHuge",
                 {"--every", "4294967296"},
                 2,
                 "--every: 4294967296 is too large (at most 4294967295)"},
        BadInput{"FpsHuge",
                 {"--fps", "99999999999999999999999"},
                 2,
                 "--fps: 99999999999999999999999 is outside 1..1000"},
        BadInput{"KeyFrameHuge",
                 {"--key", "18446744073709551616:1"},
                 2,
                 "--key: frame 18446744073709551616 is too large"},
        BadInput{"KeyCodeHuge",
                 {"--key", "5:99999999999999999999"},
                 2,
                 "--key: code 99999999999999999999 is outside 0..255"},
        BadInput{"KeyNoColon", {"--key", "12", "--trace", "@/t"}, 2, "--key: '12' is not F:CODE"},
        BadInput{"KeyNoCode", {"--key", "12:"}, 2, "--key: '12:' is not F:CODE"},
        BadInput{"KeyNoFrame", {"--key", ":27"}, 2, "--key: ':27' is not F:CODE"},
        BadInput{"KeyNegativeCode", {"--key", "5:-1"}, 2, "--key: '5:-1' is not F:CODE"},
        BadInput{"KeyFrameZero", {"--key", "0:27"}, 2, "--key: frame 0 is below 1"},
        BadInput{"KeyCodeRange", {"--key", "5:256"}, 2, "--key: code 256 is outside 0..255"},
        BadInput{"EveryZero",
                 {"--every", "0", "--gif", "@/a.gif"},
                 2,
                 "--every: '0' is not a positive whole number"},
        // --every without the GIF it is for.
        BadInput{"EveryWithoutGif",
                 {"--every", "5", "--png", "@/p.png"},
                 2,
                 "--every: is for --gif only"},
        BadInput{"EveryWithVideoOnly",
                 {"--seed", "1", "--every", "2", "--video", "@/v.mp4"},
                 2,
                 "--every: is for --gif only (the video keeps every frame)"},
        // Picture sizes.
        BadInput{"SizeNotWxH",
                 {"--size", "1920", "--png", "@/p.png"},
                 2,
                 "--size: '1920' is not WxH (two whole numbers and an x, e.g. 1920x1080)"},
        BadInput{"SizeText", {"--size", "bigxsmall"}, 2, "--size: 'bigxsmall' is not WxH"},
        BadInput{"SizeNegative", {"--size=-640x480"}, 2, "--size: '-640x480' is not WxH"},
        BadInput{"SizeSmall",
                 {"--size", "320x240", "--png", "@/p.png"},
                 2,
                 "--size: 320x240 is outside 640x480..7680x4320"},
        BadInput{"SizeShort",
                 {"--size", "1920x400", "--png", "@/p.png"},
                 2,
                 "--size: 1920x400 is outside 640x480..7680x4320"},
        BadInput{"SizeLarge", {"--size", "7682x4320"}, 2, "--size: 7682x4320 is outside"},
        BadInput{"SizeHuge",
                 {"--size", "99999999999999999999999x480"},
                 2,
                 "--size: 99999999999999999999999x480 is outside"},
        BadInput{"SizeOdd",
                 {"--size", "1921x1080", "--video", "@/v.mp4"},
                 2,
                 "--size: 1921x1080 is not even in both directions"},
        // A screen of a wall.
        BadInput{"TileNoSize",
                 {"--tile", "2x1+1+0", "--png", "@/p.png"},
                 2,
                 "--tile: needs --size WxH (one screen's size)"},
        BadInput{"TileOutsideTheWall",
                 {"--tile", "2x1+2+0", "--size", "640x480", "--png", "@/p.png"},
                 2,
                 "--tile: '2x1+2+0' is not CxR+X+Y (a wall of C by R screens, 1 to 16 each, this "
                 "one at column X and row Y from 0)"},
        BadInput{"TileRowOutside", {"--tile", "1x2+0+2"}, 2, "--tile: '1x2+0+2' is not CxR+X+Y"},
        BadInput{"TileNoScreens", {"--tile", "0x1+0+0"}, 2, "--tile: '0x1+0+0' is not CxR+X+Y"},
        BadInput{"TileTooWide", {"--tile", "17x1+0+0"}, 2, "--tile: '17x1+0+0' is not CxR+X+Y"},
        BadInput{"TileShort", {"--tile", "2x1+1"}, 2, "--tile: '2x1+1' is not CxR+X+Y"},
        BadInput{"TileSigned", {"--tile", "2x1+-1+0"}, 2, "--tile: '2x1+-1+0' is not CxR+X+Y"},
        BadInput{"TileLonger", {"--tile", "2x1+1+0+0"}, 2, "--tile: '2x1+1+0+0' is not CxR+X+Y"},
        BadInput{"ScaleZero", {"--scale", "0"}, 2, "--scale: 0 is outside 1..12"},
        BadInput{"ScaleLarge", {"--scale", "13"}, 2, "--scale: 13 is outside 1..12"},
        BadInput{"ScaleText", {"--scale", "2x"}, 2, "--scale: '2x' is not a whole number"},
        BadInput{"SizeAndScale",
                 {"--size", "1920x1080", "--scale", "2", "--png", "@/p.png"},
                 2,
                 "--scale: cannot be used with --size"},
        BadInput{"SizeWithSquarePixels",
                 {"--square-pixels", "--size", "1920x1080", "--png", "@/p.png"},
                 2,
                 "--square-pixels: cannot be used with --size (use --scale N)"},
        BadInput{"SizeWithoutPicture",
                 {"--size", "1920x1080", "--wav", "@/w.wav", "--trace", "@/t"},
                 2,
                 "--size: is for --png, --gif and --video only"},
        BadInput{"ScaleWithoutPicture",
                 {"--scale", "2"},
                 2,
                 "--scale: is for --png, --gif and --video only"},
        BadInput{"SummaryWithScale",
                 {"--seeds", "0:4", "--summary", "--scale", "2"},
                 2,
                 "--scale: cannot be used with --summary"},
        BadInput{"ChromaOther",
                 {"--chroma", "422", "--video", "@/v.mp4"},
                 2,
                 "--chroma: '422' is not 444 or 420"},
        BadInput{"ChromaWithoutVideo",
                 {"--chroma", "420", "--png", "@/p.png"},
                 2,
                 "--chroma: is for --video only"},
        BadInput{"FpsZero", {"--fps", "0", "--wav", "@/a.wav"}, 2, "--fps: 0 is outside 1..1000"},
        BadInput{"FpsHigh", {"--fps", "1000.5"}, 2, "--fps: 1000.5 is outside 1..1000"},
        BadInput{"FpsText", {"--fps", "fast"}, 2, "--fps: 'fast' is not a number"},
        BadInput{"FlagWithValue", {"--quiet=yes"}, 2, "--quiet: takes no value"},
        BadInput{"EmptyFileName", {"--png="}, 2, "--png: needs a file name"},
        BadInput{"SameFileTwice", {"--png", "@/x", "--gif", "@/x"}, 2, "--gif: "},
        BadInput{"SameFileWithDot",
                 {"--png", "@/x.out", "--gif", "@/./x.out"},
                 2,
                 "is also the --png file"},
        BadInput{"SameFileThroughParent",
                 {"--trace", "@/sub/../t", "--wav", "@/t"},
                 2,
                 "is also the --trace file"},
        BadInput{"SameFileThroughLink",
                 {"--png", "@/sub/later.png", "--gif", "@/later.lnk"},
                 2,
                 "is also the --png file"},
        BadInput{"SameFileHardLinked",
                 {"--png", "@/hard.fnt", "--gif", "@/good.fnt"},
                 2,
                 "is also the --png file"},
        BadInput{"StandardOutputTwice",
                 {"--trace", "-", "--png", "/dev/fd/1"},
                 2,
                 "--png: '/dev/fd/1' is also the --trace file"},
        // An output never overwrites the font, by any of its names.
        BadInput{"FontAsPicture",
                 {"--font", "@/good.fnt", "--png", "@/good.fnt"},
                 2,
                 "--png: '@/good.fnt' is also the --font file"},
        BadInput{"FontWithDot",
                 {"--font", "@/good.fnt", "--gif", "@/./good.fnt"},
                 2,
                 "is also the --font file"},
        BadInput{"FontThroughLink",
                 {"--font", "@/good.fnt", "--wav", "@/link.fnt"},
                 2,
                 "is also the --font file"},
        BadInput{"FontHardLinked",
                 {"--font", "@/hard.fnt", "--trace", "@/good.fnt"},
                 2,
                 "is also the --font file"},
        BadInput{"FontMissingAsOutput",
                 {"--font", "@/none.fnt", "--png", "@/sub/../none.fnt"},
                 2,
                 "is also the --font file"},
        BadInput{"StdoutForPicture",
                 {"--png", "-"},
                 2,
                 "--png: '-' (standard output) is for --trace only"},
        BadInput{"VideoExtension", {"--video", "@/a.avi"}, 2, "--video: "},
        BadInput{
            "FontMissing", {"--font", "@/none.fnt", "--trace", "@/t"}, 1, "--font: cannot open"},
        BadInput{"FontShort", {"--font", "@/short.fnt", "--trace", "@/t"}, 2, "--font: "},
        BadInput{"FontLong",
                 {"--font", "@/long.fnt", "--trace", "@/t"},
                 2,
                 "is 4096 bytes; an 8x8 font has 2048"},
        BadInput{
            "FontIsDirectory", {"--font", "@/sub", "--trace", "@/t"}, 1, "--font: cannot read"},
        BadInput{"NoSuchDirectory", {"--png", "@/none/x.png"}, 1, "--png: cannot write"},
        BadInput{"TargetIsDirectory", {"--trace", "@/sub"}, 1, "--trace: cannot write"},
        // A good output beside a bad one: neither is left.
        BadInput{"OneOfSeveral",
                 {"--seed", "1", "--trace", "@/t", "--png", "@/p.png", "--wav", "@/none/x.wav"},
                 1,
                 "--wav: cannot write"},
        // Batch mode.
        BadInput{"SeedsEmpty", {"--seeds", "5:5", "--summary"}, 2, "--seeds: 5:5 is empty"},
        BadInput{"SeedsBackwards", {"--seeds", "9:3", "--summary"}, 2, "--seeds: 9:3 is empty"},
        BadInput{"SeedsBeyond",
                 {"--seeds", "0:65537", "--summary"},
                 2,
                 "--seeds: end 65537 is beyond 65536"},
        BadInput{"SeedsHuge",
                 {"--seeds", "0:99999999999999999999999", "--summary"},
                 2,
                 "--seeds: end 99999999999999999999999 is beyond 65536"},
        BadInput{
            "SeedsNotNumbers", {"--seeds", "a:b", "--summary"}, 2, "--seeds: 'a:b' is not A:B"},
        BadInput{"SeedsNoColon", {"--seeds", "12", "--summary"}, 2, "--seeds: '12' is not A:B"},
        BadInput{"SeedsNegative", {"--seeds=-1:4", "--summary"}, 2, "--seeds: '-1:4' is not A:B"},
        BadInput{"SeedsWithoutSummary", {"--seeds", "0:4"}, 2, "--seeds: needs --summary"},
        BadInput{"SummaryWithoutSeeds", {"--summary"}, 2, "--summary: needs --seeds A:B"},
        BadInput{"SummaryWithSeed",
                 {"--seeds", "0:4", "--summary", "--seed", "3"},
                 2,
                 "--seed: cannot be used with --summary"},
        BadInput{"SummaryWithPng",
                 {"--summary", "--png", "@/p.png", "--seeds", "0:4"},
                 2,
                 "--png: cannot be used with --summary"},
        BadInput{"SummaryWithTrace",
                 {"--seeds", "0:4", "--summary", "--trace", "@/t"},
                 2,
                 "--trace: cannot be used with --summary"},
        BadInput{"SummaryWithFps",
                 {"--seeds", "0:4", "--summary", "--fps", "30"},
                 2,
                 "--fps: cannot be used with --summary"},
        BadInput{"SummaryWithLook",
                 {"--seeds", "0:4", "--summary", "--look", "crt"},
                 2,
                 "--look: cannot be used with --summary"},
        BadInput{
            "JobsZero", {"--seeds", "0:4", "--summary", "--jobs", "0"}, 2, "--jobs: '0' is not"},
        BadInput{"JobsHuge",
                 {"--seeds", "0:4", "--summary", "--jobs", "1025"},
                 2,
                 "--jobs: 1025 is too large (at most 1024)"},
        BadInput{"JobsWithoutSummary", {"--jobs", "4"}, 2, "--jobs: is for --summary only"},
        BadInput{"SummaryFontMissing",
                 {"--seeds", "0:4", "--summary", "--font", "@/none.fnt"},
                 1,
                 "--font: cannot open"},
        BadInput{"NoFfmpeg",
                 {"--video", "@/v.mp4", "--trace", "@/t"},
                 1,
                 "ffmpeg",
                 {"PATH=/nonexistent"}}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// A shared show's start gives the seed a PC started then reads (its seconds
// and hundredths), in any zone, and the recorder says which.
TEST(Options, AtGivesTheSeedOfAShowStartingThen) {
    // The seed has the seconds in its high byte and the hundredths in its low byte: a start at
    // 30.45 seconds gives 30 * 256 + 45 = 7725. This run, with the seed given outright, is what
    // both --at runs must reproduce.
    const RunResult seeded = run_recorder({"--seed", "7725", "--frames", "200", "--trace", "-"});
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    // The same instant written in two zones: 00:59:30.45 at +01:00 is 23:59:30.45 UTC on the day
    // before, so the date and the year change as well as the hour.
    for (const char* when : {"2026-12-31T23:59:30.45Z", "2027-01-01T00:59:30.45+01:00"}) {
        const RunResult at = run_recorder({"--at", when, "--frames", "200", "--trace", "-"});
        ASSERT_EQ(at.status, 0) << at.err;
        EXPECT_EQ(at.out, seeded.out) << when;
        // Both spellings must give this same text, so the time is reported in UTC and not as it
        // was typed. It goes to standard error because the trace occupies standard output here.
        EXPECT_EQ(at.err,
                  "sparkshow-record: a show starting at 2026-12-31T23:59:30.45Z plays seed 7725\n")
            << when;
    }
    // Shows that --quiet drops the note about the seed, and that a time without hundredths is
    // accepted.
    const RunResult quiet =
        run_recorder({"--at", "2026-12-31T23:59:30Z", "--frames", "1", "--quiet", "--trace", "-"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Adds nothing to ScratchDir; it gives these tests a suite name of their own. They compare the
// whole directory listing with a fixed list, so they need the scratch directory to be empty at the
// start.
class OutputFiles : public ScratchDir {};

TEST_F(OutputFiles, OnlyTheTargetsAppear) {
    // Four kinds of output from one run, so that a temporary file left by any of their writers
    // would show in the listing.
    const RunResult r =
        run_recorder({"--seed", "9", "--frames", "20", "--trace", path("t.txt"), "--png",
                      path("p.png"), "--gif", path("g.gif"), "--wav", path("w.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress display when standard error is not a terminal";
    // The whole listing in sorted order, not just a check that the four exist: an extra entry
    // fails the test.
    EXPECT_EQ(entries(), (std::vector<std::string>{"g.gif", "p.png", "t.txt", "w.wav"}));
    // Made only after the listing was compared, or it would appear there as a fifth file. An
    // ordinary new file has whatever permissions the umask allows, so comparing with it works
    // under any umask, where a fixed mode would not.
    std::ofstream(path("plain")) << "x";
    EXPECT_EQ(std::filesystem::status(path("t.txt")).permissions(),
              std::filesystem::status(path("plain")).permissions())
        << "outputs get the usual permissions, not a temporary file's";
}

TEST_F(OutputFiles, ReplacesAnExistingFile) {
    // The old content is a single line, which lets the line count below tell replacing from
    // appending.
    std::ofstream(path("t.txt")) << "old\n";
    ASSERT_EQ(run_recorder({"--seed", "9", "--frames", "3", "--trace", path("t.txt")}).status, 0);
    // A trace of 3 frames has 4 lines. Had the run appended to the old file there would be 5.
    EXPECT_EQ(split_lines(read_file(path("t.txt"))).size(), 4u);
    // The old file must not survive under another name, nor a temporary one beside the new trace.
    EXPECT_EQ(entries(), (std::vector<std::string>{"t.txt"}));
}

}  // namespace
}  // namespace sparkshow::record::test
