#pragma once
// The per-query handle that stops a running statement from outside the worker thread.

#include <cstdint>
#include <memory>
#include <variant>

namespace db_client {

class SqliteInterrupt;
struct PgCancelToken;
struct MysqlOptions;

/// Interrupts a SQLite statement directly on the calling thread.
struct SqliteCancel {
    std::shared_ptr<SqliteInterrupt> interrupt;
    std::uint64_t query_id = 0;
};
/// Sends PostgreSQL's cancel request over a new connection, on a "db-pg-cancel" thread.
struct PgCancel {
    std::shared_ptr<PgCancelToken> token;
};
/// Runs "KILL QUERY <id>" over a new connection with the same options, on a "db-mysql-cancel" thread.
struct MysqlCancel {
    std::shared_ptr<const MysqlOptions> options;
    std::uint32_t connection_id = 0;
};

/// One kind per engine.
using CancelHandle = std::variant<SqliteCancel, PgCancel, MysqlCancel>;

/// Fires the handle as its kind says. Never reports an error; nobody waits for the cancel threads.
void fire(const CancelHandle& handle);

}  // namespace db_client
