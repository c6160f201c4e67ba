// --clock's watch over the real network, against references on 127.0.0.1:
// an SNTP responder and a web host's Date header, each off by a known
// offset, and the ways it fails (no answer, refused, nonsense), each one line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock_watch.h"
#include "support/clock_servers.h"

namespace sparkshow {
namespace {

using namespace std::chrono_literals;
using test::ClockServer;

// The watch's lines, and its first measurement or failure.
struct Watched {
    // Guards lines, which the watch's callback appends to while the test is polling.
    std::mutex mutex;
    std::vector<std::string> lines;

    // Polls every 10 ms and returns a copy taken under the lock. After 30 s it returns the empty
    // list, so the caller's size check fails instead of the test hanging.
    std::vector<std::string> wait_for_line() {
        const auto end = std::chrono::steady_clock::now() + 30s;  // against hangs only
        for (;;) {
            {
                // This scope ends before the sleep, so the callback can take the lock between
                // polls.
                const std::lock_guard lock(mutex);
                if (!lines.empty() || std::chrono::steady_clock::now() > end) return lines;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
};

// The callback keeps a reference to `seen`, so `seen` must outlive the watch; the tests declare it
// first, which destroys it last. `source` must be one read_clock_source accepts, as its result is
// dereferenced unchecked.
std::unique_ptr<clock::ClockWatch> watch(const std::string& source, Watched& seen) {
    return std::make_unique<clock::ClockWatch>(*read_clock_source(source),
                                               [&seen](const std::string& line) {
                                                   const std::lock_guard lock(seen.mutex);
                                                   seen.lines.push_back(line);
                                               });
}

TEST(Clock, AnSntpResponder600MsAheadIsMeasuredWithin10Ms) {
    ClockServer server(ClockServer::Kind::ntp, 600000);
    Watched seen;
    const auto w = watch(server.source(), seen);
    const std::vector<std::string> lines = seen.wait_for_line();
    ASSERT_EQ(lines.size(), 1u);
    const std::string name = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_TRUE(lines[0].starts_with("clock +")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms against " + name)) << lines[0];
    EXPECT_NEAR(static_cast<double>(w->offset_us()), 600000.0, 10000.0);
    EXPECT_EQ(w->note(), lines[0]);
    // Checked before the direct measurement below, which sends this same server further requests.
    EXPECT_EQ(server.answered(), sntp_samples);
    // The same, as measured, with its round trip.
    std::string error;
    // The wait given to this link returns at once instead of sleeping until the time it is passed.
    const std::unique_ptr<ClockLink> link = clock::open_link(
        *read_clock_source(server.source()), [](std::int64_t) { return true; }, error);
    ASSERT_NE(link, nullptr) << error;
    const ClockResult r = measure_sntp(*link);
    ASSERT_TRUE(r.reading) << r.error;
    EXPECT_NEAR(static_cast<double>(r.reading->offset_us), 600000.0, 10000.0);
    // The true offset must lie within the reported uncertainty, with 1 ms of slack.
    EXPECT_LE(std::abs(r.reading->offset_us - 600000), r.reading->uncertainty_us + 1000);
    std::printf("measured %+lld us +- %lld us, round trip %lld us (true +600000 us)\n",
                static_cast<long long>(r.reading->offset_us),
                static_cast<long long>(r.reading->uncertainty_us),
                static_cast<long long>(r.reading->round_trip_us));
}

// Measures directly, without a watch. With the server 730 ms ahead, its Date moves to the next
// second when the local clock is 270 ms past a second.
TEST(Clock, AWebHostsDate730MsAheadIsMeasuredWithin25MsAndItsBound) {
    ClockServer server(ClockServer::Kind::http, 730000);
    std::string error;
    const std::unique_ptr<ClockLink> link = clock::open_link(
        *read_clock_source(server.source()),
        [](std::int64_t us) {
            // A Date header carries whole seconds only, so a finer offset depends on when each
            // request goes out. This wait therefore really sleeps, until a time in microseconds
            // since the system clock's epoch.
            std::this_thread::sleep_until(
                std::chrono::system_clock::time_point(std::chrono::microseconds(us)));
            return true;
        },
        error);
    ASSERT_NE(link, nullptr) << error;
    const ClockResult r = measure_clock(*read_clock_source(server.source()), *link);
    ASSERT_TRUE(r.reading) << r.error;
    EXPECT_NEAR(static_cast<double>(r.reading->offset_us), 730000.0, 25000.0);
    // No slack here, unlike the SNTP test: the reported bound itself has to contain the true
    // offset.
    EXPECT_LE(std::abs(r.reading->offset_us - 730000), r.reading->uncertainty_us);
    // Narrowed from the second a Date header says to the round trip's order.
    EXPECT_LT(r.reading->uncertainty_us, 25000);
    std::printf("measured %+lld us +- %lld us, round trip %lld us (true +730000 us)\n",
                static_cast<long long>(r.reading->offset_us),
                static_cast<long long>(r.reading->uncertainty_us),
                static_cast<long long>(r.reading->round_trip_us));
}

TEST(Clock, AFailingSourceIsOneLineAndLeavesTheSystemClock) {
    ClockServer silent(ClockServer::Kind::ntp_silent);
    ClockServer garbage(ClockServer::Kind::ntp_garbage);
    const std::string refused_ntp = "ntp://127.0.0.1:" + std::to_string(test::closed_port());
    const std::string refused_http =
        "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
    // `says` is only the middle of the expected line; the loop adds the source before it and the
    // fallback to the system clock after it. The .invalid domain is reserved, so that host name
    // never resolves.
    const struct {
        std::string source;
        std::string says;
    } cases[] = {
        {silent.source(), "no answer within 1 s"},
        {refused_ntp, "refused (no NTP server on that port)"},
        {refused_http, "connection refused"},
        {garbage.source(), "not an NTP server's reply (version 6, mode 4)"},
        {"ntp://no-such-host.invalid", "cannot find the host no-such-host.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Fresh for each case, so a line from an earlier source cannot satisfy the wait.
        Watched seen;
        const auto w = watch(c.source, seen);
        const std::vector<std::string> lines = seen.wait_for_line();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "--clock " + c.source + ": " + c.says + "; the show goes by the system clock");
        // A failure leaves the offset at 0 and the note empty, whereas a successful measurement's
        // note repeats its line.
        EXPECT_EQ(w->offset_us(), 0);
        EXPECT_EQ(w->note(), "");
    }
}

}  // namespace
}  // namespace sparkshow
