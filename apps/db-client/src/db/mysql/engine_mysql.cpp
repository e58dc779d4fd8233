#include "db/mysql/engine_mysql.h"

#include <array>
#include <cctype>
#include <chrono>
#include <string>

#include "db/mysql/mysql_catalog.h"
#include "db/mysql/mysql_client.h"
#include "db/mysql/mysql_values.h"
#include "db/server_cancel.h"
#include "db/sql_lexer.h"
#include "db/sql_splitter.h"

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
                mysql_field_cell(std::string_view(row[column], lengths[column]), fields[column], mode));
        }
    }
    return cells;
}

struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

// A statement head whose result the binary protocol can carry: one query that returns rows.
bool reads_rows(std::string_view head) {
    return head == "SELECT" || head == "WITH" || head == "VALUES" || head == "TABLE";
}

bool is_real_type(enum_field_types type) {
    return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
}

// A prepared statement and its result's columns, for a read the text protocol would round.
struct RealRead {
    StatementHandle statement;
    ResultHandle metadata;
};

// `sql` prepared when its result has a FLOAT or DOUBLE column; nothing otherwise. A text the server cannot
// prepare runs as text, which also reports any error in it.
std::optional<RealRead> prepare_real_read(MYSQL* mysql, std::string_view sql) {
    StatementHandle statement(mysql_stmt_init(mysql));
    if (!statement || mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0) return std::nullopt;
    ResultHandle metadata(mysql_stmt_result_metadata(statement.get()));
    if (!metadata) return std::nullopt;
    const unsigned column_count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());
    for (unsigned column = 0; column < column_count; ++column) {
        if (is_real_type(fields[column].type)) return RealRead{std::move(statement), std::move(metadata)};
    }
    return std::nullopt;
}

// The output buffers of one prepared statement's result columns: reals arrive as the float or double the
// server holds, everything else as the bytes the text protocol would have sent.
class BinaryRow {
  public:
    BinaryRow(const MYSQL_FIELD* fields, unsigned count) : fields_(fields), columns_(count), binds_(count) {
        for (unsigned i = 0; i < count; ++i) {
            Column& column = columns_[i];
            MYSQL_BIND& bind = binds_[i];
            bind.length = &column.length;
            bind.is_null = &column.is_null;
            bind.error = &column.error;
            if (fields[i].type == MYSQL_TYPE_FLOAT) {
                bind.buffer_type = MYSQL_TYPE_FLOAT;
                bind.buffer = &column.single;
            } else if (fields[i].type == MYSQL_TYPE_DOUBLE) {
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &column.real;
            } else {
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = column.bytes.data();
                bind.buffer_length = column.bytes.size();
            }
        }
    }
    MYSQL_BIND* binds() { return binds_.data(); }

    /// The cells of the row just fetched; a value longer than its buffer is fetched again whole.
    Result<Row> cells(MYSQL_STMT* statement, CellText mode) {
        Row row;
        row.reserve(columns_.size());
        for (unsigned i = 0; i < columns_.size(); ++i) {
            const Column& column = columns_[i];
            if (column.is_null) {
                row.emplace_back(NullCell{});
            } else if (fields_[i].type == MYSQL_TYPE_FLOAT) {
                row.emplace_back(column.single);
            } else if (fields_[i].type == MYSQL_TYPE_DOUBLE) {
                row.emplace_back(column.real);
            } else if (column.length <= column.bytes.size()) {
                row.push_back(
                    mysql_field_cell(std::string_view(column.bytes.data(), column.length), fields_[i], mode));
            } else {
                std::string whole(column.length, '\0');
                MYSQL_BIND bind{};
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = whole.data();
                bind.buffer_length = whole.size();
                if (mysql_stmt_fetch_column(statement, &bind, i, 0) != 0)
                    return Failure{mysql_stmt_error(statement)};
                row.push_back(mysql_field_cell(whole, fields_[i], mode));
            }
        }
        return row;
    }

