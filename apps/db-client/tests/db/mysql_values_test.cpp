/*
 * Checks how values read from MySQL over the text protocol become cells. mysql_text_cell picks the
 * kind of cell from the column type and the bytes: whole numbers that fit become int64, float and
 * double columns become numbers, and anything that does not parse fully stays text. Decimals and
 * dates always stay text, and long texts are cut at the cell limit. mysql_bit_literal and
 * mysql_field_cell turn BIT values into b'…' literals as wide as the column.
 */
#include "db/mysql/mysql_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

TEST(MysqlValues, TextProtocolBytesBecomeCellsByColumnType) {
    struct Case {
        std::string bytes;
        enum_field_types type;
        Cell expected;
    };
    // Integers must parse in full and fit int64: "+42" is accepted, but "+-42", "12abc", " 12" and
    // "" stay text. 4294967295 fits, while 18446744073709551615 is above 9223372036854775807 and
    // stays text. In the last three cases the bytes decide as well as the type: "héllo" stays text
    // in a BLOB column, while the two bytes in a VAR_STRING column become a blob.
    const std::vector<Case> cases{
        {"42", MYSQL_TYPE_LONG, std::int64_t{42}},
        {"+42", MYSQL_TYPE_SHORT, std::int64_t{42}},
        {"-9223372036854775808", MYSQL_TYPE_LONGLONG, std::int64_t{INT64_MIN}},
        {"4294967295", MYSQL_TYPE_LONG, std::int64_t{4294967295LL}},
        {"18446744073709551615", MYSQL_TYPE_LONGLONG, std::string("18446744073709551615")},
        {"+-42", MYSQL_TYPE_LONG, std::string("+-42")},
        {"12abc", MYSQL_TYPE_TINY, std::string("12abc")},
        {" 12", MYSQL_TYPE_INT24, std::string(" 12")},
        {"", MYSQL_TYPE_LONG, std::string("")},
        {"2024", MYSQL_TYPE_YEAR, std::int64_t{2024}},
        {"1.5", MYSQL_TYPE_DOUBLE, 1.5},
        {"1e3", MYSQL_TYPE_FLOAT, 1000.0f},
        {"-0.25", MYSQL_TYPE_FLOAT, -0.25f},
        {"0.1", MYSQL_TYPE_FLOAT, 0.1f},
        {"abc", MYSQL_TYPE_DOUBLE, std::string("abc")},
        {"42", MYSQL_TYPE_NEWDECIMAL, std::string("42")},
        {"0.99", MYSQL_TYPE_NEWDECIMAL, std::string("0.99")},
        {"2023-05-01 10:00:00", MYSQL_TYPE_DATETIME, std::string("2023-05-01 10:00:00")},
        {std::string("\xff\x00\xfe", 3), MYSQL_TYPE_BLOB, BlobCell{3, std::string("\xff\x00\xfe", 3)}},
        {std::string("\xc3\x28", 2), MYSQL_TYPE_VAR_STRING, BlobCell{2, "\xc3\x28"}},
        {"héllo", MYSQL_TYPE_BLOB, std::string("héllo")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mysql_text_cell(c.bytes, c.type), c.expected) << "'" << c.bytes << "' of type " << c.type;
    }
}

TEST(MysqlValues, LongTextsAreCutAtTheCellLimit) {
    // 20000 bytes, longer than the cell limit, become the first kMaxCellTextBytes bytes followed
    // by kTruncatedSuffix.
    const Cell cell = mysql_text_cell(std::string(20'000, 'a'), MYSQL_TYPE_STRING);
    const auto& text = std::get<std::string>(cell);
    EXPECT_EQ(text, std::string(kMaxCellTextBytes, 'a') + std::string(kTruncatedSuffix));
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

TEST(MysqlValues, BitValuesBecomeTheirLiteralsAtTheColumnWidth) {
    struct Case {
        std::string bytes;
        unsigned long width;
        std::string literal;
    };
    // The bytes are read most significant first and padded with zeros to the width. For example,
    // \x01\x00 is 256, which at width 9 gives 100000000, and \x00\x00\x01\x00 is also 256, which
    // at width 12 gives 000100000000.
    const std::vector<Case> cases{
        {std::string("\x01", 1), 1, "b'1'"},
        {std::string("\x00", 1), 1, "b'0'"},
        {std::string("\x05", 1), 5, "b'00101'"},
        {std::string("\x01\x00", 2), 9, "b'100000000'"},
        {std::string(8, '\xff'), 64, "b'" + std::string(64, '1') + "'"},
        {std::string("\x00\x00\x01\x00", 4), 12, "b'000100000000'"},
        // A value wider than the width the field claims keeps all its digits.
        {std::string("\x0f", 1), 2, "b'1111'"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(mysql_bit_literal(test.bytes, test.width), test.literal) << test.width;
    // mysql_field_cell turns a BIT field into its literal, using the field's length as the width,
    // while a TINY field goes through the text rules and gives int64 1.
    MYSQL_FIELD bit{};
    bit.type = MYSQL_TYPE_BIT;
    bit.length = 1;
    EXPECT_EQ(mysql_field_cell(std::string("\x01", 1), bit), Cell{std::string("b'1'")});
    MYSQL_FIELD tiny{};
    tiny.type = MYSQL_TYPE_TINY;
    EXPECT_EQ(mysql_field_cell("1", tiny), Cell{std::int64_t{1}});
}

}  // namespace
}  // namespace db_client
