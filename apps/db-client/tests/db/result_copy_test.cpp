// Copy formats of a block of result cells: tab-separated, CSV and SQL INSERT per engine.
#include "db/result_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace db_client {
namespace {

// The fourth row holds three cells for four columns, so its "note" cell is absent and every format
// has to treat it as NULL.
QueryResult sample_result() {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name", "price", "note"};
    // The cells hold an apostrophe, a tab, a line break, double quotes, a backslash and a leading
    // '=', one special character per format rule under test.
    result.rows = {
        Row{std::int64_t{1}, std::string("it's"), std::string("1.50"), NullCell{}},
        Row{std::int64_t{2}, std::string("tab\there"), std::string("-0.25"), std::string("say \"hi\"")},
        Row{std::int64_t{3}, std::string("two\nlines"), std::string("1050.00"), std::string("C:\\temp")},
        Row{2.5, std::string("=1+1"), NullCell{}},  // a short row: the missing cell is NULL
    };
    return result;
}

TEST(ResultCopy, FormatsEachBlockAsItsFormatWrites) {
    struct Case {
        const char* name;
        CopyBlock block;
        std::function<std::string(const QueryResult&, const CopyBlock&)> copy;
        std::string expected;
    };
    // Each helper returns a callable with the same signature, so the TSV, CSV and INSERT cases can
    // sit in one table.
    const auto tsv = [](HeaderRow header) {
        return [header](const QueryResult& r, const CopyBlock& b) { return copy_as_tsv(r, b, header); };
    };
    const auto insert = [](Engine engine, std::string schema, std::string table) {
        return [=](const QueryResult& r, const CopyBlock& b) {
            const Result<std::string> sql = copy_as_insert(r, b, engine, schema, table);
            // A refusal becomes text with a prefix, so a refused copy fails the comparison with a
            // readable message instead of throwing.
            return sql ? *sql : "refused: " + sql.error().message;
        };
    };
    // A CopyBlock lists the row indices in shown order, then the column indices. For example, {{2,
    // 0}, {0, 2}} copies rows 2 then 0, columns 0 and 2. TSV has no final line break. CSV quotes
    // every field and ends with a line break. INSERT writes decimal texts and numbers bare and
    // NULL as NULL. MySQL doubles backslashes and backticks. With no schema, only the table name
    // is written.
    const std::vector<Case> cases = {
        {"TSV of one cell has no line break", {{0}, {1}}, tsv(HeaderRow::Without), "it's"},
        {"TSV follows the shown row order and the chosen columns",
         {{2, 0}, {0, 2}},
         tsv(HeaderRow::Without),
         "3\t1050.00\n1\t1.50"},
        {"TSV quotes tabs, line breaks and double quotes as CSV does",
         {{1, 2}, {1, 3}},
         tsv(HeaderRow::Without),
         "\"tab\there\"\t\"say \"\"hi\"\"\"\n\"two\nlines\"\tC:\\temp"},
        {"TSV with headers; NULL and missing cells as NULL",
         {{0, 3}, {0, 3}},
         tsv(HeaderRow::With),
         "id\tnote\n1\tNULL\n2.5\tNULL"},
        {"CSV as the export writes it, formula guard included",
         {{3, 0}, {0, 1}},
         [](const QueryResult& r, const CopyBlock& b) { return copy_as_csv(r, b); },
         "\"id\",\"name\"\n\"2.5\",\"'=1+1\"\n\"1\",\"it's\"\n"},
        {"INSERT for PostgreSQL: double-quoted names, doubled quotes, decimals and numbers bare",
         {{0, 2}, {0, 1, 2, 3}},
         insert(Engine::Postgres, "public", "items"),
         "INSERT INTO \"public\".\"items\" (\"id\", \"name\", \"price\", \"note\") VALUES (1, 'it''s', 1.50, "
         "NULL);\n"
         "INSERT INTO \"public\".\"items\" (\"id\", \"name\", \"price\", \"note\") VALUES (3, 'two\nlines', "
         "1050.00, 'C:\\temp');\n"},
        {"INSERT for MySQL: backticks, and backslashes escaped",
         {{2}, {0, 3}},
         insert(Engine::Mysql, "shop", "it`ems"),
         "INSERT INTO `shop`.`it``ems` (`id`, `note`) VALUES (3, 'C:\\\\temp');\n"},
        {"INSERT for SQLite into query_result: no schema, backslash kept",
         {{3, 2}, {0, 1, 3}},
         insert(Engine::Sqlite, "", std::string(kQueryResultTable)),
         "INSERT INTO \"query_result\" (\"id\", \"name\", \"note\") VALUES (2.5, '=1+1', NULL);\n"
         "INSERT INTO \"query_result\" (\"id\", \"name\", \"note\") VALUES (3, 'two\nlines', 'C:\\temp');\n"},
    };
    // Every case copies from the same sample, so the expected strings depend on its exact cells.
    const QueryResult result = sample_result();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.copy(result, c.block), c.expected);
    }
}

