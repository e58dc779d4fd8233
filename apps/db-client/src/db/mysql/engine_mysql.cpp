#include "db/mysql/engine_mysql.h"

#include <cctype>
#include <chrono>
#include <string>

#include "db/mysql/mysql_catalog.h"
#include "db/mysql/mysql_client.h"
#include "db/mysql/mysql_values.h"
#include "db/server_cancel.h"
#include "db/sql_lexer.h"

namespace db_client {

namespace {

struct ResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

// ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION: the statement writes.
constexpr unsigned kReadOnlyRefused = 1792;
// ER_QUERY_INTERRUPTED, with the server's text: also said when the cancel came before the statement.
constexpr unsigned kInterrupted = 1317;
constexpr const char* kInterruptedText = "Query execution was interrupted";

// Errors after which the connection is gone: "server has gone away", "lost connection during query",
// and MariaDB's "connection was killed".
bool means_connection_lost(unsigned error) {
    return error == 2006 || error == 2013 || error == 1927;
}

// Statements that only read and return rows, by their first word.
bool heads_a_query(std::string_view head) {
    return head == "SELECT" || head == "WITH" || head == "VALUES" || head == "TABLE";
}

// The cells of one fetched row.
Row mysql_row(MYSQL_ROW row, const unsigned long* lengths, const MYSQL_FIELD* fields, unsigned column_count,
              CellText mode) {
    Row cells;
    cells.reserve(column_count);
    for (unsigned column = 0; column < column_count; ++column) {
        if (row[column] == nullptr) {
            cells.emplace_back(NullCell{});
        } else {
            cells.push_back(
                mysql_text_cell(std::string_view(row[column], lengths[column]), fields[column].type, mode));
        }
    }
    return cells;
}

std::vector<std::string> mysql_columns(MYSQL_RES* result) {
    const unsigned column_count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<std::string> columns;
    for (unsigned column = 0; column < column_count; ++column)
        columns.emplace_back(fields[column].name, fields[column].name_length);
    return columns;
}

}  // namespace

struct MysqlConnection::Impl {
    MysqlHandle connection;
    std::shared_ptr<const MysqlOptions> options;
    std::uint32_t connection_id = 0;
    std::shared_ptr<ServerCancel> user_cancel;
    bool table_locks = false;  ///< the user ran LOCK TABLES (or FLUSH … WITH READ LOCK) and no UNLOCK yet
    bool lost = false;         ///< a statement failed because the connection is gone

    QueryOutcome run(std::string_view sql);
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    TransactionState transaction_state() const;

  private:
    StreamOutcome stream_in_transaction(std::string_view sql, RowSink& sink);
    // The outcome of one statement text, with the error number of its failure (0 without one).
    struct Executed {
        QueryOutcome outcome;
        unsigned error = 0;
        bool cancelled = false;  ///< stopped at the bounds by KILL QUERY
    };

    Executed execute(std::string_view sql, bool may_cancel, std::chrono::steady_clock::time_point start);
    Executed collect_rows(ResultHandle result, bool may_cancel, std::chrono::steady_clock::time_point start);
    std::optional<QueryOutcome> run_read_only(std::string_view sql,
                                              std::chrono::steady_clock::time_point start);
    void note_locks(std::string_view head, std::string_view sql);
};

MysqlConnection::Impl::Executed MysqlConnection::Impl::collect_rows(
    ResultHandle result, bool may_cancel, std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    const unsigned column_count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    std::vector<std::string> columns = mysql_columns(result.get());

    RowCollector rows;
    bool stopped_early = false;
    std::optional<std::string> failure;
    unsigned error = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (rows.is_full()) {
            rows.mark_truncated();
            stopped_early = true;
            break;
        }
        Row cells =
            mysql_row(row, mysql_fetch_lengths(result.get()), fields, column_count, CellText::Limited);
        if (!rows.push(std::move(cells))) {
            stopped_early = true;
            break;
        }
    }
    if (!stopped_early && mysql_errno(mysql) != 0) {
        failure = mysql_error(mysql);
        error = mysql_errno(mysql);
    }

    // Freeing an unbuffered result reads every row the server still sends, so a statement in our
    // read-only transaction is killed first; anything else runs to its end and the extra rows are dropped.
    const bool cancelled = stopped_early && may_cancel;
    if (cancelled) mysql_kill_query(*options, connection_id);
    result.reset();
    const unsigned later = mysql_discard_results(mysql);
    if (failure) return {Failure{*failure}, error, cancelled};
    // A later statement of the text that failed matters only when the read-only transaction refused it.
    if (later == kReadOnlyRefused || means_connection_lost(later))
        return {Failure{mysql_error(mysql)}, later, cancelled};
    return {std::move(rows).finish(std::move(columns), elapsed_ms_since(start)), 0, cancelled};
}

