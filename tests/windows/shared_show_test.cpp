// Shared shows (--at WHEN) under Wine: screens given the same start show the
// same frame at the same moment, a late one catches up, and before the start
// the window is black and counts down. The frames are judged by the times in
// their reports, against the schedule.
#include <algorithm>

#include "host/show_schedule.h"
#include "host/when.h"
#include "support/clock_servers.h"
#include "support/shared_show_frames.h"
#include "wine_harness.h"

namespace sparkshow::windows {
namespace {

using test::expect_in_their_slots;

// What a shared show says before it begins: its start, in UTC and on the
// local clock, and nothing more.
void expect_start_said(const std::string& said, const std::string& when) {
    EXPECT_TRUE(said.starts_with("sparkshow: a shared show, beginning at " + when + " (")) << said;
    EXPECT_TRUE(said.ends_with(" here)\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Every frame a screen showed is the show's frame of that number (the
// recorder's), read no key, and was shown in its slot on the wall clock.
void expect_on_schedule(const std::vector<ReportedFrame>& shown, const ShowSchedule& schedule,
                        const std::vector<ReportedFrame>& recorded, const char* who) {
    ASSERT_FALSE(recorded.empty());
    for (const ReportedFrame& f : shown) {
        ASSERT_LT(f.frame - recorded.front().frame, recorded.size()) << who;
        EXPECT_EQ(f, recorded[f.frame - recorded.front().frame]) << who;
    }
    expect_in_their_slots(shown, schedule, who);
}

// Two screens given the same moment, the second started 2 s after the first
// has shown a frame (so it joins late, and its window is the newer, the one
// that has the keyboard), show the same frames at the same moments; a key
// other than Escape does not reach either.
TEST_F(WineTest, SharedShowsPlayTheSameFrameAtTheSameMoment) {
    OPEN_SCREEN_OR_SKIP();
    const Centis begins = wall_clock_now() + 200;
    const std::string when = when_text(begins);
    const ShowSchedule schedule(begins * 10000, 60);
    const std::string first_report = temp_path("first-report");
    const std::string second_report = temp_path("second-report");
    const std::vector<std::string> args = {"--at", when, "--seed", "4321", "--mute", "c"};
    Process first = start(exe, args, {{"SPARKSHOW_FRAME_REPORT", windows_path(first_report)}});
    const std::string first_err = err_;
    // Started together, a loaded machine could bring both windows up at the
    // same moment, and either could end up with the keyboard.
    ASSERT_TRUE(wait_for_frames(first, first_report, 1)) << read_file(first_err);
    std::this_thread::sleep_for(2s);
    const std::int64_t second_started = wall_clock_us();
    Process second = start(exe, args, {{"SPARKSHOW_FRAME_REPORT", windows_path(second_report)}});
    // Until the later screen has shown two seconds of frames. Keys reach
    // it (Escape ends it) but a space does not reach the show.
    ASSERT_TRUE(wait_for_frames(second, second_report, 120)) << stderr_text();
    expect_start_said(read_file(first_err), when);
    const Window w = screen_->find_window(second.pid(), 30s);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(type({"space"}, w));
    ASSERT_TRUE(wait_for_frames(second, second_report, 150));
    ASSERT_TRUE(type({"Escape"}, w));
    EXPECT_EQ(second.wait_for(60s), 0);
    screen_->ask_to_close(screen_->find_window(first.pid(), 30s));
    EXPECT_EQ(first.wait_for(60s), 0);

    const std::vector<ReportedFrame> a = read_report(first_report);
    const std::vector<ReportedFrame> b = read_report(second_report);
    ASSERT_FALSE(a.empty());
    ASSERT_GE(b.size(), 120u);
    EXPECT_GE(b.front().frame, schedule.frame_at(second_started));
    EXPECT_LT(a.front().frame, b.front().frame);
    const auto recorded = recorded_show(4321, std::max(a.back().frame, b.back().frame));
    expect_on_schedule(a, schedule, recorded, "first");
    expect_on_schedule(b, schedule, recorded, "second");
    test::expect_frames_in_common(a, b, 60, 60, "screens");
}

// Joined 20 s after its start, a shared show runs the frames it missed
// unseen and shows frame 20 * 60 + 1 on; one joined after its end says so
// and ends with status 0.
TEST_F(WineTest, ASharedShowJoinedLateCatchesUpOrSaysItHasEnded) {
    OPEN_SCREEN_OR_SKIP();
    const Centis begins = wall_clock_now() - 20 * 100;
    const ShowSchedule schedule(begins * 10000, 60);
    const std::string report = temp_path("late-report");
    Process late = start(exe, {"--at", when_text(begins), "--seed", "1234", "--mute", "c"},
                         {{"SPARKSHOW_FRAME_REPORT", windows_path(report)}});
    ASSERT_TRUE(wait_for_frames(late, report, 30)) << stderr_text();
    ASSERT_TRUE(type({"Escape"}, screen_->find_window(late.pid(), 30s)));
    EXPECT_EQ(late.wait_for(60s), 0);
    const std::vector<ReportedFrame> shown = read_report(report);
    ASSERT_GE(shown.size(), 30u);
    EXPECT_GE(shown.front().frame, 20u * 60 + 1);
    expect_on_schedule(shown, schedule, recorded_show(1234, shown.back().frame), "late");

    // A show without repeats is over within minutes: joined an hour on, it
    // shows nothing and ends at once with status 0.
    const Centis long_ago = wall_clock_now() - 3600 * 100;
    Process over = start(exe, {"--at", when_text(long_ago), "--mute"});
    EXPECT_EQ(over.wait_for(120s), 0);
    EXPECT_NE(stderr_text().find("sparkshow: the show that began at " + when_text(long_ago) +
                                 " has ended\n"),
              std::string::npos)
        << stderr_text();
}

// Before its start a shared show is black, its title counting down; Escape
// ends it then too, quietly: the show has not begun, so it has not ended.
TEST_F(WineTest, BeforeItsStartASharedShowIsBlackAndCountsDown) {
    OPEN_SCREEN_OR_SKIP();
    const Centis begins = wall_clock_now() + 120 * 100;
    const std::string report = temp_path("report");
    Process show = start(exe, {"--at", when_text(begins), "--mute"},
                         {{"SPARKSHOW_FRAME_REPORT", windows_path(report)}});
    const std::string counting = "sparkshow: the show begins in ";
    const Window w = screen_->find_window(show.pid(), 60s, counting, true);
    ASSERT_NE(w, 0u) << stderr_text();
    const std::string title = screen_->window_name(w);
    const std::string end = " s, at " + when_text(begins);
    ASSERT_TRUE(title.ends_with(end)) << title;
    const int left = std::stoi(title.substr(counting.size()));
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 120);
    const auto shot = screen_->grab(w);
    ASSERT_TRUE(shot.has_value());
    EXPECT_TRUE(std::all_of(shot->rgb.begin(), shot->rgb.end(), [](std::uint32_t p) {
        return p == 0;
    })) << "not black";
    ASSERT_TRUE(type({"Escape"}, w));
    EXPECT_EQ(show.wait_for(60s), 0);
    EXPECT_TRUE(read_report(report).empty());
    expect_start_said(stderr_text(), when_text(begins));
}

// --clock against an SNTP responder 600 ms ahead on the machine: the offset
// is measured, said on standard error and in the countdown's title; a port
// that refuses is one line, and the show waits on by the system clock.
TEST_F(WineTest, AClockSourceIsMeasuredAndSaidInTheCountdown) {
    OPEN_SCREEN_OR_SKIP();
    test::ClockServer ntp(test::ClockServer::Kind::ntp, 600000);
    const std::string refused = "ntp://127.0.0.1:" + std::to_string(test::closed_port());
    for (const std::string& source : {ntp.source(), refused}) {
        SCOPED_TRACE(source);
        const Centis begins = wall_clock_now() + 120 * 100;
        Process show = start(exe, {"--at", when_text(begins), "--clock", source, "--mute"});
        const Window w =
            screen_->find_window(show.pid(), 60s, "sparkshow: the show begins in ", true);
        ASSERT_NE(w, 0u) << stderr_text();
        // Said once measured, or failed.
        const std::string line = source == refused ? "sparkshow: --clock " : "sparkshow: clock ";
        for (const auto end = std::chrono::steady_clock::now() + 60s;
             stderr_text().find(line) == std::string::npos &&
             std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        const std::string said = stderr_text();
        const std::size_t at = said.find(line);
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
        if (source == refused) {
            // Wine's UDP sockets hear no refusal: no answer, then.
            const std::string why = said.substr(at + line.size() + refused.size());
            EXPECT_TRUE(why ==
                            ": refused (no NTP server on that port); the show goes by the "
                            "system clock\n" ||
                        why == ": no answer within 1 s; the show goes by the system clock\n")
                << said;
        } else {
            const long offset = std::strtol(said.c_str() + at + line.size(), nullptr, 10);
            EXPECT_NEAR(static_cast<double>(offset), 600.0, 10.0) << said;
            const std::string against = " ms against 127.0.0.1:" + std::to_string(ntp.port());
            EXPECT_NE(said.find(against + "\n", at), std::string::npos) << said;
            // The title says it at its next second.
            std::string title;
            for (const auto end = std::chrono::steady_clock::now() + 60s;
                 title.find(against) == std::string::npos && std::chrono::steady_clock::now() < end;
                 std::this_thread::sleep_for(20ms))
                title = screen_->window_name(w);
            EXPECT_NE(title.find("; clock +"), std::string::npos) << title;
            EXPECT_TRUE(title.ends_with(against)) << title;
        }
        ASSERT_TRUE(type({"Escape"}, w));
        EXPECT_EQ(show.wait_for(60s), 0);
    }
}

}  // namespace
}  // namespace sparkshow::windows
