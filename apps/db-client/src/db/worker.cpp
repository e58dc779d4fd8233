#include "db/worker.h"

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "db/browse_statement.h"
#include "db/csv_export.h"
#include "db/destructive.h"
#include "db/engine.h"

namespace db_client {

namespace {

// Fires a cancel handle once a time limit has passed, unless it is destroyed first.
class CancelAfter {
  public:
    CancelAfter(CancelHandle handle, std::chrono::milliseconds limit)
        : thread_([this, handle = std::move(handle), limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) fire(handle);
          }) {}
    ~CancelAfter() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the members it waits on exist
};

// How often a running export reports the rows it has written, and a statement read to its end the rows
// it has read.
constexpr std::chrono::milliseconds kExportProgressEvery{100};

// Writes streamed rows into the CSV file and reports progress now and then.
class CsvFileSink final : public RowSink {
  public:
    using Report = std::function<void(std::uint64_t rows_written)>;
    CsvFileSink(CsvStreamWriter& writer, Report report) : writer_(writer), report_(std::move(report)) {}

    vesk::Status begin(const std::vector<std::string>& columns) override {
        return writer_.write_header(columns);
    }

    vesk::Status row(const Row& row) override {
        vesk::Status written = writer_.write_row(row);
        if (++rows_ % 1024 == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_report_ >= kExportProgressEvery) {
                last_report_ = now;
                report_(writer_.rows_written());
            }
        }
        return written;
    }

  private:
    CsvStreamWriter& writer_;
    Report report_;
    std::uint64_t rows_ = 0;
    std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
};

// The worker thread's state: the one live connection and the two channel ends.
class WorkerLoop {
  public:
    WorkerLoop(Receiver<WorkerRequest> requests, Sender<ReplyEnvelope> replies,
               std::shared_ptr<CancelSlot> slot, WakeCallback wake)
        : requests_(std::move(requests)),
          replies_(std::move(replies)),
          cancel_slot_(std::move(slot)),
          wake_(std::move(wake)) {}

    void run() {
        while (auto request = next_request()) {
            if (std::holds_alternative<ShutdownRequest>(*request)) break;
            if (!handle(std::move(*request))) break;
        }
        // A closed request channel counts as Shutdown.
        drop_connection();
    }

  private:
    std::optional<WorkerRequest> next_request() {
        if (waiting_) return std::exchange(waiting_, std::nullopt);
        return requests_.recv();
    }

    // True when a request waits; counting stops for it and resumes after it.
    bool request_waits() {
        if (!waiting_) waiting_ = requests_.try_recv();
        return waiting_.has_value();
    }

    // Returns false when the UI side is gone and the loop must end.
    bool handle(WorkerRequest request) {
        return std::visit([this](auto& r) { return handle_one(r); }, request);
    }

    bool handle_one(ConnectRequest& request) {
        std::string name = request.record->name;
        const Uuid id = request.record->id;
        unfinished_counts_.reset();
        auto opened = open_connection(*request.record);
        if (!opened) {
            drop_connection();
            return reply(ConnectFailedReply{std::move(name), opened.error().message, id});
        }
        auto catalog = load_catalog(opened.value());
        drop_connection();
        current_ = std::move(opened).value();
        load_effect_lists();
        const MysqlSyntax syntax = session_syntax(*current_).value_or(MysqlSyntax{});
        // Kept in memory only, to reconnect after the server connection was lost.
        record_ = std::move(request.record);
        Catalog loaded = catalog ? std::move(catalog).value() : Catalog{};
        const Catalog to_count = loaded;
        auto names = std::make_shared<const CatalogNames>(CatalogNames::of(loaded));
        if (!reply(ConnectedReply{std::move(name), std::move(loaded), id, std::move(names), effects_, syntax},
                   false))
            return false;
        return send_counts(to_count, id);
    }

    bool handle_one(QueryRequest& request) {
        ScriptRequest single{{std::move(request.sql)}, request.connection_id, request.query_id};
        return run_statements(single, false);
    }

    bool handle_one(ScriptRequest& request) { return run_statements(request, true); }

