/*
 * Tests for the PostgreSQL decoders: binary numerics, one-dimensional arrays, binary scalar cells
 * and server text values, together with the exact failure message for each kind of malformed
 * input. Wire builds big-endian byte strings field by field, and the numeric and one_dimension
 * helpers use it to lay out the value headers. outcome folds each Result into one string, so a
 * success and a failure can be compared in the same EXPECT_EQ. Two fuzz tests feed random,
 * truncated and mutated bytes with fixed seeds. They require that any failure carries one of the
 * listed messages and that nothing crashes.
 */
#include "db/pg/pg_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace db_client {
namespace {

// Big-endian wire bytes built field by field.
class Wire {
  public:
    // The signed value is cast to the unsigned type of the same width first, so a negative value
    // writes its two's-complement bytes; for example, -7 becomes 0xFF 0xF9.
    Wire& i16(std::int16_t value) { return put(static_cast<std::uint16_t>(value), 2); }
    Wire& u16(std::uint16_t value) { return put(value, 2); }
    Wire& i32(std::int32_t value) { return put(static_cast<std::uint32_t>(value), 4); }
    Wire& i64(std::int64_t value) { return put(static_cast<std::uint64_t>(value), 8); }
    Wire& raw(std::string_view bytes) {
        bytes_ += bytes;
        return *this;
    }
    /// One array element: its length, then its bytes.
    Wire& element(std::string_view bytes) { return i32(static_cast<std::int32_t>(bytes.size())).raw(bytes); }
    std::string bytes() const { return bytes_; }

