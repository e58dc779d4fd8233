/*
 * Dispatches each engine-neutral operation on an EngineConnection to whichever of the three
 * connection types the variant holds. std::visit calls that engine's member of the same name,
 * which does the work. open_connection picks the alternative from the record, and every later call
 * depends on that choice. session_syntax, quote_identifier and engine_of inspect the held
 * alternative directly instead of calling into it.
 */
#include "db/engine.h"

#include <type_traits>

#include "db/browse_statement.h"

namespace db_client {

namespace {

// Turns an engine's own open result into the variant. A failure keeps only its message; a success
// moves the unique_ptr into the alternative of that connection type.
template <class Connection>
Result<EngineConnection> wrap(Result<std::unique_ptr<Connection>> opened) {
    if (!opened) return Failure{opened.error().message};
    return EngineConnection{std::move(opened).value()};
}

}  // namespace

Result<EngineConnection> open_connection(const ConnectionRecord& record, PasswordTrouble* trouble) {
    // The sample flag is checked first, so a sample record opens SQLite whatever engine it names.
    // Any engine that is neither SQLite nor MySQL falls through to PostgreSQL.
    if (record.is_sample || record.engine == Engine::Sqlite) return wrap(SqliteConnection::open(record));
    if (record.engine == Engine::Mysql) return wrap(MysqlConnection::open(record, trouble));
    return wrap(PgConnection::open(record, trouble));
}

Result<Catalog> load_catalog(EngineConnection& connection) {
    // std::visit needs one common result type from every alternative. So each connection type must
    // offer these members with matching return types, or this does not compile.
    return std::visit([](auto& engine) { return engine->load_catalog(); }, connection);
}

Result<EffectLists> load_effects(EngineConnection& connection) {
    return std::visit([](auto& engine) { return engine->load_effects(); }, connection);
}

std::optional<MysqlSyntax> session_syntax(EngineConnection& connection) {
    auto* mysql = std::get_if<std::unique_ptr<MysqlConnection>>(&connection);
    // Connections other than MySQL answer nullopt, because their reading of quotes is fixed.
    if (mysql == nullptr) return std::nullopt;
    return (*mysql)->session_syntax();
}

RowCounts count_rows(EngineConnection& connection, const Catalog& catalog, const CountLimits& limits,
                     const StopCounting& stop) {
    return std::visit([&](auto& engine) { return engine->count_rows(catalog, limits, stop); }, connection);
}

QueryOutcome run_statement(EngineConnection& connection, std::string_view sql, const RunOptions& options) {
    return std::visit([&](auto& engine) { return engine->run(sql, options); }, connection);
}

StreamOutcome stream_statement(EngineConnection& connection, std::string_view sql, RowSink& sink) {
    return std::visit([&](auto& engine) { return engine->stream(sql, sink); }, connection);
}

CancelHandle cancel_handle(EngineConnection& connection, std::uint64_t query_id) {
    // The explicit return type converts each engine's handle to CancelHandle, which gives the
    // visit its single result type.
    return std::visit([query_id](auto& engine) -> CancelHandle { return engine->cancel_handle(query_id); },
                      connection);
}

void query_ended(EngineConnection& connection) {
    std::visit([](auto& engine) { engine->query_ended(); }, connection);
}

TransactionState transaction_state(const EngineConnection& connection) {
    return std::visit([](const auto& engine) { return engine->transaction_state(); }, connection);
}

bool connection_lost(const EngineConnection& connection) {
    return std::visit([](const auto& engine) { return engine->connection_lost(); }, connection);
}

std::string quote_identifier(const EngineConnection& connection, std::string_view name) {
    // Only MySQL uses backquotes; PostgreSQL and SQLite both use double quotes.
    const bool mysql = std::holds_alternative<std::unique_ptr<MysqlConnection>>(connection);
    return quote_with(name, mysql ? '`' : '"');
}

Engine engine_of(const EngineConnection& connection) {
    // The checks run MySQL, then PostgreSQL; whatever remains is taken to be SQLite.
    if (std::holds_alternative<std::unique_ptr<MysqlConnection>>(connection)) return Engine::Mysql;
    if (std::holds_alternative<std::unique_ptr<PgConnection>>(connection)) return Engine::Postgres;
    return Engine::Sqlite;
}

std::string browse_statement(const EngineConnection& connection, std::string_view schema,
                             std::string_view table, std::uint64_t limit, std::uint64_t offset,
                             std::string_view filter) {
    // Delegates to the overload that takes an Engine, so the text depends on the engine alone and
    // not on session state such as sql_mode.
    return browse_statement(engine_of(connection), schema, table, limit, offset, filter);
}

}  // namespace db_client
