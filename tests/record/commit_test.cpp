// The outputs of a run move into place together or not at all: a move that
// fails, or a place that can no longer take its file, leaves every file the
// run would have replaced as it was. Moves are failed through the output
// layer's seam, on a file system that exchanges names and on one that cannot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output_file.h"
#include "recorder.h"
#include "recorder_run.h"
#include "spawn.h"

namespace sparkshow::record::test {
namespace {

// What the seam does: fail the moves of one output, and refuse exchanges as
// a file system without them does.
std::string failing_target;
bool no_exchange = false;

int fault(const std::string& target, bool exchange) {
    if (exchange && no_exchange) return EINVAL;
    return target == failing_target ? EIO : 0;
}

struct Target {
    const char* option;
    const char* name;
    const char* old;  // the file it replaces; nullptr: a new file
};

class Commits : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        commit_move_fault = fault;
        failing_target.clear();
        no_exchange = false;
        targets = {{"--trace", "t.txt", "OLD TRACE\n"},
                   {"--png", "p.png", "OLD PICTURE"},
                   {"--gif", "g.gif", nullptr},
                   {"--wav", "w.wav", "OLD SOUND"}};
        if (!find_program("ffmpeg").empty()) targets.push_back({"--video", "v.mkv", "OLD VIDEO"});
    }
    void TearDown() override {
        commit_move_fault = nullptr;
        ScratchDir::TearDown();
    }

    // Makes the old files (and a second link to each), then records into
    // every target up to finish(); `before_finish` runs between run() and
    // finish().
    template <typename BeforeFinish>
    Outcome record(BeforeFinish before_finish) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        inodes.clear();
        Options o;
        o.seed = 1234;
        o.frames = 30;
        for (const Target& t : targets) {
            const std::string file = path(t.name);
            if (t.old != nullptr) {
                std::ofstream(file) << t.old;
                std::filesystem::create_hard_link(file, file + ".link");
                struct stat st {};
                EXPECT_EQ(stat(file.c_str(), &st), 0);
                inodes.push_back(st.st_ino);
            } else {
                inodes.push_back(0);
            }
            const std::string option = t.option;
            (option == "--trace" ? o.trace
             : option == "--png" ? o.png
             : option == "--gif" ? o.gif
             : option == "--wav" ? o.wav
                                 : o.video) = file;
        }
        Recorder r(o);
        if (const Outcome p = r.prepare(); !p.ok()) return p;
        r.run();
        before_finish();
        return r.finish();
    }
    Outcome record() {
        return record([] {});
    }

    // Every old file in its place, the very file it was, and nothing else.
    void expect_untouched() {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            const std::string file = path(t.name);
            if (t.old == nullptr) {
                EXPECT_FALSE(std::filesystem::exists(file)) << t.name << " was left";
                continue;
            }
            EXPECT_EQ(read_file(file), t.old) << t.name;
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0) << t.name;
            EXPECT_EQ(st.st_ino, inodes[i]) << t.name << " is a copy, not the file it was";
            EXPECT_EQ(st.st_nlink, 2u) << t.name;
            names.push_back(t.name);
            names.push_back(std::string(t.name) + ".link");
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(), names) << "a temporary file was left";
    }

    std::vector<Target> targets;
    std::vector<ino_t> inodes;
};

TEST_F(Commits, AMoveThatFailsPutsBackWhatTheOthersReplaced) {
    for (const bool exchange : {true, false}) {
        for (const Target& failing : targets) {
            SCOPED_TRACE(std::string(failing.option) + (exchange ? "" : ", no exchange"));
            no_exchange = !exchange;
            failing_target = path(failing.name);
            const Outcome o = record();
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.message, std::string(failing.option) + ": cannot write '" + failing_target +
                                     "': Input/output error");
            expect_untouched();
        }
    }
}

TEST_F(Commits, APlaceTakenByADirectoryFailsBeforeAnyMove) {
    // The new file's place became a directory while the show ran.
    const Outcome o = record([&] { std::filesystem::create_directory(path("g.gif")); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.message, "--gif: cannot write '" + path("g.gif") + "': it is a directory");
    std::filesystem::remove(path("g.gif"));
    expect_untouched();
}

TEST_F(Commits, AllMoveWithOrWithoutExchange) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "no exchange");
        no_exchange = !exchange;
        const Outcome o = record();
        ASSERT_TRUE(o.ok()) << o.message;
        std::vector<std::string> names;
        for (const Target& t : targets) {
            const std::string file = path(t.name);
            EXPECT_GT(std::filesystem::file_size(file), 20u) << t.name;
            names.push_back(t.name);
            if (t.old == nullptr) continue;
            // A second link keeps the old contents: the file was replaced,
            // not written in place.
            EXPECT_EQ(read_file(file + ".link"), t.old) << t.name;
            names.push_back(std::string(t.name) + ".link");
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(), names) << "a replaced file was kept";
    }
}

}  // namespace
}  // namespace sparkshow::record::test
