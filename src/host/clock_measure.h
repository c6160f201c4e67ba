// Measuring this machine's wall clock against a reference, for a shared show
// whose screens' clocks disagree: an NTP server, asked by SNTP (several
// samples, the one with the shortest round trip), or a web host, whose Date
// header has whole seconds: small requests timed across the moment its second
// changes bound the offset by their round trip. The network is behind
// ClockLink, so that the estimates run on a simulated clock in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sparkshow {

// Where --clock measures against: ntp://HOST[:PORT] or http://HOST[:PORT]/PATH.
struct ClockSource {
    enum class Kind : std::uint8_t { ntp, http };
    Kind kind = Kind::ntp;
    std::string host;
    std::uint16_t port = 123;
    std::string path = "/";  // http: the file asked for
    // HOST, or HOST:PORT when a port was given: what the title names.
    std::string name;
    std::string given;  // SOURCE as given, for messages
};
// Reads SOURCE (the scheme in any case); nullopt when it is neither form.
std::optional<ClockSource> read_clock_source(std::string_view text);
// The rule a refusal of SOURCE states.
inline constexpr std::string_view clock_source_rule = "ntp://HOST[:PORT] or http://HOST[:PORT]/";
// --clock's value (given as `name`) into `source`, or leaves it and says why
// in `error`.
bool read_clock_setting(std::string_view value, std::string_view name,
                        std::optional<ClockSource>& source, std::string& error);

// A measured offset: the reference's clock less this one's, the true offset
// within offset_us ± uncertainty_us.
struct ClockReading {
    std::int64_t offset_us = 0;
    std::int64_t uncertainty_us = 0;
    std::int64_t round_trip_us = 0;  // the shortest of the samples it rests on
};

// "clock +412 ms ± 9 ms against HOST" (milliseconds rounded, the uncertainty
// up, so that it never claims more than was measured).
std::string clock_note(const ClockReading& reading, std::string_view against);

// The network and clock a measurement runs on.
class ClockLink {
public:
    virtual ~ClockLink() = default;
    // The clock measured: the wall clock, in microseconds since 1970.
    virtual std::int64_t local_us() = 0;
    // Waits until local_us() reaches `us` (at once when it has); false when
    // the measurement is to stop.
    virtual bool sleep_until(std::int64_t us) = 0;
    // Sends `request` and returns the reply (a datagram for NTP, the
    // response's header for a web host); nullopt with `error` in a few words
    // ("no answer within 1 s", "connection refused").
    virtual std::optional<std::string> exchange(std::string_view request, std::string& error) = 0;
};

struct ClockResult {
    std::optional<ClockReading> reading;
    std::string error;  // without a reading: why, in a few words
};

// SNTP (a client's request and a server's reply, 48 bytes each).
// A request with `transmit_us` as its transmit time, which the reply's
// originate time must repeat.
std::string sntp_request(std::int64_t transmit_us);
struct SntpSample {
    std::int64_t offset_us = 0;  // ((T2 - T1) + (T3 - T4)) / 2
    std::int64_t delay_us = 0;   // (T4 - T1) - (T3 - T2)
};
// The sample of a reply to the request sent at `t1_us` and received at
// `t4_us`; nullopt with `error` for a reply that is no answer: too short, not
// a server's, a kiss-o'-death, unsynchronised, no times, not to this request.
std::optional<SntpSample> read_sntp_reply(std::string_view reply, std::int64_t t1_us,
                                          std::int64_t t4_us, std::string& error);
// NTP's 64-bit timestamp of a moment in microseconds since 1970, and back
// (for moments from 1968 to 2104, across the 2036 rollover).
std::uint64_t ntp_timestamp(std::int64_t us);
std::int64_t ntp_timestamp_us(std::uint64_t timestamp);

// How many SNTP samples a measurement takes, and how far apart.
inline constexpr int sntp_samples = 4;
inline constexpr std::int64_t sntp_spacing_us = 50000;
// The samples' offset with the shortest round trip, its uncertainty half of
// that. It stops at the first failure, keeping what it had.
ClockResult measure_sntp(ClockLink& link);

// A web host's Date header.
// The request: HEAD of `path`, not from a cache, the connection kept.
std::string http_head_request(std::string_view host, std::string_view path);
// The Date of a response's header ("Date: Sun, 06 Nov 1994 08:49:37 GMT")
// in seconds since 1970; nullopt when it has none or it does not read.
std::optional<std::int64_t> http_date_seconds(std::string_view header);

// The offset's bounds from samples of a whole-second clock: a reply dated
// second S, asked at t1 and answered by t4 on the local clock, puts the
// offset in [S - t4, S + 1 s - t1).
class SecondBounds {
public:
    // False when the sample contradicts the earlier ones (the host's clock
    // was set meanwhile, or it does not cut its seconds down).
    bool add(std::int64_t t1_us, std::int64_t t4_us, std::int64_t second);
    bool bounded() const { return count_ != 0; }
    std::int64_t low_us() const { return low_; }
    std::int64_t high_us() const { return high_; }
    std::int64_t width_us() const { return high_ - low_; }
    std::int64_t round_trip_us() const { return round_trip_; }
    ClockReading reading() const;

private:
    std::int64_t low_ = 0;
    std::int64_t high_ = 0;
    std::int64_t round_trip_ = 0;
    int count_ = 0;
};

// At most this many passes over the host's change of second (one each
// second), each narrowing the bounds up to http_pass_samples times.
inline constexpr int http_passes = 5;
inline constexpr int http_pass_samples = 8;
// Done when the bounds are this near twice the shortest round trip.
inline constexpr std::int64_t http_enough_us = 2000;
// Measures against the web host's Date header: a first sample, then passes
// whose requests are spread across where the host's second changes.
ClockResult measure_http(ClockLink& link, std::string_view host, std::string_view path);

// Either, by the source's kind.
ClockResult measure_clock(const ClockSource& source, ClockLink& link);

}  // namespace sparkshow
