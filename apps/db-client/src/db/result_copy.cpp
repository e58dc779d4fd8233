/*
 * Turns a selected block of a query result into clipboard text, as tab-separated values, CSV, or
 * SQL INSERT statements. A `CopyBlock` lists row and column indices into the result. `cell_at` and
 * `column_name` turn out-of-range indices into a NULL cell and an empty name, so a short row or a
 * stale selection is never read past its end. TSV and CSV quoting is left to the csv_export
 * helpers. INSERT text goes through `RecordWriter`, which is told which columns are decimal, and
 * the copy fails on any cut cell.
 */
#include "db/result_copy.h"

#include "db/csv_export.h"
#include "db/result_order.h"

namespace db_client {

namespace {

const Cell& cell_at(const QueryResult& result, std::size_t row, std::size_t column) {
    // Returned by reference, so it must outlive every caller; a function-local static does.
    static const Cell null_cell = NullCell{};
    // The column is checked against that row's own width, not only against the column count.
    if (row >= result.rows.size() || column >= result.rows[row].size()) return null_cell;
    return result.rows[row][column];
}

std::string_view column_name(const QueryResult& result, std::size_t column) {
    return column < result.columns.size() ? std::string_view(result.columns[column]) : std::string_view{};
}

}  // namespace

std::string copy_value_text(const Cell& cell) {
    return value_text(cell);
}

std::string copy_as_tsv(const QueryResult& result, const CopyBlock& block, HeaderRow header) {
    // A single cell copied without a header is the bare value text, with no TSV escaping, so a
    // value holding tabs or newlines pastes exactly as stored.
    if (header == HeaderRow::Without && block.rows.size() == 1 && block.columns.size() == 1) {
        return copy_value_text(cell_at(result, block.rows[0], block.columns[0]));
    }
    std::string out;
    bool first_record = true;
    // `field_text` maps a column index to its text. Records are joined by '\n' with no trailing
    // newline, so one row of two columns yields "a\tb".
    const auto append_record = [&](auto&& field_text) {
        if (!first_record) out += '\n';
        first_record = false;
        for (std::size_t i = 0; i < block.columns.size(); ++i) {
            if (i > 0) out += '\t';
            append_tsv_field(out, field_text(block.columns[i]));
        }
    };
    if (header == HeaderRow::With) {
        append_record([&](std::size_t column) { return std::string(column_name(result, column)); });
    }
    for (std::size_t row : block.rows) {
        append_record([&](std::size_t column) { return copy_value_text(cell_at(result, row, column)); });
    }
    return out;
}

// The header record is always written, so an empty row selection still yields the column names.
std::string copy_as_csv(const QueryResult& result, const CopyBlock& block) {
    std::string out;
    std::vector<std::string> names;
    names.reserve(block.columns.size());
    for (std::size_t column : block.columns) names.emplace_back(column_name(result, column));
    append_csv_record(out, names);
    Row cells;
    for (std::size_t row : block.rows) {
        cells.clear();
        // Typed cells rather than their text are passed on, so `append_csv_row` decides how each
        // kind is written.
        for (std::size_t column : block.columns) cells.push_back(cell_at(result, row, column));
        append_csv_row(out, cells);
    }
    return out;
}

Result<std::string> copy_as_insert(const QueryResult& result, const CopyBlock& block, Engine engine,
                                   std::string_view schema, std::string_view table) {
    ExportOptions options;
    options.format = ExportFormat::SqlInsert;
    options.engine = engine;
    options.schema = std::string(schema);
    options.table = std::string(table);
    RecordWriter records(std::move(options));
    std::vector<std::string> names;
    std::vector<bool> decimal;
    for (std::size_t column : block.columns) {
        names.emplace_back(column_name(result, column));
        // The flags follow the selection's column order, parallel to `names`.
        decimal.push_back(is_decimal_column(result, column));
    }
    records.set_decimal_columns(std::move(decimal));

    std::string out;
    records.begin(out, names);
    Row cells;
    for (std::size_t row : block.rows) {
        cells.clear();
        for (std::size_t column : block.columns) {
            const Cell& cell = cell_at(result, row, column);
            // A cut text no longer holds the stored value. The whole copy fails, and any
            // statements already written into `out` are dropped.
            if (const auto* text = std::get_if<std::string>(&cell); text && is_cut_cell_text(*text)) {
                return Failure{"Cannot copy as SQL INSERT: the selection holds a text cut at 16,384 bytes"};
            }
            if (const auto* blob = std::get_if<BlobCell>(&cell); blob && blob->cut()) {
                return Failure{
                    "Cannot copy as SQL INSERT: the selection holds a binary value cut at 16,384 bytes"};
            }
            cells.push_back(cell);
        }
        records.row(out, cells);
    }
    return out;
}

}  // namespace db_client
