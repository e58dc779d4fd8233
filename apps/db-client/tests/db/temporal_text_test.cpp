// Reading server texts of dates, times, timestamps and intervals back into ordered keys.
#include "db/temporal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

using Kind = ColumnTextKind;

// Keys count days from 1970-01-01 plus microseconds within the day. In these cases the
// microseconds carry into and borrow from the days, so they never go negative or reach a full day:
// "24:00:00" is {1, 0}. Zone offsets are subtracted, so "01:00:00+05:30" is 1 h − 5.5 h = −4.5 h,
// which is day −1 plus 19.5 h. Intervals count a year as 360 days and a month as 30, so "1 mon
// -01:00:00" is 30 days − 1 h = 29 days 23 h.
TEST(TemporalKey, ReadsTheIsoTextsIntoDaysAndMicroseconds) {
    struct Case {
        Kind kind;
        std::string text;
        TemporalKey expected;
    };
    // Microseconds in one hour.
    constexpr std::int64_t kHour = 3'600'000'000;
    const std::vector<Case> cases{
        {Kind::Date, "1970-01-01", {0, 0}},
        {Kind::Date, "2000-03-01", {11'017, 0}},
        {Kind::Date, "0001-01-01", {-719'162, 0}},
        // 1 BC is the year before 1 AD, a leap year in the proleptic calendar.
        {Kind::Date, "0001-12-31 BC", {-719'163, 0}},
        {Kind::Date, "0001-01-01 BC", {-719'163 - 365, 0}},
        {Kind::Date, "10000-01-01", {2'932'897, 0}},
        {Kind::Time, "10:00:00.25", {0, 10 * kHour + 250'000}},
        {Kind::Time, "24:00:00", {1, 0}},
        {Kind::TimeTz, "10:00:00+02", {0, 8 * kHour}},
        {Kind::TimeTz, "01:00:00+05:30", {-1, 19 * kHour + 30 * 60'000'000LL}},
        {Kind::Timestamp, "1970-01-02 00:00:01", {1, 1'000'000}},
        {Kind::Timestamp, "0044-03-15 12:00:00 BC", {-735'160, 12 * kHour}},
        {Kind::Timestamptz, "2024-06-01 12:00:00+02", {19'875, 10 * kHour}},
        {Kind::Timestamptz, "2024-06-01 00:30:00-05:30:15", {19'875, 6 * kHour + 15'000'000}},
        {Kind::Interval, "00:00:00", {0, 0}},
        {Kind::Interval, "1 year 2 mons 3 days 04:05:06.5", {360 + 60 + 3, 4 * kHour + 306'500'000}},
        {Kind::Interval, "-1 days +02:00:00", {-1, 2 * kHour}},
        {Kind::Interval, "1 mon -01:00:00", {29, 23 * kHour}},
        {Kind::Interval, "-2 years", {-720, 0}},
        {Kind::Interval, "36:00:00", {1, 12 * kHour}},
    };
    for (const Case& test : cases) {
        const auto key = temporal_key(test.text, test.kind);
        ASSERT_TRUE(key) << test.text;
        EXPECT_EQ(key->days, test.expected.days) << test.text;
        EXPECT_EQ(key->micros, test.expected.micros) << test.text;
    }
}

// The infinities give keys that sort beyond the finite dates tested here, from 4713 BC up to year
// 294276. The texts after that use other date or interval styles, are invalid, lack a zone or
// seconds, or are of the Plain kind, and none of them gives a key.
TEST(TemporalKey, InfinitiesBoundAndOtherTextsAreNotRead) {
    const auto late = temporal_key("infinity", Kind::Timestamptz);
    const auto early = temporal_key("-infinity", Kind::Date);
    const auto some = temporal_key("294276-12-31", Kind::Date);
    ASSERT_TRUE(late && early && some);
    EXPECT_LT(*some, *late);
    EXPECT_LT(*early, *temporal_key("4713-01-01 BC", Kind::Date));
    const std::vector<std::pair<Kind, std::string>> unread{
        {Kind::Date, "05/01/2024"},                  // SQL DateStyle
        {Kind::Date, "2024-13-01"},                  // no such month
        {Kind::Timestamptz, "2024-06-01 12:00:00"},  // zone missing
        {Kind::Timestamp, "Sat Jun 01 12:00:00 2024"},
        {Kind::Interval, "P1Y2M"},     // iso_8601 IntervalStyle
        {Kind::Interval, "@ 1 year"},  // postgres_verbose
        {Kind::Interval, ""},
        {Kind::Time, "10:00"},
        {Kind::Plain, "2024-06-01"},
    };
    // An empty optional marks text that was not read.
    for (const auto& [kind, text] : unread) EXPECT_FALSE(temporal_key(text, kind)) << text;
}

}  // namespace
}  // namespace db_client
