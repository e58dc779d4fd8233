/*
 * Opens Connector/C connections and runs statements whose rows come back as text. mysql_select
 * sends a statement without parameters through the text protocol (select_plain) and one with
 * parameters through a prepared statement (select_bound); both return every value as an optional
 * string, nullopt for NULL. mysql_connect sets up the library once before its first mysql_init,
 * and mysql_kill_query opens a second connection with the same options to stop a statement running
 * on the first. After a plain query, mysql_discard_results drains any further result sets so the
 * connection can take its next command.
 */
#include "db/mysql/mysql_client.h"

#include <mutex>

namespace db_client {

namespace {

// The library's global state is not thread-safe to set up; every connection passes here first.
void ensure_library() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Deleters for the handles below, so every early return in select_bound and select_plain still
// closes the statement and frees the result.
struct StatementCloser {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

struct ResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

Result<MysqlRows> select_plain(MYSQL* connection, const std::string& sql) {
    if (mysql_real_query(connection, sql.data(), sql.size()) != 0) return Failure{mysql_error(connection)};
    // mysql_store_result reads the whole first result set into client memory before any row is
    // taken.
    ResultHandle result(mysql_store_result(connection));
    MysqlRows rows;
    if (!result) {
        // A null result with a field count of zero is a statement without rows, such as an UPDATE,
        // and gives empty rows; with columns expected, the store itself failed.
        if (mysql_field_count(connection) != 0) return Failure{mysql_error(connection)};
        mysql_discard_results(connection);
        return rows;
    }
    const unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // The lengths are used rather than the terminating zero, so values holding zero bytes are
        // kept whole.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        auto& values = rows.emplace_back();
        for (unsigned column = 0; column < columns; ++column) {
            if (row[column] == nullptr) {
                values.emplace_back();
            } else {
                values.emplace_back(std::string(row[column], lengths[column]));
            }
        }
    }
    // The first result is freed before the later result sets of the text are read and dropped.
    result.reset();
    mysql_discard_results(connection);
    return rows;
}

// One result column read as text, with room for short values; longer ones are fetched again whole.
struct TextColumn {
    // 256 bytes per column; a longer value still reports its full size in `length` and sets
    // `truncated`.
    std::vector<char> buffer = std::vector<char>(256);
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool truncated = 0;
};

Result<MysqlRows> select_bound(MYSQL* connection, const std::string& sql,
                               const std::vector<std::string>& params) {
    StatementHandle statement(mysql_stmt_init(connection));
    if (!statement) return Failure{mysql_error(connection)};
    auto failure = [&] { return Failure{mysql_stmt_error(statement.get())}; };
    if (mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0) return failure();

    // The binds point into `params` and `param_lengths`, which must stay alive and unchanged until
    // the execute.
    std::vector<MYSQL_BIND> param_binds(params.size());
    std::vector<unsigned long> param_lengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        param_lengths[i] = params[i].size();
        param_binds[i].buffer_type = MYSQL_TYPE_STRING;
        param_binds[i].buffer = const_cast<char*>(params[i].data());
        param_binds[i].buffer_length = params[i].size();
        param_binds[i].length = &param_lengths[i];
    }
    if (mysql_stmt_bind_param(statement.get(), param_binds.data()) != 0) return failure();
    if (mysql_stmt_execute(statement.get()) != 0) return failure();

