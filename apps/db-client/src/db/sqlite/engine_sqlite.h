#pragma once
// SQLite files and the in-memory sample database.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "db/cancel_handle.h"
#include "db/catalog.h"
#include "db/connection_record.h"
#include "db/effect_lists.h"
#include "db/results.h"
#include "db/row_sink.h"
#include "db/run_options.h"
#include "db/transaction_state.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db_client {

/// The shared interrupt handle of one SQLite connection. The connection detaches it before closing,
/// so an interrupt that arrives late finds no handle instead of a closed one.
///
/// SQLite clears its own interrupt flag when a statement starts, so an interrupt that lands while the
/// statement is still being prepared would be lost. The handle therefore also remembers which query was
/// cancelled; the connection checks that after preparing and from its progress handler.
class SqliteInterrupt {
  public:
    explicit SqliteInterrupt(sqlite3* db) : db_(db) {}
    /// Interrupts query `query_id`, if it is the armed one and the connection is still open. Any thread.
    void interrupt(std::uint64_t query_id);
    /// Called by the connection before it closes the database.
    void detach();
    /// Worker thread: query `query_id` starts and may be cancelled from now on.
    void arm(std::uint64_t query_id) { armed_ = query_id; }
    /// Worker thread: the armed query ended; nothing is cancellable until the next arm.
    void disarm() { armed_ = 0; }
    /// True when the armed query was cancelled.
    bool cancel_requested() const;

  private:
    std::mutex mutex_;
    sqlite3* db_;
    std::atomic<std::uint64_t> armed_{0};
    std::atomic<std::uint64_t> cancelled_{0};
};

/// A live SQLite connection; its database handle is used by the worker thread only.
class SqliteConnection {
  public:
    /// Opens the record's file (created when missing), or builds the sample database for a sample record.
    static Result<std::unique_ptr<SqliteConnection>> open(const ConnectionRecord& record);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// One schema "main": views first, then tables, each group in name order; without row counts. A
    /// relation whose columns cannot be read keeps its place with `columns_error` set.
    Result<Catalog> load_catalog();
    /// SQLite's texts can define no function, so nothing is listed.
    Result<EffectLists> load_effects() { return EffectLists{}; }
    /// Counts the rows of every relation (views included), each under the per-count limit, all within
    /// the budget; stops early when `stop` says so.
    RowCounts count_rows(const Catalog& catalog, const CountLimits& limits, const StopCounting& stop);
    /// Runs exactly one statement with the shared row bounds, as `options` says: a text that only reads
    /// stops at the bounds; anything else steps to its end.
    QueryOutcome run(std::string_view sql, const RunOptions& options = {});
    /// Steps through every row of exactly one statement into `sink`, texts whole; a statement that may
    /// write is refused before it runs.
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    /// The shared interrupt handle, armed for `query_id`.
    SqliteCancel cancel_handle(std::uint64_t query_id);
    /// The armed query ended.
    void query_ended() { interrupt_->disarm(); }
    /// Open when autocommit is off.
    TransactionState transaction_state() const;
    /// A file database has no connection to lose.
    bool connection_lost() const { return false; }

  private:
    explicit SqliteConnection(sqlite3* db);
    static int on_progress(void* self);
    sqlite3* db_;
    std::shared_ptr<SqliteInterrupt> interrupt_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;  ///< while a count runs
    sqlite3_stmt* hold_ = nullptr;  ///< kept running while a statement is prepared (see run)
};

}  // namespace db_client