MysqlConnection::Impl::Executed MysqlConnection::Impl::execute(std::string_view sql, bool may_cancel,
                                                               std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    const auto step = user_cancel->step();
    if (!step) return {Failure{kInterruptedText}, kInterrupted};
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0)
        return {Failure{mysql_error(mysql)}, mysql_errno(mysql)};
    if (mysql_field_count(mysql) == 0) {
        QueryResult done;
        done.rows_affected = mysql_affected_rows(mysql);
        const unsigned later = mysql_discard_results(mysql);
        if (later == kReadOnlyRefused || means_connection_lost(later))
            return {Failure{mysql_error(mysql)}, later};
        done.elapsed_ms = elapsed_ms_since(start);
        return {std::move(done)};
    }
    // Unbuffered, so the row bounds apply while the rows arrive.
    ResultHandle result(mysql_use_result(mysql));
    if (!result) {
        std::string failure = mysql_error(mysql);
        const unsigned error = mysql_errno(mysql);
        mysql_discard_results(mysql);
        return {Failure{failure}, error};
    }
    return collect_rows(std::move(result), may_cancel, start);
}

std::optional<QueryOutcome> MysqlConnection::Impl::run_read_only(
    std::string_view sql, std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    auto simple = [mysql](std::string_view statement) {
        return mysql_real_query(mysql, statement.data(), statement.size()) == 0;
    };
    if (!simple("START TRANSACTION READ ONLY")) {
        lost = means_connection_lost(mysql_errno(mysql));
        return std::nullopt;
    }
    Executed read = execute(sql, true, start);
    if (means_connection_lost(read.error)) return std::move(read.outcome);
    if (read.error == kReadOnlyRefused) {
        simple("ROLLBACK");
        return std::nullopt;
    }
    if (read.cancelled || !read.outcome.ok()) {
        simple("ROLLBACK");
        return std::move(read.outcome);
    }
    if (!simple("COMMIT")) return QueryOutcome{Failure{mysql_error(mysql)}};
    return std::move(read.outcome);
}

StreamOutcome MysqlConnection::Impl::stream(std::string_view sql, RowSink& sink) {
    const std::string_view trimmed = trim_statement(sql);
    if (trimmed.empty()) return StreamOutcome::failed(std::string(kStreamNoRows));
    // START TRANSACTION would commit the user's transaction and release their table locks.
    if (inside_user_transaction(transaction_state()))
        return StreamOutcome::failed(std::string(kStreamInTransaction));
    MYSQL* mysql = connection.get();
    auto simple = [mysql](std::string_view statement) {
        return mysql_real_query(mysql, statement.data(), statement.size()) == 0;
    };
    if (!simple("START TRANSACTION READ ONLY")) {
        lost = means_connection_lost(mysql_errno(mysql));
        return StreamOutcome::failed(mysql_error(mysql));
    }
    StreamOutcome outcome = stream_in_transaction(trimmed, sink);
    lost = lost || means_connection_lost(mysql_errno(mysql));
    // Nothing is written in the transaction, so it always ends with a rollback.
    if (!lost) simple("ROLLBACK");
    return outcome;
}

StreamOutcome MysqlConnection::Impl::stream_in_transaction(std::string_view sql, RowSink& sink) {
    MYSQL* mysql = connection.get();
    auto refused = [](unsigned error, std::string text) {
        return error == kReadOnlyRefused ? StreamOutcome::writes_data()
                                         : StreamOutcome::failed(std::move(text));
    };
    // The user's cancel reaches the statement only while it is on the server, never the ROLLBACK after it.
    const auto step = user_cancel->step();
    if (!step) return StreamOutcome::failed(std::string(kInterruptedText));
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0)
        return refused(mysql_errno(mysql), mysql_error(mysql));
    if (mysql_field_count(mysql) == 0) {
        const unsigned later = mysql_discard_results(mysql);
        if (later != 0) return refused(later, mysql_error(mysql));
        return StreamOutcome::failed(std::string(kStreamNoRows));
    }
    // Unbuffered: rows go to the sink as they arrive and are never all held.
    ResultHandle result(mysql_use_result(mysql));
    if (!result) {
        StreamOutcome failed = refused(mysql_errno(mysql), mysql_error(mysql));
        mysql_discard_results(mysql);
        return failed;
    }
    const unsigned column_count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    std::optional<StreamOutcome> stopped;
    if (auto begun = sink.begin(mysql_columns(result.get())); !begun)
        stopped = StreamOutcome::failed(begun.error().message);
    while (!stopped) {
        MYSQL_ROW row = mysql_fetch_row(result.get());
        if (row == nullptr) break;
        auto taken = sink.row(
            mysql_row(row, mysql_fetch_lengths(result.get()), fields, column_count, CellText::Whole));
        if (!taken) stopped = StreamOutcome::failed(taken.error().message);
    }
    // Freeing an unbuffered result reads every row the server still sends: a statement the sink stopped
    // is killed first.
    if (stopped) mysql_kill_query(*options, connection_id);
    if (!stopped && mysql_errno(mysql) != 0) stopped = refused(mysql_errno(mysql), mysql_error(mysql));
    result.reset();
    const unsigned later = mysql_discard_results(mysql);
    if (stopped) return std::move(*stopped);
    if (later == kReadOnlyRefused) return StreamOutcome::writes_data();
    if (means_connection_lost(later)) return StreamOutcome::failed(mysql_error(mysql));
    return StreamOutcome::finished();
}

