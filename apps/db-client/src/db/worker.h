#pragma once
// The database worker: one thread that runs every engine call, one request at a time, and answers
// through a reply channel. Cancelling goes around the queue through the shared cancel slot.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/uuid.h"
#include "db/cancel_handle.h"
#include "db/catalog.h"
#include "db/catalog_names.h"
#include "db/connection_record.h"
#include "db/effect_lists.h"
#include "db/export_format.h"
#include "db/results.h"
#include "db/sql_lexer.h"
#include "db/transaction_state.h"

namespace db_client {

/// Opens a connection from the record (its password filled in) and loads its catalog.
struct ConnectRequest {
    std::unique_ptr<ConnectionRecord> record;
};
/// Runs a statement on the live connection.
struct QueryRequest {
    std::string sql;
    Uuid connection_id;
    std::uint64_t query_id = 0;
};
/// Runs a script's statements in order, stopping at the first failure; answered by one QueryFinishedReply
/// carrying a ScriptReport.
struct ScriptRequest {
    std::vector<std::string> statements;
    Uuid connection_id;
    std::uint64_t query_id = 0;
};
/// Reads one page of a table. A page read through the user's filter carries a query id and is cancelled
/// like a query; with `count` its rows are counted too, under the per-count limit.
struct BrowseTableRequest {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    std::string filter{};
    std::uint64_t query_id = 0;
    bool count = false;
};
/// Runs a statement again to its end, streaming every row into a new file at `path`; cancelled like a
/// query, by its query id.
struct ExportRequest {
    std::string sql;
    std::filesystem::path path;
    Uuid connection_id;
    std::uint64_t query_id = 0;
    ExportOptions options;  ///< the file's format
};
/// Drops the live connection.
struct DisconnectRequest {};
/// Drops the live connection and ends the thread.
struct ShutdownRequest {};

using WorkerRequest = std::variant<ConnectRequest, QueryRequest, BrowseTableRequest, ExportRequest,
                                   DisconnectRequest, ShutdownRequest, ScriptRequest>;

/// The connection is live; its catalog comes without row counts, which follow in a RowCountsReply.
struct ConnectedReply {
    std::string name;
    Catalog catalog;
    Uuid connection_id;
    /// The names of `catalog`, packed on the worker.
    std::shared_ptr<const CatalogNames> names = nullptr;
    /// What a text can reach that may write; null when the lists could not be read.
    std::shared_ptr<const EffectLists> effects = nullptr;
    /// MySQL and MariaDB: how the session reads quotes.
    MysqlSyntax syntax{};
};
struct ConnectFailedReply {
    std::string name;
    std::string error;
    Uuid connection_id;
};
/// How far a script got.
struct ScriptReport {
    std::size_t statements = 0;         ///< in the script
    std::size_t completed = 0;          ///< ran without failure
    std::optional<std::size_t> failed;  ///< index of the statement that failed, when one did
    std::uint64_t rows_affected = 0;    ///< summed over the statements without rows
    double elapsed_ms = 0;              ///< of all statements run
    friend bool operator==(const ScriptReport&, const ScriptReport&) = default;
};

/// A query ended. Sent before anything else the query causes: after a statement without rows a
/// CatalogRefreshedReply follows, then (outside the user's transaction) a RowCountsReply.
struct QueryFinishedReply {
    QueryOutcome outcome;
    Uuid connection_id;
    std::uint64_t query_id = 0;
    TransactionState transaction{};  ///< the session's transaction after the statement
    bool connection_lost = false;    ///< the server connection went away; the outcome says so
    bool reconnected = false;        ///< the connection was lost before and was opened again for this query
    MysqlSyntax syntax{};            ///< MySQL and MariaDB: how the session reads quotes after the text
    /// For a script: how far it got. Its outcome is the last row-returning result (else the last result),
    /// or the failure of the statement that stopped it.
    std::optional<ScriptReport> script{};
};
/// The catalog reloaded after a statement that may have changed the schema; without row counts.
struct CatalogRefreshedReply {
    Catalog catalog;
    Uuid connection_id;
    /// The names of `catalog`, packed on the worker.
    std::shared_ptr<const CatalogNames> names = nullptr;
    /// What a text can reach that may write, reloaded with the catalog; null when unreadable.
    std::shared_ptr<const EffectLists> effects = nullptr;
};
/// Row counts of the relations named; relations not named keep their counts.
struct RowCountsReply {
    RowCounts counts;
    Uuid connection_id;
};
struct TablePageReply {
    QueryOutcome outcome;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
    std::string filter{};
    std::uint64_t query_id = 0;
    /// The rows the filter keeps, when they were asked for and counted within the limit.
    std::optional<std::int64_t> count{};
};
/// Rows an export has written so far; sent now and then while it runs, never as the last reply.
struct ExportProgressReply {
    std::uint64_t rows_written = 0;
    Uuid connection_id;
    std::uint64_t query_id = 0;
};
/// How an export ended: every row written, the statement refused as one that writes (the file it claimed
/// is removed again), the file not created (nothing written, nothing overwritten), or stopped part way by
/// an error or a cancel (the file keeps the rows written).
struct ExportFinishedReply {
    enum class End { Written, WritesData, NotCreated, Stopped };
    End end = End::Written;
    std::string error;
    std::uint64_t rows_written = 0;
    std::filesystem::path path;
    Uuid connection_id;
    std::uint64_t query_id = 0;
    TransactionState transaction{};
};
/// A statement that runs to its end passed the row bounds: its first rows (in the first such reply only)
/// and the rows read so far, kept ones included. Sent now and then while the rest is read and dropped,
/// never as the last reply.
struct QueryProgressReply {
    std::optional<QueryResult> first_rows;
    std::uint64_t rows_read = 0;
    Uuid connection_id;
    std::uint64_t query_id = 0;
    std::size_t statement = 0;  ///< index of the running statement in a script, 0 for a single query
};
struct DisconnectedReply {};

using WorkerReply = std::variant<ConnectedReply, ConnectFailedReply, QueryFinishedReply, TablePageReply,
                                 DisconnectedReply, CatalogRefreshedReply, RowCountsReply,
                                 ExportProgressReply, ExportFinishedReply, QueryProgressReply>;

/// A reply as it travels: `last` marks the final reply of its request, which ends the request's pending.
struct ReplyEnvelope {
    WorkerReply reply;
    bool last = true;
};

/// The running query's cancel handle, shared between the UI thread and the worker.
struct CancelSlot {
    struct Entry {
        CancelHandle handle;
        Uuid connection_id;
        std::uint64_t query_id = 0;
    };
    std::mutex mutex;
    std::optional<Entry> entry;
    /// The last query a cancel was fired for: a script stops before its next statement.
    std::uint64_t cancelled_query = 0;
};

/// Called by the worker after each reply so that the UI thread picks it up without input.
using WakeCallback = std::function<void()>;

/// How long a cancelled statement may take to end before its worker thread is abandoned.
inline constexpr std::chrono::seconds kAbandonAfter{2};

/// The UI thread's side of the worker. Dropping it cancels the running query, sends Shutdown and joins
/// the thread; a thread whose statement has not ended within kAbandonAfter (a dead server never answers
/// the cancel) is detached, and the process then ends with _exit once everything else is closed.
class WorkerHandle {
  public:
    /// Starts the "db-worker" thread.
    static WorkerHandle spawn(WakeCallback wake = {});
    ~WorkerHandle();
    WorkerHandle(WorkerHandle&&) noexcept;
    WorkerHandle& operator=(WorkerHandle&&) = delete;

