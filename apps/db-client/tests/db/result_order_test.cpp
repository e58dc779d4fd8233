// Ordering result rows: Unicode lower-casing, sort keys and the stable row order.
#include "db/result_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace db_client {
namespace {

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

TEST(SortKeys, KindsCompareAbsentNullNumbersThenText) {
    const Row row{NullCell{}, std::int64_t{7}, 2.5, std::string("Abc"), BlobCell{3}};
    EXPECT_EQ(sort_key(row, 0).kind, SortKey::Kind::Null);
    EXPECT_EQ(sort_key(row, 1).kind, SortKey::Kind::Number);
    EXPECT_EQ(sort_key(row, 2).number, 2.5);
    EXPECT_EQ(sort_key(row, 3).lowered, "abc");
    EXPECT_EQ(sort_key(row, 4).kind, SortKey::Kind::Other);
    EXPECT_EQ(sort_key(row, 9).kind, SortKey::Kind::Absent);

    EXPECT_EQ(compare_sort_keys(sort_key(row, 9), sort_key(row, 0)), -1);
    EXPECT_EQ(compare_sort_keys(sort_key(row, 0), sort_key(row, 2)), -1);
    EXPECT_EQ(compare_sort_keys(sort_key(row, 1), sort_key(row, 2)), 1);
    EXPECT_EQ(compare_sort_keys(sort_key(Row{std::nan("")}, 0), sort_key(row, 1)), 0);
}

TEST(SortedRowOrder, IsStableInBothDirectionsAndIgnoresAColumnBeyondTheResult) {
    QueryResult result;
    result.columns = {"v"};
    result.rows = {Row{std::string("b")}, Row{std::string("A")}, Row{std::string("a")}, Row{NullCell{}}};
    EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Ascending), (std::vector<std::size_t>{3, 1, 2, 0}));
    EXPECT_EQ(sorted_row_order(result, 0, SortDirection::Descending), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sorted_row_order(result, std::nullopt, SortDirection::Ascending),
              (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sorted_row_order(result, 1, SortDirection::Descending), (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace db_client
