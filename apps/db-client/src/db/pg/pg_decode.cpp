/*
 * Turns PostgreSQL field values into Cells, from either the text format (decode_pg_text) or the
 * binary format (decode_pg_value), choosing by the PgType's kind. Binary fields are read through
 * WireReader, which reads big-endian integers and never reads past the end; read_exact also
 * requires the field to be exactly one integer wide. Numeric values are rebuilt from base-10000
 * digit groups, and dates and timestamps from day and microsecond counts since 2000-01-01.
 * One-dimensional arrays are rendered element by element into a size-bounded "[a,b]" text.
 * Malformed bytes give a Failure instead of a partial value.
 */
#include "db/pg/pg_decode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace db_client {

namespace {

// Reads big-endian integers from a byte string, refusing to read past its end.
class WireReader {
  public:
    // Holds only a view, so the bytes must outlive the reader.
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    // Cannot underflow, because position_ only advances after a length check.
    std::size_t remaining() const { return bytes_.size() - position_; }

    bool read_u16(std::uint16_t& value) { return read_big_endian(value); }
    // Signed values are read as unsigned and converted, so the bytes FF FF read as int16 -1.
    bool read_i16(std::int16_t& value) { return read_signed<std::uint16_t>(value); }
    bool read_i32(std::int32_t& value) { return read_signed<std::uint32_t>(value); }
    bool read_i64(std::int64_t& value) { return read_signed<std::uint64_t>(value); }

    /// Takes `count` bytes; false when fewer remain.
    bool read_bytes(std::size_t count, std::string_view& out) {
        // A failed read consumes nothing and leaves out unchanged.
        if (remaining() < count) return false;
        out = bytes_.substr(position_, count);
        position_ += count;
        return true;
    }

