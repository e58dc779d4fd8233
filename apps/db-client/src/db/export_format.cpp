/*
 * Turns cells into the exact text every export format starts from, and appends them to a
 * caller-owned string as CSV, TSV, JSON, SQL INSERT statements or Markdown. The free helpers each
 * escape one value for one format. RecordWriter holds the options, the column names given to
 * begin, the cached INSERT prefix and two flags: whether a row has been written and whether end
 * ran. Its row switches on the format and calls the helpers cell by cell. Calls must go begin,
 * then row per row, then end, because row reads the columns and prefix that begin stores.
 */
#include "db/export_format.h"

#include <algorithm>
#include <cmath>

#include "db/result_order.h"
#include "db/sql_text.h"

namespace db_client {

namespace {

// Bytes at or below space (tab, line breaks and other controls) and DEL are skipped. As a result
// "\t=SUM(A1)" still counts as starting with "=". The unsigned cast keeps bytes of 0x80 and above
// from being skipped.
bool is_skipped_lead(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

bool starts_formula(std::string_view text) {
    const auto first = std::find_if_not(
        text.begin(), text.end(), [](char c) { return is_skipped_lead(static_cast<unsigned char>(c)); });
    // Empty text, or text made only of skipped bytes, is never a formula.
    return first != text.end() && (*first == '=' || *first == '+' || *first == '-' || *first == '@');
}

// A decimal text written as a bare number: leading zeros ("007", a code rather than an amount) stay quoted
// so the literal keeps every character.
bool is_plain_decimal(std::string_view text) {
    if (!is_decimal_text(text)) return false;
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    // Once a sign is stripped, "0" and "0.50" are plain, so "-0.50" stays bare. "007" and "-01"
    // are not plain, because a 0 followed by something other than "." is a leading zero.
    return !(text.size() > 1 && text[0] == '0' && text[1] != '.');
}

const Cell& cell_of(const Row& row, std::size_t column) {
    // A missing column reads as a static NULL cell, so rows shorter than the header export NULLs.
    // The reference stays valid after the call.
    static const Cell null_cell = NullCell{};
    return column < row.size() ? row[column] : null_cell;
}

std::string blob_literal(const BlobCell& blob, Engine engine) {
    // substr(2) drops the two-character "\x" that hex_bytes_text puts in front. Bytes 01 02 become
    // "0102", written as '\x0102' on PostgreSQL and X'0102' elsewhere.
    const std::string hex = hex_bytes_text(blob.bytes).substr(2);
    if (engine == Engine::Postgres) return "'\\x" + hex + "'";
    return "X'" + hex + "'";
}

void append_markdown_cell(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            out += "\\|";
        } else if (c == '\r') {
            // A CRLF pair becomes one <br>: the \r is skipped and the following \n writes it. A
            // lone \r still writes <br>, so "a\r\nb" gives "a<br>b".
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += "<br>";
        } else if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
    }
}

void append_json_value(std::string& out, const Cell& cell) {
    if (std::holds_alternative<NullCell>(cell)) {
        out += "null";
    } else if (is_number_cell(cell) && std::isfinite(*number_value(cell))) {
        out += value_text(cell);
    } else {
        append_json_string(out, value_text(cell));
    }
}

}  // namespace

std::string value_text(const Cell& cell) {
    if (const auto* blob = std::get_if<BlobCell>(&cell)) {
        std::string text = hex_bytes_text(blob->bytes);
        // The suffix marks a binary value that was cut, so a partial value never passes for a
        // whole one.
        if (blob->cut()) text += kTruncatedSuffix;
        return text;
    }
    return display_text(cell);
}

std::string quote_identifier(std::string_view name, Engine engine) {
    return quote_with(name, engine == Engine::Mysql ? '`' : '"');
}

