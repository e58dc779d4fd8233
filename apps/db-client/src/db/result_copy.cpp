#include "db/result_copy.h"

#include <cmath>

#include "db/csv_export.h"
#include "db/result_order.h"
#include "db/sql_text.h"

namespace db_client {

namespace {

const Cell& cell_at(const QueryResult& result, std::size_t row, std::size_t column) {
    static const Cell null_cell = NullCell{};
    if (row >= result.rows.size() || column >= result.rows[row].size()) return null_cell;
    return result.rows[row][column];
}

std::string_view column_name(const QueryResult& result, std::size_t column) {
    return column < result.columns.size() ? std::string_view(result.columns[column]) : std::string_view{};
}

void append_tsv_field(std::string& out, std::string_view text) {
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

// A decimal text written as a bare number: leading zeros ("007", a code rather than an amount) stay quoted
// so the literal keeps every character.
bool is_plain_decimal(std::string_view text) {
    if (!is_decimal_text(text)) return false;
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    return !(text.size() > 1 && text[0] == '0' && text[1] != '.');
}

}  // namespace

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

std::string copy_as_tsv(const QueryResult& result, const CopyBlock& block, HeaderRow header) {
    std::string out;
    bool first_record = true;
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
        append_record([&](std::size_t column) { return display_text(cell_at(result, row, column)); });
    }
    return out;
}

std::string copy_as_csv(const QueryResult& result, const CopyBlock& block) {
    std::string out;
    std::vector<std::string> fields;
    fields.reserve(block.columns.size());
    for (std::size_t column : block.columns) fields.emplace_back(column_name(result, column));
    append_csv_record(out, fields);
    for (std::size_t row : block.rows) {
        fields.clear();
        for (std::size_t column : block.columns) fields.push_back(display_text(cell_at(result, row, column)));
        append_csv_record(out, fields);
    }
    return out;
}

Result<std::string> copy_as_insert(const QueryResult& result, const CopyBlock& block, Engine engine,
                                   std::string_view schema, std::string_view table) {
    std::vector<bool> decimal(block.columns.size());
    for (std::size_t i = 0; i < block.columns.size(); ++i)
        decimal[i] = is_decimal_column(result, block.columns[i]);

    std::string target = schema.empty() ? std::string() : quote_identifier(schema, engine) + ".";
    target += quote_identifier(table, engine);
    std::string head = "INSERT INTO " + target + " (";
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
        if (i > 0) head += ", ";
        head += quote_identifier(column_name(result, block.columns[i]), engine);
    }
    head += ") VALUES (";

    std::string out;
    for (std::size_t row : block.rows) {
        out += head;
        for (std::size_t i = 0; i < block.columns.size(); ++i) {
            if (i > 0) out += ", ";
            const Cell& cell = cell_at(result, row, block.columns[i]);
            if (std::holds_alternative<NullCell>(cell)) {
                out += "NULL";
            } else if (std::holds_alternative<BlobCell>(cell)) {
                return Failure{"Cannot copy as SQL INSERT: the selection holds a binary value"};
            } else if (const auto* text = std::get_if<std::string>(&cell)) {
                if (is_cut_cell_text(*text))
                    return Failure{
                        "Cannot copy as SQL INSERT: the selection holds a text cut at 16,384 bytes"};
                out += decimal[i] && is_plain_decimal(*text) ? *text : quote_string_literal(*text, engine);
            } else if (is_real_cell(cell) && !std::isfinite(*number_value(cell))) {
                out += quote_string_literal(display_text(cell), engine);
            } else {
                out += display_text(cell);
            }
        }
        out += ");\n";
    }
    return out;
}

}  // namespace db_client
