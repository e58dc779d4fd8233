// Ordering result rows: Unicode lower-casing, sort keys and the stable row order.
#include "db/result_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace db_client {
namespace {

// Simple Unicode lower-casing with context: İ becomes i plus a combining dot, and capital sigma
// becomes final ς only at the end of a word. Bytes that are not valid UTF-8 are copied as they
// are.
TEST(LowerCase, LowersWithoutFoldingAndKeepsMalformedBytes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ASCII", "MiXeD 123", "mixed 123"},
        {"Latin-1 letters", "\u00c9CLAIR", "\u00e9clair"},
        {"capital I with dot gains a combining dot", "\u0130", "i\u0307"},
        {"sigma ending a word is final", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
        {"sigma inside a word is medial", "\u03a3\u039f", "\u03c3\u03bf"},
        {"a lone sigma is medial", "\u03a3", "\u03c3"},
        // Case folding would turn the sharp s into "ss"; lower-casing keeps it.
        {"sharp s stays", "STRA\u00dfE", "stra\u00dfe"},
        {"malformed bytes pass through",
         "A\xFF"
         "B",
         "a\xFF"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lower_case(c.in), c.out);
    }
}

// Kinds rank Absent, then Null, then Number, then text and other values. A column index past the
// row's end gives Absent, and a blob gives Other.
TEST(SortKeys, KindsCompareAbsentNullNumbersThenText) {
    const Row row{NullCell{}, std::int64_t{7}, 2.5, std::string("Abc"), BlobCell{3, {}}};
    EXPECT_EQ(sort_key(row, 0).kind, SortKey::Kind::Null);
    EXPECT_EQ(sort_key(row, 1).kind, SortKey::Kind::Number);
    EXPECT_EQ(sort_key(row, 2).number, 2.5);
    EXPECT_EQ(sort_key(row, 3).lowered, "abc");
    EXPECT_EQ(sort_key(row, 4).kind, SortKey::Kind::Other);
    EXPECT_EQ(sort_key(row, 9).kind, SortKey::Kind::Absent);

    EXPECT_EQ(compare_sort_keys(sort_key(row, 9), sort_key(row, 0)), -1);
    EXPECT_EQ(compare_sort_keys(sort_key(row, 0), sort_key(row, 2)), -1);
    EXPECT_EQ(compare_sort_keys(sort_key(row, 1), sort_key(row, 2)), 1);
    // A NaN key compares equal to a number, so it neither sorts before nor after 7.
    EXPECT_EQ(compare_sort_keys(sort_key(Row{std::nan("")}, 0), sort_key(row, 1)), 0);
}

TEST(SortedRowOrder, IsStableInBothDirectionsAndIgnoresAColumnBeyondTheResult) {
    QueryResult result;
    result.columns = {"v"};
    // "A" and "a" lower-case to equal keys, so the stable sort keeps their fetch order.
    result.rows = {Row{std::string("b")}, Row{std::string("A")}, Row{std::string("a")}, Row{NullCell{}}};
    // Ascending: NULL first, then A and a in fetch order, then b.
    EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Ascending), (std::vector<std::size_t>{3, 1, 2, 0}));
    // Descending flips the key order but not the tie order, so A still comes before a.
    EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Descending), (std::vector<std::size_t>{0, 1, 2, 3}));
    // No sort column, or a column index past the columns, gives the fetch order unchanged.
    EXPECT_EQ(sorted_row_order(result, std::nullopt, SortDirection::Ascending),
              (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sorted_row_order(result, 1, SortDirection::Descending), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(SortedRowOrder, DecimalTextColumnsSortByExactValueUnlessAnyTextIsNotDecimal) {
    struct Case {
        const char* name;
        std::vector<std::optional<Cell>> cells;  ///< nullopt: a row too short to hold the column
        std::vector<std::size_t> ascending;
        bool decimal_column;
    };
    const auto text = [](const char* t) { return std::optional<Cell>{std::string(t)}; };
    // A column counts as decimal only when every text in it has the plain decimal form. NULL and
    // absent cells don't count against it, but a single NaN, exponent, bare point or Integer cell
    // turns the whole column back to text order. The money case is then sorted by value: -2, 1.50,
    // +3, 10.50, 15.00, 1050.00.
    const std::vector<Case> cases = {
        {"money as text sorts by value, not by characters",
         {text("1.50"), text("10.50"), text("1050.00"), text("15.00"), text("-2"), text("+3")},
         {4, 0, 5, 1, 3, 2},
         true},
        // NUMERIC(38,10): these differ only beyond the 17 digits a double keeps, so a float sees them equal
        // and a stable sort would keep the fetch order.
        {"NUMERIC(38,10) values a double cannot tell apart",
         {text("1234567890123456789012345678.0000000002"), text("1234567890123456789012345678.0000000001"),
          text("-1234567890123456789012345678.0000000001"), text("-1234567890123456789012345678.0000000002")},
         {3, 2, 1, 0},
         true},
        {"trailing zeros, leading zeros and negative zero compare equal and keep their order",
         {text("1.5"), text("01.50"), text("-0"), text("0.000"), text("1.5000000000")},
         {2, 3, 0, 1, 4},
         true},
        {"negative fractions: the larger magnitude is smaller",
         {text("-0.5"), text("-0.25"), text("-0.05"), text("-1")},
         {3, 0, 1, 2},
         true},
        {"NULL and missing cells keep their place first",
         {text("2"), Cell{NullCell{}}, text("10"), std::nullopt},
         {3, 1, 0, 2},
         true},
        {"NaN makes the column text", {text("10"), text("9"), text("NaN")}, {0, 1, 2}, false},
        {"an exponent makes the column text", {text("10"), text("9"), text("1e3")}, {0, 2, 1}, false},
        {"a bare point or a trailing point is not decimal",
         {text("10"), text("9."), text(".5")},
         {2, 0, 1},
         false},
        {"an Integer cell among decimal texts keeps the mixed comparison",
         {text("10"), Cell{std::int64_t{9}}},
         {0, 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult result;
        result.columns = {"amount", "other"};
        // A nullopt entry gives an empty row, so the column is absent from it.
        for (const std::optional<Cell>& cell : c.cells) result.rows.push_back(cell ? Row{*cell} : Row{});
        EXPECT_EQ(is_decimal_column(result, 0), c.decimal_column);
        // No row has a second cell, so a column that is absent everywhere is never decimal.
        EXPECT_FALSE(is_decimal_column(result, 1));
        EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Ascending), c.ascending);
    }
}

TEST(SortedRowOrder, ColumnsOfANamedKindSortByTheValuesTheirTextsHold) {
    struct Case {
        const char* name;
        ColumnTextKind kind;
        std::vector<Cell> cells;
        std::vector<std::size_t> ascending;
        bool text_order_differs = true;  ///< sorting the same texts as characters gives another order
    };
    const auto text = [](const char* t) { return Cell{std::string(t)}; };
    // Dates put -infinity first and infinity last, and among BC years the larger year is older.
    // Timestamptz is ordered by instant: 12:00+02 is 10:00 UTC and 09:30-01 is 10:30 UTC, so both
    // come before 11:00+00. Intervals count a month as 30 days, so "1 mon" (30 d) sorts before "29
    // days 25:00:00" (30 d 1 h), and "-1 days +02:00:00" is -22 h. Numeric puts -Infinity lowest
    // and NaN above Infinity. One unreadable text sends the whole column back to character order.
    const std::vector<Case> cases = {
        {"BC dates come before AD dates, the older first",
         ColumnTextKind::Date,
         {text("0001-01-01"), text("0044-03-15 BC"), text("0001-06-01 BC"), text("infinity"),
          text("-infinity")},
         {4, 1, 2, 0, 3}},
        {"timestamptz compares the instants, not the local texts",
         ColumnTextKind::Timestamptz,
         {text("2024-06-01 12:00:00+02"), text("2024-06-01 11:00:00+00"), text("2024-06-01 09:30:00-01")},
         {0, 2, 1}},
        {"intervals: a month is 30 days, signs inside count",
         ColumnTextKind::Interval,
         {text("1 mon"), text("29 days 25:00:00"), text("-1 days +02:00:00"), text("00:00:01"),
          text("10 days")},
         {2, 3, 4, 0, 1}},
        {"numeric with its special values in the server's order",
         ColumnTextKind::Decimal,
         {text("NaN"), text("Infinity"), text("10.5"), text("-Infinity"), text("9"), Cell{NullCell{}}},
         {5, 3, 4, 2, 1, 0},
         false},
        {"a text the kind cannot read falls back to text",
         ColumnTextKind::Date,
         {text("2024-01-02"), text("zzz"), text("1999-12-31")},
         {2, 0, 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult result;
        result.columns = {"value"};
        result.column_kinds = {c.kind};
        for (const Cell& cell : c.cells) result.rows.push_back(Row{cell});
        EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Ascending), c.ascending);
        // Clearing the kinds makes the same rows sort again with no kind information, for the
        // comparison that follows.
        result.column_kinds.clear();
        // Without the kind the same texts sort as characters: the kind is what ordered them.
        if (c.text_order_differs)
            EXPECT_NE(sorted_row_order(result, 0, SortDirection::Ascending), c.ascending);
    }
}

TEST(DecimalTexts, CompareExactlyAndRecogniseOnlyTheDecimalForm) {
    struct Case {
        std::string_view a;
        std::string_view b;
        int order;
    };
    // Each pair is also compared in reverse, and the result must be the negated order. 12 against
    // 3 compares by value, not by first character.
    for (const Case& c : std::vector<Case>{{"1.50", "1.5", 0},
                                           {"-0.0", "+0", 0},
                                           {"99999999999999999999.9", "100000000000000000000", -1},
                                           {"0.0000000001", "0", 1},
                                           {"-10", "-9.99", -1},
                                           {"12", "3", 1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(compare_decimal_texts(c.a, c.b), c.order);
        EXPECT_EQ(compare_decimal_texts(c.b, c.a), -c.order);
    }
    // The decimal form is an optional sign, at least one digit, and optionally a point followed by
    // at least one digit. Leading and trailing zeros are allowed.
    for (std::string_view yes : {"0", "-1", "+1.25", "007", "123.4560"})
        EXPECT_TRUE(is_decimal_text(yes)) << yes;
    // Rejected: empty, a lone sign, a point with no digit on one side, an exponent, surrounding
    // spaces, a comma, hex, and the special words.
    for (std::string_view no :
         {"", "-", "+.5", "1.", ".5", "1e5", " 1", "1 ", "NaN", "Infinity", "1,5", "0x1F"})
        EXPECT_FALSE(is_decimal_text(no)) << no;
}

}  // namespace
}  // namespace db_client