    // Runs one query, or a script's statements in order until one fails or is cancelled, then answers
    // with one QueryFinishedReply and reloads the catalog once when a statement may have changed it.
    bool run_statements(ScriptRequest& request, bool script) {
        QueryFinishedReply finished{QueryOutcome{QueryResult{}}, request.connection_id, request.query_id};
        if (script) finished.script = ScriptReport{request.statements.size()};
        if (!current_) {
            finished.outcome = Failure{"No live connection"};
            return reply(std::move(finished));
        }
        if (connection_lost(*current_)) {
            if (lost_in_transaction_) {
                // The user learns that the transaction is gone before anything runs without it.
                lost_in_transaction_ = false;
                finished.outcome =
                    Failure{"The open transaction was lost with the connection; run again to reconnect"};
                finished.connection_lost = true;
                return reply(std::move(finished));
            }
            auto reopened = open_connection(*record_);
            if (!reopened) {
                finished.outcome = Failure{"Connection lost: " + reopened.error().message};
                finished.connection_lost = true;
                return reply(std::move(finished));
            }
            current_ = std::move(reopened).value();
            finished.reconnected = true;
        }

        const bool was_in_transaction = inside_user_transaction(transaction_);
        bool changed = false;  // a statement without rows ran: the schema may differ
        std::optional<QueryResult> last_rows;
        for (std::size_t i = 0; i < request.statements.size(); ++i) {
            if (i > 0 && cancelled(request.query_id)) {
                finished.outcome = Failure{"Cancelled"};
                if (finished.script) finished.script->failed = i;
                break;
            }
            publish_cancel(request.connection_id, request.query_id);
            finished.outcome = run_statement(*current_, request.statements[i],
                                             run_options(request.statements[i], request, i));
            if (connection_lost(*current_)) break;
            if (!finished.outcome.ok()) {
                if (finished.script) finished.script->failed = i;
                break;
            }
            const QueryResult& result = finished.outcome.value();
            if (!result.returns_rows) changed = true;
            if (finished.script) {
                ScriptReport& report = *finished.script;
                ++report.completed;
                report.rows_affected += result.rows_affected.value_or(0);
                report.elapsed_ms += result.elapsed_ms;
                if (result.returns_rows) last_rows = result;
            }
        }
        withdraw_cancel(request.connection_id, request.query_id);
        if (connection_lost(*current_)) {
            // Never sent again: the statement may have run before the connection dropped.
            std::string text =
                "Connection lost: " + (finished.outcome.ok() ? std::string("the server went away")
                                                             : finished.outcome.error().message);
            if (was_in_transaction) text += "\nThe open transaction was lost with the connection.";
            lost_in_transaction_ = was_in_transaction;
            transaction_ = TransactionState{};
            finished.outcome = Failure{std::move(text)};
            finished.connection_lost = true;
            finished.reconnected = false;
            unfinished_counts_.reset();
            return reply(std::move(finished));
        }
        transaction_ = transaction_state(*current_);
        finished.transaction = transaction_;
        finished.syntax = session_syntax(*current_).value_or(MysqlSyntax{});
        if (finished.outcome.ok() && last_rows) finished.outcome = std::move(*last_rows);
        if (!finished.outcome.ok() && transaction_.failed) {
            Failure failure = finished.outcome.error();
            failure.message += "\nThe transaction is aborted: roll it back before running anything else.";
            finished.outcome = std::move(failure);
        }

        // A statement without rows may have changed the schema; a reconnect may find another one.
        const bool reload = finished.reconnected || changed;
        if (!reload) {
            const bool resume = unfinished_counts_.has_value() && !inside_user_transaction(transaction_);
            if (!reply(std::move(finished), !resume)) return false;
            if (!resume) return true;
            Catalog remaining = std::move(*unfinished_counts_);
            unfinished_counts_.reset();
            return send_counts(remaining, request.connection_id);
        }
        if (!reply(std::move(finished), false)) return false;
        unfinished_counts_.reset();
        auto catalog = load_catalog(*current_);
        Catalog refreshed = catalog ? std::move(catalog).value() : Catalog{};
        load_effect_lists();
        if (!catalog) {
            // The catalog could not be read: the previous one stays; nothing follows.
            return reply(RowCountsReply{{}, request.connection_id});
        }
        // Inside the user's transaction no counts run: they would take locks that last until it ends.
        const bool count = !inside_user_transaction(transaction_);
        const Catalog to_count = count ? refreshed : Catalog{};
        auto names = std::make_shared<const CatalogNames>(CatalogNames::of(refreshed));
        if (!reply(CatalogRefreshedReply{std::move(refreshed), request.connection_id, std::move(names),
                                         effects_},
                   !count))
            return false;
        return !count || send_counts(to_count, request.connection_id);
    }

