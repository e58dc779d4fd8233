#include "db/pg/engine_pg.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/utf8.h"
#include "db/pg/pg_catalog.h"
#include "db/pg/pg_client.h"
#include "db/pg/pg_decode.h"
#include "db/pg/pg_types.h"
#include "db/run_options.h"
#include "db/server_cancel.h"
#include "db/sql_lexer.h"
#include "db/sql_splitter.h"

namespace db_client {

struct PgCancelToken {
    explicit PgCancelToken(PGcancel* token) : cancel(token) {}
    ~PgCancelToken() { PQfreeCancel(cancel); }
    PgCancelToken(const PgCancelToken&) = delete;
    PgCancelToken& operator=(const PgCancelToken&) = delete;

    /// Sends the cancel request and waits until the server took it; any failure is ignored.
    void send() const {
        if (cancel == nullptr) return;
        char error[256];
        PQcancel(cancel, error, sizeof error);
    }

    PGcancel* cancel;
};

namespace {

constexpr const char* kPreparePrefix = "Only one SQL statement at a time is supported: ";
// What the server says of a cancelled statement; also said when the cancel came before a round trip.
constexpr const char* kCancelled = "ERROR: canceling statement due to user request";
// Results come as the server's text: dates, times and intervals as the session's settings write them,
// every type (enums, ranges, composites, network addresses) readable without knowing its binary layout,
// and reals written shortest-exact.
constexpr int kTextFormat = 0;

constexpr const char* kTypeLookupSql =
    "SELECT t.oid, t.typname, CASE WHEN t.typcategory = 'A' THEN t.typelem ELSE 0::oid END, "
    "COALESCE(e.typname, '') FROM pg_catalog.pg_type t LEFT JOIN pg_catalog.pg_type e ON e.oid = t.typelem "
    "WHERE t.oid = ANY($1::oid[])";

std::uint32_t parse_oid(const std::string& text) {
    std::uint32_t oid = 0;
    std::from_chars(text.data(), text.data() + text.size(), oid);
    return oid;
}

// SQLSTATE of a statement refused inside the export's read-only transaction: it writes
// (read_only_sql_transaction).
constexpr std::string_view kReadOnlyRefused = "25006";

// One row of a result as cells.
Result<Row> pg_row(const PGresult* result, int row_index, const std::vector<PgType>& types, CellText mode) {
    const int column_count = PQnfields(result);
    Row row;
    row.reserve(static_cast<std::size_t>(column_count));
    for (int column = 0; column < column_count; ++column) {
        if (PQgetisnull(result, row_index, column)) {
            row.emplace_back(NullCell{});
            continue;
        }
        const std::string_view bytes(PQgetvalue(result, row_index, column),
                                     static_cast<std::size_t>(PQgetlength(result, row_index, column)));
        auto cell = decode_pg_text(bytes, types[static_cast<std::size_t>(column)], mode);
        if (!cell) return Failure{cell.error().message};
        row.push_back(std::move(cell).value());
    }
    return row;
}

// How a local sort reads a column's texts back.
ColumnTextKind column_text_kind(const PgType& type) {
    constexpr std::uint32_t kIntervalOid = 1186;
    constexpr std::uint32_t kTimetzOid = 1266;
    switch (type.kind) {
        case PgValueKind::Numeric:
            return ColumnTextKind::Decimal;
        case PgValueKind::Date:
            return ColumnTextKind::Date;
        case PgValueKind::Time:
            return ColumnTextKind::Time;
        case PgValueKind::Timestamp:
            return ColumnTextKind::Timestamp;
        case PgValueKind::Timestamptz:
            return ColumnTextKind::Timestamptz;
        default:
            break;
    }
    if (type.oid == kIntervalOid) return ColumnTextKind::Interval;
    if (type.oid == kTimetzOid) return ColumnTextKind::TimeTz;
    return ColumnTextKind::Plain;
}

std::vector<std::string> pg_columns(const PGresult* description) {
    std::vector<std::string> columns;
    for (int column = 0; column < PQnfields(description); ++column)
        columns.emplace_back(PQfname(description, column));
    return columns;
}

// The cursor a statement that only reads is fetched through, in a transaction of our own or in the
// user's. Reading it in batches lets the early stop close it, with no cancel and no rows beyond the last
// batch, and leaves the user's transaction open and usable.
constexpr const char* kCursorName = "dbc_rows";
// The first batch is one row, so that rows of unknown width cannot make it large; every later batch holds
// about kBatchBytes at the average width seen so far.
constexpr std::size_t kFirstBatchRows = 1;
constexpr std::size_t kStreamBatchRows = 10'000;
constexpr std::uint64_t kBatchBytes = 4'194'304;

// True when the server can read the statement through a cursor: a query, not SHOW, EXPLAIN or a command
// with RETURNING. A data-modifying WITH is refused by the server itself.
bool cursor_readable(std::string_view sql) {
    const std::string head = first_word(sql, lex_postgres(sql));
    return head == "SELECT" || head == "WITH" || head == "VALUES" || head == "TABLE";
}

// Sizes the FETCH batches from the bytes the rows took on the wire so far.
class BatchSizer {
  public:
    /// Rows to ask for next: at most `wanted`, at least 1.
    std::size_t next(std::size_t wanted) const {
        if (rows_ == 0) return std::min(wanted, kFirstBatchRows);
        const std::uint64_t per_row = std::max<std::uint64_t>(1, bytes_ / rows_);
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(kBatchBytes / per_row, 1, wanted));
    }
    /// Counts the rows of one fetched batch.
    void add(const PGresult* batch) {
        const int rows = PQntuples(batch);
        const int columns = PQnfields(batch);
        for (int row = 0; row < rows; ++row) {
            // Each cell also carries its 4-byte length.
            for (int column = 0; column < columns; ++column)
                bytes_ += 4 + static_cast<std::uint64_t>(PQgetlength(batch, row, column));
        }
        rows_ += static_cast<std::uint64_t>(rows);
    }

