#pragma once
// Splits a script into its statements the way each engine's own client does: at the semicolons that are
// code, keeping the bodies of triggers, BEGIN ATOMIC functions and compound statements whole.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection_record.h"
#include "db/sql_lexer.h"

namespace db_client {

/// One statement of a script: the byte range [begin, end) of its text, from its first token that is not
/// space or a comment to its last one, without the terminating ";".
struct SqlStatement {
    std::size_t begin = 0;
    std::size_t end = 0;
    /// Its text inside `sql`, the script it was split from.
    std::string_view text(std::string_view sql) const { return sql.substr(begin, end - begin); }

    friend bool operator==(const SqlStatement&, const SqlStatement&) = default;
};

/// The statements of `sql` in order, pieces of only space and comments left out. A ";" inside a string,
/// quoted name or comment never splits. SQLite keeps CREATE TRIGGER … BEGIN … END whole (as
/// sqlite3_complete reads it); PostgreSQL keeps a BEGIN ATOMIC … END body and anything in parentheses;
/// MySQL keeps the BEGIN … END compound statement of a stored program. `backslashes` applies to MySQL.
std::vector<SqlStatement> split_statements(std::string_view sql, Engine engine,
                                           MysqlBackslashes backslashes = MysqlBackslashes::Escape);
/// The same, reading MySQL text under the quoting rules of the session's sql_mode.
std::vector<SqlStatement> split_statements(std::string_view sql, Engine engine, const MysqlSyntax& syntax);

/// The index of the statement a caret at byte `offset` stands in: the last one that starts at or before
/// it (so a caret just after a ";" still means the statement it ends), else the first. Empty when there
/// are none.
std::optional<std::size_t> statement_at(const std::vector<SqlStatement>& statements, std::size_t offset);

/// The 1-based line of byte `offset` in `sql`.
std::size_t line_of(std::string_view sql, std::size_t offset);

}  // namespace db_client
