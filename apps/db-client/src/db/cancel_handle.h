#pragma once
// The per-query handle that stops a running statement from outside the worker thread.

#include <cstdint>
#include <memory>
#include <variant>

namespace db_client {

class SqliteInterrupt;
class ServerCancel;

/// Interrupts a SQLite statement directly on the calling thread.
struct SqliteCancel {
    std::shared_ptr<SqliteInterrupt> interrupt;
    std::uint64_t query_id = 0;
};
/// Sends the server's own cancel (PostgreSQL's cancel request, MySQL's "KILL QUERY <id>" over a new
/// connection) from a "db-cancel" thread.
struct ServerCancelHandle {
    std::shared_ptr<ServerCancel> cancel;
    std::uint64_t query_id = 0;
};

/// SQLite's interrupt, or a server's cancel.
using CancelHandle = std::variant<SqliteCancel, ServerCancelHandle>;

/// Fires the handle as its kind says. Never reports an error and never waits for the server.
void fire(const CancelHandle& handle);

}  // namespace db_client
