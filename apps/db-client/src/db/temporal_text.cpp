/*
 * Turns the text of a date, timestamp, time or interval value into a TemporalKey of whole days
 * plus microseconds within the day. temporal_key picks a parser from the column kind. Each parser
 * walks the text with a Cursor, builds days and microseconds, and passes them through normalised
 * so the microseconds land in [0, one day). Any text that does not match its whole grammar, and
 * any Plain or Decimal kind, gives nullopt.
 */
#include "db/temporal_text.h"

#include <charconv>
#include <limits>

namespace db_client {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Rounds toward negative infinity rather than zero: floor_div(-1, kMicrosPerDay) is -1 where plain
// division gives 0.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Howard Hinnant's civil-to-days algorithm (proleptic Gregorian calendar, astronomical years).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Counts the year from March so the leap day falls last. The result is days since 1970-01-01:
    // for 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// Consumes characters from the front of a text; every read fails without consuming on a mismatch.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool done() const { return text_.empty(); }
    bool take(char c) {
        if (text_.empty() || text_.front() != c) return false;
        text_.remove_prefix(1);
        return true;
    }
    bool take(std::string_view word) {
        if (!text_.starts_with(word)) return false;
        text_.remove_prefix(word.size());
        return true;
    }
    /// One or more ASCII digits as a number.
    bool digits(std::int64_t& value, std::size_t* count = nullptr) {
        std::size_t end = 0;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
        // At most 18 digits are read, so the value stays below the int64 limit and from_chars
        // cannot overflow. Zero digits count as a mismatch.
        if (end == 0 || end > 18) return false;
        std::from_chars(text_.data(), text_.data() + end, value);
        if (count) *count = end;
        text_.remove_prefix(end);
        return true;
    }
    /// An optional sign, then digits.
    bool signed_digits(std::int64_t& value) {
        const bool negative = take('-');
        if (!negative) take('+');
        if (!digits(value)) return false;
        if (negative) value = -value;
        return true;
    }

  private:
    std::string_view text_;
};

// "HH:MM:SS" and an optional fraction; hours may pass 24 (intervals, and "24:00:00").
bool time_micros(Cursor& cursor, std::int64_t& micros) {
    std::int64_t hours = 0, minutes = 0, seconds = 0;
    if (!cursor.digits(hours) || !cursor.take(':') || !cursor.digits(minutes) || !cursor.take(':') ||
        !cursor.digits(seconds)) {
        return false;
    }
    std::int64_t fraction = 0;
    if (cursor.take('.')) {
        std::size_t count = 0;
        if (!cursor.digits(fraction, &count) || count > 6) return false;
        // Pads the fraction to six digits, so ".5" (count 1) becomes 500000 microseconds.
        for (std::size_t i = count; i < 6; ++i) fraction *= 10;
    }
    // For example "01:02:03.5" gives 3723 seconds, i.e. 3,723,500,000 microseconds.
    micros = ((hours * 60 + minutes) * 60 + seconds) * kMicrosPerSecond + fraction;
    return true;
}

// "+02", "-05:30" or "+05:30:15" as seconds east of UTC.
bool zone_offset(Cursor& cursor, std::int64_t& seconds) {
    // A sign is required. "-05:30" reads 5 hours and 30 minutes as 19800 seconds and returns
    // -19800.
    const bool negative = cursor.take('-');
    if (!negative && !cursor.take('+')) return false;
    std::int64_t hours = 0, minutes = 0, secs = 0;
    if (!cursor.digits(hours)) return false;
    // Minutes and seconds are optional, but a ':' with no digits after it fails the whole offset.
    if (cursor.take(':') && !cursor.digits(minutes)) return false;
    if (cursor.take(':') && !cursor.digits(secs)) return false;
    seconds = (hours * 60 + minutes) * 60 + secs;
    if (negative) seconds = -seconds;
    return true;
}

// "YYYY-MM-DD" (four or more year digits); the era comes at the end of the whole text.
bool civil_date(Cursor& cursor, std::int64_t& year, unsigned& month, unsigned& day) {
    std::int64_t m = 0, d = 0;
    if (!cursor.digits(year) || !cursor.take('-') || !cursor.digits(m) || !cursor.take('-') ||
        !cursor.digits(d) || m < 1 || m > 12 || d < 1 || d > 31) {
        return false;
    }
    month = static_cast<unsigned>(m);
    day = static_cast<unsigned>(d);
    return true;
}

TemporalKey normalised(std::int64_t days, std::int64_t micros) {
    // Moves whole days out of the microseconds with floor division. Days 0 with -3600 seconds of
    // micros becomes days -1 with 82,800 seconds of micros, i.e. 23:00 on the previous day.
    const std::int64_t carry = floor_div(micros, kMicrosPerDay);
    return {days + carry, micros - carry * kMicrosPerDay};
}