    // How a statement the user typed runs: a text that provably only reads may stop at the bounds;
    // anything else runs to its end, and its first rows and progress go out while it does.
    RunOptions run_options(std::string_view sql, const ScriptRequest& request, std::size_t index) {
        RunOptions options;
        options.may_stop_early = reads_only(sql);
        auto last_report = std::make_shared<std::chrono::steady_clock::time_point>();
        const Uuid connection_id = request.connection_id;
        const std::uint64_t query_id = request.query_id;
        options.first_rows = [this, last_report, connection_id, query_id, index](const QueryResult& rows) {
            *last_report = std::chrono::steady_clock::now();
            reply(QueryProgressReply{rows, rows.rows.size(), connection_id, query_id, index}, false);
        };
        options.rows_read = [this, last_report, connection_id, query_id, index](std::uint64_t read) {
            const auto now = std::chrono::steady_clock::now();
            if (now - *last_report < kExportProgressEvery) return;
            *last_report = now;
            reply(QueryProgressReply{std::nullopt, read, connection_id, query_id, index}, false);
        };
        return options;
    }

    // True when the text provably only reads, judged as the session reads it right now.
    bool reads_only(std::string_view sql) {
        ClassifyContext context{engine_of(*current_), effects_,
                                session_syntax(*current_).value_or(MysqlSyntax{})};
        return classify_text(sql, context).reads;
    }

    // Reloads what a text can reach that may write; after a failure no function call counts as a read.
    void load_effect_lists() {
        auto loaded = load_effects(*current_);
        effects_ = loaded ? std::make_shared<const EffectLists>(std::move(loaded).value()) : nullptr;
    }

    bool handle_one(BrowseTableRequest& request) {
        TablePageReply page{QueryOutcome{Failure{"No live connection"}},
                            request.schema,
                            request.table,
                            request.connection_id,
                            request.offset,
                            request.filter,
                            request.query_id};
        if (!current_) return reply(std::move(page));
        // A page read through the user's filter runs the user's condition: it may take as long as any
        // query, so it can be cancelled like one.
        const bool cancellable = request.query_id != 0;
        if (cancellable) publish_cancel(request.connection_id, request.query_id);
        page.outcome =
            run_statement(*current_, browse_statement(*current_, request.schema, request.table, request.limit,
                                                      request.offset, request.filter));
        if (cancellable) withdraw_cancel(request.connection_id, request.query_id);
        // Inside the user's transaction no count runs: its locks would last until the transaction ends.
        if (request.count && cancellable && page.outcome.ok() && !cancelled(request.query_id) &&
            !inside_user_transaction(transaction_)) {
            page.count = count_filtered(request);
        }
        return reply(std::move(page));
    }

    // Counts the rows the request's filter keeps, cancelled once the per-count limit has passed (or by
    // the user, through the same query id); absent when the count did not finish.
    std::optional<std::int64_t> count_filtered(const BrowseTableRequest& request) {
        publish_cancel(request.connection_id, request.query_id);
        CancelHandle handle = [this] {
            std::lock_guard lock(cancel_slot_->mutex);
            return cancel_slot_->entry->handle;
        }();
        QueryOutcome counted = QueryOutcome{Failure{"not counted"}};
        {
            const CancelAfter limit(std::move(handle), CountLimits{}.per_count);
            counted = run_statement(*current_, filtered_count_statement(engine_of(*current_), request.schema,
                                                                        request.table, request.filter));
        }
        withdraw_cancel(request.connection_id, request.query_id);
        if (!counted.ok() || counted.value().rows.size() != 1 || counted.value().rows.front().size() != 1)
            return std::nullopt;
        const Cell& cell = counted.value().rows.front().front();
        if (const auto* value = std::get_if<std::int64_t>(&cell)) return *value;
        if (const auto* text = std::get_if<std::string>(&cell)) {
            std::int64_t value = 0;
            if (std::from_chars(text->data(), text->data() + text->size(), value).ec == std::errc{})
                return value;
        }
        return std::nullopt;
    }

