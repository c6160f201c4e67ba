/*
 * Turns a clock source's text into a ClockSource, then estimates how far the local clock is from
 * that source's clock. measure_clock picks the path by the source's kind. For NTP, a few request
 * and reply exchanges each give an offset and a delay, and the shortest delay wins. For a web
 * host, each whole-second Date narrows one SecondBounds interval, and the requests are timed from
 * the bounds and round trip found so far. Both paths read the local clock right before and right
 * after each exchange, and keep times in microseconds until clock_note rounds them for display.
 */
#include "host/clock_measure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

#include "host/show_settings.h"

namespace sparkshow {
namespace {

constexpr std::int64_t second_us = 1000000;
// Seconds from NTP's era 0 (1900) to 1970.
constexpr std::int64_t ntp_to_unix_s = 2208988800;

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The number must fill the text: "80x", " 80", "+80", an empty text and a value too large for int
// all give nullopt. A minus sign is read, so a range is the caller's to check.
std::optional<int> whole(std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads big-endian, the network's order. The caller must have checked that eight bytes follow
// `at`. The cast matters where char is signed: a byte from 80h up would otherwise set all the
// higher bits.
std::uint64_t read_u64(std::string_view bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Division rounding to the nearest, halves away from zero.
std::int64_t rounded_div(std::int64_t v, std::int64_t by) {
    // Plain division would cut towards zero; the half is added on the side of the sign, so -1500
    // by 1000 gives -2.
    return v >= 0 ? (v + by / 2) / by : -((-v + by / 2) / by);
}

}  // namespace

std::optional<ClockSource> read_clock_source(std::string_view text) {
    ClockSource s;
    std::string_view rest;
    if (starts_with_nocase(text, "ntp://")) {
        s.kind = ClockSource::Kind::ntp;
        s.port = 123;
        rest = text.substr(6);
    } else if (starts_with_nocase(text, "http://")) {
        s.kind = ClockSource::Kind::http;
        s.port = 80;
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        // An NTP server has no files.
        if (s.kind == ClockSource::Kind::ntp && slash + 1 != rest.size()) return std::nullopt;
        if (s.kind == ClockSource::Kind::http) s.path = std::string(rest.substr(slash));
    }
    std::string_view host = authority;
    // The brackets are needed because an IPv6 address has colons of its own, which the search for
    // the port's colon would take.
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:PORT
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        authority = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    // Both branches leave here either nothing or the colon and what follows it, so "host:" is
    // refused for its empty port.
    if (!authority.empty()) {
        const auto port = whole(authority.substr(1));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        s.port = static_cast<std::uint16_t>(*port);
    }
    const auto odd = [](char c) {
        return std::isgraph(static_cast<unsigned char>(c)) == 0 || c == '@' || c == '?' ||
               c == '#' || c == '[' || c == ']' || c == '/';
    };
    if (host.empty() || std::any_of(host.begin(), host.end(), odd)) return std::nullopt;
    // The path goes into the request line as it stands, where a space or line break would end it
    // early.
    if (s.path.find_first_of(" \r\n\t") != std::string::npos) return std::nullopt;
    s.host = std::string(host);
    s.name = std::string(rest.substr(0, std::min(slash, rest.size())));
    s.given = std::string(text);
    return s;
}

bool read_clock_setting(std::string_view value, std::string_view name,
                        std::optional<ClockSource>& source, std::string& error) {
    auto read = read_clock_source(value);
    if (!read) {
        error = setting_refusal(name, clock_source_rule, value);
        return false;
    }
    source = std::move(*read);
    return true;
}

// An offset of -412600 us shows as -413 ms, and -400 us as +0 ms, since the sign is chosen after
// rounding. An uncertainty of 8001 us shows as 9 ms.
std::string clock_note(const ClockReading& reading, std::string_view against) {
    const std::int64_t ms = rounded_div(reading.offset_us, 1000);
    const std::int64_t within = (std::max<std::int64_t>(reading.uncertainty_us, 0) + 999) / 1000;
    return "clock " + std::string(ms >= 0 ? "+" : "") + std::to_string(ms) + " ms \u00b1 " +
           std::to_string(within) + " ms against " + std::string(against);
}

std::uint64_t ntp_timestamp(std::int64_t us) {
    // Whole seconds rounded down, so the fraction is never negative.
    std::int64_t s = us / second_us;
    // For -1 us the division gives 0 s and -1 us, which becomes -1 s and 999999 us. The fraction
    // stays below 2^20, so the shift by 32 below fits in 64 bits.
    std::int64_t frac = us % second_us;
    if (frac < 0) {
        frac += second_us;
        --s;
    }
    const auto seconds = static_cast<std::uint32_t>(s + ntp_to_unix_s);  // modulo 2^32: the era
    const auto fraction =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(frac) << 32) / second_us);
    return static_cast<std::uint64_t>(seconds) << 32 | fraction;
}

// Rounds to the nearest microsecond because ntp_timestamp cuts its fraction down: 1 us is stored
// as 4294 parts of 2^32, which would read back as 0 without the added half.
std::int64_t ntp_timestamp_us(std::uint64_t timestamp) {
    const auto seconds = static_cast<std::uint32_t>(timestamp >> 32);
    const auto fraction = static_cast<std::uint32_t>(timestamp);
    // Seconds with the top bit clear are of era 1 (from 2036 on).
    const std::int64_t s =
        static_cast<std::int64_t>(seconds) + ((seconds & 0x80000000U) != 0 ? 0 : 4294967296LL);
    return (s - ntp_to_unix_s) * second_us +
           static_cast<std::int64_t>(
               (static_cast<std::uint64_t>(fraction) * second_us + (1ULL << 31)) >> 32);
}

std::string sntp_request(std::int64_t transmit_us) {
    std::string packet(48, '\0');
    packet[0] = 0x23;  // no leap warning, version 4, mode 3 (client)
    const std::uint64_t t = ntp_timestamp(transmit_us);
    // The transmit time fills the last eight bytes, highest byte first. The other times stay zero.
    for (int i = 0; i < 8; ++i) packet[40 + i] = static_cast<char>(t >> (56 - 8 * i));
    return packet;
}

std::optional<SntpSample> read_sntp_reply(std::string_view reply, std::int64_t t1_us,
                                          std::int64_t t4_us, std::string& error) {
    if (reply.size() < 48) {
        error = "a reply of " + std::to_string(reply.size()) + " bytes is not NTP's";
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(reply[0]);
    const int leap = first >> 6;
    const int version = (first >> 3) & 7;
    const int mode = first & 7;
    const auto stratum = static_cast<unsigned char>(reply[1]);
    if (mode != 4 || version < 1 || version > 4) {
        error = "not an NTP server's reply (version " + std::to_string(version) + ", mode " +
                std::to_string(mode) + ")";
        return std::nullopt;
    }
    // Tested before the leap bits, since a refusal may also be marked unsynchronised and its code
    // says more.
    if (stratum == 0) {
        // A kiss-o'-death: its reference id is a code in four letters.
        std::string code;
        for (std::size_t i = 12; i < 16; ++i)
            if (std::isprint(static_cast<unsigned char>(reply[i])) != 0) code += reply[i];
        error = "the server refused (kiss-o'-death" + (code.empty() ? "" : " " + code) + ")";
        return std::nullopt;
    }
    if (leap == 3 || stratum > 15) {
        error = "the server's clock is not synchronised";
        return std::nullopt;
    }
    const std::uint64_t originate = read_u64(reply, 24);
    const std::uint64_t receive = read_u64(reply, 32);
    const std::uint64_t transmit = read_u64(reply, 40);
    if (transmit == 0 || receive == 0) {
        error = "the server's reply has no time";
        return std::nullopt;
    }
    // An exact comparison works because the request was stamped from the same t1_us by the same
    // function. A late reply to an earlier sample fails here.
    if (originate != ntp_timestamp(t1_us)) {
        error = "the server's reply is not to the request sent";
        return std::nullopt;
    }
    const std::int64_t t2 = ntp_timestamp_us(receive);
    const std::int64_t t3 = ntp_timestamp_us(transmit);
    if (t3 < t2) {
        error = "the server's reply was sent before its request came";
        return std::nullopt;
    }
    SntpSample s;
    // With T1 = 0, T2 = 1050, T3 = 1060 and T4 = 110, the offset is (1050 + 950) / 2 = 1000 and
    // the delay 110 - 10 = 100. The server's own 10 us do not count as travel.
    s.offset_us = ((t2 - t1_us) + (t3 - t4_us)) / 2;
    // The two clocks can differ in step and rate, so a very short trip could come out below zero
    // and make the uncertainty negative.
    s.delay_us = std::max<std::int64_t>((t4_us - t1_us) - (t3 - t2), 0);
    return s;
}

ClockResult measure_sntp(ClockLink& link) {
    ClockResult out;
    std::optional<SntpSample> best;
    for (int i = 0; i < sntp_samples; ++i) {
        // The first sample is taken at once, so a stop here always leaves an earlier sample to
        // report.
        if (i != 0 && !link.sleep_until(link.local_us() + sntp_spacing_us)) break;
        const std::int64_t t1 = link.local_us();
        std::string error;
        const std::optional<std::string> reply = link.exchange(sntp_request(t1), error);
        const std::int64_t t4 = link.local_us();
        std::optional<SntpSample> sample;
        if (reply) sample = read_sntp_reply(*reply, t1, t4, error);
        if (!sample) {
            // A failure after a good sample is not reported; the best so far becomes the reading.
            if (!best) out.error = error;
            break;
        }
        if (!best || sample->delay_us < best->delay_us) best = sample;
    }
    if (best) {
        // The server's moments lie between the request's and the reply's:
        // the offset is within half the round trip.
        out.reading = ClockReading{.offset_us = best->offset_us,
                                   .uncertainty_us = (best->delay_us + 1) / 2,
                                   .round_trip_us = best->delay_us};
        out.error.clear();
    }
    return out;
}

std::string http_head_request(std::string_view host, std::string_view path) {
    // `host` as the Host header has it: with its port when not the default.
    return "HEAD " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
           "\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
}

// The search begins after the first line break, which skips the status line, and matches only at a
// line's start, so a name that merely ends in "date:" is passed over.
std::optional<std::int64_t> http_date_seconds(std::string_view header) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t line = header.find('\n', at);
        if (line == std::string_view::npos) return std::nullopt;
        at = line + 1;
        if (starts_with_nocase(header.substr(at), "date:")) break;
    }
    std::string_view value = header.substr(at + 5);
    value = value.substr(0, value.find_first_of("\r\n"));
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (value.size() < 29 || value[3] != ',' || value.substr(25, 4) != " GMT") return std::nullopt;
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find(months.begin(), months.end(), value.substr(8, 3));
    const auto day = whole(value.substr(5, 2));
    const auto year = whole(value.substr(12, 4));
    const auto hour = whole(value.substr(17, 2));
    const auto minute = whole(value.substr(20, 2));
    const auto second = whole(value.substr(23, 2));
    // Second 60 is let through for a leap second and counts as the first second of the next
    // minute.
    if (month == months.end() || !day || !year || !hour || !minute || !second || value[16] != ' ' ||
        value[19] != ':' || value[22] != ':' || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    const int m = static_cast<int>(month - months.begin()) + 1;
    // The example date above gives 9075 days and 31777 seconds, so 784111777.
    return days_from_civil(*year, m, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// The host read S at some moment between t1 and t4, so its clock was in [S, S + 1 s) then. S = 100
// s, asked at 99.7 and answered at 99.8, gives 0.2 to 1.3 s. The same S asked at 100.5 and
// answered at 100.6 gives -0.6 to 0.5 s, and together they leave 0.2 to 0.5 s.
bool SecondBounds::add(std::int64_t t1_us, std::int64_t t4_us, std::int64_t second) {
    const std::int64_t low = second * second_us - t4_us;
    const std::int64_t high = second * second_us + second_us - t1_us;
    const std::int64_t trip = t4_us - t1_us;
    if (count_ == 0) {
        low_ = low;
        high_ = high;
        round_trip_ = trip;
    } else {
        // Tested before anything is stored, so a refused sample leaves the earlier bounds as they
        // were.
        if (low >= high_ || high <= low_) return false;
        low_ = std::max(low_, low);
        high_ = std::min(high_, high);
        round_trip_ = std::min(round_trip_, trip);
    }
    ++count_;
    return true;
}

ClockReading SecondBounds::reading() const {
    // The half width is rounded up so that both ends stay covered: bounds 0 and 3 give 1 ± 2.
    return ClockReading{.offset_us = low_ + (high_ - low_) / 2,
                        .uncertainty_us = (high_ - low_ + 1) / 2,
                        .round_trip_us = round_trip_};
}

ClockResult measure_http(ClockLink& link, std::string_view host, std::string_view path) {
    const std::string request = http_head_request(host, path);
    SecondBounds bounds;
    ClockResult out;
    // One request; false (with out.error) when it failed.
    bool unsteady = false;
    // Each good sample narrows `bounds`; a failed one leaves them alone and sets out.error.
    const auto sample = [&]() {
        const std::int64_t t1 = link.local_us();
        std::string error;
        const std::optional<std::string> reply = link.exchange(request, error);
        const std::int64_t t4 = link.local_us();
        if (!reply) {
            out.error = error;
            return false;
        }
        if (!reply->starts_with("HTTP/1.")) {
            out.error = "not a web server's reply";
            return false;
        }
        const std::optional<std::int64_t> date = http_date_seconds(*reply);
        if (!date) {
            out.error = "the web host's reply has no Date header";
            return false;
        }
        if (!bounds.add(t1, t4, *date)) {
            out.error = "the web host's Date header moved unsteadily";
            unsteady = true;
            return false;
        }
        return true;
    };
    if (!sample()) return out;
    // Again, on a connection made by now: the first round trip may include it.
    if (!sample()) return out;
    for (int pass = 0; pass < http_passes; ++pass) {
        // The best case is one request just before the change of second and the next just after.
        // The bounds are then as wide as the time from the first's start to the second's end,
        // about two round trips, so more passes would gain little.
        const std::int64_t trip = bounds.round_trip_us();
        if (bounds.width_us() <= 2 * trip + http_enough_us) break;
        // The host's second changes on the local clock at k s - offset, for
        // a whole k: within [k s - high, k s - low]. The next such window that
        // begins a round trip from now at the earliest.
        const std::int64_t now = link.local_us();
        // Times in seconds: now 10.3, trip 0.04 and bounds 0.2 to 0.5 give earliest 10.841, so k =
        // 11 and the window runs from 10.5 to 10.8. The trip in the sum leaves time to send the
        // first request half a trip before its middle.
        const std::int64_t earliest = now + trip + 1000 + bounds.high_us();
        const std::int64_t k = (earliest + second_us - 1) / second_us;
        const std::int64_t begin = k * second_us - bounds.high_us();
        // Taken once for the pass, since the samples below narrow the bounds while the spacing
        // must stay even. A width of 300 ms with a 40 ms trip fits 7 requests.
        const std::int64_t width = bounds.width_us();
        // As many requests as fit one after another, spread evenly.
        const std::int64_t n =
            std::clamp<std::int64_t>(width / (trip + 1000), 1, http_pass_samples);
        for (std::int64_t i = 0; i < n; ++i) {
            // Each request's middle at its share of the window.
            const std::int64_t middle = begin + (2 * i + 1) * width / (2 * n);
            // A stop ends the measurement without a reading, unlike in measure_sntp.
            if (!link.sleep_until(middle - trip / 2)) return out;
            // Lost on the way, the bounds so far still hold.
            if (!sample()) {
                // Contradicting dates make the earlier bounds doubtful too, so the error is
                // returned. After a lost request, setting `pass` ends the outer loop and the
                // reading is still given.
                if (unsteady) return out;
                pass = http_passes;
                break;
            }
        }
    }
    out.reading = bounds.reading();
    // A request lost in a pass has left its message here.
    out.error.clear();
    return out;
}

ClockResult measure_clock(const ClockSource& source, ClockLink& link) {
    if (source.kind == ClockSource::Kind::ntp) return measure_sntp(link);
    // Passes the name, not the host, because the Host header needs the brackets and the port as
    // given.
    return measure_http(link, source.name, source.path);
}

}  // namespace sparkshow
