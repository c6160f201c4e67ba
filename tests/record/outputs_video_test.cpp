// The video through ffprobe: its streams, a name ffmpeg could misread, and
// a signal during the run, which stops the encoder and leaves no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outputs.h"
#include "spawn.h"

namespace sparkshow::record::test {
namespace {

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

}  // namespace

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

}  // namespace sparkshow::record::test
