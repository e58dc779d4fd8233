#pragma once
// The UI thread's model of the database side: connections, the active one, its catalog, the two result
// slots with their generations, the running query, the history and the status message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/uuid.h"
#include "db/catalog.h"
#include "db/catalog_names.h"
#include "db/connection_record.h"
#include "db/destructive.h"
#include "db/results.h"
#include "db/sql_splitter.h"
#include "db/transaction_state.h"
#include "db/worker.h"

namespace db_client {

/// The status message: None, Busy, Info or Error, each but None with its text.
struct SessionStatus {
    enum class Kind { None, Busy, Info, Error };
    Kind kind = Kind::None;
    std::string text;

    static SessionStatus none() { return {}; }
    static SessionStatus busy(std::string text) { return {Kind::Busy, std::move(text)}; }
    static SessionStatus info(std::string text) { return {Kind::Info, std::move(text)}; }
    static SessionStatus error(std::string text) { return {Kind::Error, std::move(text)}; }
    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

/// One successful run of the query tab.
struct HistoryEntry {
    std::string sql;
    std::string summary;
    Uuid connection_id;
    std::uint64_t result_generation = 0;
};

/// A query in flight: (connection id, query id).
struct QueryKey {
    Uuid connection_id;
    std::uint64_t query_id = 0;
    friend bool operator==(const QueryKey&, const QueryKey&) = default;
};

/// An export of all rows in flight: its key (cancelled like a query), its file and its progress.
struct RunningExport {
    QueryKey key;
    std::filesystem::path path;
    std::uint64_t rows_written = 0;
    bool cancelling = false;
};

/// The status after an export of all rows stopped part way: "Export stopped after N rows: " and why.
std::string export_stopped_text(std::uint64_t rows_written, std::string_view why);
/// The status of an export refused because its statement writes.
inline constexpr std::string_view kExportWritesData = "Export stopped: the statement writes data";

/// A table chosen for browsing: (schema, table).
struct TableRef {
    std::string schema;
    std::string table;
    friend bool operator==(const TableRef&, const TableRef&) = default;
};

/// History keeps at most this many runs.
inline constexpr std::size_t kHistoryLimit = 20;
/// The sample connection's name.
inline constexpr std::string_view kSampleConnectionName = "Sample · chinook";
/// The query the sample workspace runs at start.
inline constexpr std::string_view kSampleQuery =
    "SELECT al.title AS album, ar.name AS artist, al.rating, al.release_date\n"
    "FROM albums al\n"
    "JOIN artists ar ON ar.artist_id = al.artist_id\n"
    "ORDER BY al.rating DESC;";

/// "Reading the rest of the result… 1,240,000 rows": the progress of a statement that runs to its end
/// after its first rows were shown.
std::string reading_rest_text(std::uint64_t rows_read);

/// "5 statements · 12 rows affected · 38 ms": what a finished script did.
std::string script_summary(const ScriptReport& report);

/// The built-in sample database's record (the same fixed id on every launch), opened in memory by SQLite.
ConnectionRecord sample_connection_record();

/// Everything the UI knows about the database side. UI thread only.
class SessionState {
  public:
    /// No connections; a freshly spawned worker whose replies call `wake`.
    explicit SessionState(WakeCallback wake = {});
    /// The sample workspace: the sample database connected, the sample query run, two example servers listed.
    static SessionState new_sample(WakeCallback wake = {});
    /// The user's workspace with the built-in sample entry: the sample database connected and active, no
    /// query run yet, the entry kept first in the list on every `sync_connections`.
    static SessionState new_with_sample_entry(WakeCallback wake = {});

    SessionState(SessionState&&) noexcept = default;
    SessionState& operator=(SessionState&&) = delete;

    /// Starts connecting the active record.
    void connect_active();
    /// Starts a query on the active connection.
    void run_query(std::string sql);
    /// Starts a script on the active connection: the statements of `text` (byte ranges from the splitter)
    /// run in order on the worker and stop at the first failure; one history entry, one catalog reload.
    void run_script(std::string text, std::vector<SqlStatement> statements);
    /// Asks the worker to cancel the running query; true when a cancel was issued.
    bool cancel_running();
    /// Runs `sql` again on the active connection to its end, every row into a new file at `path` written
    /// as `options` say (CSV with its header by default).
    void export_all_rows(std::string sql, std::filesystem::path path, ExportOptions options = {});
    /// Asks the worker to cancel the running export; true when a cancel was issued.
    bool cancel_export();
    /// Sets a status of the export and remembers it as the export's.
    void set_export_status(SessionStatus next);
    /// Selects a table and requests its first page.
    void select_table(std::string schema, std::string table);
    /// Requests the selected table's current page. Through a filter the page is read like a query (it
    /// waits for none to run, shows as running and can be cancelled); the first page counts the rows too.
    /// The caller has had the filtered statement confirmed when it needed to be.
    void request_page();
    /// Replaces the catalog (and its packed names, when known) and selects the first schema's first table
    /// (not a view).
    void set_catalog(Catalog catalog, std::shared_ptr<const CatalogNames> names = nullptr);
    /// Applies every reply that is ready.
    void pump_replies();
    /// Waits for and applies every pending reply.
    void pump_replies_blocking();
    /// Folds one worker reply into the state.
    void apply_reply(WorkerReply reply);
    /// Remembers the password, appends the record, makes it active and connects it, waiting for the answer.
    void add_and_connect(ConnectionRecord record, std::string password);
    /// Appends the record, makes it active and starts connecting without waiting.
    void add_and_start_connect(ConnectionRecord record, std::string password);
    /// Drops the live connection: the worker closes it, and the catalog, results and selection are cleared.
    void disconnect();
    /// Replaces the connection list with the document's records, keeping the active one by id; when the
    /// active record is gone, its live connection is dropped and what it showed is cleared.
    void sync_connections(std::vector<ConnectionRecord> records);

