// The record formats a result is written in: CSV (with its header and NULL options), TSV, JSON, SQL INSERT
// per engine and Markdown, each from the exact values of the cells; and a JSON file written whole.
#include "db/export_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "db/csv_export.h"
#include "db/test_support.h"

namespace db_client {
namespace {

// Two rows that between them hold every kind of cell: an int64, a text starting with '=', the
// float 0.1f, NULL, a blob holding a zero and a 0xff byte, the empty string, the double 1e-7, a
// text with a pipe, a line break and double quotes, and an empty blob.
QueryResult sample() {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"i", "t", "r", "n", "b"};
    result.rows = {
        Row{std::int64_t{-12}, std::string("=SUM(A1)"), 0.1f, NullCell{},
            BlobCell{2, std::string("\0\xff", 2)}},
        Row{std::int64_t{7}, std::string(""), 1e-7, std::string("a|b\nc \"q\""), BlobCell{0, ""}},
    };
    return result;
}

// Calls RecordWriter in the order a whole export does: begin once with the column names, then row
// once per row, then end, all into one string. The expected texts depend on this order, for
// example JSON's "[" from begin and "]" from end, or the CSV header written only by begin.
std::string written(const QueryResult& result, const ExportOptions& options) {
    RecordWriter records(options);
    std::string out;
    records.begin(out, result.columns);
    for (const Row& row : result.rows) records.row(out, row);
    records.end(out);
    return out;
}

// The schema "public" and table "t" are fixed, so every SQL INSERT case expects "public"."t".
// Header, NULL text and engine default to With, "NULL" and Postgres.
ExportOptions options_of(ExportFormat format, HeaderRow header = HeaderRow::With,
                         std::string null_text = "NULL", Engine engine = Engine::Postgres) {
    ExportOptions options;
    options.format = format;
    options.header = header;
    options.null_text = std::move(null_text);
    options.engine = engine;
    options.schema = "public";
    options.table = "t";
    return options;
}

// Each case compares the whole output, so any change in quoting, separators or line ends fails it.
// Only CSV adds the leading ' before a text starting with '=', and never before a number such as
// -12. Blobs appear as \x followed by hex digits, or a bare \x when empty. With NULL text "", a
// NULL field is bare and empty while the empty string is written as "".
TEST(ExportFormat, EachFormatWritesTheExactValues) {
    struct Case {
        const char* name;
        ExportOptions options;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"CSV: header, NULL as NULL, the guard on texts only, binary as hex text",
         options_of(ExportFormat::Csv),
         "\"i\",\"t\",\"r\",\"n\",\"b\"\n"
         "\"-12\",\"'=SUM(A1)\",\"0.1\",\"NULL\",\"\\x00ff\"\n"
         "\"7\",\"\",\"1e-07\",\"a|b\nc \"\"q\"\"\",\"\\x\"\n"},
        {"CSV without header and with empty NULL: NULL is nothing, the empty string is \"\"",
         options_of(ExportFormat::Csv, HeaderRow::Without, ""),
         "\"-12\",\"'=SUM(A1)\",\"0.1\",,\"\\x00ff\"\n"
         "\"7\",\"\",\"1e-07\",\"a|b\nc \"\"q\"\"\",\"\\x\"\n"},
        {"TSV: fields bare unless they hold a tab, a line break or a quote", options_of(ExportFormat::Tsv),
         "i\tt\tr\tn\tb\n"
         "-12\t=SUM(A1)\t0.1\tNULL\t\\x00ff\n"
         "7\t\t1e-07\t\"a|b\nc \"\"q\"\"\"\t\\x\n"},
        {"JSON: an array of objects, numbers as numbers, NULL as null", options_of(ExportFormat::Json),
         "[\n"
         "{\"i\":-12,\"t\":\"=SUM(A1)\",\"r\":0.1,\"n\":null,\"b\":\"\\\\x00ff\"},\n"
         "{\"i\":7,\"t\":\"\",\"r\":1e-07,\"n\":\"a|b\\nc \\\"q\\\"\",\"b\":\"\\\\x\"}\n"
         "]\n"},
        {"SQL INSERT for PostgreSQL: bytea as '\\x…'", options_of(ExportFormat::SqlInsert),
         "INSERT INTO \"public\".\"t\" (\"i\", \"t\", \"r\", \"n\", \"b\") VALUES (-12, '=SUM(A1)', 0.1, "
         "NULL, "
         "'\\x00ff');\n"
         "INSERT INTO \"public\".\"t\" (\"i\", \"t\", \"r\", \"n\", \"b\") VALUES (7, '', 1e-07, 'a|b\nc "
         "\"q\"', "
         "'\\x');\n"},
        {"SQL INSERT for MySQL: backticks and X'…'",
         options_of(ExportFormat::SqlInsert, HeaderRow::With, "NULL", Engine::Mysql),
         "INSERT INTO `public`.`t` (`i`, `t`, `r`, `n`, `b`) VALUES (-12, '=SUM(A1)', 0.1, NULL, X'00ff');\n"
         "INSERT INTO `public`.`t` (`i`, `t`, `r`, `n`, `b`) VALUES (7, '', 1e-07, 'a|b\nc \"q\"', X'');\n"},
        {"Markdown: pipes escaped, line breaks as <br>", options_of(ExportFormat::Markdown),
         "| i | t | r | n | b |\n"
         "| --- | --- | --- | --- | --- |\n"
         "| -12 | =SUM(A1) | 0.1 | NULL | \\x00ff |\n"
         "| 7 |  | 1e-07 | a\\|b<br>c \"q\" | \\x |\n"},
    };
    // One sample serves every case, and SCOPED_TRACE puts the case's name on any failure.
    const QueryResult result = sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(result, c.options), c.expected);
    }
}

