#pragma once
// Copying a block of result cells as text: tab-separated (with or without the header row), CSV as the
// export writes it, SQL INSERT statements for an engine, and one cell's whole value. Every format copies
// the exact value of a cell (`value_text`), never the grid's cut or a blob's short display.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/connection_record.h"
#include "db/export_format.h"
#include "db/results.h"

namespace db_client {

/// The cells to copy: row indices of the result in the order they are shown, and column indices.
struct CopyBlock {
    std::vector<std::size_t> rows;
    std::vector<std::size_t> columns;
};

/// One cell's whole value as the clipboard takes it: its exact text as stored (a JSON text as it is, a
/// binary value as "\x" and hex), "NULL" for NULL.
std::string copy_value_text(const Cell& cell);

/// The block as tab-separated text: fields joined by tabs, records by "\n" (none after the last). A field
/// holding a tab, a line break or a double quote is enclosed in double quotes with its quotes doubled. A
/// single cell without the header is its `copy_value_text`, unquoted, so it pastes back as it was.
std::string copy_as_tsv(const QueryResult& result, const CopyBlock& block, HeaderRow header);

/// The block as CSV exactly as the export writes records (header row first, every field quoted, the
/// formula guard), each record ended by "\n".
std::string copy_as_csv(const QueryResult& result, const CopyBlock& block);

/// One INSERT statement per row into `schema`.`table` (no schema when empty), names and strings quoted for
/// `engine`, NULL as NULL, numbers and the decimal texts of decimal columns unquoted, binary values as the
/// engine's hex literal. Fails with a text for the status strip when the block holds a text or a binary
/// value cut by the result bounds.
Result<std::string> copy_as_insert(const QueryResult& result, const CopyBlock& block, Engine engine,
                                   std::string_view schema, std::string_view table);

}  // namespace db_client
