// What the outputs go into: devices and FIFOs, descriptors by name, files
// replaced with their mode and owner, links, long names, and targets the user
// may not write, refused before the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "outputs.h"
#include "spawn.h"

namespace sparkshow::record::test {
namespace {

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

}  // namespace
}  // namespace sparkshow::record::test