// A single-cell block is copied raw: unlike the multi-cell TSV case, a tab or line break is not
// quoted, and copy_value_text must give the same text.
TEST(ResultCopy, OneCellCopiesItsRawValue) {
    QueryResult result;
    result.columns = {"v"};
    struct Case {
        const char* name;
        Cell cell;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"JSON as its text, not quoted", std::string(R"({"a": "b\tc"})"), R"({"a": "b\tc"})"},
        {"text with a tab and a line break", std::string("a\tb\nc"), "a\tb\nc"},
        {"real at full precision", 0.1234567, "0.1234567"},
        {"tiny real", 1e-7, "1e-07"},
        {"binary as hex", BlobCell{2, "\x01\xfe"}, "\\x01fe"},
        {"NULL", NullCell{}, "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The columns are set once, and the single row is replaced for each case.
        result.rows = {Row{c.cell}};
        EXPECT_EQ(copy_as_tsv(result, {{0}, {0}}, HeaderRow::Without), c.expected);
        EXPECT_EQ(copy_value_text(c.cell), c.expected);
    }
}

TEST(ResultCopy, InsertRefusesCutValuesAndQuotesWhatIsNotANumber) {
    QueryResult result;
    result.columns = {"v"};
    // One text longer than the bound, passed through limit_cell_text, so it carries the cut marker
    // that INSERT refuses.
    const std::string cut = limit_cell_text(std::string(kMaxCellTextBytes + 10, 'x'));
    struct Case {
        const char* name;
        Cell cell;
        std::string expected;
    };
    // INSERT refuses any value that has been cut, whether a blob whose size exceeds its stored
    // bytes or a marked text, and the message names the bound. A text of exactly kMaxCellTextBytes
    // is not cut. A float prints its own shortest text, 0.1 rather than its double widening. A
    // text counts as a number only in decimal form, so "007" and "NaN" are quoted, and an infinite
    // real is quoted using its display text.
    const std::vector<Case> cases = {
        {"binary as the engine's hex literal", BlobCell{4, std::string("\x01\x02\0\xff", 4)},
         "INSERT INTO \"t\" (\"v\") VALUES ('\\x010200ff');\n"},
        {"binary cut by the bounds", BlobCell{20'000, std::string(kMaxCellTextBytes, 'b')},
         "Cannot copy as SQL INSERT: the selection holds a binary value cut at 16,384 bytes"},
        {"a 4-byte real as its own shortest text", 0.1f, "INSERT INTO \"t\" (\"v\") VALUES (0.1);\n"},
        {"a tiny real at full precision", 1.25e-7, "INSERT INTO \"t\" (\"v\") VALUES (1.25e-07);\n"},
        {"cut text", cut, "Cannot copy as SQL INSERT: the selection holds a text cut at 16,384 bytes"},
        {"a text exactly at the bound is whole", std::string(kMaxCellTextBytes, 'y'),
         "INSERT INTO \"t\" (\"v\") VALUES ('" + std::string(kMaxCellTextBytes, 'y') + "');\n"},
        {"leading zeros stay a string", std::string("007"), "INSERT INTO \"t\" (\"v\") VALUES ('007');\n"},
        {"NaN text is a string", std::string("NaN"), "INSERT INTO \"t\" (\"v\") VALUES ('NaN');\n"},
        {"an infinite real is a string", std::numeric_limits<double>::infinity(),
         "INSERT INTO \"t\" (\"v\") VALUES ('" + display_text(Cell{std::numeric_limits<double>::infinity()}) +
             "');\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result.rows = {Row{c.cell}};
        const Result<std::string> sql = copy_as_insert(result, {{0}, {0}}, Engine::Postgres, "", "t");
        EXPECT_EQ(sql ? *sql : sql.error().message, c.expected);
    }
}

}  // namespace
}  // namespace db_client
