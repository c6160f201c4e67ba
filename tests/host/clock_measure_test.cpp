// The clock's measurement against a reference on a simulated clock and
// network: SNTP's offset from its best sample and its refusal of nonsense
// replies, the web host's Date header narrowed to its change of second, and
// how --clock's SOURCE reads.
#include "host/clock_measure.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace sparkshow {
namespace {

// Checks how a clock's offset from a reference is worked out, without a real clock or network. A
// simulated link holds the local time, and only its sleeps and exchanges move it, so delays are
// exact and a measurement of several seconds takes no real time. The measuring functions drive the
// link through its ClockLink interface; the tests then compare the offset found with the one the
// link was built with, and read the link's public counters for requests made and time spent.
// Parsers and the note's wording are tested directly on fixed texts. Times are in microseconds, so
// 600 * ms is 600000.
constexpr std::int64_t ms = 1000;
// A moment to start the simulated clock at (a text to be read, not the
// clock of today).
constexpr std::int64_t some_moment_us = 1798761570123456;

// The division drops the fraction, as a Date header does: a host at 570.9 s still says second 570,
// and only the change to 571 shows where its second begins. gmtime_r keeps the machine's time zone
// out, and %a and %b give the English names HTTP wants in the C locale.
std::string http_date(std::int64_t us) {
    const std::time_t t = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// A reference `offset_us` ahead of the simulated local clock, each request
// taking `up` there and `down` back (per request in turn, the last repeated).
class SimulatedLink final : public ClockLink {
public:
    // Neither list may be empty: exchange() clamps its index to size() - 1, which would wrap round
    // for an empty one.
    SimulatedLink(ClockSource::Kind kind, std::int64_t offset_us, std::vector<std::int64_t> up,
                  std::vector<std::int64_t> down)
        : kind_(kind), offset_(offset_us), up_(std::move(up)), down_(std::move(down)) {}

    std::int64_t local_us() override { return now_; }
    // Jumps straight to the moment asked for; a moment already past leaves the clock alone, so
    // simulated time never runs backwards.
    bool sleep_until(std::int64_t us) override {
        now_ = std::max(now_, us);
        return true;
    }
    std::optional<std::string> exchange(std::string_view request, std::string& error) override {
        // Counted before the failure check, so a lost request counts too: with fail_from_ = 1 a
        // measurement that stops at its first loss has made 2 exchanges.
        const std::size_t i = exchanges_++;
        if (i >= fail_from_) {
            error = "no answer within 1 s";
            // A lost request still costs the second waited for it.
            now_ += 1000 * ms;
            return std::nullopt;
        }
        now_ += up_[std::min(i, up_.size() - 1)];
        std::string reply;
        if (kind_ == ClockSource::Kind::ntp) {
            // Taken after the way up and before the way back, so the server's stamp is the time
            // the request reached it. Uneven ways therefore skew the offset worked out, as on a
            // real network.
            const std::int64_t server = now_ + offset_;
            reply = std::string(48, '\0');
            // 0x24 is leap indicator 0, version 4, mode 4 (a server's reply); the next byte is the
            // stratum, where 0 or 16 would be refused.
            reply[0] = 0x24;
            reply[1] = 2;
            // The request's transmit time goes back as the reply's origin time, which is how the
            // reader knows the reply belongs to its request.
            reply.replace(24, 8, request.substr(40, 8));
            const std::uint64_t t2 = ntp_timestamp(server);
            const std::uint64_t t3 = ntp_timestamp(server + 30);
            for (int b = 0; b < 8; ++b) {
                // Network byte order: b = 0 shifts by 56 for the top byte, b = 7 by 0 for the
                // lowest.
                reply[32 + b] = static_cast<char>(t2 >> (56 - 8 * b));
                reply[40 + b] = static_cast<char>(t3 >> (56 - 8 * b));
            }
            // The server holds the request as long as its two stamps are apart, so these 30 us
            // must drop out of the round trip.
            now_ += 30;
        } else {
            reply = "HTTP/1.1 200 OK\r\nServer: test\r\nDate: " + http_date(now_ + offset_) +
                    "\r\n\r\n";
            // Moved on after the reply is written, so the first reply shows the offset given and
            // the second is the first to show the drift.
            offset_ += drift_;
        }
        now_ += down_[std::min(i, down_.size() - 1)];
        return reply;
    }

    std::int64_t now_ = some_moment_us;
    std::size_t fail_from_ = SIZE_MAX;
    std::size_t exchanges_ = 0;
    std::int64_t drift_ = 0;  // the host's clock set on by this at each request

private:
    ClockSource::Kind kind_;
    std::int64_t offset_;
    std::vector<std::int64_t> up_;
    std::vector<std::int64_t> down_;
};

TEST(ClockMeasure, SntpTakesTheSampleWithTheShortestRoundTrip) {
    // The first and third samples' ways differ (40 ms out, 2 ms back), which
    // skews their offsets by 19 ms; the second is the quickest.
    SimulatedLink link(ClockSource::Kind::ntp, 600 * ms, {40 * ms, 3 * ms, 40 * ms, 10 * ms},
                       {2 * ms, 1 * ms, 2 * ms, 10 * ms});
    const ClockResult r = measure_sntp(link);
    ASSERT_TRUE(r.reading) << r.error;
    EXPECT_EQ(link.exchanges_, static_cast<std::size_t>(sntp_samples));
    EXPECT_EQ(r.reading->round_trip_us, 4 * ms);
    // With 3 ms out and 1 ms back the offset is off by (3 - 1) / 2 = 1 ms. An even 10 ms each way
    // would give 600 ms exactly, but its 20 ms trip loses to this one of 4 ms.
    EXPECT_EQ(r.reading->offset_us, 600 * ms + 1 * ms);  // half the ways' difference
    // Half the round trip: however the 4 ms split between the two ways, the skew cannot be more.
    EXPECT_EQ(r.reading->uncertainty_us, 2 * ms);
    EXPECT_LE(std::abs(r.reading->offset_us - 600 * ms), r.reading->uncertainty_us);

    // A failure keeps what was measured before it, or is the result.
    SimulatedLink lost(ClockSource::Kind::ntp, -250 * ms, {5 * ms}, {5 * ms});
    lost.fail_from_ = 1;
    const ClockResult kept = measure_sntp(lost);
    ASSERT_TRUE(kept.reading);
    EXPECT_EQ(kept.reading->offset_us, -250 * ms);
    EXPECT_EQ(lost.exchanges_, 2u);
    SimulatedLink dead(ClockSource::Kind::ntp, 0, {5 * ms}, {5 * ms});
    dead.fail_from_ = 0;
    const ClockResult none = measure_sntp(dead);
    EXPECT_FALSE(none.reading);
    EXPECT_EQ(none.error, "no answer within 1 s");
    EXPECT_EQ(dead.exchanges_, 1u);
}

TEST(ClockMeasure, SntpRefusesRepliesThatAreNoAnswer) {
    const std::int64_t t1 = some_moment_us;
    std::string good(48, '\0');
    good[0] = 0x24;
    good[1] = 2;
    const std::uint64_t origin = ntp_timestamp(t1);
    // One stamp serves as both receive and transmit time, 500 ms ahead of t1. With the reply back
    // at t1 + 2 ms the offset is (500 + 498) / 2 = 499 ms and the delay the full 2 ms.
    const std::uint64_t server = ntp_timestamp(t1 + 500 * ms);
    for (int b = 0; b < 8; ++b) {
        good[24 + b] = static_cast<char>(origin >> (56 - 8 * b));
        good[32 + b] = static_cast<char>(server >> (56 - 8 * b));
        good[40 + b] = static_cast<char>(server >> (56 - 8 * b));
    }
    std::string error;
    const auto sample = read_sntp_reply(good, t1, t1 + 2 * ms, error);
    ASSERT_TRUE(sample) << error;
    EXPECT_EQ(sample->offset_us, 499 * ms);
    EXPECT_EQ(sample->delay_us, 2 * ms);

    const auto changed = [&](std::size_t at, char value) {
        std::string r = good;
        r[at] = value;
        return r;
    };
    // Stratum 0 marks a refusal, with its four-letter code in the reference ID at bytes 12 to 15.
    std::string kiss = changed(1, 0);
    kiss.replace(12, 4, "RATE");
    std::string no_transmit = good;
    no_transmit.replace(40, 8, std::string(8, '\0'));
    // Each reply spoils one thing in the good one. 0xe4 sets leap indicator 3, for a clock not
    // synchronised. Byte 31 is the lowest of the origin time. Byte 44 is the top of the transmit
    // time's fraction: clearing it turns .623 s into less than 1/256 s, which is before the
    // receive time.
    const struct {
        std::string reply;
        std::string says;
    } cases[] = {
        {good.substr(0, 47), "a reply of 47 bytes is not NTP's"},
        {changed(0, 0x23), "not an NTP server's reply (version 4, mode 3)"},
        {changed(0, 0x04), "not an NTP server's reply (version 0, mode 4)"},
        {kiss, "the server refused (kiss-o'-death RATE)"},
        {changed(0, static_cast<char>(0xe4)), "the server's clock is not synchronised"},
        {changed(1, 16), "the server's clock is not synchronised"},
        {no_transmit, "the server's reply has no time"},
        {changed(31, 1), "the server's reply is not to the request sent"},
        {changed(44, 0), "the server's reply was sent before its request came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        error.clear();
        EXPECT_FALSE(read_sntp_reply(c.reply, t1, t1 + 2 * ms, error));
        EXPECT_EQ(error, c.says);
    }
}

TEST(ClockMeasure, NtpTimestampsCrossTheEraRollover) {
    // 1970, just before and after 2036-02-07T06:28:16Z (era 0's end), 2100.
    for (const std::int64_t us :
         std::vector<std::int64_t>{0, 2085978495999999, 2085978496000000, 2085978496500000,
                                   4102444800250000, some_moment_us}) {
        SCOPED_TRACE(us);
        // A timestamp holds only 32 bits of seconds, so reading it back means choosing an era:
        // 1970 is 2208988800 and 2100 wraps to 2016466304, and both must return. The microsecond
        // allowed is for rounding to and from binary fractions.
        EXPECT_LE(std::abs(ntp_timestamp_us(ntp_timestamp(us)) - us), 1);
    }
    // 2085978496 + 2208988800 is 2^32, so the seconds wrap to 0 here.
    EXPECT_EQ(ntp_timestamp(2085978496000000LL), 0u);
    EXPECT_EQ(ntp_timestamp(0) >> 32, 2208988800u);
}

TEST(ClockMeasure, TheDateHeaderReadsAsSeconds) {
    // The header's name matches in any case and with no space after the colon, but not as the end
    // of X-Date. 1970 must read as 0, which is a time, and not as no value.
    const struct {
        std::string header;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n", 784111777},
        {"HTTP/1.1 200 OK\r\ndate:Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n", 0},
        {"HTTP/1.0 304 Not Modified\r\nX: 1\r\nDATE: Tue, 29 Feb 2028 23:59:59 GMT\r\n\r\n",
         1835481599},
        {"HTTP/1.1 200 OK\r\nX-Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nDate: Sunday, 06-Nov-94 08:49:37 GMT\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 25:49:37 GMT\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\nDate: Sun, 06 Foo 1994 08:49:37 GMT\r\n\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(http_date_seconds(c.header), c.seconds);
    }
}

// The web host's offset, for hosts ahead and behind by fractions and whole
// seconds, near and far: within its uncertainty, which is near twice the
// round trip, in a few seconds.
TEST(ClockMeasure, TheDateHeaderIsNarrowedToItsChangeOfSecond) {
    const struct {
        std::int64_t offset_us;
        std::int64_t up_us;
        std::int64_t down_us;
    } cases[] = {
        {730 * ms, 100, 100},           {-400 * ms, 100, 100},       {999 * ms, 100, 100},
        {-3217 * ms, 15 * ms, 15 * ms}, {730 * ms, 40 * ms, 2 * ms}, {1 * ms, 2 * ms, 60 * ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset_us << " " << c.up_us << "/" << c.down_us);
        SimulatedLink link(ClockSource::Kind::http, c.offset_us, {c.up_us}, {c.down_us});
        const std::int64_t began = link.now_;
        // The simulated host ignores the request's text, so the name and path here do not affect
        // the result.
        const ClockResult r = measure_http(link, "example.test", "/");
        ASSERT_TRUE(r.reading) << r.error;
        EXPECT_LE(std::abs(r.reading->offset_us - c.offset_us), r.reading->uncertainty_us);
        const std::int64_t trip = c.up_us + c.down_us;
        EXPECT_EQ(r.reading->round_trip_us, trip);
        EXPECT_LE(r.reading->uncertainty_us, trip + http_enough_us);
        EXPECT_LE(link.now_ - began, (http_passes + 2) * 1000 * ms);
        EXPECT_LE(link.exchanges_, 2u + http_passes * http_pass_samples);
    }
}

TEST(ClockMeasure, AWebHostThatFailsOrJumpsIsNoMeasure) {
    SimulatedLink refused(ClockSource::Kind::http, 0, {ms}, {ms});
    refused.fail_from_ = 0;
    EXPECT_EQ(measure_http(refused, "h", "/").error, "no answer within 1 s");
    // Lost after the first passes: the bounds so far.
    SimulatedLink lost(ClockSource::Kind::http, 250 * ms, {ms}, {ms});
    // Twelve requests are answered and the thirteenth is lost; by then the offset is bounded well
    // enough to report.
    lost.fail_from_ = 12;
    const ClockResult part = measure_http(lost, "h", "/");
    ASSERT_TRUE(part.reading);
    EXPECT_LE(std::abs(part.reading->offset_us - 250 * ms), part.reading->uncertainty_us);
    // A host whose clock is set on by three seconds at every request.
    SimulatedLink jumping(ClockSource::Kind::http, 0, {ms}, {ms});
    // One whole-second Date leaves the offset a range of about a second, so ranges 3 s apart share
    // no value and the measurement has to give up.
    jumping.drift_ = 3000 * ms;
    EXPECT_EQ(measure_http(jumping, "h", "/").error, "the web host's Date header moved unsteadily");
}

TEST(ClockMeasure, TheSourceReadsAsAnNtpServerOrAWebHost) {
    // The defaults let a refused text give only its first two values. Where a source is read, the
    // host loses its IPv6 brackets while the name keeps them, and the name shows a port only where
    // it is not the scheme's own (123 or 80).
    const struct {
        std::string text;
        bool ok;
        ClockSource::Kind kind = ClockSource::Kind::ntp;
        std::string host = {};
        int port = 0;
        std::string path = {};
        std::string name = {};
    } cases[] = {
        {"ntp://pool.example", true, ClockSource::Kind::ntp, "pool.example", 123, "/",
         "pool.example"},
        {"NTP://127.0.0.1:12345/", true, ClockSource::Kind::ntp, "127.0.0.1", 12345, "/",
         "127.0.0.1:12345"},
        {"http://example.test", true, ClockSource::Kind::http, "example.test", 80, "/",
         "example.test"},
        {"http://example.test:8080/show/index.html", true, ClockSource::Kind::http, "example.test",
         8080, "/show/index.html", "example.test:8080"},
        {"http://[::1]:8080/", true, ClockSource::Kind::http, "::1", 8080, "/", "[::1]:8080"},
        {"https://example.test/", false},
        {"example.test", false},
        {"ntp://", false},
        {"ntp://host:0", false},
        {"ntp://host:65536", false},
        {"ntp://host:12a", false},
        {"ntp://host/file", false},
        {"http://user@host/", false},
        {"http://[::1/", false},
        {"http://ho st/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = read_clock_source(c.text);
        ASSERT_EQ(s.has_value(), c.ok);
        // A refused text has no source to look into.
        if (!c.ok) continue;
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->path, c.path);
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->given, c.text);
    }
    std::optional<ClockSource> source;
    std::string error;
    EXPECT_FALSE(read_clock_setting("ftp://x", "--clock", source, error));
    EXPECT_EQ(error, "--clock must be ntp://HOST[:PORT] or http://HOST[:PORT]/, not \"ftp://x\"");
}

TEST(ClockMeasure, TheNoteSaysTheOffsetAndItsBoundInMilliseconds) {
    // The offset is rounded to the nearest millisecond, a half away from zero (-600.5 becomes
    // -601), and always has a sign, even at 0. The bound is rounded up, 8.1 to 9, so the note
    // never claims more precision than was measured.
    EXPECT_EQ(clock_note({.offset_us = 412400, .uncertainty_us = 8100}, "example.test"),
              "clock +412 ms \u00b1 9 ms against example.test");
    EXPECT_EQ(clock_note({.offset_us = -600500, .uncertainty_us = 1000}, "127.0.0.1:9"),
              "clock -601 ms \u00b1 1 ms against 127.0.0.1:9");
    EXPECT_EQ(clock_note({.offset_us = 0, .uncertainty_us = 0}, "h"),
              "clock +0 ms \u00b1 0 ms against h");
}

}  // namespace
}  // namespace sparkshow
