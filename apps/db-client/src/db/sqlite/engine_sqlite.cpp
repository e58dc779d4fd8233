#include "db/sqlite/engine_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "db/sql_text.h"
#include "db/sqlite/sample_db.h"

namespace db_client {

namespace {

// Owns a prepared statement.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    sqlite3_stmt** out() { return &stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

Failure failure_of(sqlite3* db) {
    return Failure{sqlite3_errmsg(db)};
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

std::string_view column_bytes(sqlite3_stmt* stmt, int column) {
    const void* bytes = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string_view();
}

Cell convert_value(sqlite3_stmt* stmt, int column, CellText mode = CellText::Limited) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_TEXT:
            return cell_text(utf8_lossy(column_text(stmt, column)), mode);
        case SQLITE_BLOB:
            return blob_cell(column_bytes(stmt, column), mode);
        default:
            return NullCell{};
    }
}

// Runs a statement whose rows are read by `on_row`; the failure is the library's message.
template <class OnRow>
Result<bool> for_each_row(sqlite3* db, const std::string& sql, OnRow on_row) {
    Statement stmt;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
        return failure_of(db);
    }
    while (true) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) return failure_of(db);
        on_row(stmt.get());
    }
}

/// The one schema of a SQLite database: its main file.
constexpr const char* kSchemaName = "main";

std::string quoted(std::string_view name) {
    return quote_with(name, '"');
}

Result<bool> load_table_details(sqlite3* db, TableInfo& table) {
    const std::string name = quoted(table.name);
    auto columns = for_each_row(db, "PRAGMA table_info(" + name + ")", [&table](sqlite3_stmt* row) {
        ColumnInfo column;
        column.name = column_text(row, 1);
        column.data_type = column_text(row, 2);
        column.not_null = sqlite3_column_int(row, 3) != 0;
        if (sqlite3_column_type(row, 4) != SQLITE_NULL) column.default_value = column_text(row, 4);
        column.primary_key = sqlite3_column_int(row, 5) != 0;
        column.category = classify_type(column.data_type);
        table.columns.push_back(std::move(column));
    });
    if (!columns) {
        // A view over a dropped table cannot list its columns; it keeps its place and says why.
        table.columns.clear();
        table.columns_error = columns.error().message;
        return true;
    }

    auto keys = for_each_row(db, "PRAGMA foreign_key_list(" + name + ")", [&table](sqlite3_stmt* row) {
        table.foreign_keys.push_back(
            {column_text(row, 3), column_text(row, 2), column_text(row, 4), kSchemaName});
    });
    if (!keys) return keys;

    auto indexes = for_each_row(db, "PRAGMA index_list(" + name + ")", [&table](sqlite3_stmt* row) {
        std::string index_name = column_text(row, 1);
        if (index_name.starts_with("sqlite_autoindex")) return;
        table.indexes.push_back({std::move(index_name), sqlite3_column_int(row, 2) != 0, {}});
    });
    if (!indexes) return indexes;
    for (IndexInfo& index : table.indexes) {
        // index_xinfo also lists the rowid the index carries (key 0) and tells a descending key.
        auto info =
            for_each_row(db, "PRAGMA index_xinfo(" + quoted(index.name) + ")", [&index](sqlite3_stmt* row) {
                if (sqlite3_column_int(row, 5) == 0) return;
                index.columns.push_back(column_text(row, 2) +
                                        (sqlite3_column_int(row, 3) != 0 ? " DESC" : ""));
            });
        if (!info) return info;
    }
    return true;
}

// True when the text after the first statement holds another statement (or something that is not
// white space or a comment, which would be a second statement with an error in it).
bool holds_further_statement(sqlite3* db, const char* tail, const char* end) {
    if (tail == nullptr || tail >= end) return false;
    Statement next;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), next.out(), nullptr);
    return rc != SQLITE_OK || next.get() != nullptr;
}

}  // namespace

void SqliteInterrupt::interrupt(std::uint64_t query_id) {
    if (query_id == 0) return;
    cancelled_ = query_id;
    std::lock_guard lock(mutex_);
    if (db_ != nullptr && armed_ == query_id) sqlite3_interrupt(db_);
}

bool SqliteInterrupt::cancel_requested() const {
    const std::uint64_t armed = armed_;
    return armed != 0 && cancelled_ == armed;
}

void SqliteInterrupt::detach() {
    std::lock_guard lock(mutex_);
    db_ = nullptr;
}

SqliteConnection::SqliteConnection(sqlite3* db) : db_(db), interrupt_(std::make_shared<SqliteInterrupt>(db)) {
    // Every 1,000 virtual machine steps: ends a cancelled query whose interrupt SQLite dropped, and a
    // row count over its limit.
    if (db_ != nullptr) sqlite3_progress_handler(db_, 1000, &SqliteConnection::on_progress, this);
}