    /// What the classification of a text for the active connection knows: its engine, the server's lists
    /// of what may write (null until loaded) and how a MySQL session reads quotes.
    ClassifyContext classify_context() const;

    /// The active record, when `active` names one.
    const ConnectionRecord* active_record() const;
    ConnectionRecord* active_record();

    std::optional<QueryKey> running_query;
    std::optional<RunningExport> running_export;
    /// The status the last export step set, so that it is not read as a failed query.
    std::optional<SessionStatus> export_status;
    std::optional<QueryKey> cancelling_query;
    std::optional<QueryResult> query_result;
    std::optional<QueryResult> data_result;
    /// Why the selected table's last page could not be read; the data tab shows it instead of rows.
    std::optional<std::string> data_error;
    WorkerHandle worker;
    SessionStatus status;
    std::vector<ConnectionRecord> connections;
    /// The built-in sample entry listed before the document's records; never part of the document.
    /// Empty while the entry is hidden (and in sample mode, where the list is memory only anyway).
    std::optional<ConnectionRecord> sample_entry;
    Catalog catalog;
    /// The names of `catalog` as the worker packed them; null when the catalog came from elsewhere.
    std::shared_ptr<const CatalogNames> catalog_names;
    std::vector<HistoryEntry> history;
    std::string running_sql;
    std::optional<TableRef> selected_table;
    std::map<Uuid, std::string> passwords;
    std::size_t active = 0;
    std::uint64_t page_offset = 0;
    std::uint64_t page_size = 100;
    /// The WHERE condition the Data tab's pages are read through; blank for none. A new table clears it.
    std::string data_filter;
    /// The rows the filter keeps, when they were counted within the limit.
    std::optional<std::int64_t> filtered_count;
    std::uint64_t query_generation = 0;
    std::uint64_t data_generation = 0;
    std::uint64_t last_query_id = 0;
    bool connected = false;
    /// The active connection was lost while running a statement; the worker still holds its record, so
    /// the next run opens it again (after first reporting a transaction that was lost with it).
    bool reconnects_on_run = false;
    /// True when a run may be sent: the connection is live, or the worker reconnects it on the run.
    bool may_run() const { return connected || reconnects_on_run; }
    /// The active connection's transaction as its engine reported it after the last statement.
    TransactionState transaction;
    /// What the active connection's texts can reach that may write; null until loaded.
    std::shared_ptr<const EffectLists> effects;
    /// MySQL and MariaDB: how the active session reads quotes, as reported after its last statement.
    MysqlSyntax mysql_syntax;
    /// The statements of the running script in `running_sql`; empty for a single query.
    std::vector<SqlStatement> running_statements;
    /// The rows the running statement has read past its bounds while it runs to its end; absent until
    /// its first rows arrived (they are then in `query_result`).
    std::optional<std::uint64_t> rows_read;
    /// Where the last failure lies in the text that was run, in characters from its start, when the engine
    /// said; whoever shows the text takes it (and clears it) to put the caret there.
    std::optional<std::size_t> error_position;

  private:
    // Cancels the running query before its connection is switched, dropped or closed, and watches that
    // it ends: a worker whose statement has not ended by `deadline` is abandoned for a fresh one.
    void cancel_before_leaving();
    void abandon_stuck_worker();

    struct Leaving {
        QueryKey query;
        std::chrono::steady_clock::time_point deadline;
    };
    std::optional<Leaving> leaving_;
    bool connecting_ = false;  ///< a Connect for the active record awaits its answer

    void apply(ConnectedReply reply);
    void apply(ConnectFailedReply reply);
    void apply(QueryFinishedReply reply);
    void apply(TablePageReply reply);
    void apply(DisconnectedReply reply);
    void apply(CatalogRefreshedReply reply);
    void apply(RowCountsReply reply);
    void apply(ExportProgressReply reply);
    void apply(ExportFinishedReply reply);
    void apply(QueryProgressReply reply);
    std::uint64_t next_query_id();
    bool is_active(const Uuid& connection_id) const;
    // Starts a request for the running query or script; false (status set) when none may start.
    std::optional<std::uint64_t> next_query(std::string sql);
};

}  // namespace db_client