std::optional<TemporalKey> date_time_key(std::string_view text, bool with_time, bool with_zone) {
    // The sentinels sit at the int64 extremes, so they sort beyond every finite date.
    if (text == "infinity") return TemporalKey{std::numeric_limits<std::int64_t>::max(), 0};
    if (text == "-infinity") return TemporalKey{std::numeric_limits<std::int64_t>::min(), 0};
    bool before_christ = false;
    if (text.ends_with(" BC")) {
        before_christ = true;
        text.remove_suffix(3);
    }
    Cursor cursor(text);
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    if (!civil_date(cursor, year, month, day)) return std::nullopt;
    // 1 BC is the astronomical year 0.
    if (before_christ) year = 1 - year;
    std::int64_t micros = 0;
    // The time must follow the date after exactly one space. A zone then follows the time
    // directly.
    if (with_time && (!cursor.take(' ') || !time_micros(cursor, micros))) return std::nullopt;
    std::int64_t offset = 0;
    if (with_zone && !zone_offset(cursor, offset)) return std::nullopt;
    if (!cursor.done()) return std::nullopt;
    // Subtracting the offset converts to UTC: "2023-01-01 10:00:00+02" keeps the day and ends with
    // 8 hours of microseconds.
    return normalised(days_from_civil(year, month, day), micros - offset * kMicrosPerSecond);
}

std::optional<TemporalKey> time_key(std::string_view text, bool with_zone) {
    Cursor cursor(text);
    std::int64_t micros = 0;
    if (!time_micros(cursor, micros)) return std::nullopt;
    std::int64_t offset = 0;
    if (with_zone && !zone_offset(cursor, offset)) return std::nullopt;
    if (!cursor.done()) return std::nullopt;
    // Has no date, so an offset can carry into day -1: "01:00:00+02" yields days -1 and 23 hours.
    return normalised(0, micros - offset * kMicrosPerSecond);
}

// The "postgres" IntervalStyle: "<n> year(s)", "<n> mon(s)", "<n> day(s)" and a signed time, in that order
// and each optional, separated by single spaces.
std::optional<TemporalKey> interval_key(std::string_view text) {
    Cursor cursor(text);
    std::int64_t days = 0;
    std::int64_t micros = 0;
    bool any = false;
    while (!cursor.done()) {
        if (any && !cursor.take(' ')) return std::nullopt;
        any = true;
        // Looks ahead on a copy, so the real cursor is still before the sign when a time turns out
        // to follow.
        Cursor probe = cursor;
        const bool negative = probe.take('-');
        if (!negative) probe.take('+');
        std::int64_t first = 0;
        if (!probe.digits(first)) return std::nullopt;
        if (probe.take(':')) {
            // A time: read it again whole from after its sign.
            if (!negative) cursor.take('+');
            const bool minus = cursor.take('-');
            std::int64_t value = 0;
            if (!time_micros(cursor, value)) return std::nullopt;
            micros += minus ? -value : value;
            continue;
        }
        std::int64_t amount = 0;
        if (!cursor.signed_digits(amount) || !cursor.take(' ')) return std::nullopt;
        // The plural is tried first, because "year" is a prefix of "years". Otherwise the "s"
        // would be left and the next take(' ') would fail.
        if (cursor.take("years") || cursor.take("year")) {
            // A year counts as 360 days and a month as 30, so "1 year" and "12 mons" give equal
            // keys.
            days += amount * 360;
        } else if (cursor.take("mons") || cursor.take("mon")) {
            days += amount * 30;
        } else if (cursor.take("days") || cursor.take("day")) {
            days += amount;
        } else {
            return std::nullopt;
        }
    }
    // Empty text has no part and is refused.
    if (!any) return std::nullopt;
    // "1 day -01:00:00" becomes days 1 with -1 hour, normalised to days 0 with 23 hours.
    return normalised(days, micros);
}

}  // namespace

// Plain and Decimal break out of the switch, as would any value no case names, and all of them
// return nullopt.
std::optional<TemporalKey> temporal_key(std::string_view text, ColumnTextKind kind) {
    switch (kind) {
        case ColumnTextKind::Date:
            return date_time_key(text, false, false);
        case ColumnTextKind::Timestamp:
            return date_time_key(text, true, false);
        case ColumnTextKind::Timestamptz:
            return date_time_key(text, true, true);
        case ColumnTextKind::Time:
            return time_key(text, false);
        case ColumnTextKind::TimeTz:
            return time_key(text, true);
        case ColumnTextKind::Interval:
            return interval_key(text);
        case ColumnTextKind::Plain:
        case ColumnTextKind::Decimal:
            break;
    }
    return std::nullopt;
}

}  // namespace db_client