    ResultHandle metadata(mysql_stmt_result_metadata(statement.get()));
    MysqlRows rows;
    // No metadata means the statement produces no result set, so it gives no rows.
    if (!metadata) return rows;
    const unsigned count = mysql_num_fields(metadata.get());
    std::vector<TextColumn> columns(count);
    std::vector<MYSQL_BIND> result_binds(count);
    for (unsigned i = 0; i < count; ++i) {
        result_binds[i].buffer_type = MYSQL_TYPE_STRING;
        // The binds point into each column's buffer, so `columns` must not be resized after this
        // loop.
        result_binds[i].buffer = columns[i].buffer.data();
        result_binds[i].buffer_length = columns[i].buffer.size();
        result_binds[i].length = &columns[i].length;
        result_binds[i].is_null = &columns[i].is_null;
        result_binds[i].error = &columns[i].truncated;
    }
    if (mysql_stmt_bind_result(statement.get(), result_binds.data()) != 0) return failure();
    while (true) {
        const int status = mysql_stmt_fetch(statement.get());
        if (status == MYSQL_NO_DATA) break;
        // A value larger than its buffer makes the fetch report truncation rather than 1, so the
        // row is still read and handled by the length check below.
        if (status == 1) return failure();
        auto& values = rows.emplace_back();
        for (unsigned i = 0; i < count; ++i) {
            const TextColumn& column = columns[i];
            if (column.is_null) {
                values.emplace_back();
            } else if (column.length <= column.buffer.size()) {
                values.emplace_back(std::string(column.buffer.data(), column.length));
            } else {
                std::string whole(column.length, '\0');
                MYSQL_BIND bind{};
                bind.buffer_type = MYSQL_TYPE_STRING;
                bind.buffer = whole.data();
                bind.buffer_length = whole.size();
                if (mysql_stmt_fetch_column(statement.get(), &bind, i, 0) != 0) return failure();
                values.emplace_back(std::move(whole));
            }
        }
    }
    return rows;
}

}  // namespace

MysqlOptions mysql_options_from(const ConnectionRecord& record) {
    MysqlOptions options;
    options.host = record.host.empty() ? "localhost" : record.host;
    options.port = record.port == 0 ? 3306 : record.port;
    options.user = record.user;
    options.password = record.password;
    options.database = record.database;
    return options;
}

Result<MysqlHandle> mysql_connect(const MysqlOptions& options, PasswordTrouble* trouble) {
    ensure_library();
    MysqlHandle connection(mysql_init(nullptr));
    if (!connection) return Failure{"out of memory"};
    const unsigned int timeout_seconds = 10;
    // TCP always: for "localhost" the library would otherwise pick its default Unix socket and ignore the
    // port.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    // A server must not be able to read the user's files through LOAD DATA LOCAL.
    const unsigned int local_infile = 0;
    mysql_optionsv(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout_seconds);
    mysql_optionsv(connection.get(), MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(connection.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
    mysql_optionsv(connection.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // An empty user, password or database is passed as null, leaving the library's own default for
    // that field.
    auto given = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
    if (!mysql_real_connect(connection.get(), options.host.c_str(), given(options.user),
                            given(options.password), given(options.database), options.port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // ER_ACCESS_DENIED_ERROR and ER_ACCESS_DENIED_NO_PASSWORD_ERROR: the account wants another password.
        const unsigned int code = mysql_errno(connection.get());
        // `trouble` changes only for these two codes: Missing when no password was given, Refused
        // when one was; otherwise it is left as the caller set it.
        if (trouble != nullptr && (code == 1045 || code == 1698)) {
            *trouble = options.password.empty() ? PasswordTrouble::Missing : PasswordTrouble::Refused;
        }
        return Failure{mysql_error(connection.get())};
    }
    return connection;
}

bool mysql_kill_query(const MysqlOptions& options, std::uint32_t connection_id) {
    // A second connection is needed because the first is busy running the statement; it closes
    // when `connection` leaves scope.
    auto connection = mysql_connect(options);
    if (!connection) return false;
    // KILL QUERY ends only the running statement; the connection it ran on stays open.
    const std::string kill = "KILL QUERY " + std::to_string(connection_id);
    return mysql_real_query(connection->get(), kill.data(), kill.size()) == 0;
}

Result<MysqlRows> mysql_select(MYSQL* connection, const std::string& sql,
                               const std::vector<std::string>& params) {
    // Without parameters the text protocol is used, which also takes a text of several statements.
    if (params.empty()) return select_plain(connection, sql);
    return select_bound(connection, sql, params);
}

unsigned mysql_discard_results(MYSQL* connection) {
    while (mysql_more_results(connection)) {
        // A failing later statement ends the text.
        if (mysql_next_result(connection) > 0) return mysql_errno(connection);
        // Freeing a result taken with mysql_use_result reads and drops its remaining rows.
        if (MYSQL_RES* result = mysql_use_result(connection)) mysql_free_result(result);
    }
    // Zero both when every later statement succeeded and when there were none.
    return 0;
}

}  // namespace db_client