  private:
    template <class Unsigned>
    bool read_big_endian(Unsigned& value) {
        // Too few bytes leaves both value and position untouched.
        if (remaining() < sizeof(Unsigned)) return false;
        value = 0;
        for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
            // Each byte is shifted in from the right, so the bytes 01 02 give 0x0102 = 258.
            value = static_cast<Unsigned>((value << 8) | static_cast<unsigned char>(bytes_[position_ + i]));
        }
        position_ += sizeof(Unsigned);
        return true;
    }
    template <class Unsigned, class Signed>
    bool read_signed(Signed& value) {
        Unsigned raw = 0;
        if (!read_big_endian(raw)) return false;
        value = static_cast<Signed>(raw);
        return true;
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

template <class Int>
bool read_exact(std::string_view bytes, Int& value) {
    WireReader reader(bytes);
    bool ok = false;
    // The width of Int picks the reader.
    if constexpr (sizeof(Int) == 2) ok = reader.read_i16(value);
    if constexpr (sizeof(Int) == 4) ok = reader.read_i32(value);
    if constexpr (sizeof(Int) == 8) ok = reader.read_i64(value);
    // A field longer than the type, such as 5 bytes for an int4, fails here.
    return ok && reader.remaining() == 0;
}

bool read_float4(std::string_view bytes, float& value) {
    std::int32_t raw = 0;
    if (!read_exact(bytes, raw)) return false;
    // The float's bits are sent as a same-width integer, so bit_cast reinterprets them unchanged.
    value = std::bit_cast<float>(raw);
    return true;
}

bool read_float8(std::string_view bytes, double& value) {
    std::int64_t raw = 0;
    if (!read_exact(bytes, raw)) return false;
    value = std::bit_cast<double>(raw);
    return true;
}

// --- NUMERIC -------------------------------------------------------------------------------------

constexpr std::uint16_t kNumericPositive = 0x0000;
// decode_pg_numeric compares the sign word to these values exactly; any other value is rejected.
constexpr std::uint16_t kNumericNegative = 0x4000;
constexpr std::uint16_t kNumericNaN = 0xC000;
constexpr std::uint16_t kNumericPositiveInfinity = 0xD000;
constexpr std::uint16_t kNumericNegativeInfinity = 0xF000;

// Every value is read, so the digits are written by hand rather than through printf.
std::string four_digits(std::uint16_t group) {
    // Always four characters, zero-padded on the left: group 42 gives "0042", and group 0 leaves
    // "0000". Callers pass only groups of at most 9999.
    std::string text(4, '0');
    for (int position = 3; position >= 0 && group > 0; --position, group /= 10)
        text[static_cast<std::size_t>(position)] = static_cast<char>('0' + group % 10);
    return text;
}

// --- dates and times -----------------------------------------------------------------------------

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// That is 86,400,000,000 microseconds.
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// PostgreSQL counts from 2000-01-01; the civil-date arithmetic below counts from 1970-01-01.
constexpr std::int64_t kPgEpochDaysAfterUnix = 10'957;

// The year is signed and 64-bit, so dates far before or after the common era fit. month is 1–12
// and day is 1–31.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Howard Hinnant's days-to-civil algorithm (proleptic Gregorian calendar).
CivilDate civil_from_days(std::int64_t days_since_unix) {
    // Shifts day 0 to 0000-03-01, so the leap day falls at the end of the computed year. era
    // counts 400-year cycles of 146,097 days, floored for negatives. Trace for day 0: z = 719468,
    // era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, day = 1, month = 1, year = 1970.
    const std::int64_t z = days_since_unix + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(z - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // C++ division truncates toward zero. This rounds down instead: floor_div(-1, kMicrosPerDay)
    // is -1, not 0.
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

std::string date_text(std::int64_t days_since_pg_epoch) {
    // Days from 2000-01-01 are moved onto the 1970-based count before conversion.
    const CivilDate date = civil_from_days(days_since_pg_epoch + kPgEpochDaysAfterUnix);
    char text[40];
    const char* year_format =
        (date.year >= 0 && date.year <= 9999) ? "%04lld-%02u-%02u" : "%+05lld-%02u-%02u";
    std::snprintf(text, sizeof text, year_format, static_cast<long long>(date.year), date.month, date.day);
    return text;
}

// HH:MM:SS, then the fraction without trailing zeros when there is one (as PostgreSQL prints it).
std::string time_of_day_text(std::int64_t micros_of_day) {
    // Hours are not wrapped, so the time check's largest value, kMicrosPerDay, prints "24:00:00".
    // 45,296,500,000 prints "12:34:56.5".
    const std::int64_t seconds = micros_of_day / kMicrosPerSecond;
    const std::int64_t fraction = micros_of_day % kMicrosPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    std::string result = text;
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
        std::string digits = text;
        while (digits.back() == '0') digits.pop_back();
        result += digits;
    }
    return result;
}

// The extreme int64 values stand for infinite timestamps and print as words, not dates.
constexpr std::int64_t kTimestampInfinity = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kTimestampMinusInfinity = std::numeric_limits<std::int64_t>::min();

std::string timestamp_text(std::int64_t micros, bool with_zone) {
    if (micros == kTimestampInfinity) return "infinity";
    if (micros == kTimestampMinusInfinity) return "-infinity";
    const std::int64_t days = floor_div(micros, kMicrosPerDay);
    // Uses floored days, so a negative count such as -1 µs gives 1999-12-31 23:59:59.999999, not a
    // negative time of day.
    const std::int64_t micros_of_day = micros - days * kMicrosPerDay;
    // Binary timestamptz counts microseconds in UTC, so the zone is always +00:00, in ISO form
    // with "T".
    if (with_zone) return date_text(days) + "T" + time_of_day_text(micros_of_day) + "+00:00";
    return date_text(days) + " " + time_of_day_text(micros_of_day);
}

std::string uuid_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex grouping; the caller has
        // already checked for 16 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::string invalid_value(std::string_view type_name) {
    return "invalid PostgreSQL " + std::string(type_name) + " value";
}

// The text of a non-NULL value of a type that renders as text (scalars other than bool, numbers and bytea,
// and every array element type). Failure texts name the type whose layout did not match.
Result<std::string> text_of(std::string_view bytes, PgValueKind kind, std::string_view type_name) {
    switch (kind) {
        case PgValueKind::Text:
            return std::string(bytes);
        case PgValueKind::Json:
            return compact_json(bytes);
        case PgValueKind::Jsonb:
            // Binary jsonb is a version byte (1) followed by the JSON text.
            if (bytes.empty() || bytes[0] != 1) return Failure{invalid_value(type_name)};
            return compact_json(bytes.substr(1));
        case PgValueKind::Date: {
            std::int32_t days = 0;
            if (!read_exact(bytes, days)) return Failure{invalid_value(type_name)};
            // The extreme int32 day counts are the infinite dates.
            if (days == std::numeric_limits<std::int32_t>::max()) return std::string("infinity");
            if (days == std::numeric_limits<std::int32_t>::min()) return std::string("-infinity");
            return date_text(days);
        }
        case PgValueKind::Time: {
            std::int64_t micros = 0;
            // The upper bound allows exactly one whole day, which prints as 24:00:00; negative
            // times are rejected.
            if (!read_exact(bytes, micros) || micros < 0 || micros > kMicrosPerDay) {
                return Failure{invalid_value(type_name)};
            }
            return time_of_day_text(micros);
        }
        case PgValueKind::Timestamp:
        case PgValueKind::Timestamptz: {
            std::int64_t micros = 0;
            if (!read_exact(bytes, micros)) return Failure{invalid_value(type_name)};
            return timestamp_text(micros, kind == PgValueKind::Timestamptz);
        }
        case PgValueKind::Numeric:
            return decode_pg_numeric(bytes);
        case PgValueKind::Uuid:
            if (bytes.size() != 16) return Failure{invalid_value(type_name)};
            return uuid_text(bytes);
        default:
            return Failure{invalid_value(type_name)};
    }
}

// --- arrays --------------------------------------------------------------------------------------

bool is_renderable_element(PgValueKind kind) {
    // Elements of these kinds make the whole array a placeholder text instead of being decoded.
    return kind != PgValueKind::Bytea && kind != PgValueKind::Array && kind != PgValueKind::Other;
}

// Appends whole UTF-8 characters while the text stays within the array limit; the first character that
// does not fit stops every later append.
class BoundedText {
  public:
    void append(std::string_view piece) {
        std::size_t i = 0;
        while (!full_ && i < piece.size()) {
            // A lead byte cut off at the end of the piece counts only the bytes present.
            // Continuation or invalid lead bytes count as one byte each.
            const std::size_t length = std::min(utf8_sequence_length(piece[i]), piece.size() - i);
            // The first character that would pass the limit sets full_. After that, every append
            // does nothing, so no character is ever split.
            if (text_.size() + length > kMaxArrayTextBytes) {
                full_ = true;
                return;
            }
            text_.append(piece.substr(i, length));
            i += length;
        }
    }
    bool full() const { return full_; }
    std::string finish() && {
        // The bracket and kTruncatedSuffix are added after the limit check, so the result can
        // exceed kMaxArrayTextBytes by their length. Callable only on an rvalue, because it moves
        // the text out.
        text_ += full_ ? "]" + std::string(kTruncatedSuffix) : "]";
        return std::move(text_);
    }

  private:
    static std::size_t utf8_sequence_length(char lead) {
        const auto byte = static_cast<unsigned char>(lead);
        if (byte >= 0xF0 && byte <= 0xF4) return 4;
        if (byte >= 0xE0 && byte <= 0xEF) return 3;
        if (byte >= 0xC2 && byte <= 0xDF) return 2;
        return 1;
    }

    std::string text_ = "[";
    bool full_ = false;
};

// Numbers are rendered here because text_of has no case for them. Failures name the element kind,
// such as "int4", not the array type.
Result<std::string> element_text(std::string_view bytes, PgValueKind kind, const std::string& element_name) {
    auto invalid = [](std::string_view name) {
        return Failure{"invalid PostgreSQL " + std::string(name) + " array element"};
    };
    switch (kind) {
        case PgValueKind::Bool:
            if (bytes.size() != 1) return invalid("bool");
            // Any nonzero byte reads as true.
            return std::string(bytes[0] != 0 ? "true" : "false");
        case PgValueKind::Int2: {
            std::int16_t value = 0;
            if (!read_exact(bytes, value)) return invalid("int2");
            return std::to_string(value);
        }
        case PgValueKind::Int4: {
            std::int32_t value = 0;
            if (!read_exact(bytes, value)) return invalid("int4");
            return std::to_string(value);
        }
        case PgValueKind::Int8: {
            std::int64_t value = 0;
            if (!read_exact(bytes, value)) return invalid("int8");
            return std::to_string(value);
        }
        case PgValueKind::Float4: {
            float value = 0;
            if (!read_float4(bytes, value)) return invalid("float4");
            return format_real(value);
        }
        case PgValueKind::Float8: {
            double value = 0;
            if (!read_float8(bytes, value)) return invalid("float8");
            return format_real(value);
        }
        default:
            return text_of(bytes, kind, element_name);
    }
}

}  // namespace

// The header is four 16-bit fields (digit count, weight, sign, scale), followed by base-10000
// digit groups. Example: 123.45 has digits {123, 4500}, weight 0 and scale 2, giving "123" and
// then "4500" cut to "45". 0.0012 has digits {12}, weight -1 and scale 4, giving "0.0012".
Result<std::string> decode_pg_numeric(std::string_view bytes) {
    if (bytes.size() < 8) return Failure{"invalid PostgreSQL numeric"};
    WireReader reader(bytes);
    std::int16_t digit_count = 0;
    std::int16_t weight = 0;
    std::uint16_t sign = 0;
    std::uint16_t scale = 0;
    // These reads cannot fail, because at least 8 bytes were checked above.
    reader.read_i16(digit_count);
    reader.read_i16(weight);
    reader.read_u16(sign);
    reader.read_u16(scale);
    if (digit_count < 0) return Failure{"negative numeric digit count"};
    // The length must be exact, so the later digit reads cannot fail either.
    if (bytes.size() != 8 + 2 * static_cast<std::size_t>(digit_count)) {
        return Failure{"invalid PostgreSQL numeric length"};
    }
    switch (sign) {
        case kNumericNaN:
            return std::string("NaN");
        case kNumericPositiveInfinity:
            return std::string("Infinity");
        case kNumericNegativeInfinity:
            return std::string("-Infinity");
        case kNumericPositive:
        case kNumericNegative:
            break;
        default:
            return Failure{"invalid PostgreSQL numeric sign"};
    }
    std::vector<std::uint16_t> digits(static_cast<std::size_t>(digit_count));
    bool all_zero = true;
    for (auto& digit : digits) {
        reader.read_u16(digit);
        if (digit > 9999) return Failure{"invalid PostgreSQL numeric digit"};
        all_zero = all_zero && digit == 0;
    }
    // A zero value ignores the sign and shows scale zeros: scale 2 gives "0.00".
    if (all_zero) return scale == 0 ? std::string("0") : "0." + std::string(scale, '0');

    // Group i holds the digits of 10000^(weight - i); groups outside the stored ones are zero.
    auto group = [&](std::int64_t index) -> std::uint16_t {
        // Out-of-range groups read as zero. This covers stored trailing zero groups that were
        // dropped (10000 is digits {1}, weight 1, giving "1" + "0000") and fractions longer than
        // the stored digits.
        return index >= 0 && index < digit_count ? digits[static_cast<std::size_t>(index)] : 0;
    };
    std::string text = sign == kNumericNegative ? "-" : "";
    if (weight < 0) {
        text += '0';
    } else {
        // Only the first integer group is printed without padding.
        text += std::to_string(group(0));
        for (std::int64_t i = 1; i <= weight; ++i) text += four_digits(group(i));
    }
    if (scale > 0) {
        std::string fraction;
        // The fraction is built four digits at a time and then cut to exactly scale digits.
        for (std::int64_t i = weight + 1; fraction.size() < scale; ++i) fraction += four_digits(group(i));
        fraction.resize(scale);
        text += '.';
        text += fraction;
    }
    return text;
}

// The layout is three int32s (dimensions, flags, element OID), then a length and lower bound per
// dimension, then each element as an int32 length (-1 for NULL) and its bytes.
Result<std::string> decode_pg_array(std::string_view bytes, const PgType& type) {
    WireReader reader(bytes);
    std::int32_t dimensions = 0;
    std::int32_t flags = 0;
    std::int32_t element_oid = 0;
    if (!reader.read_i32(dimensions) || !reader.read_i32(flags) || !reader.read_i32(element_oid)) {
        return Failure{"truncated PostgreSQL array header"};
    }
    if (dimensions < 0) return Failure{"invalid PostgreSQL array dimensions"};
    std::size_t header_size = 0;
    // header_size is 12 + 8 × dimensions, so one dimension gives 20. These GCC/Clang builtins
    // return true on overflow.
    if (__builtin_mul_overflow(static_cast<std::size_t>(dimensions), std::size_t{8}, &header_size) ||
        __builtin_add_overflow(header_size, std::size_t{12}, &header_size)) {
        return Failure{"PostgreSQL array header offset overflow"};
    }
    if (bytes.size() < header_size) return Failure{"truncated PostgreSQL array header"};
    if (type.element_oid == 0) return Failure{"expected PostgreSQL array type"};
    if (element_oid < 0) return Failure{"invalid PostgreSQL array element OID"};
    // The field's element OID must match the column's declared element type.
    if (static_cast<std::uint32_t>(element_oid) != type.element_oid) {
        return Failure{"PostgreSQL array element OID does not match its declared type"};
    }

    const std::string display_name = pg_array_display_name(type.name);
    if (dimensions == 0) {
        // An empty array must be exactly its 12-byte header.
        if (bytes.size() != header_size) return Failure{"invalid PostgreSQL empty array length"};
        return std::string("[]");
    }
    // Multi-dimensional arrays give a placeholder text, not a failure.
    if (dimensions > 1) {
        return "<" + display_name + ": " + std::to_string(dimensions) + "-dimensional array unsupported>";
    }
    std::int32_t length = 0;
    std::int32_t lower_bound = 0;
    // Cannot fail: with one dimension, 20 header bytes were checked.
    reader.read_i32(length);
    reader.read_i32(lower_bound);
    if (length < 0) return Failure{"negative PostgreSQL array length"};
    // A too-long array is refused before any element is read.
    if (length > kMaxArrayElements) {
        return "<" + display_name + ": " + std::to_string(length) + " elements exceeds display limit of " +
               std::to_string(kMaxArrayElements) + ">";
    }
    const PgValueKind element_kind = pg_element_kind(type.element_oid);
    if (!is_renderable_element(element_kind)) {
        return "<" + display_name + ": unsupported array element type " + type.element_name + ">";
    }

    BoundedText text;
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t element_length = 0;
        if (!reader.read_i32(element_length)) return Failure{"truncated PostgreSQL array element length"};
        if (element_length < -1) return Failure{"negative PostgreSQL array element length"};
        // A comma precedes every element after the first, NULLs included.
        if (i > 0) text.append(",");
        if (element_length == -1) {
            text.append("NULL");
            continue;
        }
        std::size_t end = 0;
        if (__builtin_add_overflow(reader.position(), static_cast<std::size_t>(element_length), &end)) {
            return Failure{"PostgreSQL array element length overflow"};
        }
        std::string_view element;
        if (!reader.read_bytes(static_cast<std::size_t>(element_length), element)) {
            return Failure{"truncated PostgreSQL array element"};
        }
        auto rendered = element_text(element, element_kind, type.element_name);
        if (!rendered) return Failure{rendered.error().message};
        // Later elements are still checked after the text is full, so bad bytes never pass unnoticed.
        if (!text.full()) text.append(rendered.value());
    }
    // Leftover bytes fail the field, so the lengths must account for every byte.
    if (reader.remaining() != 0) return Failure{"invalid trailing PostgreSQL array bytes"};
    return std::move(text).finish();
}

