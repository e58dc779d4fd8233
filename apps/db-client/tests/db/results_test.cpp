#include "db/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace db_client {
namespace {

TEST(LimitCellText, KeepsShortTextAndCutsLongTextAtCharacterBoundary) {
    const std::string exact(kMaxCellTextBytes, 'a');
    EXPECT_EQ(limit_cell_text(exact), exact);

    const std::string over(kMaxCellTextBytes + 1, 'a');
    EXPECT_EQ(limit_cell_text(over), std::string(kMaxCellTextBytes, 'a') + "… [truncated]");

    // A cut cell keeps only what it shows: a 1 MB text leaves no 1 MB allocation behind.
    const std::string cut = limit_cell_text(std::string(1 << 20, 'b'));
    EXPECT_LT(cut.capacity(), 2 * kMaxCellTextBytes);

    // "é" (2 bytes) occupies bytes 16,383 and 16,384: it straddles the cut and is dropped whole.
    const std::string straddling = std::string(kMaxCellTextBytes - 1, 'a') + "é" + "tail";
    EXPECT_EQ(limit_cell_text(straddling), std::string(kMaxCellTextBytes - 1, 'a') + "… [truncated]");

    // A 3-byte character ending exactly at byte 16,384 is kept.
    const std::string ending = std::string(kMaxCellTextBytes - 3, 'a') + "€" + "x";
    EXPECT_EQ(limit_cell_text(ending), std::string(kMaxCellTextBytes - 3, 'a') + "€" + "… [truncated]");
}

TEST(DisplayText, EveryKindAndRealFormatting) {
    struct Case {
        Cell cell;
        std::string expected;
    };
    const Case cases[] = {
        {NullCell{}, "NULL"},
        {std::int64_t{-42}, "-42"},
        {std::int64_t{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {3.0, "3.0"},
        {-12.0, "-12.0"},
        {3.25, "3.25"},
        {0.99, "0.99"},
        {4.6, "4.6"},
        {1e15, "1000000000000000"},
        {1e-7, "0"},
        {0.000001, "0.000001"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::string("text"), "text"},
        {BlobCell{0}, "«0 bytes»"},
        {BlobCell{3}, "«3 bytes»"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_text(c.cell), c.expected) << c.expected;
}

TEST(SummaryText, RowsAffectedAndTruncation) {
    QueryResult rows;
    rows.returns_rows = true;
    rows.rows.resize(3);
    rows.elapsed_ms = 0.44;
    EXPECT_EQ(summary_text(rows), "3 rows · 0.4 ms");

    rows.rows.resize(1000);
    rows.truncated = true;
    rows.elapsed_ms = 182.61;
    EXPECT_EQ(summary_text(rows), "1000 rows+ · 182.6 ms");

    QueryResult change;
    change.rows_affected = 1;
    change.elapsed_ms = 2.1;
    EXPECT_EQ(summary_text(change), "1 rows affected · 2.1 ms");

    EXPECT_EQ(summary_text(empty_statement_result()), "0 rows affected · 0.0 ms");
    EXPECT_EQ(no_columns_text(empty_statement_result()), "Statement executed.");
    QueryResult no_columns;
    no_columns.returns_rows = true;
    EXPECT_EQ(no_columns_text(no_columns), "Query returned no columns.");
}

TEST(RowCollector, StopsAtRowWeightAndCellBounds) {
    // Exactly 1,000 rows fit; the 1,001st delivered row marks the result truncated.
    RowCollector collector;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(collector.is_full());
        ASSERT_TRUE(collector.push(Row{std::int64_t{i}}));
    }
    EXPECT_TRUE(collector.is_full());
    EXPECT_FALSE(collector.truncated());
    collector.mark_truncated();
    const QueryResult full = std::move(collector).finish({"n"}, 1.0);
    EXPECT_EQ(full.rows.size(), 1000u);
    EXPECT_TRUE(full.truncated);
    EXPECT_TRUE(full.returns_rows);

    // Wide text rows: 8 MiB of weight allows 511 rows of 16 KiB + 1 byte... the 512th row would exceed.
    RowCollector heavy;
    const Row wide{std::string(kMaxCellTextBytes, 'x')};
    std::size_t kept = 0;
    while (heavy.push(wide)) ++kept;
    EXPECT_EQ(kept, kMaxResultWeight / kMaxCellTextBytes);
    EXPECT_TRUE(heavy.truncated());

    // 200 cells a row: 500 rows reach the 100,000-cell bound before 1,000 rows.
    RowCollector many_cells;
    const Row cells(200, Cell{NullCell{}});
    kept = 0;
    while (many_cells.push(cells)) ++kept;
    EXPECT_EQ(kept, 500u);
    EXPECT_TRUE(many_cells.truncated());
}

TEST(FitsBudget, SaturatesInsteadOfOverflowing) {
    const Row row{std::int64_t{1}};
    EXPECT_TRUE(fits_budget(kMaxResultWeight - 8, 0, row));
    EXPECT_FALSE(fits_budget(kMaxResultWeight - 7, 0, row));
    EXPECT_FALSE(fits_budget(std::numeric_limits<std::uint64_t>::max(), 0, row));
    EXPECT_FALSE(fits_budget(0, std::numeric_limits<std::uint64_t>::max(), row));
    EXPECT_EQ(cell_weight(Cell{BlobCell{1000}}), 0u);
    EXPECT_EQ(cell_weight(Cell{2.5}), 8u);
}

TEST(TrimStatement, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_statement(" \t\nSELECT 1\u00A0\u3000\r\n"), "SELECT 1");
    EXPECT_EQ(trim_statement("\u2003"), "");
    EXPECT_EQ(trim_statement("é"), "é");
}

}  // namespace
}  // namespace db_client