  private:
    struct Column {
        std::array<char, 256> bytes{};
        float single = 0;
        double real = 0;
        unsigned long length = 0;
        my_bool is_null = 0;
        my_bool error = 0;
    };
    const MYSQL_FIELD* fields_;
    std::vector<Column> columns_;
    std::vector<MYSQL_BIND> binds_;
};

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
    MysqlSyntax syntax;        ///< how the session read quotes when last asked

    QueryOutcome run(std::string_view sql, const RunOptions& options);
    StreamOutcome stream(std::string_view sql, RowSink& sink);
    TransactionState transaction_state() const;

  private:
    StreamOutcome stream_in_transaction(std::string_view sql, RowSink& sink);
    // Streams a single query whose result holds FLOAT or DOUBLE columns as a prepared statement; nothing
    // when the text goes through the text protocol instead.
    std::optional<StreamOutcome> stream_prepared(std::string_view sql, RowSink& sink);
    // The outcome of one statement text, with the error number of its failure (0 without one).
    struct Executed {
        QueryOutcome outcome;
        unsigned error = 0;
        bool cancelled = false;  ///< stopped at the bounds by KILL QUERY
    };

    Executed execute(std::string_view sql, const RunOptions& options,
                     std::chrono::steady_clock::time_point start);
    Executed collect_rows(ResultHandle result, const RunOptions& options,
                          std::chrono::steady_clock::time_point start);
    // Runs a single query whose result holds FLOAT or DOUBLE columns as a prepared statement; nothing
    // when the text goes through the text protocol instead.
    std::optional<Executed> execute_prepared(std::string_view sql, const RunOptions& options,
                                             std::chrono::steady_clock::time_point start);
    void note_locks(std::string_view head, std::string_view sql);
};

MysqlConnection::Impl::Executed MysqlConnection::Impl::collect_rows(
    ResultHandle result, const RunOptions& options, std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    const unsigned column_count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    std::vector<std::string> columns = mysql_columns(result.get());

    RowCollector rows;
    bool stopped_early = false;
    std::optional<std::string> failure;
    unsigned error = 0;
    // Once the bounds are reached by a statement that runs on, what was kept is the result and the rest
    // of the rows only count.
    std::optional<QueryResult> kept;
    std::uint64_t read = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        ++read;
        if (kept) {
            if (options.rows_read && read % kProgressEveryRows == 0) options.rows_read(read);
            continue;
        }
        bool full = rows.is_full();
        if (full) {
            rows.mark_truncated();
        } else {
            Row cells =
                mysql_row(row, mysql_fetch_lengths(result.get()), fields, column_count, CellText::Limited);
            full = !rows.push(std::move(cells));
        }
        if (!full) continue;
        if (options.may_stop_early) {
            stopped_early = true;
            break;
        }
        kept = std::move(rows).finish(columns, elapsed_ms_since(start));
        if (options.first_rows) options.first_rows(*kept);
    }
    if (!stopped_early && mysql_errno(mysql) != 0) {
        failure = mysql_error(mysql);
        error = mysql_errno(mysql);
    }

    // Freeing an unbuffered result reads every row the server still sends, so a text that only reads is
    // killed first; KILL QUERY leaves the session and its transaction as they were, and what the text
    // still had to do is only reading.
    if (stopped_early) mysql_kill_query(*this->options, connection_id);
    result.reset();
    if (stopped_early) mysql_discard_results(mysql);
    if (failure) return {Failure{*failure}, error, stopped_early};
    if (kept) {
        kept->elapsed_ms = elapsed_ms_since(start);
        return {std::move(*kept), 0, false};
    }
    return {std::move(rows).finish(std::move(columns), elapsed_ms_since(start)), 0, stopped_early};
}

