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
    const Cell cell = mysql_text_cell(std::string(20'000, 'a'), MYSQL_TYPE_STRING);
    const auto& text = std::get<std::string>(cell);
    EXPECT_EQ(text, std::string(kMaxCellTextBytes, 'a') + std::string(kTruncatedSuffix));
}

}  // namespace
}  // namespace db_client
