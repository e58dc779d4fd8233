#pragma once
// MySQL and MariaDB through MariaDB Connector/C.

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "db/cancel_handle.h"
#include "db/catalog.h"
#include "db/connection_record.h"
#include "db/effect_lists.h"
#include "db/password_trouble.h"
#include "db/results.h"
#include "db/row_sink.h"
#include "db/run_options.h"
#include "db/sql_lexer.h"
#include "db/transaction_state.h"

namespace db_client {

/// The options a connection was opened with; a cancel opens a second connection with the same ones.
struct MysqlOptions;

/// A live MySQL connection; used by the worker thread only.
class MysqlConnection {
  public:
    /// Connects over TCP with the record's settings; the failure text is the library's message unchanged.
    static Result<std::unique_ptr<MysqlConnection>> open(const ConnectionRecord& record,
                                                         PasswordTrouble* trouble = nullptr);
    ~MysqlConnection();
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    /// One schema: the default database (or "mysql" without one) with its tables and views, without
    /// row counts.
    Result<Catalog> load_catalog();
    /// The stored and loadable functions and the views that call them or built-ins with effects.
    Result<EffectLists> load_effects();
    /// How the session reads quotes now: its @@sql_mode, read from the server (the default reading when
    /// that fails).
    MysqlSyntax session_syntax();
    /// Counts the rows of every table (not views), each under the per-count limit, all within the budget.
    RowCounts count_rows(const Catalog& catalog, const CountLimits& limits, const StopCounting& stop);
    /// Runs one statement text with the shared row bounds, as `options` says: a text that only reads is
    /// killed at the bounds (KILL QUERY, which leaves the user's transaction open); anything else runs
    /// once to its end in the session's own transaction mode. Only the first result set is shown.
    QueryOutcome run(std::string_view sql, const RunOptions& options = {});
    /// Reads every row of the statement text's first result into `sink`, texts whole, inside a read-only
    /// transaction of its own (refused inside the user's transaction or under their table locks).
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    /// The handle that cancels query `query_id`, which this connection runs next, with "KILL QUERY".
    ServerCancelHandle cancel_handle(std::uint64_t query_id);
    /// The query the last cancel handle named has ended.
    void query_ended();
    /// The server's in-transaction and autocommit status, and whether LOCK TABLES holds table locks.
    TransactionState transaction_state() const;
    /// True once a statement failed because the server connection is gone (errors 2006, 2013, 1927).
    bool connection_lost() const;

    struct Impl;

  private:
    explicit MysqlConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace db_client