    /// Queues a request; counts it as pending until its reply is drained.
    void send(WorkerRequest request);
    /// Every reply that is ready now, without waiting.
    std::vector<WorkerReply> drain_ready();
    /// Waits until every pending request has its reply.
    std::vector<WorkerReply> drain_blocking();
    /// Cancels the running query when the slot names it; true when a cancel was fired.
    bool cancel(const Uuid& connection_id, std::uint64_t query_id);
    /// Leaves the current thread to end by itself once its statement returns (its replies are dropped)
    /// and starts a fresh worker with no connection.
    void abandon_and_respawn();
    /// True when the worker thread has ended.
    bool thread_ended() const;

    /// Requests sent whose final replies have not been drained yet.
    std::uint64_t pending() const { return pending_; }

  private:
    WorkerHandle(Sender<WorkerRequest> requests, Receiver<ReplyEnvelope> replies,
                 std::shared_ptr<CancelSlot> slot, std::thread thread, std::shared_future<void> ended,
                 WakeCallback wake);
    void take(ReplyEnvelope envelope, std::vector<WorkerReply>& into);
    // Fires whatever cancel handle the slot holds.
    void cancel_whatever_runs();
    // Cancels, sends Shutdown and joins, or detaches the thread when it does not end in time.
    void shut_down();

    std::optional<Sender<WorkerRequest>> requests_;
    std::optional<Receiver<ReplyEnvelope>> replies_;
    std::shared_ptr<CancelSlot> cancel_slot_;
    std::thread thread_;
    std::shared_future<void> ended_;  ///< ready once the thread's loop returned
    WakeCallback wake_;
    std::uint64_t pending_ = 0;
};

}  // namespace db_client