std::optional<MysqlConnection::Impl::Executed> MysqlConnection::Impl::execute_prepared(
    std::string_view sql, const RunOptions& options, std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    std::optional<RealRead> prepared = prepare_real_read(mysql, sql);
    if (!prepared) return std::nullopt;
    StatementHandle& statement = prepared->statement;
    ResultHandle& metadata = prepared->metadata;
    const unsigned column_count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());

    const auto step = user_cancel->step();
    if (!step) return Executed{Failure{kInterruptedText}, kInterrupted};
    auto failed = [&]() -> Executed {
        return {Failure{mysql_stmt_error(statement.get())}, mysql_stmt_errno(statement.get())};
    };
    if (mysql_stmt_execute(statement.get()) != 0) return failed();
    BinaryRow buffers(fields, column_count);
    if (mysql_stmt_bind_result(statement.get(), buffers.binds()) != 0) return failed();
    std::vector<std::string> columns = mysql_columns(metadata.get());

    RowCollector rows;
    bool stopped_early = false;
    std::optional<Executed> failure;
    std::optional<QueryResult> kept;
    std::uint64_t read = 0;
    while (true) {
        const int status = mysql_stmt_fetch(statement.get());
        if (status == MYSQL_NO_DATA) break;
        if (status == 1) {
            failure = failed();
            break;
        }
        ++read;
        if (kept) {
            if (options.rows_read && read % kProgressEveryRows == 0) options.rows_read(read);
            continue;
        }
        bool full = rows.is_full();
        if (full) {
            rows.mark_truncated();
        } else {
            auto cells = buffers.cells(statement.get(), CellText::Limited);
            if (!cells) {
                failure = Executed{Failure{cells.error().message}, mysql_stmt_errno(statement.get())};
                break;
            }
            full = !rows.push(std::move(cells).value());
        }
        if (!full) continue;
        if (options.may_stop_early) {
            stopped_early = true;
            break;
        }
        kept = std::move(rows).finish(columns, elapsed_ms_since(start));
        if (options.first_rows) options.first_rows(*kept);
    }
    // Closing a statement reads every row the server still sends: a query stopped at the bounds is killed
    // first, as on the text path, and what arrives until the kill is read and dropped.
    if (stopped_early) {
        mysql_kill_query(*this->options, connection_id);
        while (true) {
            const int status = mysql_stmt_fetch(statement.get());
            if (status != 0 && status != MYSQL_DATA_TRUNCATED) break;
        }
    }
    statement.reset();
    if (stopped_early) mysql_discard_results(mysql);
    if (failure && !stopped_early) return failure;
    if (kept) {
        kept->elapsed_ms = elapsed_ms_since(start);
        return Executed{std::move(*kept), 0, false};
    }
    return Executed{std::move(rows).finish(std::move(columns), elapsed_ms_since(start)), 0, stopped_early};
}

MysqlConnection::Impl::Executed MysqlConnection::Impl::execute(std::string_view sql,
                                                               const RunOptions& options,
                                                               std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    const auto step = user_cancel->step();
    if (!step) return {Failure{kInterruptedText}, kInterrupted};
    // Every statement of a text is run and its result read; a failure names its statement when there are
    // several, and is never hidden behind the results before it.
    const std::size_t statements =
        std::max<std::size_t>(1, split_statements(sql, Engine::Mysql, syntax).size());
    auto failed = [&](std::size_t index) -> Executed {
        std::string message = mysql_error(mysql);
        const unsigned error = mysql_errno(mysql);
        if (statements > 1) {
            message = "Statement " + std::to_string(std::min(index, statements)) + " of " +
                      std::to_string(statements) + " failed: " + message;
        }
        return {Failure{std::move(message)}, error};
    };
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return failed(1);
    // The first statement's result is the one shown.
    std::optional<QueryResult> shown;
    for (std::size_t index = 1;; ++index) {
        if (mysql_field_count(mysql) > 0) {
            // Unbuffered, so the row bounds apply while the rows arrive.
            ResultHandle result(mysql_use_result(mysql));
            if (!result) return failed(index);
            if (!shown) {
                Executed read = collect_rows(std::move(result), options, start);
                if (!read.outcome.ok()) {
                    if (statements > 1 && !read.cancelled) return failed(index);
                    return read;
                }
                // Stopped at the bounds: the text only reads, and the kill ended the rest of it.
                if (read.cancelled) return read;
                shown = std::move(read.outcome).value();
            } else {
                while (mysql_fetch_row(result.get()) != nullptr) {
                }
                if (mysql_errno(mysql) != 0) return failed(index);
            }
        } else if (!shown) {
            shown = QueryResult{};
            shown->rows_affected = mysql_affected_rows(mysql);
        }
        const int next = mysql_next_result(mysql);
        if (next < 0) break;
        if (next > 0) return failed(index + 1);
    }
    if (!shown->returns_rows) shown->elapsed_ms = elapsed_ms_since(start);
    return {std::move(*shown)};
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

std::optional<StreamOutcome> MysqlConnection::Impl::stream_prepared(std::string_view sql, RowSink& sink) {
    MYSQL* mysql = connection.get();
    const std::string head = first_word(sql, lex_mysql(sql, MysqlBackslashes::Escape));
    if (!reads_rows(head) || split_statements(sql, Engine::Mysql, syntax).size() != 1) return std::nullopt;
    std::optional<RealRead> prepared = prepare_real_read(mysql, sql);
    if (!prepared) return std::nullopt;
    StatementHandle& statement = prepared->statement;
    ResultHandle& metadata = prepared->metadata;
    const unsigned column_count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());

    auto refused = [&] {
        const unsigned error = mysql_stmt_errno(statement.get());
        return error == kReadOnlyRefused ? StreamOutcome::writes_data()
                                         : StreamOutcome::failed(mysql_stmt_error(statement.get()));
    };
    const auto step = user_cancel->step();
    if (!step) return StreamOutcome::failed(std::string(kInterruptedText));
    if (mysql_stmt_execute(statement.get()) != 0) return refused();
    BinaryRow buffers(fields, column_count);
    if (mysql_stmt_bind_result(statement.get(), buffers.binds()) != 0) return refused();
    std::optional<StreamOutcome> stopped;
    if (auto begun = sink.begin(mysql_columns(metadata.get())); !begun)
        stopped = StreamOutcome::failed(begun.error().message);
    while (!stopped) {
        const int status = mysql_stmt_fetch(statement.get());
        if (status == MYSQL_NO_DATA) break;
        if (status == 1) return refused();
        auto cells = buffers.cells(statement.get(), CellText::Whole);
        auto taken = cells ? sink.row(cells.value()) : vesk::Status(Failure{cells.error().message});
        if (!taken) stopped = StreamOutcome::failed(taken.error().message);
    }
    if (!stopped) return StreamOutcome::finished();
    // Closing the statement reads every row the server still sends: a statement the sink stopped is killed.
    mysql_kill_query(*options, connection_id);
    while (true) {
        const int status = mysql_stmt_fetch(statement.get());
        if (status != 0 && status != MYSQL_DATA_TRUNCATED) break;
    }
    statement.reset();
    mysql_discard_results(mysql);
    return stopped;
}