// NaN and the infinities can only be written as quoted words, and only the Postgres spelling is
// checked. -0.0 keeps its sign, and doubles print in the short form that reads back as the same
// value (1e300 as 1e+300). The backslash is doubled only for MySQL, whose string literals treat it
// as an escape by default.
TEST(ExportFormat, SqlLiteralsKeepEveryValueExact) {
    struct Case {
        Cell cell;
        Engine engine;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::numeric_limits<double>::quiet_NaN(), Engine::Postgres, "'NaN'"},
        {-std::numeric_limits<double>::infinity(), Engine::Postgres, "'-Infinity'"},
        {-0.0, Engine::Sqlite, "-0"},
        {0.1234567, Engine::Mysql, "0.1234567"},
        {1e300, Engine::Sqlite, "1e+300"},
        {std::string("C:\\temp"), Engine::Mysql, "'C:\\\\temp'"},
        {std::string("C:\\temp"), Engine::Postgres, "'C:\\temp'"},
        {BlobCell{3, "abc"}, Engine::Sqlite, "X'616263'"},
        {BlobCell{3, "abc"}, Engine::Postgres, "'\\x616263'"},
    };
    for (const Case& c : cases) EXPECT_EQ(sql_literal(c.cell, c.engine), c.expected) << c.expected;
    // With the third argument true, a text that reads as a number, such as "1.50", is written bare
    // and keeps its trailing zero. "007" stays quoted, so its leading zeros are kept.
    EXPECT_EQ(sql_literal(std::string("1.50"), Engine::Postgres, true), "1.50");
    EXPECT_EQ(sql_literal(std::string("007"), Engine::Postgres, true), "'007'");
}

TEST(ExportFormat, AJsonFileOfNoRowsOrManyParsesBack) {
    testing::TempDir dir;
    QueryResult empty = sample();
    empty.rows.clear();
    const std::string empty_path = dir.file("empty.json");
    ASSERT_TRUE(write_result(empty_path, empty, options_of(ExportFormat::Json)).ok());
    std::ifstream empty_in(empty_path);
    EXPECT_EQ(nlohmann::json::parse(empty_in), nlohmann::json::array());

    const std::string path = dir.file("rows.json");
    QueryResult many = sample();
    // i % 2 takes the two sample rows in turn, so five pushes give 2 + 5 = 7 rows.
    for (int i = 0; i < 5; ++i) many.rows.push_back(many.rows[i % 2]);
    Result<std::uint64_t> count = write_result(path, many, options_of(ExportFormat::Json));
    ASSERT_TRUE(count.ok()) << count.error().message;
    // write_result reports how many rows it wrote, and that count must equal the number of rows:
    // 7.
    EXPECT_EQ(*count, many.rows.size());
    std::ifstream in(path);
    const nlohmann::json parsed = nlohmann::json::parse(in);
    ASSERT_EQ(parsed.size(), many.rows.size());
    EXPECT_EQ(parsed[0]["i"], -12);
    // Exact equality holds because the float 0.1f is written as 0.1, which parses to the double
    // 0.1. Its longer widened value would not.
    EXPECT_EQ(parsed[0]["r"].get<double>(), 0.1);
    EXPECT_TRUE(parsed[0]["n"].is_null());
    EXPECT_EQ(parsed[1]["r"].get<double>(), 1e-7);
    EXPECT_EQ(parsed[1]["n"], "a|b\nc \"q\"");
}

}  // namespace
}  // namespace db_client
