#pragma once
// PostgreSQL through libpq.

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
#include "db/transaction_state.h"

namespace db_client {

/// libpq's cancel token for one connection; safe to fire from another thread.
struct PgCancelToken;

/// A live PostgreSQL connection; used by the worker thread only.
class PgConnection {
  public:
    /// Connects with the record's settings; the failure text is libpq's message unchanged.
    static Result<std::unique_ptr<PgConnection>> open(const ConnectionRecord& record,
                                                      PasswordTrouble* trouble = nullptr);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    /// Schemas other than pg_catalog and information_schema with their relations, without row counts.
    Result<Catalog> load_catalog();
    /// The functions, operators, casts and views a text can reach that may write.
    Result<EffectLists> load_effects();
    /// Counts the rows of every table (not views), each in a transaction of its own under the limits.
    RowCounts count_rows(const Catalog& catalog, const CountLimits& limits, const StopCounting& stop);
    /// Runs one statement with the shared row bounds, as `options` says: a text that only reads may stop
    /// at the bounds (a query through a cursor, also inside the user's transaction, which stays open);
    /// anything else runs once to its end in the session's own transaction mode.
    QueryOutcome run(std::string_view sql, const RunOptions& options = {});
    /// Reads every row of one statement into `sink`, texts whole, inside a read-only transaction of its
    /// own (refused inside the user's transaction), one row at a time.
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    /// The handle that cancels query `query_id`, which this connection runs next.
    ServerCancelHandle cancel_handle(std::uint64_t query_id);
    /// The query the last cancel handle named has ended.
    void query_ended();
    /// The transaction status libpq reports.
    TransactionState transaction_state() const;
    /// True once libpq reports the connection as broken (the server went away).
    bool connection_lost() const;

    struct Impl;

  private:
    explicit PgConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace db_client