int SqliteConnection::on_progress(void* self) {
    const auto* connection = static_cast<const SqliteConnection*>(self);
    if (connection->interrupt_->cancel_requested()) return 1;
    return connection->deadline_ && std::chrono::steady_clock::now() >= *connection->deadline_ ? 1 : 0;
}

SqliteCancel SqliteConnection::cancel_handle(std::uint64_t query_id) {
    interrupt_->arm(query_id);
    return SqliteCancel{interrupt_, query_id};
}

TransactionState SqliteConnection::transaction_state() const {
    TransactionState state;
    state.open = sqlite3_get_autocommit(db_) == 0;
    return state;
}

RowCounts SqliteConnection::count_rows(const Catalog& catalog, const CountLimits& limits,
                                       const StopCounting& stop) {
    // SQLite views keep their counts: they run in this process on this file, with nothing to lock out.
    return count_within_limits(
        catalog, limits, stop, true,
        [this](const std::string&, const std::string& table, std::chrono::milliseconds limit) {
            deadline_ = std::chrono::steady_clock::now() + limit;
            std::optional<std::int64_t> count;
            auto counted =
                for_each_row(db_, "SELECT COUNT(*) FROM " + quoted(table),
                             [&count](sqlite3_stmt* row) { count = sqlite3_column_int64(row, 0); });
            deadline_.reset();
            return counted ? count : std::nullopt;
        });
}

SqliteConnection::~SqliteConnection() {
    interrupt_->detach();
    sqlite3_finalize(hold_);
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const ConnectionRecord& record) {
    if (!record.is_sample && record.file_path.empty()) return Failure{"SQLite connection has no file path"};
    const std::string path = record.is_sample ? ":memory:" : record.file_path;
    // Connecting never creates a file: a mistyped path must fail rather than leave an empty database behind.
    // The dialog creates a new file when the user asks for one.
    const bool in_memory = path == ":memory:";
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | (in_memory ? SQLITE_OPEN_CREATE : 0), nullptr);
    // The connection owns the handle from here on, so every failure below closes it.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (rc != SQLITE_OK) {
        if (rc == SQLITE_CANTOPEN && sqlite3_system_errno(db) == ENOENT)
            return Failure{"No such file: " + path};
        return failure_of(db);
    }
    if (record.is_sample) {
        for (std::string_view batch : {kSampleSchemaSql, kSampleDataSql}) {
            if (sqlite3_exec(db, std::string(batch).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                return failure_of(db);
            }
        }
    } else {
        // SQLite opens files lazily; reading the schema version makes a file that is not a database
        // (or a directory) fail here instead of looking like an empty database.
        auto probe = for_each_row(db, "PRAGMA schema_version", [](sqlite3_stmt*) {});
        if (!probe) return Failure{probe.error().message};
    }
    return connection;
}

Result<Catalog> SqliteConnection::load_catalog() {
    std::vector<TableInfo> tables;
    auto listed =
        for_each_row(db_,
                     "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT "
                     "LIKE 'sqlite_%' ORDER BY type DESC, name",
                     [&tables](sqlite3_stmt* row) {
                         TableInfo table;
                         table.name = column_text(row, 0);
                         table.is_view = column_text(row, 1) == "view";
                         tables.push_back(std::move(table));
                     });
    if (!listed) return Failure{listed.error().message};
    for (TableInfo& table : tables) {
        auto details = load_table_details(db_, table);
        if (!details) return Failure{details.error().message};
    }
    return Catalog{SchemaInfo{kSchemaName, std::move(tables)}};
}

