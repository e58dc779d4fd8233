/*
 * Tests the UTF-8 helpers, Uuid's random generation, text form and parsing, and the
 * ConnectionRecord helpers that give a record's defaults and summary and map engine names.
 */
#include <gtest/gtest.h>

#include "common/utf8.h"
#include "common/uuid.h"
#include "db/connection_record.h"

namespace db_client {
namespace {

// A truncated multi-byte sequence is replaced once, while the surrogate and overlong encodings get
// one replacement for each byte.
TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        // Text counts as valid exactly when the lossy conversion leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

// utf8_prefix_bytes(text, n) gives the byte length of the first n code points, for example 3 for
// two characters of "été". When n runs past the end, it gives the whole size.
TEST(Utf8Counting, CountsCutsAndEncodesCodePoints) {
    struct Case {
        std::string text;
        std::size_t chars;
        std::size_t prefix_of_two;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 2},
        {"\xC3\xA9t\xC3\xA9", 3, 3},              // é t é: two characters are three bytes
        {"\xE2\x82\xAC\xF0\x9F\x98\x80x", 3, 7},  // € 😀 x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8_char_count(c.text), c.chars);
        EXPECT_EQ(utf8_prefix_bytes(c.text, 2), c.prefix_of_two);
        EXPECT_EQ(utf8_prefix_bytes(c.text, 99), c.text.size());
    }
    std::string encoded;
    // One code point each of the one-, two-, three- and four-byte lengths.
    for (char32_t c : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) append_utf8(encoded, c);
    EXPECT_EQ(encoded, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Uuid, RandomIsVersion4AndRoundTripsThroughText) {
    const Uuid id = Uuid::random_v4();
    // The high nibble of byte 6 must be 4 and the top two bits of byte 8 must be binary 10.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    const std::string text = id.to_string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(Uuid::parse(text), id);
    EXPECT_NE(Uuid::random_v4(), id);

    // Parsing accepts upper case, and to_string prints lower case.
    const auto upper = Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->to_string(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    // The empty text, a non-hex word, text one digit short and text with a wrong separator are all
    // rejected.
    for (const char* bad :
         {"", "not-a-uuid", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
}

TEST(ConnectionRecord, SummaryEngineNamesAndNewRecords) {
    ConnectionRecord pg = new_record(Engine::Postgres, "pg");
    pg.database = "analytics";
    // A new Postgres record defaults to localhost port 5432; a MySQL record gets 3306 and a SQLite
    // record gets 0.
    EXPECT_EQ(connection_summary(pg), "localhost:5432/analytics");
    EXPECT_EQ(new_record(Engine::Mysql, "m").port, 3306);

    ConnectionRecord lite = new_record(Engine::Sqlite, "lite");
    EXPECT_EQ(lite.port, 0);
    // A SQLite summary reads "no file" for an empty path, "in-memory" for ":memory:", and
    // otherwise the path itself.
    EXPECT_EQ(connection_summary(lite), "no file");
    lite.file_path = ":memory:";
    EXPECT_EQ(connection_summary(lite), "in-memory");
    lite.file_path = "/tmp/x.db";
    EXPECT_EQ(connection_summary(lite), "/tmp/x.db");

    EXPECT_EQ(engine_from_name("sqlite"), Engine::Sqlite);
    EXPECT_EQ(engine_from_name("mysql"), Engine::Mysql);
    EXPECT_EQ(engine_from_name("postgres"), Engine::Postgres);
    // Unknown and empty names fall back to Postgres.
    EXPECT_EQ(engine_from_name("oracle"), Engine::Postgres);
    EXPECT_EQ(engine_from_name(""), Engine::Postgres);
    for (Engine e : {Engine::Sqlite, Engine::Postgres, Engine::Mysql})
        EXPECT_EQ(engine_from_name(engine_name(e)), e);
    // Each new record gets its own id, even when the engine and name are the same.
    EXPECT_NE(new_record(Engine::Sqlite, "a").id, new_record(Engine::Sqlite, "a").id);
}

}  // namespace
}  // namespace db_client