  private:
    std::uint64_t rows_ = 0;
    std::uint64_t bytes_ = 0;
};

std::string sqlstate_of(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// How collection ends once the bounds (or a conversion failure) stop keeping rows.
enum class Stop {
    None,       ///< still keeping rows
    Cancelled,  ///< the server was asked to cancel; what is in flight is read and dropped
    Draining,   ///< the statement runs to its end; the remaining rows are read and dropped
};

}  // namespace

struct PgConnection::Impl {
    PgConnPtr connection;
    std::shared_ptr<PgCancelToken> cancel;  ///< the early stop's own cancel, sent from the worker
    std::shared_ptr<ServerCancel> user_cancel;
    std::unordered_map<std::uint32_t, PgType> described_types;  ///< non-built-in types met so far

    QueryOutcome run(std::string_view sql, const RunOptions& options);
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    TransactionState transaction_state() const;

  private:
    // The outcome of reading a statement's rows, with what the read-only attempt needs to know.
    struct Collected {
        QueryOutcome outcome;
        bool stopped_early = false;  ///< stopped at the bounds (or a bad cell) before the statement's end
        std::string sqlstate;        ///< of the failure, when there was one
    };

    Result<bool> prepare(const std::string& sql);
    Result<std::vector<PgType>> column_types(const PGresult* description, bool& looked_up);
    Result<bool> describe_types(const std::vector<std::uint32_t>& oids);
    QueryOutcome execute_without_rows(std::chrono::steady_clock::time_point start);
    Collected collect_rows(const PGresult* description, const std::vector<PgType>& types, bool may_cancel,
                           std::chrono::steady_clock::time_point start, const RunOptions& options = {});
    Result<bool> declare_cursor(const std::string& sql);
    std::optional<PgResultPtr> fetch(std::size_t rows);
    Collected collect_from_cursor(const PGresult* description, const std::vector<PgType>& types,
                                  std::chrono::steady_clock::time_point start);
    StreamOutcome stream_from_cursor(const std::vector<PgType>& types, RowSink& sink);
    StreamOutcome stream_single_rows(const std::string& sql, const std::vector<PgType>& types, RowSink& sink);
    // Nothing when no cursor could be declared and the statement is still to run.
    std::optional<QueryOutcome> read_through_cursor(const std::string& sql, const PGresult* description,
                                                    const std::vector<PgType>& types,
                                                    std::chrono::steady_clock::time_point start);
    void finish_copy(const PGresult* result);
    // Runs a prepared and described statement that returns rows.
    QueryOutcome run_described(const std::string& text, const PGresult* description,
                               const std::vector<PgType>& types, bool looked_up,
                               std::chrono::steady_clock::time_point start, const RunOptions& options);
};

Result<bool> PgConnection::Impl::prepare(const std::string& sql) {
    const auto step = user_cancel->step();
    if (!step) return Failure{kCancelled};
    PgResultPtr prepared(PQprepare(connection.get(), "", sql.c_str(), 0, nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        // A connection that went away is not the statement's fault.
        if (PQstatus(connection.get()) == CONNECTION_BAD)
            return Failure{pg_result_error(prepared.get(), connection.get())};
        Failure failure{pg_result_error(prepared.get(), connection.get())};
        // The server names the 1-based character where it stopped reading.
        const char* position =
            prepared ? PQresultErrorField(prepared.get(), PG_DIAG_STATEMENT_POSITION) : nullptr;
        std::size_t character = 0;
        if (position != nullptr &&
            std::from_chars(position, position + std::strlen(position), character).ec == std::errc{} &&
            character > 0) {
            failure.position = character - 1;
        }
        // The server prepares only one command, so a text of several fails here; only then does the
        // message say why, and any other preparation failure is the server's message alone.
        if (split_statements(sql, Engine::Postgres).size() > 1)
            failure.message = kPreparePrefix + failure.message;
        return failure;
    }
    return true;
}

Result<bool> PgConnection::Impl::describe_types(const std::vector<std::uint32_t>& oids) {
    std::string array = "{";
    for (std::size_t i = 0; i < oids.size(); ++i) array += (i ? "," : "") + std::to_string(oids[i]);
    array += "}";
    auto rows = pg_exec(connection.get(), kTypeLookupSql, {array});
    if (!rows) return Failure{rows.error().message};
    for (int row = 0; row < PQntuples(rows->get()); ++row) {
        const std::uint32_t oid = parse_oid(pg_field_text(rows->get(), row, 0).value_or("0"));
        described_types[oid] = described_pg_type(oid, pg_field_text(rows->get(), row, 1).value_or(""),
                                                 parse_oid(pg_field_text(rows->get(), row, 2).value_or("0")),
                                                 pg_field_text(rows->get(), row, 3).value_or(""));
    }
    // A type dropped meanwhile still needs a name: its number.
    for (std::uint32_t oid : oids) {
        if (!described_types.contains(oid))
            described_types[oid] = described_pg_type(oid, std::to_string(oid), 0, "");
    }
    return true;
}

Result<std::vector<PgType>> PgConnection::Impl::column_types(const PGresult* description, bool& looked_up) {
    const int count = PQnfields(description);
    std::vector<std::uint32_t> unknown;
    for (int column = 0; column < count; ++column) {
        const Oid oid = PQftype(description, column);
        if (!builtin_pg_type(oid) && !described_types.contains(oid) &&
            std::ranges::find(unknown, oid) == unknown.end()) {
            unknown.push_back(oid);
        }
    }
    looked_up = !unknown.empty();
    if (looked_up) {
        auto described = describe_types(unknown);
        if (!described) return Failure{described.error().message};
    }
    std::vector<PgType> types;
    for (int column = 0; column < count; ++column) {
        const Oid oid = PQftype(description, column);
        auto builtin = builtin_pg_type(oid);
        types.push_back(builtin ? std::move(*builtin) : described_types.at(oid));
    }
    return types;
}

void PgConnection::Impl::finish_copy(const PGresult* result) {
    // COPY through this client has nowhere to read from or write to: end it so the connection stays usable.
    if (PQresultStatus(result) == PGRES_COPY_IN) {
        PQputCopyEnd(connection.get(), "COPY FROM STDIN is not supported by this client");
    } else if (PQresultStatus(result) == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        while (PQgetCopyData(connection.get(), &buffer, 0) > 0) PQfreemem(buffer);
    }
}

QueryOutcome PgConnection::Impl::execute_without_rows(std::chrono::steady_clock::time_point start) {
    const auto step = user_cancel->step();
    if (!step) return Failure{kCancelled};
    if (!PQsendQueryPrepared(connection.get(), "", 0, nullptr, nullptr, nullptr, kTextFormat)) {
        return Failure{pg_connection_error(connection.get())};
    }
    // A SELECT without columns still sends its (empty) rows: one at a time, counted by the server and
    // never kept.
    PQsetSingleRowMode(connection.get());
    std::optional<std::string> failure;
    std::uint64_t affected = 0;
    while (PgResultPtr result{PQgetResult(connection.get())}) {
        switch (PQresultStatus(result.get())) {
            case PGRES_SINGLE_TUPLE:
                break;
            case PGRES_COMMAND_OK:
            case PGRES_TUPLES_OK: {
                const char* count = PQcmdTuples(result.get());
                std::from_chars(count, count + std::char_traits<char>::length(count), affected);
                break;
            }
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
                finish_copy(result.get());
                break;
            default:
                if (!failure) failure = pg_result_error(result.get(), connection.get());
        }
    }
    if (failure) return Failure{*failure};
    QueryResult done;
    done.rows_affected = affected;
    done.elapsed_ms = elapsed_ms_since(start);
    return done;
}

PgConnection::Impl::Collected PgConnection::Impl::collect_rows(const PGresult* description,
                                                               const std::vector<PgType>& types,
                                                               bool may_cancel,
                                                               std::chrono::steady_clock::time_point start,
                                                               const RunOptions& options) {
    std::vector<std::string> columns = pg_columns(description);

    const auto step = user_cancel->step();
    if (!step) return {Failure{kCancelled}, false, {}};
    if (!PQsendQueryPrepared(connection.get(), "", 0, nullptr, nullptr, nullptr, kTextFormat)) {
        return {Failure{pg_connection_error(connection.get())}, false, {}};
    }
    // Row by row, so the bounds apply while fetching instead of after the whole result arrived.
    PQsetSingleRowMode(connection.get());

    RowCollector rows;
    Stop stop = Stop::None;
    std::optional<std::string> failure;
    std::string sqlstate;
    // Once the bounds are reached, what was kept is the result; the rest only counts.
    std::optional<QueryResult> kept;
    std::uint64_t read = 0;
    auto stop_collecting = [&] {
        if (may_cancel) {
            cancel->send();
            stop = Stop::Cancelled;
            return;
        }
        stop = Stop::Draining;
        if (failure) return;
        kept = std::move(rows).finish(columns, elapsed_ms_since(start));
        if (options.first_rows) options.first_rows(*kept);
    };
    while (PgResultPtr result{PQgetResult(connection.get())}) {
        switch (PQresultStatus(result.get())) {
            case PGRES_SINGLE_TUPLE: {
                ++read;
                if (stop == Stop::Draining && options.rows_read && read % kProgressEveryRows == 0)
                    options.rows_read(read);
                if (stop != Stop::None) break;
                if (rows.is_full()) {
                    rows.mark_truncated();
                    stop_collecting();
                    break;
                }
                auto row = pg_row(result.get(), 0, types, CellText::Limited);
                if (!row) {
                    failure = row.error().message;
                    stop_collecting();
                } else if (!rows.push(std::move(row).value())) {
                    stop_collecting();
                }
                break;
            }
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
                finish_copy(result.get());
                break;
            default:
                // After our own cancel request the server's cancellation error is expected and dropped.
                if (stop != Stop::Cancelled && !failure) {
                    failure = pg_result_error(result.get(), connection.get());
                    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
                    sqlstate = state ? state : "";
                }
        }
    }
    if (failure) return {Failure{*failure}, stop == Stop::Cancelled, std::move(sqlstate)};
    if (kept) {
        kept->elapsed_ms = elapsed_ms_since(start);
        return {std::move(*kept), false, {}};
    }
    return {std::move(rows).finish(std::move(columns), elapsed_ms_since(start)), stop == Stop::Cancelled, {}};
}

Result<bool> PgConnection::Impl::declare_cursor(const std::string& sql) {
    const auto step = user_cancel->step();
    if (!step) return Failure{kCancelled};
    // The extended protocol takes one command only, as the statement's own preparation did.
    const std::string declare = std::string("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR " + sql;
    PgResultPtr declared(
        PQexecParams(connection.get(), declare.c_str(), 0, nullptr, nullptr, nullptr, nullptr, kTextFormat));
    if (!declared || PQresultStatus(declared.get()) != PGRES_COMMAND_OK)
        return Failure{pg_result_error(declared.get(), connection.get())};
    return true;
}

std::optional<PgResultPtr> PgConnection::Impl::fetch(std::size_t rows) {
    const auto step = user_cancel->step();
    if (!step) return std::nullopt;
    const std::string sql = "FETCH " + std::to_string(rows) + " FROM " + kCursorName;
    // The result format asked for here overrides the cursor's: cells arrive as text.
    return PgResultPtr(
        PQexecParams(connection.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, kTextFormat));
}

PgConnection::Impl::Collected PgConnection::Impl::collect_from_cursor(
    const PGresult* description, const std::vector<PgType>& types,
    std::chrono::steady_clock::time_point start) {
    RowCollector rows;
    BatchSizer sizer;
    while (true) {
        // One row past the bound tells whether the result was cut.
        const std::size_t asked = sizer.next(kMaxResultRows + 1 - rows.size());
        auto batch = fetch(asked);
        if (!batch) return {Failure{kCancelled}, false, {}};
        if (!*batch || PQresultStatus(batch->get()) != PGRES_TUPLES_OK)
            return {Failure{pg_result_error(batch->get(), connection.get())}, false,
                    sqlstate_of(batch->get())};
        const int count = PQntuples(batch->get());
        for (int index = 0; index < count; ++index) {
            if (rows.is_full()) {
                rows.mark_truncated();
                return {std::move(rows).finish(pg_columns(description), elapsed_ms_since(start)), true, {}};
            }
            auto row = pg_row(batch->get(), index, types, CellText::Limited);
            if (!row) return {Failure{row.error().message}, true, {}};
            if (!rows.push(std::move(row).value()))
                return {std::move(rows).finish(pg_columns(description), elapsed_ms_since(start)), true, {}};
        }
        if (static_cast<std::size_t>(count) < asked)
            return {std::move(rows).finish(pg_columns(description), elapsed_ms_since(start)), false, {}};
        sizer.add(batch->get());
    }
}

std::optional<QueryOutcome> PgConnection::Impl::read_through_cursor(
    const std::string& sql, const PGresult* description, const std::vector<PgType>& types,
    std::chrono::steady_clock::time_point start) {
    // Outside a transaction the cursor needs one; nothing in it writes, so it is simply rolled back.
    // Inside the user's transaction the cursor lives in theirs and is closed at the end, leaving it open;
    // a failed DECLARE would abort theirs, so a cursor of the same name they hold means no cursor.
    const bool own = PQtransactionStatus(connection.get()) == PQTRANS_IDLE;
    if (own) {
        if (!pg_exec(connection.get(), "BEGIN")) return std::nullopt;
    } else {
        auto held =
            pg_exec(connection.get(), "SELECT 1 FROM pg_catalog.pg_cursors WHERE name = $1", {kCursorName});
        if (!held || PQntuples(held->get()) > 0) return std::nullopt;
    }
    auto finish = [&] {
        if (own) {
            pg_exec(connection.get(), "ROLLBACK");
        } else if (PQtransactionStatus(connection.get()) == PQTRANS_INTRANS) {
            pg_exec(connection.get(), (std::string("CLOSE ") + kCursorName).c_str());
        }
    };
    if (auto declared = declare_cursor(sql); !declared) {
        finish();
        if (own) return std::nullopt;
        return QueryOutcome{Failure{declared.error().message}};
    }
    Collected read = collect_from_cursor(description, types, start);
    finish();
    return std::move(read.outcome);
}

QueryOutcome PgConnection::Impl::run(std::string_view sql, const RunOptions& options) {
    const std::string_view trimmed = trim_statement(sql);
    if (trimmed.empty()) return empty_statement_result();
    const auto start = std::chrono::steady_clock::now();
    const std::string text(trimmed);

    auto prepared = prepare(text);
    if (!prepared) {
        Failure failure = prepared.error();
        // Positions count from the start of the text as given, before the trim.
        if (failure.position)
            *failure.position +=
                utf8_char_count(sql.substr(0, static_cast<std::size_t>(trimmed.data() - sql.data())));
        return failure;
    }
    PgResultPtr description;
    {
        const auto step = user_cancel->step();
        if (!step) return Failure{kCancelled};
        description.reset(PQdescribePrepared(connection.get(), ""));
    }
    if (!description || PQresultStatus(description.get()) != PGRES_COMMAND_OK) {
        return Failure{pg_result_error(description.get(), connection.get())};
    }
    if (PQnfields(description.get()) == 0) return execute_without_rows(start);

    bool looked_up = false;
    auto types = column_types(description.get(), looked_up);
    if (!types) return Failure{types.error().message};
    QueryOutcome outcome = run_described(text, description.get(), types.value(), looked_up, start, options);
    if (outcome.ok()) {
        for (const PgType& type : types.value()) outcome->column_kinds.push_back(column_text_kind(type));
    }
    return outcome;
}

QueryOutcome PgConnection::Impl::run_described(const std::string& text, const PGresult* description,
                                               const std::vector<PgType>& types, bool looked_up,
                                               std::chrono::steady_clock::time_point start,
                                               const RunOptions& options) {
    // A text that only reads loses nothing when it stops at the bounds: a query is fetched through a
    // cursor (the planner aims at its first rows, and closing it stops it), anything else outside a
    // transaction is cancelled. Everything else runs once to its end, exactly as typed, in the session's
    // own transaction mode; the rows past the bounds are read and dropped.
    const PGTransactionStatusType status = PQtransactionStatus(connection.get());
    if (options.may_stop_early && status != PQTRANS_INERROR && cursor_readable(text)) {
        if (auto read = read_through_cursor(text, description, types, start)) return std::move(*read);
        looked_up = true;
    }
    if (looked_up) {
        // The type lookup or the cursor's statements replaced the unnamed prepared statement.
        auto again = prepare(text);
        if (!again) return Failure{again.error().message};
    }
    // A cancel inside the user's transaction would abort it.
    const bool may_cancel = options.may_stop_early && status == PQTRANS_IDLE;
    return std::move(collect_rows(description, types, may_cancel, start, options).outcome);
}

StreamOutcome PgConnection::Impl::stream_from_cursor(const std::vector<PgType>& types, RowSink& sink) {
    // The next batch is asked for before this one is written, so the server reads while the file is
    // written. One step spans the reading: the user's cancel reaches whichever FETCH is on the server.
    const auto step = user_cancel->step();
    if (!step) return StreamOutcome::failed(kCancelled);
    auto send_fetch = [this](std::size_t rows) {
        const std::string sql = "FETCH " + std::to_string(rows) + " FROM " + kCursorName;
        return PQsendQueryParams(connection.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                 kTextFormat) == 1;
    };
    // The FETCH's result; the connection is free for the next command after it.
    auto take_result = [this] {
        PgResultPtr result(PQgetResult(connection.get()));
        while (PgResultPtr extra{PQgetResult(connection.get())}) {
        }
        return result;
    };
    BatchSizer sizer;
    std::size_t asked = sizer.next(kStreamBatchRows);
    if (!send_fetch(asked)) return StreamOutcome::failed(pg_connection_error(connection.get()));
    while (true) {
        PgResultPtr batch = take_result();
        if (!batch || PQresultStatus(batch.get()) != PGRES_TUPLES_OK) {
            if (sqlstate_of(batch.get()) == kReadOnlyRefused) return StreamOutcome::writes_data();
            return StreamOutcome::failed(pg_result_error(batch.get(), connection.get()));
        }
        const int count = PQntuples(batch.get());
        const bool last = static_cast<std::size_t>(count) < asked;
        if (!last) {
            if (user_cancel->requested()) return StreamOutcome::failed(kCancelled);
            sizer.add(batch.get());
            asked = sizer.next(kStreamBatchRows);
            if (!send_fetch(asked)) return StreamOutcome::failed(pg_connection_error(connection.get()));
        }
        for (int index = 0; index < count; ++index) {
            auto row = pg_row(batch.get(), index, types, CellText::Whole);
            vesk::Status taken = row ? sink.row(row.value()) : vesk::Status(Failure{row.error().message});
            if (!taken) {
                if (!last) take_result();
                return StreamOutcome::failed(taken.error().message);
            }
        }
        if (last) return StreamOutcome::finished();
    }
}

StreamOutcome PgConnection::Impl::stream_single_rows(const std::string& sql, const std::vector<PgType>& types,
                                                     RowSink& sink) {
    // The simple-query BEGIN dropped the unnamed prepared statement.
    auto again = prepare(sql);
    if (!again) return StreamOutcome::failed(again.error().message);
    // The user's cancel reaches the statement only while it is on the server, never the ROLLBACK after it.
    const auto step = user_cancel->step();
    if (!step) return StreamOutcome::failed(kCancelled);
    if (!PQsendQueryPrepared(connection.get(), "", 0, nullptr, nullptr, nullptr, kTextFormat))
        return StreamOutcome::failed(pg_connection_error(connection.get()));
    PQsetSingleRowMode(connection.get());
    std::optional<std::string> failure;
    std::string sqlstate;
    bool stopped = false;  // our cancel was sent: the rest is read and dropped
    while (PgResultPtr result{PQgetResult(connection.get())}) {
        switch (PQresultStatus(result.get())) {
            case PGRES_SINGLE_TUPLE: {
                if (stopped) break;
                auto row = pg_row(result.get(), 0, types, CellText::Whole);
                vesk::Status taken = row ? sink.row(row.value()) : vesk::Status(Failure{row.error().message});
                if (!taken) {
                    failure = taken.error().message;
                    cancel->send();
                    stopped = true;
                }
                break;
            }
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
                finish_copy(result.get());
                break;
            default:
                if (!failure) {
                    failure = pg_result_error(result.get(), connection.get());
                    sqlstate = sqlstate_of(result.get());
                }
        }
    }
    if (sqlstate == kReadOnlyRefused) return StreamOutcome::writes_data();
    if (failure) return StreamOutcome::failed(std::move(*failure));
    return StreamOutcome::finished();
}

StreamOutcome PgConnection::Impl::stream(std::string_view sql, RowSink& sink) {
    const std::string text(trim_statement(sql));
    if (text.empty()) return StreamOutcome::failed(std::string(kStreamNoRows));
    // BEGIN READ ONLY would not start a transaction of its own inside the user's, and the statement would
    // then run there unguarded.
    if (PQtransactionStatus(connection.get()) != PQTRANS_IDLE)
        return StreamOutcome::failed(std::string(kStreamInTransaction));
    auto prepared = prepare(text);
    if (!prepared) return StreamOutcome::failed(prepared.error().message);
    PgResultPtr description(PQdescribePrepared(connection.get(), ""));
    if (!description || PQresultStatus(description.get()) != PGRES_COMMAND_OK)
        return StreamOutcome::failed(pg_result_error(description.get(), connection.get()));
    if (PQnfields(description.get()) == 0) return StreamOutcome::failed(std::string(kStreamNoRows));
    bool looked_up = false;
    auto types = column_types(description.get(), looked_up);
    if (!types) return StreamOutcome::failed(types.error().message);

    auto begin = [&] { return pg_exec(connection.get(), "BEGIN READ ONLY"); };
    if (auto begun = begin(); !begun) return StreamOutcome::failed(begun.error().message);
    const bool through_cursor = cursor_readable(text) && declare_cursor(text).ok();
    if (!through_cursor && cursor_readable(text)) {
        // The refused DECLARE aborted the transaction.
        pg_exec(connection.get(), "ROLLBACK");
        if (auto begun = begin(); !begun) return StreamOutcome::failed(begun.error().message);
    }
    // Nothing is written in the transaction, so it always ends with a rollback, which also closes the cursor.
    auto outcome = [&]() -> StreamOutcome {
        if (auto begun = sink.begin(pg_columns(description.get())); !begun)
            return StreamOutcome::failed(begun.error().message);
        return through_cursor ? stream_from_cursor(types.value(), sink)
                              : stream_single_rows(text, types.value(), sink);
    }();
    pg_exec(connection.get(), "ROLLBACK");
    return outcome;
}

TransactionState PgConnection::Impl::transaction_state() const {
    TransactionState state;
    const PGTransactionStatusType status = PQtransactionStatus(connection.get());
    state.open = status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    state.failed = status == PQTRANS_INERROR;
    return state;
}

PgConnection::PgConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PgConnection::~PgConnection() = default;

namespace {

// libpq tells without words that a password was wanted and none was at hand; a refused one it reports
// only in the server's text ("password authentication failed", SQLSTATE 28P01).
PasswordTrouble pg_password_trouble(PGconn* connection, const std::string& error) {
    if (PQconnectionNeedsPassword(connection)) return PasswordTrouble::Missing;
    if (PQconnectionUsedPassword(connection) &&
        error.find("password authentication failed") != std::string::npos)
        return PasswordTrouble::Refused;
    return PasswordTrouble::None;
}

}  // namespace

Result<std::unique_ptr<PgConnection>> PgConnection::open(const ConnectionRecord& record,
                                                         PasswordTrouble* trouble) {
    const std::string host = record.host.empty() ? "localhost" : record.host;
    const std::string port = std::to_string(record.port == 0 ? 5432 : record.port);
    std::vector<const char*> keys{"host",    "port",           "connect_timeout", "application_name",
                                  "sslmode", "client_encoding"};
    // TLS when the server offers it, plain otherwise.
    std::vector<const char*> values{host.c_str(), port.c_str(), "10", "vesk-db-client", "prefer", "UTF8"};
    auto set_if_given = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        keys.push_back(key);
        values.push_back(value.c_str());
    };
    set_if_given("user", record.user);
    set_if_given("password", record.password);
    set_if_given("dbname", record.database);
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // expand_dbname 0: a database name is only ever a name, never a connection string.
    PgConnPtr connection(PQconnectdbParams(keys.data(), values.data(), 0));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
        std::string error = pg_connection_error(connection.get());
        if (trouble != nullptr && connection) *trouble = pg_password_trouble(connection.get(), error);
        return Failure{std::move(error)};
    }
    // Server notices (such as "drop cascades to …") are not errors; libpq would print them to stderr.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->cancel = std::make_shared<PgCancelToken>(PQgetCancel(connection.get()));
    impl->user_cancel = std::make_shared<ServerCancel>([token = impl->cancel] { token->send(); });
    impl->connection = std::move(connection);
    return std::unique_ptr<PgConnection>(new PgConnection(std::move(impl)));
}

Result<Catalog> PgConnection::load_catalog() {
    return load_pg_catalog(impl_->connection.get());
}

Result<EffectLists> PgConnection::load_effects() {
    return load_pg_effects(impl_->connection.get());
}

RowCounts PgConnection::count_rows(const Catalog& catalog, const CountLimits& limits,
                                   const StopCounting& stop) {
    return count_pg_rows(impl_->connection.get(), catalog, limits, stop);
}

TransactionState PgConnection::transaction_state() const {
    return impl_->transaction_state();
}

bool PgConnection::connection_lost() const {
    return PQstatus(impl_->connection.get()) == CONNECTION_BAD;
}

QueryOutcome PgConnection::run(std::string_view sql, const RunOptions& options) {
    return impl_->run(sql, options);
}

StreamOutcome PgConnection::stream(std::string_view sql, RowSink& sink) {
    return impl_->stream(sql, sink);
}

ServerCancelHandle PgConnection::cancel_handle(std::uint64_t query_id) {
    impl_->user_cancel->arm(query_id);
    return ServerCancelHandle{impl_->user_cancel, query_id};
}

void PgConnection::query_ended() {
    impl_->user_cancel->disarm();
}

}  // namespace db_client