    bool handle_one(ExportRequest& request) {
        using End = ExportFinishedReply::End;
        ExportFinishedReply finished{End::Stopped,    {}, 0, request.path, request.connection_id,
                                     request.query_id};
        if (!current_ || connection_lost(*current_)) {
            finished.error = "No live connection";
            return reply(std::move(finished));
        }
        // The file is claimed before the statement runs: an existing file stops the export untouched.
        Result<CsvStreamWriter> created = CsvStreamWriter::create(request.path, request.options);
        if (!created) {
            finished.end = End::NotCreated;
            finished.error = created.error().message;
            return reply(std::move(finished));
        }
        CsvStreamWriter writer = std::move(created).value();
        bool ui_gone = false;
        CsvFileSink sink(writer, [&](std::uint64_t rows) {
            ui_gone =
                ui_gone || !reply(ExportProgressReply{rows, request.connection_id, request.query_id}, false);
        });
        publish_cancel(request.connection_id, request.query_id);
        const StreamOutcome outcome = stream_statement(*current_, request.sql, sink);
        withdraw_cancel(request.connection_id, request.query_id);
        vesk::Status closed = writer.finish();
        finished.rows_written = writer.rows_written();
        transaction_ = transaction_state(*current_);
        finished.transaction = transaction_;
        switch (outcome.kind) {
            case StreamOutcome::Kind::WritesData: {
                // A statement that writes is not exported: the file claimed for it goes again.
                std::error_code ignored;
                std::filesystem::remove(request.path, ignored);
                finished.end = End::WritesData;
                finished.rows_written = 0;
                break;
            }
            case StreamOutcome::Kind::Failed:
                finished.error = outcome.error;
                break;
            case StreamOutcome::Kind::Finished:
                if (closed) {
                    finished.end = End::Written;
                } else {
                    finished.error = closed.error().message;
                }
                break;
        }
        if (ui_gone) return false;
        return reply(std::move(finished));
    }

    bool handle_one(DisconnectRequest&) {
        drop_connection();
        return reply(DisconnectedReply{});
    }

    bool handle_one(ShutdownRequest&) { return false; }

    // Counts the catalog's rows and sends them as the request's final reply. A request that arrives
    // meanwhile stops the counting; what is left is counted after that request.
    bool send_counts(const Catalog& catalog, const Uuid& connection_id) {
        if (!current_) return reply(RowCountsReply{{}, connection_id});
        RowCounts counts = count_rows(*current_, catalog, CountLimits{}, [this] { return request_waits(); });
        if (waiting_) unfinished_counts_ = without_counted(catalog, counts.size());
        return reply(RowCountsReply{std::move(counts), connection_id});
    }

    // The catalog without its first `counted` relations.
    static Catalog without_counted(const Catalog& catalog, std::size_t counted) {
        Catalog rest;
        for (const SchemaInfo& schema : catalog) {
            SchemaInfo kept{schema.name, {}};
            for (const TableInfo& table : schema.tables) {
                if (counted > 0) {
                    --counted;
                } else {
                    kept.tables.push_back(table);
                }
            }
            if (!kept.tables.empty()) rest.push_back(std::move(kept));
        }
        return rest;
    }

    void drop_connection() {
        current_.reset();
        effects_.reset();
        record_.reset();
        transaction_ = TransactionState{};
        lost_in_transaction_ = false;
        unfinished_counts_.reset();
    }

    void publish_cancel(const Uuid& connection_id, std::uint64_t query_id) {
        std::lock_guard lock(cancel_slot_->mutex);
        cancel_slot_->entry = CancelSlot::Entry{cancel_handle(*current_, query_id), connection_id, query_id};
    }

    bool cancelled(std::uint64_t query_id) {
        std::lock_guard lock(cancel_slot_->mutex);
        return cancel_slot_->cancelled_query == query_id;
    }

    void withdraw_cancel(const Uuid& connection_id, std::uint64_t query_id) {
        {
            std::lock_guard lock(cancel_slot_->mutex);
            const auto& entry = cancel_slot_->entry;
            if (entry && entry->connection_id == connection_id && entry->query_id == query_id) {
                cancel_slot_->entry.reset();
            }
        }
        query_ended(*current_);
    }

    bool reply(WorkerReply message, bool last = true) {
        if (!replies_.send(ReplyEnvelope{std::move(message), last})) {
            drop_connection();
            return false;
        }
        if (wake_) wake_();
        return true;
    }

    Receiver<WorkerRequest> requests_;
    Sender<ReplyEnvelope> replies_;
    std::shared_ptr<CancelSlot> cancel_slot_;
    WakeCallback wake_;
    std::optional<EngineConnection> current_;
    std::unique_ptr<ConnectionRecord> record_;  ///< the live connection's record, password included
    std::shared_ptr<const EffectLists>
        effects_;                       ///< what the live connection's texts can reach that may write
    TransactionState transaction_;      ///< after the last statement
    bool lost_in_transaction_ = false;  ///< the connection dropped while the user's transaction was open
    std::optional<Catalog> unfinished_counts_;  ///< relations whose counting a request interrupted
    std::optional<WorkerRequest> waiting_;      ///< a request taken early to stop counting
};

}  // namespace

