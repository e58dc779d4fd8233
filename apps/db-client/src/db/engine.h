#pragma once
// The one live engine connection the worker owns, whichever engine it speaks to.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "db/cancel_handle.h"
#include "db/catalog.h"
#include "db/connection_record.h"
#include "db/effect_lists.h"
#include "db/mysql/engine_mysql.h"
#include "db/password_trouble.h"
#include "db/pg/engine_pg.h"
#include "db/results.h"
#include "db/run_options.h"
#include "db/sql_lexer.h"
#include "db/sql_text.h"
#include "db/sqlite/engine_sqlite.h"
#include "db/transaction_state.h"

namespace db_client {

/// A live connection of one of the three engines; owned and used by the worker thread only.
using EngineConnection = std::variant<std::unique_ptr<SqliteConnection>, std::unique_ptr<PgConnection>,
                                      std::unique_ptr<MysqlConnection>>;

/// Opens the engine the record names (a sample record is always the in-memory SQLite sample). On failure,
/// `trouble` (when given) says whether the server wanted a password it did not get or refused the one given.
Result<EngineConnection> open_connection(const ConnectionRecord& record, PasswordTrouble* trouble = nullptr);
/// Lists the connection's schemas, tables, views, columns, keys and indexes, without row counts.
Result<Catalog> load_catalog(EngineConnection& connection);
/// The functions, operators, casts and views that may write, for the classification of texts. SQLite
/// has none a text can define.
Result<EffectLists> load_effects(EngineConnection& connection);
/// MySQL and MariaDB: how the session reads quotes now (its @@sql_mode, read from the server); other
/// engines have one fixed reading.
std::optional<MysqlSyntax> session_syntax(EngineConnection& connection);
/// Counts the catalog's rows under the limits (server views are not counted); only outside the user's
/// transaction.
RowCounts count_rows(EngineConnection& connection, const Catalog& catalog, const CountLimits& limits,
                     const StopCounting& stop);
/// Runs one statement with the shared row bounds, as `options` says (by default to its end).
QueryOutcome run_statement(EngineConnection& connection, std::string_view sql,
                           const RunOptions& options = {});
/// Reads every row of one statement into `sink`, texts whole, guarded so that a statement that writes is
/// refused and changes nothing.
StreamOutcome stream_statement(EngineConnection& connection, std::string_view sql, RowSink& sink);
/// The handle that cancels query `query_id`, which the connection runs next.
CancelHandle cancel_handle(EngineConnection& connection, std::uint64_t query_id);
/// The query the last cancel handle named has ended.
void query_ended(EngineConnection& connection);
/// The session's transaction as the engine reports it now.
TransactionState transaction_state(const EngineConnection& connection);
/// True once the server connection is gone.
bool connection_lost(const EngineConnection& connection);

/// Quotes an identifier for the engine: backquotes on MySQL, double quotes elsewhere (inner quotes doubled).
std::string quote_identifier(const EngineConnection& connection, std::string_view name);
/// The engine the connection speaks to.
Engine engine_of(const EngineConnection& connection);
/// "SELECT * FROM <schema>.<table> LIMIT <limit> OFFSET <offset>" with both names quoted, the filter (when
/// not blank) inside "WHERE (" … ")" on lines of its own.
std::string browse_statement(const EngineConnection& connection, std::string_view schema,
                             std::string_view table, std::uint64_t limit, std::uint64_t offset,
                             std::string_view filter = {});

}  // namespace db_client
