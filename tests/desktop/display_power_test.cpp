// The monitor's power: while the X server says it is in standby, suspend or
// off (DPMS), the show in its window and as the screensaver stands still and
// costs next to nothing, and goes on from its next frame once it is on again.
// The virtual displays have no DPMS, so its answers come from a stand-in
// preloaded into the show (fake_dpms.cpp); the show's side is the real one.
#include <fstream>
#include <sstream>

#include "support/frame_report.h"
#include "window_harness.h"

namespace sparkshow::desktop {
namespace {

// The user and system time process `pid` has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // After the program's name, in parentheses, which may hold spaces: the
    // state is field 3; user and system time are fields 14 and 15.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;
    long user = -1;
    long system = -1;
    fields >> user >> system;
    return user < 0 || system < 0 ? -1 : user + system;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// Waits until `done` holds, a limit only against a hang; whether it did.
bool wait_for(const std::function<bool()>& done, Clock::duration limit = 60s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Dark {
    const char* name;
    std::vector<std::string> args;
    char level;  // the DPMS power level while dark
};
void PrintTo(const Dark& d, std::ostream* os) { *os << d.name; }

class DarkMonitor : public WindowTest, public ::testing::WithParamInterface<Dark> {};

TEST_P(DarkMonitor, StopsTheShowUntilItIsOnAgainThenGoesOnFromTheNextFrame) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const std::string level = temp_path("dpms-level");
    const std::string asked = temp_path("dpms-asked");
    const std::string report = temp_path("report");
    write_text(level, "0");
    // The stand-in comes before a sanitizer's runtime in the list of libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
        "verify_asan_link_order=0";
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--seed", "1234", "c"});
    Show show(*screen_, args,
              {{"SPARKSHOW_MUTE", "1"},
               {"SPARKSHOW_FRAME_REPORT", report},
               {"LD_PRELOAD", FAKE_DPMS},
               {"FAKE_DPMS_LEVEL", level},
               {"FAKE_DPMS_ASKED", asked},
               {"ASAN_OPTIONS", asan_options}});
    const pid_t pid = show.process().pid();
    const auto shown = [&] { return test::parse_frame_report(read_file(report)).size(); };
    ASSERT_TRUE(wait_for([&] { return shown() >= 60 || !show.process().running(); }))
        << show.stderr_text();
    ASSERT_TRUE(show.process().running()) << show.stderr_text();

    // Five seconds on, then five off, the same process.
    const long on_start = cpu_ticks(pid);
    const std::size_t on_frames = shown();
    std::this_thread::sleep_for(5s);
    const long on_ticks = cpu_ticks(pid) - on_start;
    const std::size_t frames_on = shown() - on_frames;

    write_text(level, std::string(1, GetParam().level));
    ASSERT_TRUE(wait_for([&] {
        return read_file(asked).find(GetParam().level) != std::string::npos;
    })) << "the show never asked the monitor's state";
    const std::size_t dark_at = shown();
    const long off_start = cpu_ticks(pid);
    std::this_thread::sleep_for(5s);
    const long off_ticks = cpu_ticks(pid) - off_start;
    const std::size_t dark_frames = shown() - dark_at;

    write_text(level, "0");
    ASSERT_TRUE(wait_for([&] { return shown() >= dark_at + 30; })) << show.stderr_text();
    show.process().signal(SIGTERM);
    EXPECT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();

    std::printf("%s: %zu frames and %ld ticks on, %ld ticks off\n", GetParam().name, frames_on,
                on_ticks, off_ticks);
    ASSERT_GE(frames_on, 60u) << "too few frames to compare with";
    EXPECT_EQ(dark_frames, 0u) << "frames were shown while the monitor was dark";
    EXPECT_LT(off_ticks * 10, on_ticks) << "on: " << on_ticks << " ticks, off: " << off_ticks;
    // Every frame shown once, in order: the show went on from where it stood.
    const std::vector<test::ReportedFrame> frames = test::parse_frame_report(read_file(report));
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i].frame, i + 1);
    ASSERT_GT(frames.size(), dark_at);
    EXPECT_GE(frames[dark_at].at_us - frames[dark_at - 1].at_us, 5000000);
    std::remove(level.c_str());
    std::remove(asked.c_str());
    std::remove(report.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DarkMonitor,
    ::testing::Values(Dark{"Window", {"--render", "software", "--fps=240"}, '3'},
                      Dark{"ScreensaverOnTheRoot", {"-root", "--fps=240"}, '1'}),
    [](const ::testing::TestParamInfo<Dark>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sparkshow::desktop