WorkerHandle WorkerHandle::spawn(WakeCallback wake) {
    auto [request_sender, request_receiver] = make_channel<WorkerRequest>();
    auto [reply_sender, reply_receiver] = make_channel<ReplyEnvelope>();
    auto slot = std::make_shared<CancelSlot>();
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> ended_future = ended->get_future().share();
    std::thread thread;
    try {
        thread = std::thread([loop = std::make_shared<WorkerLoop>(std::move(request_receiver),
                                                                  std::move(reply_sender), slot, wake),
                              ended]() {
            pthread_setname_np(pthread_self(), "db-worker");
            loop->run();
            ended->set_value();
        });
    } catch (const std::system_error&) {
        std::fputs("spawn db worker thread\n", stderr);
        std::abort();
    }
    return WorkerHandle(std::move(request_sender), std::move(reply_receiver), std::move(slot),
                        std::move(thread), std::move(ended_future), std::move(wake));
}

WorkerHandle::WorkerHandle(Sender<WorkerRequest> requests, Receiver<ReplyEnvelope> replies,
                           std::shared_ptr<CancelSlot> slot, std::thread thread,
                           std::shared_future<void> ended, WakeCallback wake)
    : requests_(std::move(requests)),
      replies_(std::move(replies)),
      cancel_slot_(std::move(slot)),
      thread_(std::move(thread)),
      ended_(std::move(ended)),
      wake_(std::move(wake)) {}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : requests_(std::move(other.requests_)),
      replies_(std::move(other.replies_)),
      cancel_slot_(std::move(other.cancel_slot_)),
      thread_(std::move(other.thread_)),
      ended_(std::move(other.ended_)),
      wake_(std::move(other.wake_)),
      pending_(other.pending_) {
    other.requests_.reset();
    other.replies_.reset();
    other.pending_ = 0;
}

namespace {

// Ends the process without running the destructors of objects a detached worker may still be using.
// Registered once, when a worker is abandoned on the way out; it runs at exit, after the window and the
// workspace store were closed.
void exit_without_destructors() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace

void WorkerHandle::cancel_whatever_runs() {
    if (!cancel_slot_) return;
    std::optional<CancelHandle> handle;
    {
        std::lock_guard lock(cancel_slot_->mutex);
        if (!cancel_slot_->entry) return;
        handle = std::move(cancel_slot_->entry->handle);
        cancel_slot_->cancelled_query = cancel_slot_->entry->query_id;
        cancel_slot_->entry.reset();
    }
    fire(*handle);
}

void WorkerHandle::shut_down() {
    if (requests_) {
        cancel_whatever_runs();
        requests_->send(ShutdownRequest{});
        requests_.reset();
    }
    if (!thread_.joinable()) return;
    if (!ended_.valid() || ended_.wait_for(kAbandonAfter) == std::future_status::ready) {
        thread_.join();
        return;
    }
    thread_.detach();
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(exit_without_destructors); });
}

WorkerHandle::~WorkerHandle() {
    shut_down();
}

void WorkerHandle::send(WorkerRequest request) {
    ++pending_;
    if (!requests_ || !requests_->send(std::move(request))) pending_ = pending_ > 0 ? pending_ - 1 : 0;
}

void WorkerHandle::abandon_and_respawn() {
    cancel_whatever_runs();
    if (requests_) requests_->send(ShutdownRequest{});
    requests_.reset();
    replies_.reset();  // the old thread's replies go nowhere; its loop ends at its next reply
    if (thread_.joinable()) thread_.detach();
    WorkerHandle fresh = spawn(wake_);
    requests_ = std::move(fresh.requests_);
    replies_ = std::move(fresh.replies_);
    cancel_slot_ = std::move(fresh.cancel_slot_);
    thread_ = std::move(fresh.thread_);
    ended_ = std::move(fresh.ended_);
    fresh.requests_.reset();
    fresh.replies_.reset();
    pending_ = 0;
}

bool WorkerHandle::thread_ended() const {
    return !ended_.valid() || ended_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void WorkerHandle::take(ReplyEnvelope envelope, std::vector<WorkerReply>& into) {
    into.push_back(std::move(envelope.reply));
    if (envelope.last && pending_ > 0) --pending_;
}

std::vector<WorkerReply> WorkerHandle::drain_ready() {
    std::vector<WorkerReply> replies;
    if (!replies_) return replies;
    while (auto envelope = replies_->try_recv()) take(std::move(*envelope), replies);
    return replies;
}

std::vector<WorkerReply> WorkerHandle::drain_blocking() {
    std::vector<WorkerReply> replies;
    while (pending_ > 0 && replies_) {
        auto envelope = replies_->recv();
        if (!envelope) {
            pending_ = 0;
            break;
        }
        take(std::move(*envelope), replies);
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
        cancel_slot_->cancelled_query = query_id;
    }
    fire(*handle);
    return true;
}

}  // namespace db_client
