// Reading and writing a shared show's start, and the seed it gives: times
// with their zones, local clock times (on the nights clocks change too),
// seconds from now, the span of years written back, and every kind of mistake
// as one line.
#include "host/when.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/show_settings.h"

namespace sparkshow {
namespace {

// Moments here are counted in hundredths of a second, so a fraction such as .45 is simply 45 added
// to a whole number of seconds.
constexpr Centis second = 100;
constexpr Centis hour = 3600 * second;
// 2026-12-31T23:59:30Z, from the calendar (1798761570 seconds since 1970).
constexpr Centis new_year_eve = 1798761570 * second;

// The local zone for a test's length.
class LocalZone {
public:
    // Setting TZ has no certain effect on the C library's local time until tzset reads it, so both
    // the constructor and the destructor call it after changing the variable. TZ belongs to the
    // whole process, so two of these must nest, not overlap.
    explicit LocalZone(const char* zone) {
        // The old value is copied before setenv, which may overwrite the text getenv points to.
        if (const char* was = std::getenv("TZ")) was_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A TZ that was unset is removed again, not set to an empty string, which would be a zone
    // setting of its own.
    ~LocalZone() {
        if (was_) {
            ::setenv("TZ", was_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would put the old zone back a second time, perhaps in the middle of another test.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Empty when TZ was not set at all.
    std::optional<std::string> was_;
};

// A refusal becomes nullopt, so comparing it with an expected moment fails the check without
// throwing.
std::optional<Centis> moment(const WhenReading& r) {
    if (const Centis* at = std::get_if<Centis>(&r)) return *at;
    return std::nullopt;
}
// Empty when the reading is a moment, so a search for expected words in it finds nothing and the
// check fails.
std::string refusal(const WhenReading& r) {
    if (const std::string* why = std::get_if<std::string>(&r)) return *why;
    return "";
}

TEST(When, ReadsTimesWithTheirZonesAndSecondsFromNow) {
    const LocalZone zone("UTC");
    // Now is 23:59:20Z. That puts 23:59:30 ten seconds ahead, today, while 23:59 passed twenty
    // seconds ago and so means tomorrow.
    const Centis now = new_year_eve - 10 * second;
    struct Case {
        const char* text;
        Centis at;
    };
    // An offset is taken away to reach UTC: 00:59:30+01:00 is 23:59:30Z the day before. One digit
    // of fraction counts tenths, so .4 is 40 hundredths and .05 is 5.
    const std::vector<Case> cases = {
        {"2026-12-31T23:59:30Z", new_year_eve},
        {"2026-12-31t23:59:30z", new_year_eve},
        {"2027-01-01T00:59:30+01:00", new_year_eve},
        {"2027-01-01T00:59:30+0100", new_year_eve},
        {"2027-01-01T00:59:30+01", new_year_eve},
        {"2026-12-31T18:59:30-05:00", new_year_eve},
        {"2026-12-31T23:59Z", new_year_eve - 30 * second},
        {"2026-12-31T23:59:30.45Z", new_year_eve + 45},
        {"2026-12-31T23:59:30.4Z", new_year_eve + 40},
        {"2026-12-31T23:59:30.05Z", new_year_eve + 5},
        {"2000-02-29T12:00:00Z", 951825600 * second},
        {"+0", now},
        {"+10", new_year_eve},
        {"+2.5", now + 250},
        {"+86400", now + 24 * hour},
        // A clock time later today, and one already past: tomorrow's.
        {"23:59:30", new_year_eve},
        {"23:59:30.45", new_year_eve + 45},
        {"23:59", new_year_eve + 24 * hour - 30 * second},
    };
    for (const Case& c : cases) {
        const WhenReading r = read_when(c.text, now);
        EXPECT_EQ(moment(r), c.at) << c.text << ": " << refusal(r);
    }
}

TEST(When, RefusesWhatIsNoMomentInOneLine) {
    const LocalZone zone("UTC");
    struct Case {
        const char* text;
        const char* says;
    };
    // The message depends on how far a text gets: a wrong shape, a right shape with an impossible
    // date or time of day, a date without a zone, or too many digits of fraction.
    const std::vector<Case> cases = {
        {"", "must be a time with its zone"},
        {"tomorrow", "must be a time with its zone"},
        {"+", "must be a time with its zone"},
        {"+5s", "must be a time with its zone"},
        {"-5", "must be a time with its zone"},
        {"+1234567890", "must be a time with its zone"},
        {"2026-12-31 23:59:30Z", "must be a time with its zone"},
        {"2026-12-31T23:59:30+25:00", "must be a time with its zone"},
        {"2026-12-31T23:59:30Zulu", "must be a time with its zone"},
        {"2026-12-31T23:59:30.Z", "must be a time with its zone"},
        {"2026-02-30T10:00Z", "\"2026-02-30T10:00Z\" is not a date"},
        {"2026-13-01T10:00Z", "is not a date"},
        {"2026-12-31T24:00Z", "is not a time of day"},
        {"23:60", "is not a time of day"},
        {"2026-12-31T23:59:60Z", "is not a time of day"},
        {"2026-12-31T23:59:30", "needs its zone"},
        {"2026-12-31T23:59:30.456Z", "finer than the clock's hundredths"},
        {"+1.234", "finer than the clock's hundredths"},
    };
    for (const Case& c : cases) {
        const std::string why = refusal(read_when(c.text, new_year_eve));
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.text;
    }
}

// A moment given with its zone (read the same in any local zone).
Centis utc(const char* text) {
    const std::optional<Centis> at = moment(read_when(text, 0));
    EXPECT_TRUE(at) << text;
    return at.value_or(0);
}

// A local clock time is the next moment the local clock reads it, also on the
// nights the clocks change: where they skip it, the next day's; where they go
// back over it, the first of its two still to come.
TEST(When, LocalClockTimesAreTheNextMomentTheLocalClockReadsThem) {
    struct Case {
        const char* zone;
        const char* now;   // with its zone
        const char* text;  // the local clock time
        const char* at;    // the moment it is, with its zone
    };
    const std::vector<Case> cases = {
        // Berlin's clocks skip 02:00-03:00 on 2027-03-28 and go back over
        // 02:00-03:00 on 2027-10-31 (summer time +02:00, standard +01:00).
        {"Europe/Berlin", "2027-03-28T01:00:00+01:00", "03:30", "2027-03-28T03:30:00+02:00"},
        {"Europe/Berlin", "2027-03-28T01:00:00+01:00", "00:30", "2027-03-29T00:30:00+02:00"},
        {"Europe/Berlin", "2027-03-28T01:00:00+01:00", "02:30", "2027-03-29T02:30:00+02:00"},
        {"Europe/Berlin", "2027-03-28T14:00:00+02:00", "02:30", "2027-03-29T02:30:00+02:00"},
        {"Europe/Berlin", "2027-03-27T14:00:00+01:00", "02:30", "2027-03-29T02:30:00+02:00"},
        {"Europe/Berlin", "2027-10-30T12:00:00+02:00", "02:30", "2027-10-31T02:30:00+02:00"},
        {"Europe/Berlin", "2027-10-31T00:00:00+02:00", "02:30", "2027-10-31T02:30:00+02:00"},
        {"Europe/Berlin", "2027-10-31T02:45:00+02:00", "02:30", "2027-10-31T02:30:00+01:00"},
        {"Europe/Berlin", "2027-10-31T02:15:00+01:00", "02:30:00.5", "2027-10-31T02:30:00.5+01:00"},
        {"Europe/Berlin", "2027-10-31T14:00:00+01:00", "02:30", "2027-11-01T02:30:00+01:00"},
        {"Europe/Berlin", "2027-10-31T00:00:00+02:00", "04:00", "2027-10-31T04:00:00+01:00"},
        // Apia crossed the date line in 2011 and skipped 30 December whole.
        {"Pacific/Apia", "2011-12-29T12:00:00-10:00", "10:00", "2011-12-31T10:00:00+14:00"},
        {"Pacific/Apia", "2011-12-29T09:00:00-10:00", "10:00", "2011-12-29T10:00:00-10:00"},
    };
    for (const Case& c : cases) {
        const LocalZone zone(c.zone);
        const WhenReading r = read_when(c.text, utc(c.now));
        EXPECT_EQ(moment(r), utc(c.at))
            << c.zone << " at " << c.now << ": " << c.text << ": " << refusal(r);
    }
    // A time with its zone is the same moment whatever the local zone.
    const LocalZone zone("Europe/Berlin");
    EXPECT_EQ(moment(read_when("2026-12-31T23:59:30Z", utc("2027-03-28T02:00:00Z"))), new_year_eve);
}

// Only moments in the years 0000 to 9999 (UTC) are read, the ones written in
// a form read back; the edges of that span are read and written back.
TEST(When, RefusesStartsOutsideTheYearsItWrites) {
    const LocalZone zone("UTC");
    for (const char* text : {"0000-01-01T00:00:00+00:01", "0000-01-01T00:59:59+01:00",
                             "9999-12-31T23:59:59-01:00", "9999-12-31T23:30:00-00:30"}) {
        const std::string why = refusal(read_when(text, 0));
        EXPECT_EQ(why, std::string("\"") + text + "\" lies outside the years 0000 to 9999 (UTC)");
    }
    const Centis last = utc("9999-12-31T23:59:59.99Z");
    EXPECT_NE(refusal(read_when("+1", last)).find("outside the years"), std::string::npos);
    EXPECT_NE(refusal(read_when("00:00", last)).find("outside the years"), std::string::npos);
    EXPECT_NE(refusal(read_when("+1", utc("0000-01-01T00:00:00Z") - 200)).find("outside the years"),
              std::string::npos);
    for (const char* text : {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59.99Z"}) {
        EXPECT_EQ(when_text(utc(text)), text);
    }
    EXPECT_EQ(when_text(*moment(read_when("23:59:59.99", utc("9999-12-31T23:59:59Z")))),
              "9999-12-31T23:59:59.99Z");
}

// A local clock time's moment that has passed: today's when it has come,
// else yesterday's; none for the other forms, and none where the clocks
// changed that day so that it occurred twice or never (then only the next
// moment is meant).
TEST(When, AClockTimesPassedMomentIsTodaysOrYesterdays) {
    const LocalZone zone("Europe/Berlin");
    const Centis now = new_year_eve;  // 2027-01-01 00:59:30 in Berlin
    struct Case {
        const char* text;
        std::optional<Centis> passed;
    };
    const std::vector<Case> cases = {
        {"00:59:30", now},
        {"00:59", now - 30 * second},
        {"00:59:29.5", now - 50},
        {"01:00", now + 30 * second - 24 * hour},
        {"2026-12-31T23:59:30Z", std::nullopt},
        {"+5", std::nullopt},
        {"25:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_time_passed(c.text, now), c.passed) << c.text;

    // 2026-03-29 in Berlin: at 02:00 the clocks go forward to 03:00.
    const Centis spring = 1774742400 * second;  // 01:00 that morning
    const Centis half_past_three = 1774747800 * second;
    EXPECT_EQ(clock_time_passed("03:30", spring + 3 * hour), half_past_three);
    EXPECT_EQ(clock_time_passed("02:30", spring + 3 * hour), std::nullopt);
    // The next day at 02:00: 03:30 was yesterday's; 02:30 never occurred.
    EXPECT_EQ(clock_time_passed("03:30", spring + 24 * hour), half_past_three);
    EXPECT_EQ(clock_time_passed("02:30", spring + 24 * hour), std::nullopt);
    EXPECT_EQ(moment(read_when("02:30", spring + 24 * hour)),
              spring + 24 * hour + 30 * 60 * second);
}

TEST(When, ASharedStartIsSaidInUtcAndOnTheLocalClock) {
    const LocalZone zone("Europe/Berlin");
    EXPECT_EQ(shared_start_note(new_year_eve),
              "a shared show, beginning at 2026-12-31T23:59:30Z (2027-01-01 00:59:30 CET here)");
}

TEST(When, WritesMomentsAsTheyAreReadAndSeedsAsAPcStartedThen) {
    const LocalZone zone("UTC");
    for (const char* text :
         {"2026-12-31T23:59:30Z", "2026-12-31T23:59:30.45Z", "2026-12-31T23:59:30.05Z",
          "1970-01-01T00:00:00Z", "2000-02-29T12:00:00.99Z"}) {
        // These texts carry their own date and zone, so a now of 0 does not affect them.
        const std::optional<Centis> at = moment(read_when(text, 0));
        ASSERT_TRUE(at) << text;
        EXPECT_EQ(when_text(*at), text);
    }
    // Writing normalizes: the zone becomes Z, and a fraction that is not zero gets two digits.
    EXPECT_EQ(when_text(*moment(read_when("2027-01-01T00:59:30.4+01:00", 0))),
              "2026-12-31T23:59:30.40Z");
    // The DOS clock word: seconds * 256 + hundredths, at five times of day.
    struct Case {
        const char* text;
        std::uint16_t word;
    };
    // 59 * 256 + 99 = 15203 is the largest word possible. The offset of +05:30 moves hours and
    // minutes but leaves the seconds alone. The 1969 moment is -150 hundredths, which must count
    // back from the minute to 58.50, not give a negative remainder.
    for (const Case& c :
         {Case{"2026-12-31T23:59:30.45Z", 30 * 256 + 45}, Case{"2026-12-31T00:00:00Z", 0},
          Case{"2026-12-31T12:34:59.99Z", 59 * 256 + 99},
          Case{"2026-12-31T18:07:01.01+05:30", 1 * 256 + 1},
          Case{"1969-12-31T23:59:58.50Z", 58 * 256 + 50}}) {
        const std::optional<Centis> at = moment(read_when(c.text, 0));
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(clock_word_at(*at), c.word) << c.text;
    }
}

// A clock time whose show is still on is joined where it is: a repeating
// show always, one played once until its last frame is due; else the next
// moment is meant. The length is the show's own, at its speed.
TEST(When, AClockTimeJoinsItsShowWhileItIsOn) {
    const std::uint16_t word = clock_word_at(new_year_eve);
    const std::int64_t length_us = show_length_us(word, 60);
    // A whole show, the finale's pauses included, is about a minute at 60
    // frames a second; at 30 the frames take twice as long.
    EXPECT_GT(length_us, 30'000'000);
    EXPECT_LT(length_us, 300'000'000);
    EXPECT_GT(show_length_us(word, 30), 2 * length_us - 1'000'000);
    EXPECT_NE(show_length_us(1234, 60), length_us);
    const Centis length = (length_us + 9999) / 10000;

    const Centis passed = new_year_eve;
    const Centis next = passed + 24 * hour;
    struct Case {
        Centis now;
        bool repeats;
        std::optional<Centis> passed;
        Centis joined;
    };
    const std::vector<Case> cases = {
        {passed, false, passed, passed},
        {passed + 60 * second / 2, false, passed, passed},
        {passed + length, false, passed, passed},
        {passed + length + 1, false, passed, next},
        {passed + length + 1, true, passed, passed},
        {passed + 23 * hour, true, passed, passed},
        {passed + 10 * second, false, std::nullopt, next},
        {passed + 10 * second, true, std::nullopt, next},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined_start(next, c.passed, c.now, word, 60, c.repeats), c.joined)
            << "at " << (c.now - passed) << " centis, repeats " << c.repeats;
    }

    // As a host reads it: a clock time 10 s ago is that moment, not tomorrow's.
    const LocalZone zone("UTC");
    const Centis now = new_year_eve + 10 * second;
    std::optional<Centis> at;
    std::optional<Centis> was;
    std::string error;
    ASSERT_TRUE(read_start_setting("23:59:30", "--at", now, at, error, &was)) << error;
    EXPECT_EQ(at, next);
    EXPECT_EQ(was, passed);
    EXPECT_EQ(joined_start(*at, was, now, word, 60, false), passed);
    // A later option of another form leaves no passed moment behind.
    ASSERT_TRUE(read_start_setting("+5", "--at", now, at, error, &was)) << error;
    EXPECT_EQ(was, std::nullopt);
}

}  // namespace
}  // namespace sparkshow