QueryOutcome SqliteConnection::run(std::string_view sql, const RunOptions& options) {
    const std::string_view statement = trim_statement(sql);
    if (statement.empty()) return empty_statement_result();
    const auto start = std::chrono::steady_clock::now();

    // SQLite forgets an interrupt when parsing starts while no statement runs, so a cancel landing just
    // before a long parse would wait for its end. A trivial statement kept running meanwhile makes the
    // parser keep and honour it; a cancel before that is seen by the check below.
    if (hold_ == nullptr) sqlite3_prepare_v2(db_, "SELECT 1", -1, &hold_, nullptr);
    if (hold_ != nullptr) sqlite3_step(hold_);
    if (interrupt_->cancel_requested()) {
        sqlite3_reset(hold_);
        return Failure{sqlite3_errstr(SQLITE_INTERRUPT)};
    }
    Statement stmt;
    const char* tail = nullptr;
    const int prepared =
        sqlite3_prepare_v2(db_, statement.data(), static_cast<int>(statement.size()), stmt.out(), &tail);
    // Read before the reset below, which replaces the connection's error.
    const std::string prepare_error = prepared == SQLITE_OK ? std::string() : sqlite3_errmsg(db_);
    const bool further =
        prepared == SQLITE_OK && holds_further_statement(db_, tail, statement.data() + statement.size());
    sqlite3_reset(hold_);
    if (prepared != SQLITE_OK) return Failure{prepare_error};
    if (further) return Failure{"Multiple statements provided"};
    // A cancel that landed while preparing found no running statement to interrupt.
    if (interrupt_->cancel_requested()) return Failure{sqlite3_errstr(SQLITE_INTERRUPT)};

    const int column_count = stmt.get() ? sqlite3_column_count(stmt.get()) : 0;
    if (column_count == 0) {
        // The library's per-statement count leaves out trigger and cascade rows but keeps the last
        // INSERT/UPDATE/DELETE's figure across DDL; the total count moves only when this statement
        // changed rows, so it tells which of the two the statement was.
        const sqlite3_int64 before = sqlite3_total_changes64(db_);
        int rc = SQLITE_DONE;
        while (stmt.get() && (rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return failure_of(db_);
        QueryResult result;
        const bool changed_rows = sqlite3_total_changes64(db_) != before;
        result.rows_affected = changed_rows ? static_cast<std::uint64_t>(sqlite3_changes64(db_)) : 0;
        result.elapsed_ms = elapsed_ms_since(start);
        return result;
    }

    std::vector<std::string> columns;
    columns.reserve(static_cast<std::size_t>(column_count));
    for (int i = 0; i < column_count; ++i) {
        const char* name = sqlite3_column_name(stmt.get(), i);
        columns.emplace_back(name ? name : "");
    }
    // Only a text that reads may stop at the bounds, and only when SQLite agrees that the statement
    // leaves the file alone; anything else steps to its end and its extra rows are dropped.
    const bool may_stop = options.may_stop_early && sqlite3_stmt_readonly(stmt.get()) != 0;
    RowCollector collector;
    std::optional<QueryResult> kept;
    std::uint64_t read = 0;
    while (true) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return failure_of(db_);
        ++read;
        if (kept) {
            if (options.rows_read && read % kProgressEveryRows == 0) options.rows_read(read);
            continue;
        }
        bool full = collector.is_full();
        if (full) {
            collector.mark_truncated();
        } else {
            Row row;
            row.reserve(static_cast<std::size_t>(column_count));
            for (int i = 0; i < column_count; ++i) row.push_back(convert_value(stmt.get(), i));
            full = !collector.push(std::move(row));
        }
        if (!full) continue;
        if (may_stop) break;
        kept = std::move(collector).finish(columns, elapsed_ms_since(start));
        if (options.first_rows) options.first_rows(*kept);
    }
    if (kept) {
        kept->elapsed_ms = elapsed_ms_since(start);
        return std::move(*kept);
    }
    return std::move(collector).finish(std::move(columns), elapsed_ms_since(start));
}

StreamOutcome SqliteConnection::stream(std::string_view sql, RowSink& sink) {
    const std::string_view statement = trim_statement(sql);
    if (statement.empty()) return StreamOutcome::failed(std::string(kStreamNoRows));
    if (interrupt_->cancel_requested()) return StreamOutcome::failed(sqlite3_errstr(SQLITE_INTERRUPT));
    Statement stmt;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, statement.data(), static_cast<int>(statement.size()), stmt.out(), &tail) !=
        SQLITE_OK) {
        return StreamOutcome::failed(sqlite3_errmsg(db_));
    }
    if (holds_further_statement(db_, tail, statement.data() + statement.size()))
        return StreamOutcome::failed("Multiple statements provided");
    // SQLite knows before the first step whether a statement may change the database file.
    if (stmt.get() == nullptr) return StreamOutcome::failed(std::string(kStreamNoRows));
    if (!sqlite3_stmt_readonly(stmt.get())) return StreamOutcome::writes_data();
    const int column_count = sqlite3_column_count(stmt.get());
    if (column_count == 0) return StreamOutcome::failed(std::string(kStreamNoRows));

    std::vector<std::string> columns;
    for (int i = 0; i < column_count; ++i) {
        const char* name = sqlite3_column_name(stmt.get(), i);
        columns.emplace_back(name ? name : "");
    }
    if (auto begun = sink.begin(columns); !begun) return StreamOutcome::failed(begun.error().message);
    Row row;
    while (true) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) return StreamOutcome::finished();
        if (rc != SQLITE_ROW) return StreamOutcome::failed(sqlite3_errmsg(db_));
        row.clear();
        for (int i = 0; i < column_count; ++i) row.push_back(convert_value(stmt.get(), i, CellText::Whole));
        if (auto taken = sink.row(row); !taken) return StreamOutcome::failed(taken.error().message);
    }
}

}  // namespace db_client