void MysqlConnection::Impl::note_locks(std::string_view head, std::string_view sql) {
    if (head == "LOCK") table_locks = true;
    // START TRANSACTION and BEGIN commit and release table locks; UNLOCK TABLES releases them.
    if (head == "UNLOCK" || head == "START" || head == "BEGIN") table_locks = false;
    if (head == "FLUSH") {
        std::string upper(sql);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("LOCK") != std::string::npos) table_locks = true;
    }
}

TransactionState MysqlConnection::Impl::transaction_state() const {
    unsigned int status = 0;
    mariadb_get_infov(connection.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
    TransactionState state;
    state.open = (status & SERVER_STATUS_IN_TRANS) != 0;
    state.autocommit = (status & SERVER_STATUS_AUTOCOMMIT) != 0;
    state.table_locks = table_locks;
    return state;
}

QueryOutcome MysqlConnection::Impl::run(std::string_view sql) {
    const std::string_view trimmed = trim_statement(sql);
    if (trimmed.empty()) return empty_statement_result();
    const auto start = std::chrono::steady_clock::now();
    const std::string head = first_word(trimmed, lex_mysql(trimmed, MysqlBackslashes::Escape));

    // Stopping at the bounds kills the statement, and the server rolls back what it wrote. So the early
    // stop is kept for a query read inside a read-only transaction of our own, which the server refuses
    // for anything that writes; never inside the user's transaction or under their table locks, which
    // START TRANSACTION would commit and release. A refused statement runs again normally.
    if (heads_a_query(head) && !inside_user_transaction(transaction_state())) {
        if (auto outcome = run_read_only(trimmed, start)) {
            if (!outcome->ok()) lost = lost || means_connection_lost(mysql_errno(connection.get()));
            return std::move(*outcome);
        }
        if (lost) return Failure{mysql_error(connection.get())};
    }
    Executed executed = execute(trimmed, false, start);
    lost = means_connection_lost(executed.error);
    if (executed.outcome.ok()) note_locks(head, trimmed);
    return std::move(executed.outcome);
}

MysqlConnection::MysqlConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MysqlConnection::~MysqlConnection() = default;

Result<std::unique_ptr<MysqlConnection>> MysqlConnection::open(const ConnectionRecord& record) {
    auto options = std::make_shared<const MysqlOptions>(mysql_options_from(record));
    auto connection = mysql_connect(*options);
    if (!connection) return Failure{connection.error().message};
    auto impl = std::make_unique<Impl>();
    impl->connection_id = static_cast<std::uint32_t>(mysql_thread_id(connection->get()));
    impl->connection = std::move(connection).value();
    impl->user_cancel = std::make_shared<ServerCancel>([options, connection_id = impl->connection_id] {
        mysql_thread_init();
        mysql_kill_query(*options, connection_id);
        mysql_thread_end();
    });
    impl->options = std::move(options);
    return std::unique_ptr<MysqlConnection>(new MysqlConnection(std::move(impl)));
}

Result<Catalog> MysqlConnection::load_catalog() {
    return load_mysql_catalog(impl_->connection.get());
}

RowCounts MysqlConnection::count_rows(const Catalog& catalog, const CountLimits& limits,
                                      const StopCounting& stop) {
    return count_mysql_rows(impl_->connection.get(), catalog, limits, stop);
}

TransactionState MysqlConnection::transaction_state() const {
    return impl_->transaction_state();
}

bool MysqlConnection::connection_lost() const {
    return impl_->lost;
}

QueryOutcome MysqlConnection::run(std::string_view sql) {
    return impl_->run(sql);
}

StreamOutcome MysqlConnection::stream(std::string_view sql, RowSink& sink) {
    return impl_->stream(sql, sink);
}

ServerCancelHandle MysqlConnection::cancel_handle(std::uint64_t query_id) {
    impl_->user_cancel->arm(query_id);
    return ServerCancelHandle{impl_->user_cancel, query_id};
}

void MysqlConnection::query_ended() {
    impl_->user_cancel->disarm();
}

}  // namespace db_client
