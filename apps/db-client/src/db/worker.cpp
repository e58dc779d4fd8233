#include "db/worker.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "db/engine.h"

namespace db_client {

namespace {

// The worker thread's state: the one live connection and the two channel ends.
class WorkerLoop {
  public:
    WorkerLoop(Receiver<WorkerRequest> requests, Sender<WorkerReply> replies,
               std::shared_ptr<CancelSlot> slot, WakeCallback wake)
        : requests_(std::move(requests)),
          replies_(std::move(replies)),
          cancel_slot_(std::move(slot)),
          wake_(std::move(wake)) {}

    void run() {
        while (auto request = requests_.recv()) {
            if (std::holds_alternative<ShutdownRequest>(*request)) break;
            if (!handle(std::move(*request))) break;
        }
        // A closed request channel counts as Shutdown.
        current_.reset();
    }

  private:
    // Returns false when the UI side is gone and the loop must end.
    bool handle(WorkerRequest request) {
        return std::visit([this](auto& r) { return handle_one(r); }, request);
    }

    bool handle_one(ConnectRequest& request) {
        std::string name = request.record->name;
        const Uuid id = request.record->id;
        auto opened = open_connection(*request.record);
        request.record.reset();  // the copy holds the password: keep it no longer than needed
        if (!opened) {
            current_.reset();
            return reply(ConnectFailedReply{std::move(name), opened.error().message, id});
        }
        auto catalog = load_catalog(opened.value());
        current_.reset();
        current_ = std::move(opened).value();
        return reply(ConnectedReply{std::move(name), catalog ? std::move(catalog).value() : Catalog{}, id});
    }

    bool handle_one(QueryRequest& request) {
        if (!current_) {
            return reply(QueryFinishedReply{Failure{"No live connection"}, std::nullopt,
                                            request.connection_id, request.query_id});
        }
        publish_cancel(request);
        QueryOutcome outcome = run_statement(*current_, request.sql);
        withdraw_cancel(request);
        std::optional<Catalog> refreshed;
        if (outcome.ok() && !outcome.value().returns_rows) {
            auto catalog = load_catalog(*current_);
            if (catalog) refreshed = std::move(catalog).value();
        }
        return reply(QueryFinishedReply{std::move(outcome), std::move(refreshed), request.connection_id,
                                        request.query_id});
    }

    bool handle_one(BrowseTableRequest& request) {
        QueryOutcome outcome =
            current_ ? run_statement(*current_, browse_statement(*current_, request.schema, request.table,
                                                                 request.limit, request.offset))
                     : QueryOutcome{Failure{"No live connection"}};
        return reply(TablePageReply{std::move(outcome), std::move(request.schema), std::move(request.table),
                                    request.connection_id, request.offset});
    }

    bool handle_one(DisconnectRequest&) {
        current_.reset();
        return reply(DisconnectedReply{});
    }

    bool handle_one(ShutdownRequest&) { return false; }

    void publish_cancel(const QueryRequest& request) {
        std::lock_guard lock(cancel_slot_->mutex);
        cancel_slot_->entry =
            CancelSlot::Entry{cancel_handle(*current_), request.connection_id, request.query_id};
    }

    void withdraw_cancel(const QueryRequest& request) {
        std::lock_guard lock(cancel_slot_->mutex);
        const auto& entry = cancel_slot_->entry;
        if (entry && entry->connection_id == request.connection_id && entry->query_id == request.query_id) {
            cancel_slot_->entry.reset();
        }
    }

    bool reply(WorkerReply message) {
        if (!replies_.send(std::move(message))) {
            current_.reset();
            return false;
        }
        if (wake_) wake_();
        return true;
    }

    Receiver<WorkerRequest> requests_;
    Sender<WorkerReply> replies_;
    std::shared_ptr<CancelSlot> cancel_slot_;
    WakeCallback wake_;
    std::optional<EngineConnection> current_;
};

}  // namespace

WorkerHandle WorkerHandle::spawn(WakeCallback wake) {
    auto [request_sender, request_receiver] = make_channel<WorkerRequest>();
    auto [reply_sender, reply_receiver] = make_channel<WorkerReply>();
    auto slot = std::make_shared<CancelSlot>();
    std::thread thread;
    try {
        thread =
            std::thread([loop = std::make_shared<WorkerLoop>(
                             std::move(request_receiver), std::move(reply_sender), slot, std::move(wake))]() {
                pthread_setname_np(pthread_self(), "db-worker");
                loop->run();
            });
    } catch (const std::system_error&) {
        std::fputs("spawn db worker thread\n", stderr);
        std::abort();
    }
    return WorkerHandle(std::move(request_sender), std::move(reply_receiver), std::move(slot),
                        std::move(thread));
}

WorkerHandle::WorkerHandle(Sender<WorkerRequest> requests, Receiver<WorkerReply> replies,
                           std::shared_ptr<CancelSlot> slot, std::thread thread)
    : requests_(std::move(requests)),
      replies_(std::move(replies)),
      cancel_slot_(std::move(slot)),
      thread_(std::move(thread)) {}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : requests_(std::move(other.requests_)),
      replies_(std::move(other.replies_)),
      cancel_slot_(std::move(other.cancel_slot_)),
      thread_(std::move(other.thread_)),
      pending_(other.pending_) {
    other.requests_.reset();
    other.replies_.reset();
    other.pending_ = 0;
}

WorkerHandle::~WorkerHandle() {
    if (requests_) {
        requests_->send(ShutdownRequest{});
        requests_.reset();
    }
    if (thread_.joinable()) thread_.join();
}

void WorkerHandle::send(WorkerRequest request) {
    ++pending_;
    if (!requests_ || !requests_->send(std::move(request))) pending_ = pending_ > 0 ? pending_ - 1 : 0;
}

std::vector<WorkerReply> WorkerHandle::drain_ready() {
    std::vector<WorkerReply> replies;
    if (!replies_) return replies;
    while (auto reply = replies_->try_recv()) {
        replies.push_back(std::move(*reply));
        if (pending_ > 0) --pending_;
    }
    return replies;
}

std::vector<WorkerReply> WorkerHandle::drain_blocking() {
    std::vector<WorkerReply> replies;
    while (pending_ > 0 && replies_) {
        auto reply = replies_->recv();
        if (!reply) {
            pending_ = 0;
            break;
        }
        replies.push_back(std::move(*reply));
        --pending_;
    }
    return replies;
}

bool WorkerHandle::cancel(const Uuid& connection_id, std::uint64_t query_id) {
    std::optional<CancelHandle> handle;
    {
        std::lock_guard lock(cancel_slot_->mutex);
        auto& entry = cancel_slot_->entry;
        if (!entry || entry->connection_id != connection_id || entry->query_id != query_id) return false;
        handle = std::move(entry->handle);
        entry.reset();
    }
    fire(*handle);
    return true;
}

}  // namespace db_client
