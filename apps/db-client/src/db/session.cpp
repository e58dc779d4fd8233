/*
 * Holds one session's state on the caller's side and drives a worker through requests (connect,
 * query, script, export, table page, disconnect) sent with `worker.send`. Replies come back
 * through `pump_replies` or `pump_replies_blocking` and reach the matching `apply` overload. Each
 * reply is matched against the keys in `running_query`, `cancelling_query`, `running_export` and
 * `leaving_` and against the active record, so a reply for an abandoned or replaced run changes
 * nothing. A query, script, filtered page or export takes the single running slot until its reply
 * arrives, and `pump_replies` must keep being called for a cancel that hangs to end in a respawned
 * worker.
 */
#include "db/session.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "common/utf8.h"
#include "db/browse_statement.h"
#include "db/cancel_report.h"
#include "db/csv_export.h"
#include "db/destructive.h"
#include "db/sql_splitter.h"
#include "vesk_base/event_log.h"

namespace db_client {

namespace {

// The status once a cancelled statement (or table page) has ended, so the strip does not read as if
// nothing had happened.
constexpr std::string_view kQueryCancelledText = "Query cancelled";

}  // namespace

// Builds the sample: an in-memory SQLite database under a fixed name, flagged `is_sample` so the
// rest of the session treats it as SQLite.
ConnectionRecord sample_connection_record() {
    ConnectionRecord record;
    record.name = std::string(kSampleConnectionName);
    record.database = "main";
    record.file_path = ":memory:";
    // One id on every launch: the sample's history and the window tests' view of it stay the same.
    record.id = *Uuid::parse("5a3b1e00-0000-4000-8000-00000000c0de");
    record.is_sample = true;
    record.engine = Engine::Sqlite;
    return record;
}

namespace {

// Builds a server record from `new_record` with only host, database and user filled in; it carries
// no password and is not connected.
ConnectionRecord example_server(Engine engine, std::string name, std::string host, std::string database,
                                std::string user) {
    ConnectionRecord record = new_record(engine, std::move(name));
    record.host = std::move(host);
    record.database = std::move(database);
    record.user = std::move(user);
    return record;
}

}  // namespace

// Groups the count by threes from the right. For 1234567 the size is 7, so a comma goes before
// index 1 (6 digits left) and index 4 (3 left), giving "1,234,567". Index 0 never gets one, so 123
// stays "123".
std::string reading_rest_text(std::uint64_t rows_read) {
    std::string digits = std::to_string(rows_read);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return "Reading the rest of the result… " + grouped + " rows";
}

// The elapsed time is printed with no decimals, so it is rounded. For example 3 statements, 10
// rows and 12.6 ms give "3 statements · 10 rows affected · 13 ms", and exactly one statement reads
// "1 statement".
std::string script_summary(const ScriptReport& report) {
    std::ostringstream elapsed;
    elapsed << std::fixed << std::setprecision(0) << report.elapsed_ms;
    return std::to_string(report.statements) + (report.statements == 1 ? " statement" : " statements") +
           " · " + std::to_string(report.rows_affected) + " rows affected · " + elapsed.str() + " ms";
}

// `why` goes in as given: "cancelled" for a user cancel, otherwise the worker's error.
std::string export_stopped_text(std::uint64_t rows_written, std::string_view why) {
    return "Export stopped after " + std::to_string(rows_written) + " rows: " + std::string(why);
}

// The worker is spawned here, and the wake callback goes to it; every request and reply of this
// session goes through that handle.
SessionState::SessionState(WakeCallback wake) : worker(WorkerHandle::spawn(std::move(wake))) {}

// The sample record is pushed before `connect_active` because that call reads the active record.
// Each blocking pump waits for the connect, then the sample query, to be answered. The two server
// examples are appended afterwards, so `active` stays on the sample and they stay unconnected.
SessionState SessionState::new_sample(WakeCallback wake) {
    SessionState session(std::move(wake));
    session.connections.push_back(sample_connection_record());
    session.active = 0;
    session.connect_active();
    session.pump_replies_blocking();
    session.run_query(std::string(kSampleQuery));
    session.pump_replies_blocking();
    session.connections.push_back(example_server(Engine::Postgres, "Analytics · prod",
                                                 "analytics.example.internal", "analytics", "reader"));
    session.connections.push_back(
        example_server(Engine::Mysql, "Shop · staging", "shop-staging.example.internal", "shop", "app"));
    return session;
}

// The copy kept in `sample_entry` is what `sync_connections` puts back at the front of the list
// whenever the list is rebuilt.
SessionState SessionState::new_with_sample_entry(WakeCallback wake) {
    SessionState session(std::move(wake));
    session.sample_entry = sample_connection_record();
    session.connections.push_back(*session.sample_entry);
    session.active = 0;
    session.connect_active();
    session.pump_replies_blocking();
    return session;
}

// `active` is an index. An index past the end, including any index into an empty list, gives
// nullptr rather than a record.
const ConnectionRecord* SessionState::active_record() const {
    return active < connections.size() ? &connections[active] : nullptr;
}

ConnectionRecord* SessionState::active_record() {
    return active < connections.size() ? &connections[active] : nullptr;
}

bool SessionState::is_active(const Uuid& connection_id) const {
    const ConnectionRecord* record = active_record();
    return record != nullptr && record->id == connection_id;
}

// With no active record it only clears the connection state and sends nothing. Otherwise the
// worker gets a copy of the record carrying the password from `passwords`, and everything
// belonging to the previous connection is cleared first, so that its late replies no longer match.
void SessionState::connect_active() {
    const ConnectionRecord* record = active_record();
    if (record == nullptr) {
        connected = false;
        set_catalog({});
        return;
    }
    auto request = std::make_unique<ConnectionRecord>(*record);
    if (auto password = passwords.find(record->id); password != passwords.end()) {
        request->password = password->second;
    }
    // Must run before `running_query` is reset, because it copies that key into `leaving_` to
    // watch for the cancelled statement ending.
    cancel_before_leaving();
    connected = false;
    reconnects_on_run = false;
    running_query.reset();
    cancelling_query.reset();
    query_result.reset();
    data_result.reset();
    data_error.reset();
    set_catalog({});
    transaction = TransactionState{};
    status = SessionStatus::busy("Connecting to " + record->name + "…");
    // Stays true until a connect reply arrives, so `abandon_stuck_worker` knows to send this
    // connect again to a respawned worker.
    connecting_ = true;
    worker.send(ConnectRequest{std::move(request)});
}

// A running export is cancelled and forgotten, so its finish reply is later dropped for want of a
// `running_export`. A running query is cancelled and given until `kAbandonAfter` from now to
// report that it ended.
void SessionState::cancel_before_leaving() {
    if (running_export) {
        // The file keeps the rows written so far; the connection it read from is going.
        worker.cancel(running_export->key.connection_id, running_export->key.query_id);
        running_export.reset();
    }
    if (!running_query) return;
    worker.cancel(running_query->connection_id, running_query->query_id);
    leaving_ = Leaving{*running_query, std::chrono::steady_clock::now() + kAbandonAfter};
}

// Does nothing until the deadline passes. A `QueryFinishedReply` or `TablePageReply` for the
// watched key clears `leaving_` first, and then no respawn happens.
void SessionState::abandon_stuck_worker() {
    if (!leaving_ || std::chrono::steady_clock::now() < leaving_->deadline) return;
    leaving_.reset();
    // The cancel did not end the statement (a dead server never answers it): its thread ends by itself
    // whenever the statement returns, and a fresh worker takes over. Only a connect still waiting
    // behind the statement needs sending again; a dropped connection is already gone with the thread.
    worker.abandon_and_respawn();
    if (connecting_) connect_active();
}

// Claims the running slot for a statement, returning its id or nullopt when there is no record,
// something already runs, or ids ran out. Unlike `export_all_rows`, it does not require
// `connected`. The busy status is set first and replaced by the error on a refusal.
std::optional<std::uint64_t> SessionState::next_query(std::string sql) {
    const ConnectionRecord* record = active_record();
    if (record == nullptr) {
        status = SessionStatus::error("No live connection");
        return std::nullopt;
    }
    status = SessionStatus::busy("Running…");
    if (running_query || running_export) {
        status = SessionStatus::error("A query is already running");
        return std::nullopt;
    }
    // Replies are matched on the (connection id, query id) pair recorded here.
    const std::uint64_t query_id = next_query_id();
    if (query_id == 0) return std::nullopt;
    running_query = QueryKey{record->id, query_id};
    running_sql = std::move(sql);
    running_statements.clear();
    error_position.reset();
    return query_id;
}

// `sql` is copied into `next_query`, which stores it as `running_sql`, and only then moved into
// the request. Moving it first would send an empty text.
void SessionState::run_query(std::string sql) {
    const auto query_id = next_query(sql);
    if (!query_id) return;
    worker.send(QueryRequest{std::move(sql), running_query->connection_id, *query_id});
}

// The statement texts are sliced out of `text` before `text` is moved away. `running_statements`
// keeps their offsets so that failures and cancels can be placed in `running_sql`.
void SessionState::run_script(std::string text, std::vector<SqlStatement> statements) {
    std::vector<std::string> texts;
    texts.reserve(statements.size());
    for (const SqlStatement& statement : statements) texts.emplace_back(statement.text(text));
    const auto query_id = next_query(std::move(text));
    if (!query_id) return;
    running_statements = std::move(statements);
    worker.send(ScriptRequest{std::move(texts), running_query->connection_id, *query_id});
}

// Ids start at 1, and 0 means "no query" (a plain table page replies with 0). When `last_query_id`
// is the largest value, adding 1 wraps to 0, and that case is refused instead of reusing an id.
std::uint64_t SessionState::next_query_id() {
    if (last_query_id + 1 == 0) {
        status = SessionStatus::error("Query identity space exhausted; restart Database Client");
        return 0;
    }
    return ++last_query_id;
}

// `export_status` is only written here, so it keeps the latest export message after later work
// replaces `status`.
void SessionState::set_export_status(SessionStatus next) {
    status = std::move(next);
    export_status = status;
}

// Unlike a query, an export requires `connected`. It shares the running slot with queries: either
// one blocks the other.
void SessionState::export_all_rows(std::string sql, std::filesystem::path path, ExportOptions options) {
    const ConnectionRecord* record = active_record();
    if (record == nullptr || !connected) {
        set_export_status(SessionStatus::error("CSV export failed: No live connection"));
        return;
    }
    if (running_query || running_export) {
        set_export_status(SessionStatus::error("CSV export failed: a query is already running"));
        return;
    }
    const std::uint64_t query_id = next_query_id();
    if (query_id == 0) return;
    running_export = RunningExport{QueryKey{record->id, query_id}, path, 0, false};
    set_export_status(SessionStatus::busy("Exporting all rows… 0 rows written"));
    worker.send(ExportRequest{std::move(sql), std::move(path), record->id, query_id, std::move(options)});
}

// Returns false when no export runs, a cancel is already under way, or the worker does not take
// the cancel. The `cancelling` flag keeps "Cancelling export…" from being overwritten by progress,
// and makes a stop read "cancelled".
bool SessionState::cancel_export() {
    if (!running_export || running_export->cancelling) return false;
    if (!worker.cancel(running_export->key.connection_id, running_export->key.query_id)) return false;
    running_export->cancelling = true;
    set_export_status(SessionStatus::busy("Cancelling export…"));
    return true;
}

// Progress for any other key, or arriving after the export was forgotten, is dropped.
void SessionState::apply(ExportProgressReply reply) {
    if (!running_export || running_export->key != QueryKey{reply.connection_id, reply.query_id}) return;
    running_export->rows_written = reply.rows_written;
    if (!running_export->cancelling) {
        set_export_status(SessionStatus::busy("Exporting all rows… " + std::to_string(reply.rows_written) +
                                              " rows written"));
    }
}

void SessionState::apply(ExportFinishedReply reply) {
    if (!running_export || running_export->key != QueryKey{reply.connection_id, reply.query_id}) return;
    // Read before the reset, since the reset destroys the flag.
    const bool cancelled = running_export->cancelling;
    running_export.reset();
    if (is_active(reply.connection_id)) transaction = reply.transaction;
    using End = ExportFinishedReply::End;
    switch (reply.end) {
        case End::Written:
            set_export_status(SessionStatus::info("Exported " + std::to_string(reply.rows_written) +
                                                  " rows to " + reply.path.string()));
            break;
        case End::WritesData:
            set_export_status(SessionStatus::error(std::string(kExportWritesData)));
            break;
        case End::NotCreated:
            set_export_status(SessionStatus::error(csv_export_failed_text(reply.error)));
            break;
        case End::Stopped: {
            std::string text = export_stopped_text(reply.rows_written, cancelled ? "cancelled" : reply.error);
            // What was written stays on disk (a full disk stops it mid-way): say so, and where, so the person
            // can free the space it takes or finish the file by other means.
            std::error_code ignored;
            // The `error_code` overload keeps a failing check from throwing; an error counts as
            // the file not existing, so no path is named.
            if (!reply.path.empty() && std::filesystem::exists(reply.path, ignored))
                text += ". The partial file was kept: " + reply.path.string();
            set_export_status(SessionStatus::error(std::move(text)));
            break;
        }
    }
}

// `running_query` stays set until the finished reply arrives, so no new run can start in the
// meantime. `cancelling_query` marks that reply as one to report as a cancel.
bool SessionState::cancel_running() {
    if (!running_query) return false;
    if (!worker.cancel(running_query->connection_id, running_query->query_id)) return false;
    cancelling_query = running_query;
    status = SessionStatus::busy("Cancelling query…");
    return true;
}

// A new table starts at the first page with no filter and no count, and the new page is requested
// right away.
void SessionState::select_table(std::string schema, std::string table) {
    selected_table = TableRef{std::move(schema), std::move(table)};
    page_offset = 0;
    data_filter.clear();
    filtered_count.reset();
    data_error.reset();
    request_page();
}

// With a blank filter the page goes out without a query id and does not take the running slot. A
// filtered page becomes a statement built for the engine (SQLite for the sample) and takes the
// slot through `next_query`, so it is refused while anything runs.
void SessionState::request_page() {
    const ConnectionRecord* record = active_record();
    if (!selected_table || record == nullptr) return;
    if (filter_is_blank(data_filter)) {
        worker.send(BrowseTableRequest{selected_table->schema, selected_table->table, record->id, page_size,
                                       page_offset});
        return;
    }
    const Uuid connection_id = record->id;
    const auto query_id = next_query(browse_statement(record->is_sample ? Engine::Sqlite : record->engine,
                                                      selected_table->schema, selected_table->table,
                                                      page_size, page_offset, data_filter));
    if (!query_id) return;
    // The filtered count is asked for only with the first page, and the old count is dropped then.
    if (page_offset == 0) filtered_count.reset();
    worker.send(BrowseTableRequest{selected_table->schema, selected_table->table, connection_id, page_size,
                                   page_offset, data_filter, *query_id, page_offset == 0});
}

// Selects the first table that is not a view in the first schema. Without one, or with an empty
// catalog, nothing is selected.
void SessionState::set_catalog(Catalog new_catalog, std::shared_ptr<const CatalogNames> names) {
    catalog = std::move(new_catalog);
    catalog_names = std::move(names);
    selected_table.reset();
    if (catalog.empty()) return;
    for (const TableInfo& table : catalog.front().tables) {
        if (!table.is_view) {
            selected_table = TableRef{catalog.front().name, table.name};
            return;
        }
    }
}

// Never waits. It also checks after each drain whether a cancelled statement has outlived its
// deadline.
void SessionState::pump_replies() {
    for (WorkerReply& reply : worker.drain_ready()) apply_reply(std::move(reply));
    abandon_stuck_worker();
}

// Waits for replies. It is used where the caller needs the answer before going on, such as in the
// constructors and `add_and_connect`, and it does not check the abandon deadline.
void SessionState::pump_replies_blocking() {
    for (WorkerReply& reply : worker.drain_blocking()) apply_reply(std::move(reply));
}

void SessionState::apply_reply(WorkerReply reply) {
    std::visit([this](auto& r) { apply(std::move(r)); }, reply);
}

// A reply for a connection the user has since left is ignored. The sample connects without a
// status line.
void SessionState::apply(ConnectedReply reply) {
    if (!is_active(reply.connection_id)) return;
    connecting_ = false;
    connected = true;
    reconnects_on_run = false;
    transaction = TransactionState{};
    effects = std::move(reply.effects);
    mysql_syntax = reply.syntax;
    set_catalog(std::move(reply.catalog), std::move(reply.names));
    ConnectionRecord& record = *active_record();
    record.live = true;
    status = record.is_sample ? SessionStatus::none() : SessionStatus::info("Connected to " + reply.name);
}

// The error text from the worker becomes the status as it is.
void SessionState::apply(ConnectFailedReply reply) {
    if (!is_active(reply.connection_id)) return;
    connecting_ = false;
    connected = false;
    set_catalog({});
    active_record()->live = false;
    status = SessionStatus::error(std::move(reply.error));
}

// Progress is ignored for a stale key, a key being cancelled, or a connection no longer active.
// `query_generation` goes up with every new `query_result`, including these first rows.
void SessionState::apply(QueryProgressReply reply) {
    const QueryKey key{reply.connection_id, reply.query_id};
    if (running_query != key || cancelling_query == key || !is_active(key.connection_id)) return;
    if (reply.first_rows) {
        // The first rows show while the statement runs on to its end.
        query_result = std::move(*reply.first_rows);
        ++query_generation;
    }
    rows_read = reply.rows_read;
    status = SessionStatus::busy(reading_rest_text(reply.rows_read));
}

namespace {

// The status after a cancel the user asked for: what completed and what the engine undoes.
std::string cancel_report(const SessionState& session, const QueryFinishedReply& reply) {
    // There are two paths. A script uses the worker's count of completed statements. A single text
    // is split here, and the stopped statement is found from the error message.
    const ConnectionRecord* record = session.active_record();
    const std::vector<SqlStatement>& running_statements = session.running_statements;
    CancelledRun run;
    run.engine = record == nullptr || record->is_sample ? Engine::Sqlite : record->engine;
    run.reads = classify_text(session.running_sql, session.classify_context()).reads;
    run.in_transaction = inside_user_transaction(reply.transaction);
    const std::string_view text = session.running_sql;
    if (reply.script && !running_statements.empty()) {
        // A script stopped between statements names no stopped one: the worker's own "Cancelled".
        run.statements = running_statements.size();
        run.completed = reply.script->completed;
        // The worker's bare "Cancelled" means the script stopped between statements, so no
        // statement is named as stopped.
        const bool between = !reply.outcome.ok() && reply.outcome.error().message == "Cancelled";
        if (!between && run.completed < run.statements)
            run.stopped = running_statements[run.completed].text(text);
        return cancelled_text(run);
    }
    const std::vector<SqlStatement> statements = split_statements(text, run.engine, session.mysql_syntax);
    // At least 1, so a text that splits into nothing still counts as one statement.
    run.statements = std::max<std::size_t>(1, statements.size());
    // The statement finished before the cancel took hold: everything completed.
    if (reply.outcome.ok()) {
        run.completed = run.statements;
        return cancelled_text(run);
    }
    // Several statements in one text name the one that failed; the ones before it completed.
    const std::size_t failed = failed_statement_number(reply.outcome.error().message);
    if (failed > 0 && failed <= statements.size()) {
        run.completed = failed - 1;
        run.stopped = statements[failed - 1].text(text);
    } else {
        run.stopped = text;
    }
    return cancelled_text(run);
}

}  // namespace

// The reply is matched against, in order, the read counter, the abandon watch and the cancel. Only
// then is it a normal result or error for the running query.
void SessionState::apply(QueryFinishedReply reply) {
    const QueryKey key{reply.connection_id, reply.query_id};
    if (running_query == key) rows_read.reset();
    if (leaving_ && leaving_->query == key) leaving_.reset();  // the cancelled statement ended in time
    if (cancelling_query == key) {
        // A cancelled query shows neither its result nor its error, but what the cancel left behind.
        cancelling_query.reset();
        // A cancel can leave the transaction changed, so the worker's view of it is taken even
        // though the result is not.
        if (is_active(key.connection_id)) transaction = reply.transaction;
        if (running_query == key) {
            running_query.reset();
            if (is_active(key.connection_id)) status = SessionStatus::info(cancel_report(*this, reply));
        }
        return;
    }
    if (running_query != key) return;  // stale: abandoned by a reconnect
    running_query.reset();
    if (!is_active(reply.connection_id)) return;

    ConnectionRecord& record = *active_record();
    transaction = reply.transaction;
    mysql_syntax = reply.syntax;
    // A lost connection is marked not live, and `reconnects_on_run` records that the next run
    // reopens it. A reconnected reply marks it live again.
    if (reply.connection_lost) {
        connected = false;
        record.live = false;
        vesk_base::event_log::write("connection", std::string(engine_label(record.engine)) +
                                                      " connection \"" + record.name + "\" lost");
        // The worker keeps the record: the next run opens the connection again.
        reconnects_on_run = true;
    } else if (reply.reconnected) {
        connected = true;
        record.live = true;
        reconnects_on_run = false;
    }
    const std::vector<SqlStatement> statements = std::exchange(running_statements, {});
    if (!reply.outcome.ok()) {
        const Failure& failure = reply.outcome.error();
        std::string text = failure.message;
        std::size_t start = 0;  // byte offset of the failed statement in the text that was run
        if (reply.script && reply.script->failed && *reply.script->failed < statements.size()) {
            const std::size_t index = *reply.script->failed;
            start = statements[index].begin;
            text = "Statement " + std::to_string(index + 1) + " of " + std::to_string(statements.size()) +
                   " (line " + std::to_string(line_of(running_sql, start)) +
                   ") failed; the statements before it ran:\n" + text;
        }
        // The position is counted in characters from the start of `running_sql`. For example, if
        // the failed statement begins at byte 12 and those 12 bytes hold 10 characters, a failure
        // position of 4 gives 14.
        if (failure.position)
            error_position =
                utf8_char_count(std::string_view(running_sql).substr(0, start)) + *failure.position;
        status = SessionStatus::error(std::move(text));
        return;
    }
    QueryResult result = std::move(reply.outcome).value();
    std::string summary = reply.script ? script_summary(*reply.script) : summary_text(result);
    status = SessionStatus::info(reply.reconnected ? "Reconnected · " + summary : summary);
    query_result = std::move(result);
    ++query_generation;
    // Only successful runs enter the history. It is capped at `kHistoryLimit` by dropping the
    // oldest entry, and `running_sql` is moved in and left empty.
    if (history.size() >= kHistoryLimit) history.erase(history.begin());
    history.push_back(HistoryEntry{std::exchange(running_sql, {}), std::move(summary), reply.connection_id,
                                   query_generation});
}

// Unlike `set_catalog`, this keeps the selected table.
void SessionState::apply(CatalogRefreshedReply reply) {
    if (!is_active(reply.connection_id)) return;
    // The counts of the previous catalog stay until new ones arrive (none do inside a transaction).
    keep_row_counts(reply.catalog, catalog);
    catalog = std::move(reply.catalog);
    catalog_names = std::move(reply.names);
    effects = std::move(reply.effects);
}

void SessionState::apply(RowCountsReply reply) {
    if (!is_active(reply.connection_id)) return;
    apply_row_counts(catalog, reply.counts);
}

// A nonzero query id marks a filtered page that held the running slot; that slot is released here
// whether the page succeeded, failed or was cancelled.
void SessionState::apply(TablePageReply reply) {
    if (reply.query_id != 0) {
        const QueryKey key{reply.connection_id, reply.query_id};
        if (leaving_ && leaving_->query == key) leaving_.reset();
        const bool cancelled = cancelling_query == key;
        if (cancelled) cancelling_query.reset();
        if (running_query != key) return;  // stale: abandoned by a reconnect
        running_query.reset();
        running_sql.clear();
        if (cancelled) {
            // A cancelled page shows neither its rows nor its error; the rows shown before stay.
            if (is_active(key.connection_id)) status = SessionStatus::info(std::string(kQueryCancelledText));
            return;
        }
        if (is_active(key.connection_id) && reply.outcome.ok()) status = SessionStatus::none();
    }
    // A page for another table, offset or filter than the one now shown is dropped, so a slow
    // reply cannot replace a newer choice.
    if (!is_active(reply.connection_id) || !selected_table ||
        *selected_table != TableRef{reply.schema, reply.table} || page_offset != reply.offset ||
        data_filter != reply.filter) {
        return;
    }
    if (!reply.outcome.ok()) {
        // The rows shown belong to another page or table: they go, and the error takes their place.
        status = SessionStatus::error(reply.outcome.error().message);
        data_error = reply.outcome.error().message;
        // The generation moves only when rows actually disappear.
        if (data_result) {
            data_result.reset();
            ++data_generation;
        }
        return;
    }
    if (reply.count) filtered_count = reply.count;
    data_error.reset();
    data_result = std::move(reply.outcome).value();
    ++data_generation;
}

// Not keyed: whichever record is active is marked not live.
void SessionState::apply(DisconnectedReply) {
    connected = false;
    reconnects_on_run = false;
    if (ConnectionRecord* record = active_record()) record->live = false;
}

// The password lives only in `passwords`, keyed by id, where `connect_active` and
// `sync_connections` find it again. The new record becomes active.
void SessionState::add_and_start_connect(ConnectionRecord record, std::string password) {
    passwords[record.id] = std::move(password);
    connections.push_back(std::move(record));
    active = connections.size() - 1;
    connect_active();
}

void SessionState::add_and_connect(ConnectionRecord record, std::string password) {
    add_and_start_connect(std::move(record), std::move(password));
    pump_replies_blocking();
}

// The sample is classified as SQLite; with no active record there is no engine.
ClassifyContext SessionState::classify_context() const {
    const ConnectionRecord* record = active_record();
    std::optional<Engine> engine;
    if (record != nullptr) engine = record->is_sample ? Engine::Sqlite : record->engine;
    return ClassifyContext{engine, effects, mysql_syntax};
}

// The cancel comes first because it reads `running_query`; everything the connection showed is
// then cleared.
void SessionState::disconnect() {
    cancel_before_leaving();
    worker.send(DisconnectRequest{});
    connected = false;
    reconnects_on_run = false;
    if (ConnectionRecord* record = active_record()) record->live = false;
    running_query.reset();
    cancelling_query.reset();
    catalog.clear();
    catalog_names.reset();
    effects.reset();
    query_result.reset();
    data_result.reset();
    data_error.reset();
    selected_table.reset();
}

// Rebuilds the list with the sample entry first and reapplies the stored passwords. The active
// record is found again by id and keeps its live flag from before.
void SessionState::sync_connections(std::vector<ConnectionRecord> records) {
    const ConnectionRecord* current = active_record();
    const std::optional<Uuid> active_id = current ? std::optional(current->id) : std::nullopt;
    const bool was_live = current != nullptr && current->live;
    connections.clear();
    if (sample_entry) connections.push_back(*sample_entry);
    connections.insert(connections.end(), std::make_move_iterator(records.begin()),
                       std::make_move_iterator(records.end()));
    for (ConnectionRecord& record : connections) {
        if (auto password = passwords.find(record.id); password != passwords.end()) {
            record.password = password->second;
        }
    }
    for (std::size_t i = 0; active_id && i < connections.size(); ++i) {
        if (connections[i].id == *active_id) {
            active = i;
            connections[i].live = was_live;
            return;
        }
    }
    // The active record is gone, or there was none: the first entry becomes active, or none when
    // the list is empty, and what the old connection showed is cleared.
    active = 0;
    catalog.clear();
    catalog_names.reset();
    query_result.reset();
    data_result.reset();
    data_error.reset();
    selected_table.reset();
    // The active record is gone (removed here or by a collaborator): its live connection goes too, so
    // nothing runs on a connection the list no longer shows.
    if (active_id) {
        cancel_before_leaving();
        worker.send(DisconnectRequest{});
        connected = false;
        running_query.reset();
        cancelling_query.reset();
    }
}

}  // namespace db_client