// Removes whitespace outside strings and copies strings byte for byte, tracking backslashes so
// that \" does not end a string. {"a": "b c"} becomes {"a":"b c"}. It does not validate the JSON.
std::string compact_json(std::string_view json) {
    std::string compact;
    compact.reserve(json.size());
    bool in_string = false;
    bool escaped = false;
    for (char c : json) {
        if (in_string) {
            compact += c;
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') in_string = true;
        compact += c;
    }
    return compact;
}

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}

// The whole text must be consumed, so "12x" and "" both fail.
template <class Number>
bool parse_whole(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    return parsed.ec == std::errc{} && parsed.ptr == end;
}

}  // namespace

// Hex form: "\x0aFF" gives the bytes 0A FF, and an odd digit count or a non-hex character fails.
// In the escape form, other bytes are copied as they are.
Result<std::string> pg_bytea_from_text(std::string_view text) {
    std::string bytes;
    if (text.starts_with("\\x")) {
        const std::string_view digits = text.substr(2);
        if (digits.size() % 2 != 0) return Failure{"invalid PostgreSQL bytea hex text"};
        bytes.reserve(digits.size() / 2);
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            if (!is_hex_digit(digits[i]) || !is_hex_digit(digits[i + 1]))
                return Failure{"invalid PostgreSQL bytea hex text"};
            bytes.push_back(static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
        }
        return bytes;
    }
    // The escape form (bytea_output = 'escape'): a backslash starts "\\" or three octal digits.
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
            continue;
        }
        // The bound guarantees three characters follow the backslash. "\101" gives 65 ('A'), and
        // "\400" (256) fails.
        if (i + 3 < text.size() && is_octal_digit(text[i + 1]) && is_octal_digit(text[i + 2]) &&
            is_octal_digit(text[i + 3])) {
            const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            if (value > 255) return Failure{"invalid PostgreSQL bytea escape"};
            bytes.push_back(static_cast<char>(value));
            i += 3;
            continue;
        }
        return Failure{"invalid PostgreSQL bytea escape"};
    }
    return bytes;
}

