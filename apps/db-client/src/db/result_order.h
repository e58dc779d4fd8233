#pragma once
// How result rows are ordered by a column: the sort key of a cell (absent, NULL, number, exact decimal or
// lower-cased display text), their comparison, and the stable row order a view or an export follows.
//
// Engines hand NUMERIC and DECIMAL values over as texts so that no digit is lost; a column whose non-null
// cells are all such decimal texts sorts them by value, compared digit by digit rather than through a float.
// When the engine names a column's kind (`QueryResult::column_kinds`), its texts are read back as that kind:
// decimals by value ("NaN" above every number, as the server sorts it), dates, times, timestamps and
// intervals in time order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/results.h"
#include "db/temporal_text.h"

namespace db_client {

/// Direction of a column sort.
enum class SortDirection { Ascending, Descending };

/// What comparing one row's cell in the sort column needs, computed once per sort.
struct SortKey {
    enum class Kind { Absent, Null, Number, Decimal, Temporal, Other } kind = Kind::Absent;
    double number = 0;
    /// For Decimal: -1 for "-Infinity", 1 for "Infinity", 2 for "NaN", 0 for a decimal text.
    int rank = 0;
    /// For Temporal: the value read back from the text.
    TemporalKey temporal;
    /// The lower-cased display text (for Decimal the decimal text itself); unused for Absent and Null.
    std::string lowered;
};

/// Full Unicode lower-casing (not case folding): the per-character mapping plus the two rules of the
/// special casing table that apply without a language (capital I with dot becomes "i" + combining dot, a
/// capital sigma ending a word becomes the final sigma). Malformed bytes pass through unchanged.
std::string lower_case(std::string_view text);

/// True when `text` is an optional sign, one or more ASCII digits and optionally "." and one or more digits
/// ("-12.50", "+7", "0"); "NaN", exponents, spaces and a bare "." are not.
bool is_decimal_text(std::string_view text);

/// Three-way comparison (-1, 0 or 1) of two decimal texts by their exact values ("1.50" equals "1.5",
/// "-0" equals "0"). Both must satisfy `is_decimal_text`.
int compare_decimal_texts(std::string_view a, std::string_view b);

/// True when `column` of `result` holds at least one decimal text and its other cells are NULL or missing:
/// such a column sorts by value and is right-aligned like numbers.
bool is_decimal_column(const QueryResult& result, std::size_t column);

/// The sort key of `row`'s cell in `column`: Absent when the row is shorter. In a decimal column
/// (`is_decimal_column`) texts become Decimal keys.
SortKey sort_key(const Row& row, std::size_t column, bool decimal_column = false);

/// The sort key of `row`'s cell in `column` whose texts hold values of `kind`: Decimal keys for decimal
/// texts and "NaN", "Infinity", "-Infinity" and Temporal keys for texts `temporal_key` reads; any other
/// text sorts as text.
SortKey typed_sort_key(const Row& row, std::size_t column, ColumnTextKind kind);

/// Three-way comparison in ascending order (-1, 0 or 1): absent cells first, then NULL, numbers
/// numerically (NaN equal to everything), decimals by exact value, temporal keys in time order, everything
/// else by lower-cased display text.
int compare_sort_keys(const SortKey& a, const SortKey& b);

/// Display index -> row index of `result` sorted stably by `column` in `direction`; the result's own order
/// when `column` is absent or beyond the result's columns.
std::vector<std::size_t> sorted_row_order(const QueryResult& result, std::optional<std::size_t> column,
                                          SortDirection direction);

}  // namespace db_client