std::string quote_string_literal(std::string_view text, Engine engine) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (engine == Engine::Mysql && c == '\\') {
            out += "\\\\";
        } else if (engine == Engine::Mysql && c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string sql_literal(const Cell& cell, Engine engine, bool bare_decimal) {
    if (std::holds_alternative<NullCell>(cell)) return "NULL";
    if (const auto* blob = std::get_if<BlobCell>(&cell)) return blob_literal(*blob, engine);
    if (const auto* text = std::get_if<std::string>(&cell)) {
        // Decimal text is written bare only when the caller flags its column and the text is
        // plain. "12.50" stays bare, while "007" becomes '007'.
        return bare_decimal && is_plain_decimal(*text) ? *text : quote_string_literal(*text, engine);
    }
    const std::string number = value_text(cell);
    // A bare non-finite real would not read as a number literal, so its text is quoted instead.
    if (is_real_cell(cell) && !std::isfinite(*number_value(cell)))
        return quote_string_literal(number, engine);
    return number;
}

void append_csv_field(std::string& out, std::string_view text, bool guard) {
    out += '"';
    // The apostrophe goes inside the opening quote, so "=1+1" is written as "'=1+1".
    if (guard && starts_formula(text)) out += '\'';
    std::size_t start = 0;
    // Each pass copies the text up to and including the next quote, then adds a second quote. The
    // tail after the last quote is appended below, so a"b becomes "a""b".
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start)) {
        out.append(text.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    out.append(text.substr(start));
    out += '"';
}

void append_csv_cell(std::string& out, const Cell& cell, std::string_view null_text) {
    if (std::holds_alternative<NullCell>(cell)) {
        // An empty NULL text leaves the field bare, which tells NULL from the empty string ("").
        if (!null_text.empty()) append_csv_field(out, null_text, false);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        // Decimals arrive as texts so that no digit is lost; a plain number cannot carry a formula, and an
        // apostrophe would make a spreadsheet read the column as text.
        append_csv_field(out, *text, !is_decimal_text(*text));
    } else {
        append_csv_field(out, value_text(cell), false);
    }
}

void append_tsv_field(std::string& out, std::string_view text) {
    // Text without a tab, line break or quote is written as it is, with no quotes around it.
    if (text.find_first_of("\t\r\n\"") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void RecordWriter::begin(std::string& out, const std::vector<std::string>& columns) {
    // Resetting the state here lets one writer serve another result.
    columns_ = columns;
    first_row_ = true;
    ended_ = false;
    const bool header = options_.header == HeaderRow::With;
    switch (options_.format) {
        case ExportFormat::Csv:
            if (!header) break;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0) out += ',';
                // CSV column names are guarded like text cells.
                append_csv_field(out, columns[i], true);
            }
            out += '\n';
            break;
        case ExportFormat::Tsv:
            if (!header) break;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0) out += '\t';
                append_tsv_field(out, columns[i]);
            }
            out += '\n';
            break;
        case ExportFormat::Json:
            out += '[';
            break;
        case ExportFormat::SqlInsert: {
            const Engine engine = options_.engine;
            insert_head_ = "INSERT INTO ";
            // The prefix is built once here and put in front of every row's statement. For schema
            // "public", table "t" and columns a, b on PostgreSQL it reads INSERT INTO "public"."t"
            // ("a", "b") VALUES (.
            if (!options_.schema.empty()) insert_head_ += quote_identifier(options_.schema, engine) + ".";
            insert_head_ += quote_identifier(options_.table, engine) + " (";
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0) insert_head_ += ", ";
                insert_head_ += quote_identifier(columns[i], engine);
            }
            insert_head_ += ") VALUES (";
            break;
        }
        case ExportFormat::Markdown:
            out += '|';
            for (const std::string& column : columns) {
                out += ' ';
                append_markdown_cell(out, column);
                out += " |";
            }
            out += "\n|";
            // Each column gets one separator cell, so the Markdown table has as many columns as
            // the header.
            for (std::size_t i = 0; i < columns.size(); ++i) out += " --- |";
            out += '\n';
            break;
    }
}

void RecordWriter::row(std::string& out, const Row& row) {
    // The count comes from the header, not the row. Cells past the header are dropped, and missing
    // ones are filled by cell_of.
    const std::size_t count = columns_.size();
    switch (options_.format) {
        case ExportFormat::Csv:
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) out += ',';
                append_csv_cell(out, cell_of(row, i), options_.null_text);
            }
            out += '\n';
            break;
        case ExportFormat::Tsv:
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) out += '\t';
                const Cell& cell = cell_of(row, i);
                append_tsv_field(
                    out, std::holds_alternative<NullCell>(cell) ? options_.null_text : value_text(cell));
            }
            out += '\n';
            break;
        case ExportFormat::Json:
            // The first object follows the "[" on a new line; every later one is preceded by a
            // comma.
            out += first_row_ ? "\n{" : ",\n{";
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) out += ',';
                append_json_string(out, columns_[i]);
                out += ':';
                append_json_value(out, cell_of(row, i));
            }
            out += '}';
            break;
        case ExportFormat::SqlInsert:
            out += insert_head_;
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) out += ", ";
                // decimal_ may be shorter than the column list; a column past its end counts as
                // not decimal.
                out += sql_literal(cell_of(row, i), options_.engine, i < decimal_.size() && decimal_[i]);
            }
            out += ");\n";
            break;
        case ExportFormat::Markdown:
            out += '|';
            for (std::size_t i = 0; i < count; ++i) {
                const Cell& cell = cell_of(row, i);
                out += ' ';
                append_markdown_cell(
                    out, std::holds_alternative<NullCell>(cell) ? options_.null_text : value_text(cell));
                out += " |";
            }
            out += '\n';
            break;
    }
    first_row_ = false;
}

void RecordWriter::end(std::string& out) {
    // A second call to end appends nothing, so JSON is never closed twice.
    if (ended_) return;
    ended_ = true;
    // A JSON result with no rows closes as "[]\n"; otherwise the "]" goes on its own line after
    // the last object.
    if (options_.format == ExportFormat::Json) out += first_row_ ? "]\n" : "\n]\n";
}

}  // namespace db_client
