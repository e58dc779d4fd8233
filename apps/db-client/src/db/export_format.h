#pragma once
// The record formats results are written in (CSV, TSV, JSON, SQL INSERT statements, a Markdown table) and
// the exact text of a value that every format starts from. A `RecordWriter` appends a result's opening,
// its rows one at a time and its closing to a buffer, so the same code serves a file streamed row by row,
// the export of a kept result and the clipboard.
//
// Values are written exactly as they are held, never as the grid cuts them: numbers at full precision,
// binary values as PostgreSQL's hex text ("\x0102") or, in SQL, as the engine's hex literal.

#include <string>
#include <string_view>
#include <vector>

#include "db/connection_record.h"
#include "db/results.h"

namespace db_client {

/// The formats a result can be written in.
enum class ExportFormat { Csv, Tsv, Json, SqlInsert, Markdown };

/// Whether CSV or TSV starts with the column names (Markdown always has its header row; JSON keys and SQL
/// column lists always name the columns).
enum class HeaderRow { Without, With };

/// The table name SQL INSERT statements write into when the rows do not come from one table.
inline constexpr std::string_view kQueryResultTable = "query_result";

/// How a result is written.
struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    HeaderRow header = HeaderRow::With;
    /// The text of NULL in CSV, TSV and Markdown. Empty: in CSV a NULL is written as nothing (no quotes)
    /// while an empty string stays `""`, in TSV and Markdown as nothing.
    std::string null_text = "NULL";
    /// The engine whose quoting and binary literals SQL INSERT statements use.
    Engine engine = Engine::Postgres;
    /// The target of SQL INSERT statements: `schema`.`table`, no schema when empty.
    std::string schema;
    std::string table = std::string(kQueryResultTable);
};

/// The exact text of a non-NULL value: an integer in decimal, a real as its shortest exact text, a text as
/// stored, a binary value as "\x" and its bytes in hex (a cut one followed by the truncation suffix).
/// NULL gives "NULL".
std::string value_text(const Cell& cell);

/// One identifier quoted for `engine`: backticks for MySQL, double quotes otherwise.
std::string quote_identifier(std::string_view name, Engine engine);

/// One string literal for `engine`: single quotes doubled; MySQL also escapes backslashes and NUL, which
/// it would otherwise read as escapes.
std::string quote_string_literal(std::string_view text, Engine engine);

/// The SQL literal of a value for `engine`: NULL, a number bare (NaN and the infinities as strings), a
/// text quoted (bare when `bare_decimal` and it is a plain decimal number without leading zeros), a binary
/// value as '\x…' on PostgreSQL and X'…' on SQLite and MySQL.
std::string sql_literal(const Cell& cell, Engine engine, bool bare_decimal = false);

/// Appends `text` as one escaped CSV field to `out`: a field starting (after leading white space and
/// control characters) with "=", "+", "-" or "@" gets an apostrophe first when `guard` (text cells and
/// column names: a number cannot carry a formula), double quotes are doubled and the whole is enclosed in
/// double quotes.
void append_csv_field(std::string& out, std::string_view text, bool guard = true);

/// Appends one cell as a CSV field: NULL as `null_text` (quoted) or, when that is empty, as nothing; numbers
/// and texts that are plain decimal numbers ("-0.50", how NUMERIC values arrive) unguarded; other texts
/// guarded; binary values as their hex text.
void append_csv_cell(std::string& out, const Cell& cell, std::string_view null_text);

/// Appends a TSV field: as it is, or enclosed in double quotes with its quotes doubled when it holds a tab,
/// a line break or a double quote.
void append_tsv_field(std::string& out, std::string_view text);

/// Appends `text` as a JSON string (quotes, backslashes and control characters escaped).
void append_json_string(std::string& out, std::string_view text);

/// Writes a result in one format: `begin` with the column names once, `row` per row, `end` once. Each call
/// appends to the caller's buffer. Rows shorter than the header are filled with NULL.
class RecordWriter {
  public:
    explicit RecordWriter(ExportOptions options) : options_(std::move(options)) {}

    /// For SQL INSERT: which columns hold decimal texts to be written as bare numbers (index by column).
    void set_decimal_columns(std::vector<bool> decimal) { decimal_ = std::move(decimal); }

    /// The header (CSV and TSV when asked for, Markdown always) or the opening "[" of JSON.
    void begin(std::string& out, const std::vector<std::string>& columns);
    /// One row's record.
    void row(std::string& out, const Row& row);
    /// The closing of JSON ("]"); nothing for the other formats.
    void end(std::string& out);

    const ExportOptions& options() const { return options_; }

  private:
    ExportOptions options_;
    std::vector<std::string> columns_;
    std::vector<bool> decimal_;
    std::string insert_head_;
    bool first_row_ = true;
    bool ended_ = false;
};

}  // namespace db_client
