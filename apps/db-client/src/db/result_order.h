#pragma once
// How result rows are ordered by a column: the sort key of a cell (absent, NULL, number or lower-cased
// display text), their comparison, and the stable row order a view or an export follows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/results.h"

namespace db_client {

/// Direction of a column sort.
enum class SortDirection { Ascending, Descending };

/// What comparing one row's cell in the sort column needs, computed once per sort.
struct SortKey {
    enum class Kind { Absent, Null, Number, Other } kind = Kind::Absent;
    double number = 0;
    /// The lower-cased display text; unused for Absent and Null.
    std::string lowered;
};

/// Full Unicode lower-casing (not case folding): the per-character mapping plus the two rules of the
/// special casing table that apply without a language (capital I with dot becomes "i" + combining dot, a
/// capital sigma ending a word becomes the final sigma). Malformed bytes pass through unchanged.
std::string lower_case(std::string_view text);

/// The sort key of `row`'s cell in `column`: Absent when the row is shorter.
SortKey sort_key(const Row& row, std::size_t column);

/// Three-way comparison in ascending order (-1, 0 or 1): absent cells first, then NULL, numbers
/// numerically (NaN equal to everything), everything else by lower-cased display text.
int compare_sort_keys(const SortKey& a, const SortKey& b);

/// Display index -> row index of `result` sorted stably by `column` in `direction`; the result's own order
/// when `column` is absent or beyond the result's columns.
std::vector<std::size_t> sorted_row_order(const QueryResult& result, std::optional<std::size_t> column,
                                          SortDirection direction);

}  // namespace db_client
