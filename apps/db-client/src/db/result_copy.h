#pragma once
// Copying a block of result cells as text: tab-separated (with or without the header row), CSV as the
// export writes it, SQL INSERT statements for an engine, and one cell's whole value. Every format copies
// the stored text of a cell (its display text before any on-screen cut).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/connection_record.h"
#include "db/results.h"

namespace db_client {

/// The cells to copy: row indices of the result in the order they are shown, and column indices.
struct CopyBlock {
    std::vector<std::size_t> rows;
    std::vector<std::size_t> columns;
};

/// Whether tab-separated text starts with the column names.
enum class HeaderRow { Without, With };

/// The table name `copy_as_insert` writes when the rows do not come from one browsed table.
inline constexpr std::string_view kQueryResultTable = "query_result";

/// The block as tab-separated text: fields joined by tabs, records by "\n" (none after the last). A field
/// holding a tab, a line break or a double quote is enclosed in double quotes with its quotes doubled.
std::string copy_as_tsv(const QueryResult& result, const CopyBlock& block, HeaderRow header);

/// The block as CSV exactly as the export writes records (header row first, every field quoted, the
/// formula guard), each record ended by "\n".
std::string copy_as_csv(const QueryResult& result, const CopyBlock& block);

/// One INSERT statement per row into `schema`.`table` (no schema when empty), names and strings quoted for
/// `engine`, NULL as NULL, numbers and the decimal texts of decimal columns unquoted. Fails with a text for
/// the status strip when the block holds a binary value or a text cut by the result bounds.
Result<std::string> copy_as_insert(const QueryResult& result, const CopyBlock& block, Engine engine,
                                   std::string_view schema, std::string_view table);

/// One identifier quoted for `engine`: backticks for MySQL, double quotes otherwise.
std::string quote_identifier(std::string_view name, Engine engine);

/// One string literal for `engine`: single quotes doubled; MySQL also escapes backslashes and NUL, which
/// it would otherwise read as escapes.
std::string quote_string_literal(std::string_view text, Engine engine);

}  // namespace db_client
