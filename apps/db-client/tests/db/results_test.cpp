/*
 * Checks the pure result helpers with fixed inputs and exact expected strings or sizes. It covers
 * how cell text and blob bytes are capped, how each cell kind is shown, and how reals print in the
 * shortest form that reads back. It also covers how a result summary is worded and how
 * RowCollector and fits_budget bound a result by rows, weight and cells. A change to any cap or
 * wording shows up here first.
 */
#include "db/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace db_client {
namespace {

// The cut is counted in bytes against kMaxCellTextBytes but never splits a UTF-8 sequence. A text
// exactly at the cap comes back unchanged, and one byte more gets the ellipsis and marker appended
// after the kept bytes.
TEST(LimitCellText, KeepsShortTextAndCutsLongTextAtCharacterBoundary) {
    const std::string exact(kMaxCellTextBytes, 'a');
    EXPECT_EQ(limit_cell_text(exact), exact);

    const std::string over(kMaxCellTextBytes + 1, 'a');
    // The marker is appended beyond the cap, so a cut text is longer than kMaxCellTextBytes by the
    // marker's length.
    EXPECT_EQ(limit_cell_text(over), std::string(kMaxCellTextBytes, 'a') + "… [truncated]");

    // A cut cell keeps only what it shows: a 1 MB text leaves no 1 MB allocation behind.
    const std::string cut = limit_cell_text(std::string(1 << 20, 'b'));
    // Twice the cap leaves room for the marker and normal growth, yet is far below the 1 MiB the
    // input held, so a result that kept the source's buffer would fail here.
    EXPECT_LT(cut.capacity(), 2 * kMaxCellTextBytes);

    // "é" (2 bytes) occupies bytes 16,383 and 16,384: it straddles the cut and is dropped whole.
    const std::string straddling = std::string(kMaxCellTextBytes - 1, 'a') + "é" + "tail";
    EXPECT_EQ(limit_cell_text(straddling), std::string(kMaxCellTextBytes - 1, 'a') + "… [truncated]");

    // A 3-byte character ending exactly at byte 16,384 is kept.
    const std::string ending = std::string(kMaxCellTextBytes - 3, 'a') + "€" + "x";
    // The cap minus 3 bytes of 'a' plus the 3-byte euro sign fill the cap exactly, so the trailing
    // 'x' is what pushes the text over and is what the cut drops.
    EXPECT_EQ(limit_cell_text(ending), std::string(kMaxCellTextBytes - 3, 'a') + "€" + "… [truncated]");
}

// A BlobCell keeps the full byte count in size while bytes may hold only a prefix. Limited keeps
// at most kMaxCellTextBytes bytes, here dropping 5, so cut() is true. Whole keeps all of them.
TEST(BlobCell, KeepsTheBytesCutAsATextIsUnlessWhole) {
    const std::string bytes(kMaxCellTextBytes + 5, '\x01');
    const BlobCell limited = blob_cell(bytes, CellText::Limited);
    EXPECT_EQ(limited.size, bytes.size());
    EXPECT_EQ(limited.bytes, bytes.substr(0, kMaxCellTextBytes));
    EXPECT_TRUE(limited.cut());
    const BlobCell whole = blob_cell(bytes, CellText::Whole);
    EXPECT_EQ(whole.bytes, bytes);
    EXPECT_FALSE(whole.cut());
    // Passing an explicit length keeps the leading zero byte, which a C string would end on, and
    // the 0xff byte after it.
    const BlobCell small = blob_cell(std::string_view("\0\xff", 2), CellText::Limited);
    EXPECT_EQ(small, (BlobCell{2, std::string("\0\xff", 2)}));
    EXPECT_FALSE(small.cut());
    // hex_bytes_text writes a backslash-x prefix and then two lowercase hex digits per byte: the
    // bytes 0x00 and 0xff give 00ff.
    EXPECT_EQ(hex_bytes_text(small.bytes), "\\x00ff");
}

// Integers print in full, including the int64 minimum, whose magnitude has no positive int64
// counterpart. Reals print in their shortest round-trip text.
TEST(DisplayText, EveryKind) {
    struct Case {
        Cell cell;
        std::string expected;
    };
    // Blobs show their size in guillemets, then at most eight of their held bytes in hex. An
    // ellipsis follows when the size exceeds the bytes shown, and with no bytes held only the
    // count appears.
    const Case cases[] = {
        {NullCell{}, "NULL"},
        {std::int64_t{-42}, "-42"},
        {std::int64_t{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {3.0, "3"},
        {3.25, "3.25"},
        {1e-7, "1e-07"},
        {0.1f, "0.1"},
        {std::string("text"), "text"},
        {BlobCell{0, ""}, "«0 bytes»"},
        {BlobCell{3, "abc"}, "«3 bytes» 0x616263"},
        {BlobCell{9, std::string("\x89PNG\r\n\x1a\n\0", 9)}, "«9 bytes» 0x89504e470d0a1a0a…"},
        {BlobCell{2048, std::string(8, '\xff')}, "«2048 bytes» 0xffffffffffffffff…"},
        {BlobCell{3, {}}, "«3 bytes»"},
    };
    // Streaming the expected text into the failure message names the failing case, since the cases
    // carry no index.
    for (const Case& c : cases) EXPECT_EQ(display_text(c.cell), c.expected) << c.expected;
}

// Integral values drop the fraction. Exponent form starts at 1e15 and below 1e-4, with at least
// two exponent digits: 1e14 stays plain, while 1e15 becomes 1e+15 and 0.00001 becomes 1e-05. NaN
// and the infinities use PostgreSQL's words.
TEST(FormatReal, ShortestTextThatReadsBackInPostgresLayout) {
    struct Case {
        double value;
        std::string expected;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {3.0, "3"},
        {-12.0, "-12"},
        {0.99, "0.99"},
        {0.1, "0.1"},
        {0.1234567, "0.1234567"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100000.0, "100000"},
        {1e14, "100000000000000"},
        {123456789012345.6, "123456789012345.6"},
        {1e15, "1e+15"},
        {1.5e15, "1.5e+15"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1e-05"},
        {1e-7, "1e-07"},
        {-2.5e-7, "-2.5e-07"},
        {1e300, "1e+300"},
        {1e-300, "1e-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) {
        const std::string text = format_real(c.value);
        EXPECT_EQ(text, c.expected);
        if (std::isfinite(c.value)) {
            // Each finite text is parsed back and compared bit for bit, so the text must be exact,
            // not merely close. memcmp also tells -0 from 0, which == would not.
            const double back = std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text << " reads back to another value";
        }
    }
}

// A float argument selects the float form, which finds the shortest text that reads back as the
// same float rather than the same double.
TEST(FormatReal, FourByteRealsAreTheFloatsOwnShortestText) {
    struct Case {
        float value;
        std::string expected;
    };
    const Case cases[] = {
        {0.1f, "0.1"},  // widened to a double first it would read 0.10000000149011612
        {0.1234567f, "0.1234567"},
        {-0.0f, "-0"},
        {3.0f, "3"},
        {123456.7f, "123456.7"},
        {1234567.0f, "1.234567e+06"},
        {1e6f, "1e+06"},
        {0.0001f, "0.0001"},
        {1e-5f, "1e-05"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) {
        const std::string text = format_real(c.value);
        EXPECT_EQ(text, c.expected);
        // strtof, not strtod, does the read-back here, because the text only has to identify the
        // float.
        if (std::isfinite(c.value)) EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << text;
    }
}

// The elapsed time is rounded to one decimal: 0.44 gives 0.4 and 182.61 gives 182.6. A truncated
// result adds '+' after its count. returns_rows chooses between counting rows and counting rows
// affected.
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

    // An empty statement result has no rows, zero rows affected and zero time. no_columns_text
    // chooses its wording by returns_rows alone.
    EXPECT_EQ(summary_text(empty_statement_result()), "0 rows affected · 0.0 ms");
    EXPECT_EQ(no_columns_text(empty_statement_result()), "Statement executed.");
    QueryResult no_columns;
    no_columns.returns_rows = true;
    EXPECT_EQ(no_columns_text(no_columns), "Query returned no columns.");
}

// A RowCollector accepts rows until one would pass a bound: 1,000 rows, kMaxResultWeight of cell
// weight, or 100,000 cells. push returns false for that row and the collector counts as truncated,
// while filling the row limit exactly leaves truncated() false.
TEST(RowCollector, StopsAtRowWeightAndCellBounds) {
    // Exactly 1,000 rows fit; the 1,001st delivered row marks the result truncated.
    RowCollector collector;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(collector.is_full());
        ASSERT_TRUE(collector.push(Row{std::int64_t{i}}));
    }
    EXPECT_TRUE(collector.is_full());
    EXPECT_FALSE(collector.truncated());
    // At exactly 1,000 rows nothing has been refused yet, so the caller, having seen another row
    // arrive, marks the truncation itself.
    collector.mark_truncated();
    // finish is called on an rvalue, so the collector is not used after it. The result gets the
    // given columns and elapsed time and has returns_rows set.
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

// The first argument is the weight so far and the second the cell count so far. An 8-byte integer
// fits when the weight is kMaxResultWeight - 8 and not at - 7. Totals near the uint64 maximum give
// false instead of wrapping around to a small number.
TEST(FitsBudget, SaturatesInsteadOfOverflowing) {
    const Row row{std::int64_t{1}};
    EXPECT_TRUE(fits_budget(kMaxResultWeight - 8, 0, row));
    EXPECT_FALSE(fits_budget(kMaxResultWeight - 7, 0, row));
    EXPECT_FALSE(fits_budget(std::numeric_limits<std::uint64_t>::max(), 0, row));
    EXPECT_FALSE(fits_budget(0, std::numeric_limits<std::uint64_t>::max(), row));
    // Weight counts the bytes a blob holds, not its declared size, and a real of either width
    // weighs 8.
    EXPECT_EQ(cell_weight(Cell{BlobCell{1000, {}}}), 0u);
    EXPECT_EQ(cell_weight(Cell{BlobCell{1000, std::string(16, 'b')}}), 16u);
    EXPECT_EQ(cell_weight(Cell{0.5f}), 8u);
    EXPECT_EQ(cell_weight(Cell{2.5}), 8u);
}

// No-break space and ideographic space are trimmed like ASCII white space, and an input of white
// space alone leaves an empty string. The two-byte letter 'é' comes back intact.
TEST(TrimStatement, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_statement(" \t\nSELECT 1\u00A0\u3000\r\n"), "SELECT 1");
    EXPECT_EQ(trim_statement("\u2003"), "");
    EXPECT_EQ(trim_statement("é"), "é");
}

}  // namespace
}  // namespace db_client