StreamOutcome MysqlConnection::Impl::stream_in_transaction(std::string_view sql, RowSink& sink) {
    if (auto prepared = stream_prepared(sql, sink)) return std::move(*prepared);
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

QueryOutcome MysqlConnection::Impl::run(std::string_view sql, const RunOptions& options) {
    const std::string_view trimmed = trim_statement(sql);
    if (trimmed.empty()) return empty_statement_result();
    const auto start = std::chrono::steady_clock::now();
    const std::string head = first_word(trimmed, lex_mysql(trimmed, MysqlBackslashes::Escape));

    // The text runs once, exactly as typed, in the session's own transaction mode. Only a text that
    // provably reads is killed at the bounds; anything else runs to its end and its extra rows are read
    // and dropped.
    // FLOAT and DOUBLE keep every digit only in the binary protocol (the text protocol writes a FLOAT with
    // 6 significant digits); it carries one statement, so a text of several runs as text. Exports take the
    // same way (`stream_prepared`).
    std::optional<Executed> prepared;
    if (reads_rows(head) && split_statements(trimmed, Engine::Mysql, syntax).size() == 1)
        prepared = execute_prepared(trimmed, options, start);
    Executed executed = prepared ? std::move(*prepared) : execute(trimmed, options, start);
    lost = means_connection_lost(executed.error);
    if (executed.outcome.ok()) note_locks(head, trimmed);
    return std::move(executed.outcome);
}

MysqlConnection::MysqlConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MysqlConnection::~MysqlConnection() = default;

Result<std::unique_ptr<MysqlConnection>> MysqlConnection::open(const ConnectionRecord& record,
                                                               PasswordTrouble* trouble) {
    auto options = std::make_shared<const MysqlOptions>(mysql_options_from(record));
    auto connection = mysql_connect(*options, trouble);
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

Result<EffectLists> MysqlConnection::load_effects() {
    return load_mysql_effects(impl_->connection.get());
}

MysqlSyntax MysqlConnection::session_syntax() {
    auto mode = mysql_select(impl_->connection.get(), "SELECT @@sql_mode");
    if (!mode || mode.value().empty() || mode.value().front().empty()) return impl_->syntax;
    impl_->syntax = MysqlSyntax::of_sql_mode(mode.value().front().front().value_or(""));
    return impl_->syntax;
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

QueryOutcome MysqlConnection::run(std::string_view sql, const RunOptions& options) {
    return impl_->run(sql, options);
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
