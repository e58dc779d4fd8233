#pragma once
// The database worker: one thread that runs every engine call, one request at a time, and answers
// through a reply channel. Cancelling goes around the queue through the shared cancel slot.

#include <cstdint>
#include <functional>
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
#include "db/connection_record.h"
#include "db/results.h"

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
/// Reads one page of a table.
struct BrowseTableRequest {
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
};
/// Drops the live connection.
struct DisconnectRequest {};
/// Drops the live connection and ends the thread.
struct ShutdownRequest {};

using WorkerRequest =
    std::variant<ConnectRequest, QueryRequest, BrowseTableRequest, DisconnectRequest, ShutdownRequest>;

struct ConnectedReply {
    std::string name;
    Catalog catalog;
    Uuid connection_id;
};
struct ConnectFailedReply {
    std::string name;
    std::string error;
    Uuid connection_id;
};
struct QueryFinishedReply {
    QueryOutcome outcome;
    std::optional<Catalog> refreshed_catalog;
    Uuid connection_id;
    std::uint64_t query_id = 0;
};
struct TablePageReply {
    QueryOutcome outcome;
    std::string schema;
    std::string table;
    Uuid connection_id;
    std::uint64_t offset = 0;
};
struct DisconnectedReply {};

using WorkerReply =
    std::variant<ConnectedReply, ConnectFailedReply, QueryFinishedReply, TablePageReply, DisconnectedReply>;

/// The running query's cancel handle, shared between the UI thread and the worker.
struct CancelSlot {
    struct Entry {
        CancelHandle handle;
        Uuid connection_id;
        std::uint64_t query_id = 0;
    };
    std::mutex mutex;
    std::optional<Entry> entry;
};

/// Called by the worker after each reply so that the UI thread picks it up without input.
using WakeCallback = std::function<void()>;

/// The UI thread's side of the worker. Dropping it sends Shutdown and joins the thread.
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

    /// Requests sent whose replies have not been drained yet.
    std::uint64_t pending() const { return pending_; }

  private:
    WorkerHandle(Sender<WorkerRequest> requests, Receiver<WorkerReply> replies,
                 std::shared_ptr<CancelSlot> slot, std::thread thread);

    std::optional<Sender<WorkerRequest>> requests_;
    std::optional<Receiver<WorkerReply>> replies_;
    std::shared_ptr<CancelSlot> cancel_slot_;
    std::thread thread_;
    std::uint64_t pending_ = 0;
};

}  // namespace db_client