// All integer widths parse into int64. Bool accepts only "t" and "f". Every other kind, including
// numeric, dates and arrays, is passed on as its text.
Result<Cell> decode_pg_text(std::string_view text, const PgType& type, CellText mode) {
    switch (type.kind) {
        case PgValueKind::Bool:
            if (text == "t") return Cell{std::string("true")};
            if (text == "f") return Cell{std::string("false")};
            return Failure{invalid_value(type.name)};
        case PgValueKind::Int2:
        case PgValueKind::Int4:
        case PgValueKind::Int8: {
            std::int64_t value = 0;
            if (!parse_whole(text, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Float4: {
            float value = 0;
            if (!parse_whole(text, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Float8: {
            double value = 0;
            if (!parse_whole(text, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Bytea: {
            auto bytes = pg_bytea_from_text(text);
            if (!bytes) return Failure{bytes.error().message};
            return Cell{blob_cell(bytes.value(), mode)};
        }
        default:
            return Cell{cell_text(std::string(text), mode)};
    }
}

// int2 and int4 widen to int64. Arrays and text-like kinds become text, and malformed bytes fail
// with the type's name.
Result<Cell> decode_pg_value(std::string_view bytes, const PgType& type, CellText mode) {
    switch (type.kind) {
        case PgValueKind::Bool:
            if (bytes.size() != 1) return Failure{invalid_value(type.name)};
            return Cell{std::string(bytes[0] != 0 ? "true" : "false")};
        case PgValueKind::Int2: {
            std::int16_t value = 0;
            if (!read_exact(bytes, value)) return Failure{invalid_value(type.name)};
            return Cell{std::int64_t{value}};
        }
        case PgValueKind::Int4: {
            std::int32_t value = 0;
            if (!read_exact(bytes, value)) return Failure{invalid_value(type.name)};
            return Cell{std::int64_t{value}};
        }
        case PgValueKind::Int8: {
            std::int64_t value = 0;
            if (!read_exact(bytes, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Float4: {
            float value = 0;
            if (!read_float4(bytes, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Float8: {
            double value = 0;
            if (!read_float8(bytes, value)) return Failure{invalid_value(type.name)};
            return Cell{value};
        }
        case PgValueKind::Bytea:
            return Cell{blob_cell(bytes, mode)};
        case PgValueKind::Array: {
            auto text = decode_pg_array(bytes, type);
            if (!text) return Failure{text.error().message};
            return Cell{cell_text(std::move(text).value(), mode)};
        }
        case PgValueKind::Other:
            // Values of unknown types are not decoded; the cell names the type instead.
            return Cell{limit_cell_text("<" + type.name + ": binary value>")};
        default: {
            auto text = text_of(bytes, type.kind, type.name);
            if (!text) return Failure{text.error().message};
            return Cell{cell_text(std::move(text).value(), mode)};
        }
    }
}

}  // namespace db_client
