#pragma once
// The one shape every statement's outcome takes: cells, results, the bounds engines apply while
// collecting rows, display texts and the one-line summary.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace db_client {

/// SQL NULL.
struct NullCell {
    friend bool operator==(const NullCell&, const NullCell&) = default;
};
/// Binary value: its whole length and its bytes, all of them or, when the result bounds cut the value, the
/// first 16,384 (as a text is cut).
struct BlobCell {
    std::uint64_t size = 0;  ///< the value's whole length in bytes
    std::string bytes;       ///< the kept bytes; shorter than `size` when cut
    /// True when fewer bytes are kept than the value holds.
    bool cut() const { return bytes.size() < size; }
    friend bool operator==(const BlobCell&, const BlobCell&) = default;
};

/// A result cell: Null, Integer, Real, Text, Blob, and Real4: a real the database holds in 4 bytes (a
/// PostgreSQL float4, a MySQL FLOAT), kept as the float itself so that its text is the float's own shortest
/// text rather than that of the float widened to a double.
using Cell = std::variant<NullCell, std::int64_t, double, std::string, BlobCell, float>;
using Row = std::vector<Cell>;

/// Rows kept per result.
inline constexpr std::size_t kMaxResultRows = 1000;
/// Total counted cell weight per result (8 MiB).
inline constexpr std::uint64_t kMaxResultWeight = 8'388'608;
/// Total cells per result.
inline constexpr std::uint64_t kMaxResultCells = 100'000;
/// Bytes of text kept per cell before the truncation suffix.
inline constexpr std::size_t kMaxCellTextBytes = 16'384;
/// Appended to a cell text that was cut.
inline constexpr std::string_view kTruncatedSuffix = "… [truncated]";

/// What a column's text cells hold when the engine knows it, so that a local sort can read typed keys
/// back from the text: decimals by value, dates, times, timestamps and intervals in time order.
enum class ColumnTextKind { Plain, Decimal, Date, Time, TimeTz, Timestamp, Timestamptz, Interval };

/// A finished statement.
struct QueryResult {
    std::optional<std::uint64_t> rows_affected;  ///< only for statements without result columns
    std::vector<std::string> columns;
    std::vector<Row> rows;
    double elapsed_ms = 0.0;
    bool returns_rows = false;
    bool truncated = false;
    /// Per column, what its text cells hold; empty when the engine does not say (every column Plain).
    std::vector<ColumnTextKind> column_kinds;
};

/// What the worker sends back for a statement: a result or a failure text.
using QueryOutcome = Result<QueryResult>;

/// Whether engines cut long texts at the cell limit (results kept for the grid) or keep them whole (rows
/// streamed into an export).
enum class CellText { Limited, Whole };

/// Cuts text longer than 16,384 bytes at a character boundary and appends "… [truncated]".
std::string limit_cell_text(std::string text);
/// True when `text` is a cell text that `limit_cell_text` cut (it ends with the truncation suffix right
/// after the kept 16,384 bytes, give or take a character boundary).
bool is_cut_cell_text(std::string_view text);
/// The text as `mode` keeps it: cut as `limit_cell_text` does, or whole.
std::string cell_text(std::string text, CellText mode);
/// A blob cell of `bytes` as `mode` keeps it: its first 16,384 bytes when limited, or all of them.
BlobCell blob_cell(std::string_view bytes, CellText mode);
/// Counted weight: Null 0, Integer 8, Real 8, Text its byte length, Blob its kept bytes.
std::uint64_t cell_weight(const Cell& cell);
/// True when `row` still fits beside `weight_so_far` and `cells_so_far` (sums saturate).
bool fits_budget(std::uint64_t weight_so_far, std::uint64_t cells_so_far, const Row& row);
/// The text a cell shows: "NULL", the number, the string, or a blob's size and the hex of its first bytes
/// ("«3 bytes» 0x616263", "«2048 bytes» 0x89504e470d0a1a0a…").
std::string display_text(const Cell& cell);
/// The shortest text that reads back to the same double, as PostgreSQL writes a float8: fixed notation for
/// decimal exponents from -4 to 14 ("0.1234567", "100000", "-0"), otherwise one digit, the others after
/// ".", and "e" with a sign and at least two exponent digits ("1e-07", "1.5e+300"); "NaN", "Infinity" and
/// "-Infinity".
std::string format_real(double value);
/// The shortest text that reads back to the same float, as PostgreSQL writes a float4: fixed notation for
/// decimal exponents from -4 to 5, otherwise the exponent form ("1.234567e+06"); never widened to a double.
std::string format_real(float value);
/// True for the two real kinds.
bool is_real_cell(const Cell& cell);
/// True for the number kinds: Integer and both reals.
bool is_number_cell(const Cell& cell);
/// The value of a number cell as a double (an Integer converted, a Real4 widened); nullopt otherwise.
std::optional<double> number_value(const Cell& cell);
/// The bytes as PostgreSQL writes a bytea in hex: "\x" then two lower-case hex digits per byte.
std::string hex_bytes_text(std::string_view bytes);
/// "3 rows · 0.4 ms", "1000 rows+ · 182.6 ms" or "1 rows affected · 2.1 ms".
std::string summary_text(const QueryResult& result);
/// The empty-state text of a result without columns.
std::string_view no_columns_text(const QueryResult& result);

/// Trims Unicode white space at both ends of a statement.
std::string_view trim_statement(std::string_view sql);

/// The result of an empty (all white space) statement.
QueryResult empty_statement_result();

/// Milliseconds since `start` on the monotonic clock.
double elapsed_ms_since(std::chrono::steady_clock::time_point start);

/// Applies the shared row bounds while an engine fetches rows.
///
/// Per delivered row the engine calls `is_full()` first (a full collector stops with `truncated`),
/// converts the row, then `push()`; a false answer means the row did not fit the budget and
/// collection stops.
class RowCollector {
  public:
    /// True once 1,000 rows are kept; the next delivered row marks the result truncated.
    bool is_full() const { return rows_.size() >= kMaxResultRows; }
    /// Keeps the row when it fits the weight and cell budget; otherwise drops it and returns false.
    bool push(Row row);
    /// Marks that more rows were available than kept.
    void mark_truncated() { truncated_ = true; }
    bool truncated() const { return truncated_; }
    std::size_t size() const { return rows_.size(); }

    /// Builds the row-returning result.
    QueryResult finish(std::vector<std::string> columns, double elapsed_ms) &&;

  private:
    std::vector<Row> rows_;
    std::uint64_t weight_ = 0;
    std::uint64_t cells_ = 0;
    bool truncated_ = false;
};

}  // namespace db_client
