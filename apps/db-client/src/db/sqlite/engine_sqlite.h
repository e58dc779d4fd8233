#pragma once
// SQLite files and the in-memory sample database.

#include <memory>
#include <mutex>
#include <string_view>

#include "common/result.h"
#include "db/cancel_handle.h"
#include "db/catalog.h"
#include "db/connection_record.h"
#include "db/results.h"

struct sqlite3;

namespace db_client {

/// The shared interrupt handle of one SQLite connection. The connection detaches it before closing,
/// so an interrupt that arrives late finds no handle instead of a closed one.
class SqliteInterrupt {
  public:
    explicit SqliteInterrupt(sqlite3* db) : db_(db) {}
    /// Interrupts the running statement, if the connection is still open. Safe from any thread.
    void interrupt();
    /// Called by the connection before it closes the database.
    void detach();

  private:
    std::mutex mutex_;
    sqlite3* db_;
};

/// A live SQLite connection; its database handle is used by the worker thread only.
class SqliteConnection {
  public:
    /// Opens the record's file (created when missing), or builds the sample database for a sample record.
    static Result<std::unique_ptr<SqliteConnection>> open(const ConnectionRecord& record);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// One schema "main": views first, then tables, each group in name order.
    Result<Catalog> load_catalog();
    /// Runs exactly one statement with the shared row bounds.
    QueryOutcome run(std::string_view sql);
    /// The shared interrupt handle.
    SqliteCancel cancel_handle() const { return SqliteCancel{interrupt_}; }

  private:
    explicit SqliteConnection(sqlite3* db);
    sqlite3* db_;
    std::shared_ptr<SqliteInterrupt> interrupt_;
};

}  // namespace db_client