  private:
    // Writes the low size bytes of value, most significant first: the shift starts at (size - 1) *
    // 8 and steps down by 8 to 0, so put(0x1234, 2) appends 0x12 then 0x34.
    Wire& put(std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes_ += static_cast<char>((value >> shift) & 0xFF);
        return *this;
    }
    // Holds the bytes appended so far; every builder call returns *this so calls chain, and
    // bytes() returns a copy.
    std::string bytes_;
};

// Lays out a binary numeric: digit count, weight, sign and display scale as 16-bit fields, then
// one 16-bit base-10000 digit per entry. The digit count is always taken from digits.size().
std::string numeric(std::int16_t weight, std::uint16_t sign, std::uint16_t scale,
                    std::vector<std::uint16_t> digits) {
    Wire wire;
    wire.i16(static_cast<std::int16_t>(digits.size())).i16(weight).u16(sign).u16(scale);
    for (auto digit : digits) wire.u16(digit);
    return wire.bytes();
}

// Dereferences the lookup without a check, so every OID passed here must be one that
// builtin_pg_type knows.
PgType array_type(std::uint32_t oid) {
    return *builtin_pg_type(oid);
}

constexpr std::uint32_t kInt4Array = 1007;
constexpr std::uint32_t kTextArray = 1009;
constexpr std::uint32_t kInt4 = 23;

// Writes a one-dimensional array header: dimension count 1, a zero flag field, the element OID,
// the element count and a lower bound of 1. The caller then appends the elements.
Wire one_dimension(std::uint32_t element_oid, std::int32_t length) {
    Wire wire;
    wire.i32(1).i32(0).i32(static_cast<std::int32_t>(element_oid)).i32(length).i32(1);
    return wire;
}

// A failure gets a "failure: " prefix. A rendered placeholder such as "<int4[]: ...>" is still a
// success and comes back without that prefix.
std::string outcome(const Result<std::string>& result) {
    return result ? result.value() : "failure: " + result.error().message;
}

TEST(PgNumeric, RendersValuesWithTheirDisplayScale) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Weight is the base-10000 power of the first digit, and the 0x4000 sign gives the minus. For
    // example, weight -1 with {9900} is 0.9900, shown at scale 2 as 0.99, and weight 2 with {7} is
    // 7 × 10000² = 700000000. {3, 1415, 9265} at scale 4 shows 3.1415, so extra digits are cut off
    // rather than rounded. A negative sign with no digits shows as unsigned zero.
    const std::vector<Case> cases{
        {numeric(-1, 0x0000, 2, {9900}), "0.99"},
        {numeric(0, 0x0000, 2, {1}), "1.00"},
        {numeric(0, 0x0000, 3, {}), "0.000"},
        {numeric(0, 0x0000, 0, {}), "0"},
        {numeric(1, 0x0000, 0, {1234, 5678}), "12345678"},
        {numeric(-1, 0x4000, 1, {5000}), "-0.5"},
        {numeric(-2, 0x0000, 8, {1234}), "0.00001234"},
        {numeric(2, 0x0000, 0, {7}), "700000000"},
        {numeric(0, 0x4000, 4, {3, 1415, 9265}), "-3.1415"},
        {numeric(0, 0x0000, 0, {0, 0}), "0"},
        {numeric(0, 0x4000, 2, {}), "0.00"},
        {numeric(0, 0xC000, 0, {}), "NaN"},
        {numeric(0, 0xD000, 0, {}), "Infinity"},
        {numeric(0, 0xF000, 0, {}), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(decode_pg_numeric(c.bytes)), c.expected);
}

TEST(PgNumeric, MalformedBytesGiveTheirFailureTexts) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Overwriting the high byte of the digit-count field with 0xFF makes it read as a negative
    // int16, 0xFF00.
    std::string negative_count = numeric(0, 0, 0, {});
    negative_count[0] = static_cast<char>(0xFF);
    // The header takes 8 bytes, so 7 zero bytes are too short. With one digit the value needs 10
    // bytes, so 9 bytes or 11 bytes fail on length. A digit must stay below the base 10000.
    const std::vector<Case> cases{
        {"", "invalid PostgreSQL numeric"},
        {std::string(7, '\0'), "invalid PostgreSQL numeric"},
        {negative_count, "negative numeric digit count"},
        {numeric(0, 0, 0, {1}).substr(0, 9), "invalid PostgreSQL numeric length"},
        {numeric(0, 0, 0, {1}) + "x", "invalid PostgreSQL numeric length"},
        {numeric(0, 0x1234, 0, {1}), "invalid PostgreSQL numeric sign"},
        {numeric(0, 0, 0, {10000}), "invalid PostgreSQL numeric digit"},
        {numeric(0, 0, 0, {0xFFFF}), "invalid PostgreSQL numeric digit"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(decode_pg_numeric(c.bytes)), "failure: " + c.expected);
}

TEST(PgArray, RendersOneDimensionalArrays) {
    // An element length of -1 with no bytes after it is a NULL element, which renders as NULL
    // between its neighbours.
    const std::string three =
        one_dimension(kInt4, 3).element(Wire().i32(1).bytes()).i32(-1).element(Wire().i32(3).bytes()).bytes();
    EXPECT_EQ(outcome(decode_pg_array(three, array_type(kInt4Array))), "[1,NULL,3]");

    // A zero-dimensional array carries no dimension fields after the element OID and renders as an
    // empty list.
    const std::string empty = Wire().i32(0).i32(0).i32(kInt4).bytes();
    EXPECT_EQ(outcome(decode_pg_array(empty, array_type(kInt4Array))), "[]");

    // Two dimensions of length 1 each are well-formed, but the result is a successful placeholder
    // text, not a failure.
    const std::string two_d =
        Wire().i32(2).i32(0).i32(kInt4).i32(1).i32(1).i32(1).i32(1).element(Wire().i32(5).bytes()).bytes();
    EXPECT_EQ(outcome(decode_pg_array(two_d, array_type(kInt4Array))),
              "<int4[]: 2-dimensional array unsupported>");

    // Element texts are joined as they are: the comma inside "a,b" is neither quoted nor escaped,
    // and multi-byte UTF-8 passes through unchanged.
    const std::string texts = one_dimension(25, 2).element("a,b").element("ü").bytes();
    EXPECT_EQ(outcome(decode_pg_array(texts, array_type(kTextArray))), "[a,b,ü]");

    // bit_cast hands the IEEE bits of each double to the 8-byte writer. The expected text shows
    // the shortest form that reads back the same value, such as 0.1 and 1e+20.
    const std::string floats = one_dimension(701, 2)
                                   .element(Wire().i64(std::bit_cast<std::int64_t>(0.1)).bytes())
                                   .element(Wire().i64(std::bit_cast<std::int64_t>(1e20)).bytes())
                                   .bytes();
    EXPECT_EQ(outcome(decode_pg_array(floats, array_type(1022))), "[0.1,1e+20]");

    // The header alone announces 100001 elements with none following. The count is checked against
    // the display limit before any element is read, and the result is a successful placeholder.
    const std::string too_long = one_dimension(kInt4, 100'001).bytes();
    EXPECT_EQ(outcome(decode_pg_array(too_long, array_type(kInt4Array))),
              "<int4[]: 100001 elements exceeds display limit of 100000>");

    // An element type that the array renderer does not handle gives a placeholder naming that
    // type, not a failure.
    const std::string macaddrs = one_dimension(829, 1).element("abcdef").bytes();
    EXPECT_EQ(outcome(decode_pg_array(macaddrs, array_type(1040))),
              "<macaddr[]: unsupported array element type macaddr>");
}

TEST(PgArray, LongArraysStopAtTheTextLimitButStillCheckEveryElement) {
    // Forty 1000-byte elements give text past kMaxArrayTextBytes. The result is cut to exactly
    // that many bytes, and then the closing bracket and the truncation marker are appended.
    Wire wire = one_dimension(25, 40);
    for (int i = 0; i < 40; ++i) wire.element(std::string(1000, 'x'));
    auto text = decode_pg_array(wire.bytes(), array_type(kTextArray));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_TRUE(text->ends_with("]… [truncated]")) << text->substr(text->size() - 30);
    EXPECT_EQ(text->size(), kMaxArrayTextBytes + std::string_view("]… [truncated]").size());

    // A bad element after the text is full still fails the value.
    Wire bad = one_dimension(kInt4, 5000);
    // Each int4 element is 4 bytes after its length field. The last element is only 2 bytes long,
    // so it is malformed.
    for (int i = 0; i < 4999; ++i) bad.element(Wire().i32(123456).bytes());
    bad.element("xy");
    EXPECT_EQ(outcome(decode_pg_array(bad.bytes(), array_type(kInt4Array))),
              "failure: invalid PostgreSQL int4 array element");
}

TEST(PgArray, MalformedBytesGiveTheirFailureTexts) {
    struct Case {
        std::string bytes;
        PgType type;
        std::string expected;
    };
    const PgType ints = array_type(kInt4Array);
    const PgType not_array = *builtin_pg_type(kInt4);
    const std::string one = Wire().i32(1).bytes();
    // The cases follow the decoder's checks in order: the header (12 bytes, plus 8 per dimension),
    // the dimension count, whether the declared type is an array, the element OID, then for each
    // element its 4-byte length, the bytes and the width that type allows, and finally any bytes
    // left over. An element length of -1 means NULL, so -2 is the first length that is rejected.
    const std::vector<Case> cases{
        {"", ints, "truncated PostgreSQL array header"},
        {Wire().i32(1).i32(0).i32(kInt4).i32(1).bytes(), ints, "truncated PostgreSQL array header"},
        {Wire().i32(-1).i32(0).i32(kInt4).bytes(), ints, "invalid PostgreSQL array dimensions"},
        {Wire().i32(0).i32(0).i32(kInt4).bytes(), not_array, "expected PostgreSQL array type"},
        {Wire().i32(0).i32(0).i32(-5).bytes(), ints, "invalid PostgreSQL array element OID"},
        {Wire().i32(0).i32(0).i32(25).bytes(), ints,
         "PostgreSQL array element OID does not match its declared type"},
        {Wire().i32(0).i32(0).i32(kInt4).raw("z").bytes(), ints, "invalid PostgreSQL empty array length"},
        {one_dimension(kInt4, -1).bytes(), ints, "negative PostgreSQL array length"},
        {one_dimension(kInt4, 1).bytes(), ints, "truncated PostgreSQL array element length"},
        {one_dimension(kInt4, 1).i32(-2).bytes(), ints, "negative PostgreSQL array element length"},
        {one_dimension(kInt4, 1).i32(4).raw("ab").bytes(), ints, "truncated PostgreSQL array element"},
        {one_dimension(kInt4, 1).element("abc").bytes(), ints, "invalid PostgreSQL int4 array element"},
        {one_dimension(16, 1).element("ab").bytes(), array_type(1000),
         "invalid PostgreSQL bool array element"},
        {one_dimension(21, 1).element("a").bytes(), array_type(1005),
         "invalid PostgreSQL int2 array element"},
        {one_dimension(20, 1).element("a").bytes(), array_type(1016),
         "invalid PostgreSQL int8 array element"},
        {one_dimension(700, 1).element("a").bytes(), array_type(1021),
         "invalid PostgreSQL float4 array element"},
        {one_dimension(701, 1).element("a").bytes(), array_type(1022),
         "invalid PostgreSQL float8 array element"},
        {one_dimension(kInt4, 1).element(one).raw("!").bytes(), ints,
         "invalid trailing PostgreSQL array bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decode_pg_array(c.bytes, c.type)), "failure: " + c.expected);
}

// The texts a malformed value may fail with; anything else (or a crash) is a decoder fault.
const std::set<std::string> kNumericFailures{
    "invalid PostgreSQL numeric", "negative numeric digit count", "invalid PostgreSQL numeric length",
    "invalid PostgreSQL numeric sign", "invalid PostgreSQL numeric digit"};

// The two overflow messages are allowed here, but no fixed case above triggers them; only the fuzz
// inputs might.
const std::set<std::string> kArrayFailures{
    "truncated PostgreSQL array header", "PostgreSQL array header offset overflow",
    "invalid PostgreSQL array dimensions", "expected PostgreSQL array type",
    "invalid PostgreSQL array element OID", "PostgreSQL array element OID does not match its declared type",
    "invalid PostgreSQL empty array length", "negative PostgreSQL array length",
    "negative PostgreSQL array element length", "truncated PostgreSQL array element length",
    "PostgreSQL array element length overflow", "truncated PostgreSQL array element",
    "invalid PostgreSQL bool array element", "invalid PostgreSQL int2 array element",
    "invalid PostgreSQL int4 array element", "invalid PostgreSQL int8 array element",
    "invalid PostgreSQL float4 array element", "invalid PostgreSQL float8 array element",
    "invalid trailing PostgreSQL array bytes",
    // Element values of the text-rendered types are checked by the scalar decoders.
    "invalid PostgreSQL date value", "invalid PostgreSQL uuid value", "invalid PostgreSQL numeric",
    "negative numeric digit count", "invalid PostgreSQL numeric length", "invalid PostgreSQL numeric sign",
    "invalid PostgreSQL numeric digit"};

// The size is drawn from 0 to max_size inclusive, so the empty string is among the possible
// inputs.
std::string random_bytes(std::mt19937& random, std::size_t max_size) {
    std::uniform_int_distribution<std::size_t> size(0, max_size);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size(random), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
}

TEST(PgDecodeFuzz, RandomAndTruncatedNumericsNeverCrash) {
    // A fixed seed makes every run produce the same inputs, so a failure can be reproduced.
    std::mt19937 random(20240501);
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; ++i) inputs.push_back(random_bytes(random, 24));
    // Valid values cut at every length, and with digits bent out of range.
    const std::string valid = numeric(1, 0x4000, 6, {12, 3456, 7890});
    for (std::size_t cut = 0; cut <= valid.size(); ++cut) inputs.push_back(valid.substr(0, cut));
    for (int i = 0; i < 500; ++i) {
        std::string bent = valid;
        // The low byte of the 32-bit draw replaces one random position. The new byte may equal the
        // old one, so some bent inputs stay valid.
        bent[std::uniform_int_distribution<std::size_t>(0, bent.size() - 1)(random)] =
            static_cast<char>(random());
        inputs.push_back(bent);
    }
    // Successful decodes are not checked. Only a failure's message must be one of the listed
    // texts.
    for (const auto& bytes : inputs) {
        auto result = decode_pg_numeric(bytes);
        if (!result) {
            EXPECT_TRUE(kNumericFailures.contains(result.error().message)) << result.error().message;
        }
    }
}

TEST(PgDecodeFuzz, RandomAndTruncatedArraysNeverCrash) {
    std::mt19937 random(77);
    struct Seed {
        std::uint32_t array_oid;
        std::string bytes;
    };
    // The seeds cover int4 with a NULL, multi-byte text, numeric, date, uuid, bool and float8
    // elements. The numeric, date and uuid seeds make the scalar-decoder messages in
    // kArrayFailures reachable.
    const std::vector<Seed> seeds{
        {kInt4Array, one_dimension(kInt4, 3)
                         .element(Wire().i32(1).bytes())
                         .i32(-1)
                         .element(Wire().i32(3).bytes())
                         .bytes()},
        {kTextArray, one_dimension(25, 2).element("hello").element("wörld").bytes()},
        {1231, one_dimension(1700, 1).element(numeric(0, 0, 2, {5, 2500})).bytes()},
        {1182,
         one_dimension(1082, 2).element(Wire().i32(8888).bytes()).element(Wire().i32(-3).bytes()).bytes()},
        {2951, one_dimension(2950, 1).element(std::string(16, 'u')).bytes()},
        {1000, one_dimension(16, 2).element("\x01").element("\x00").bytes()},
        {1022, one_dimension(701, 1).element(Wire().i64(42).bytes()).bytes()},
    };
    for (const auto& seed : seeds) {
        const PgType type = array_type(seed.array_oid);
        std::vector<std::string> inputs;
        for (std::size_t cut = 0; cut <= seed.bytes.size(); ++cut)
            inputs.push_back(seed.bytes.substr(0, cut));
        // Each of the 400 rounds adds one copy with three random byte overwrites and one random
        // string of up to 48 bytes. Both are decoded against this seed's array type.
        for (int i = 0; i < 400; ++i) {
            std::string bent = seed.bytes;
            for (int flips = 0; flips < 3; ++flips) {
                bent[std::uniform_int_distribution<std::size_t>(0, bent.size() - 1)(random)] =
                    static_cast<char>(random());
            }
            inputs.push_back(bent);
            inputs.push_back(random_bytes(random, 48));
        }
        for (const auto& bytes : inputs) {
            auto result = decode_pg_array(bytes, type);
            if (!result) {
                EXPECT_TRUE(kArrayFailures.contains(result.error().message)) << result.error().message;
            }
        }
    }
}

TEST(PgValue, ScalarsBecomeTheirCells) {
    struct Case {
        std::uint32_t oid;
        std::string bytes;
        Cell expected;
    };
    // Integer types become int64 cells. json drops whitespace outside strings but keeps it inside
    // them. jsonb also loses its leading 0x01 byte. Dates count days from 2000-01-01, so 5235 is
    // 2014-05-02 and -1 is 1999-12-31. Times and timestamps count microseconds, so 36'000'250'000
    // is 10:00:00.25. The timestamp value 736'250'400'000'000 µs is 8521 days plus 36000 s, which
    // is 2023-05-01 10:00:00. INT64_MAX shows as infinity, and a binary macaddr gets a placeholder
    // text.
    const std::vector<Case> cases{
        {16, "\x01", std::string("true")},
        {16, std::string(1, '\0'), std::string("false")},
        {21, Wire().i16(-7).bytes(), std::int64_t{-7}},
        {20, Wire().i64(INT64_MIN).bytes(), std::int64_t{INT64_MIN}},
        {700, Wire().i32(std::bit_cast<std::int32_t>(1.5f)).bytes(), 1.5f},
        {700, Wire().i32(std::bit_cast<std::int32_t>(0.1f)).bytes(), 0.1f},
        {17, "abcd", BlobCell{4, "abcd"}},
        {114, "{ \"a\" : [1, 2],\n \"b c\": \"x  y\" }", std::string(R"({"a":[1,2],"b c":"x  y"})")},
        {3802, "\x01{\"k\": \"v\\\" \"}", std::string(R"({"k":"v\" "})")},
        {1082, Wire().i32(5235).bytes(), std::string("2014-05-02")},
        {1082, Wire().i32(-1).bytes(), std::string("1999-12-31")},
        {1083, Wire().i64(36'000'250'000).bytes(), std::string("10:00:00.25")},
        {1114, Wire().i64(736'250'400'000'000).bytes(), std::string("2023-05-01 10:00:00")},
        {1184, Wire().i64(736'250'400'000'000).bytes(), std::string("2023-05-01T10:00:00+00:00")},
        {1114, Wire().i64(INT64_MAX).bytes(), std::string("infinity")},
        {2950, std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x12\x34\x56\x78\x9a\xbc\xde\xf0", 16),
         std::string("12345678-9abc-def0-1234-56789abcdef0")},
        {829, "\x08\x00\x2b\x01\x02\x03", std::string("<macaddr: binary value>")},
    };
    for (const auto& c : cases) {
        auto cell = decode_pg_value(c.bytes, *builtin_pg_type(c.oid));
        ASSERT_TRUE(cell) << c.oid << ": " << cell.error().message;
        EXPECT_EQ(cell.value(), c.expected) << "type " << c.oid;
    }
    // An int4 needs exactly 4 bytes, so a 3-byte value fails with the scalar message.
    EXPECT_EQ(decode_pg_value("abc", *builtin_pg_type(23)).error().message, "invalid PostgreSQL int4 value");
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

// Same lookup as array_type, but through value() rather than unchecked dereference.
PgType builtin(std::uint32_t oid) {
    return builtin_pg_type(oid).value();
}

TEST(PgText, ServerTextsBecomeTheirCells) {
    struct Case {
        std::uint32_t oid;
        std::string text;
        Cell expected;
    };
    const std::vector<Case> cases{
        {16, "t", std::string("true")},
        {16, "f", std::string("false")},
        {21, "-32768", std::int64_t{-32768}},
        {20, "9223372036854775807", std::int64_t{9223372036854775807LL}},
        {700, "0.1", 0.1f},
        {700, "1.234567e+06", 1234567.0f},
        {701, "1e-07", 1e-07},
        {701, "0.1234567", 0.1234567},
        {701, "-0", -0.0},
        {701, "1e+300", 1e+300},
        {701, "Infinity", std::numeric_limits<double>::infinity()},
        {701, "-Infinity", -std::numeric_limits<double>::infinity()},
        {1700, "-0.50", std::string("-0.50")},
        {1082, "0044-03-15 BC", std::string("0044-03-15 BC")},
        {1184, "2024-06-01 12:00:00+02", std::string("2024-06-01 12:00:00+02")},
        {1186, "1 year 2 mons -3 days +04:05:06.5", std::string("1 year 2 mons -3 days +04:05:06.5")},
        {1007, "{1,NULL,3}", std::string("{1,NULL,3}")},
        {829, "08:00:2b:01:02:03", std::string("08:00:2b:01:02:03")},
        {114, R"({"a": 1,  "b": [1, 2]})", std::string(R"({"a": 1,  "b": [1, 2]})")},
        {17, "\\x00ff41", BlobCell{3, std::string("\x00\xff\x41", 3)}},
        {17, "a\\000\\\\b", BlobCell{4, std::string("a\x00\\b", 4)}},
    };
    for (const Case& test : cases) {
        auto cell = decode_pg_text(test.text, builtin(test.oid));
        ASSERT_TRUE(cell.ok()) << test.text << ": " << cell.error().message;
        EXPECT_EQ(cell.value(), test.expected) << test.text;
        // -0 keeps its sign.
        if (const auto* real = std::get_if<double>(&test.expected)) {
            // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared on its own.
            EXPECT_EQ(std::signbit(*real), std::signbit(std::get<double>(cell.value()))) << test.text;
        }
    }
    // A NaN is never equal to itself: its own check.
    auto nan = decode_pg_text("NaN", builtin(701));
    // NaN is checked apart from the table because it never compares equal, so the table's
    // EXPECT_EQ could not match it.
    ASSERT_TRUE(nan.ok());
    EXPECT_TRUE(std::isnan(std::get<double>(nan.value())));
}

TEST(PgText, TextsThatDoNotMatchTheirTypeFail) {
    struct Case {
        std::uint32_t oid;
        std::string text;
    };
    // Each case breaks one rule: a bool word other than t or f, int4 with trailing letters or
    // empty, int8 beyond its range, a trailing space, an odd or non-hex digit after \x, a
    // non-octal escape, and a lone trailing backslash.
    const std::vector<Case> cases{
        {16, "yes"},  {23, "12abc"}, {23, ""},       {20, "99999999999999999999"}, {701, "1.5 "}, {700, "x"},
        {17, "\\x0"}, {17, "\\xzz"}, {17, "a\\9bc"}, {17, "trailing\\"},
    };
    for (const Case& test : cases)
        EXPECT_FALSE(decode_pg_text(test.text, builtin(test.oid)).ok()) << test.oid << " " << test.text;
}

TEST(PgText, LongTextsAreCutUnlessKeptWhole) {
    // The same long text is decoded in both modes. Limited returns a text that is_cut_cell_text
    // recognises, and Whole returns the input unchanged.
    const std::string long_array = "{" + std::string(20'000, '7') + "}";
    auto limited = decode_pg_text(long_array, builtin(1007), CellText::Limited);
    auto whole = decode_pg_text(long_array, builtin(1007), CellText::Whole);
    ASSERT_TRUE(limited.ok() && whole.ok());
    EXPECT_TRUE(is_cut_cell_text(std::get<std::string>(limited.value())));
    EXPECT_EQ(std::get<std::string>(whole.value()), long_array);
    const std::string hex = "\\x" + std::string(40'000, 'a');
    auto blob = decode_pg_text(hex, builtin(17), CellText::Limited);
    ASSERT_TRUE(blob.ok());
    // 40000 hex digits decode to 20000 bytes. size reports that full length even though cut()
    // marks the stored bytes as shortened.
    EXPECT_EQ(std::get<BlobCell>(blob.value()).size, 20'000u);
    EXPECT_TRUE(std::get<BlobCell>(blob.value()).cut());
}

}  // namespace
}  // namespace db_client
