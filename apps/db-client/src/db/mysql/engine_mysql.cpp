#include "db/mysql/engine_mysql.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "db/destructive.h"
#include "db/mysql/mysql_catalog.h"
#include "db/mysql/mysql_client.h"
#include "db/mysql/mysql_values.h"

namespace db_client {

namespace {

struct ResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

}  // namespace

struct MysqlConnection::Impl {
    MysqlHandle connection;
    std::shared_ptr<const MysqlOptions> options;
    std::uint32_t connection_id = 0;

    QueryOutcome run(std::string_view sql);

  private:
    QueryOutcome collect_rows(ResultHandle result, bool may_cancel,
                              std::chrono::steady_clock::time_point start);
};

QueryOutcome MysqlConnection::Impl::collect_rows(ResultHandle result, bool may_cancel,
                                                 std::chrono::steady_clock::time_point start) {
    MYSQL* mysql = connection.get();
    const unsigned column_count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    std::vector<std::string> columns;
    for (unsigned column = 0; column < column_count; ++column) {
        columns.emplace_back(fields[column].name, fields[column].name_length);
    }

    RowCollector rows;
    bool stopped_early = false;
    std::optional<std::string> failure;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (rows.is_full()) {
            rows.mark_truncated();
            stopped_early = true;
            break;
        }
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        Row cells;
        cells.reserve(column_count);
        for (unsigned column = 0; column < column_count; ++column) {
            if (row[column] == nullptr) {
                cells.emplace_back(NullCell{});
            } else {
                cells.push_back(
                    mysql_text_cell(std::string_view(row[column], lengths[column]), fields[column].type));
            }
        }
        if (!rows.push(std::move(cells))) {
            stopped_early = true;
            break;
        }
    }
    if (!stopped_early && mysql_errno(mysql) != 0) failure = mysql_error(mysql);

    // Freeing an unbuffered result reads every row the server still sends, so a statement that changes
    // nothing is killed first; anything else runs to its end and the extra rows are dropped.
    if (stopped_early && may_cancel) mysql_kill_query(*options, connection_id);
    result.reset();
    mysql_discard_results(mysql);
    if (failure) return Failure{*failure};
    return std::move(rows).finish(std::move(columns), elapsed_ms_since(start));
}

QueryOutcome MysqlConnection::Impl::run(std::string_view sql) {
    const std::string_view trimmed = trim_statement(sql);
    if (trimmed.empty()) return empty_statement_result();
    const auto start = std::chrono::steady_clock::now();
    const bool may_cancel = !is_destructive(trimmed);
    MYSQL* mysql = connection.get();

    if (mysql_real_query(mysql, trimmed.data(), trimmed.size()) != 0) return Failure{mysql_error(mysql)};
    if (mysql_field_count(mysql) == 0) {
        QueryResult done;
        done.rows_affected = mysql_affected_rows(mysql);
        mysql_discard_results(mysql);
        done.elapsed_ms = elapsed_ms_since(start);
        return done;
    }
    // Unbuffered, so the row bounds apply while the rows arrive.
    ResultHandle result(mysql_use_result(mysql));
    if (!result) {
        std::string failure = mysql_error(mysql);
        mysql_discard_results(mysql);
        return Failure{failure};
    }
    return collect_rows(std::move(result), may_cancel, start);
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
    impl->options = std::move(options);
    return std::unique_ptr<MysqlConnection>(new MysqlConnection(std::move(impl)));
}

Result<Catalog> MysqlConnection::load_catalog() {
    return load_mysql_catalog(impl_->connection.get());
}

QueryOutcome MysqlConnection::run(std::string_view sql) {
    return impl_->run(sql);
}

MysqlCancel MysqlConnection::cancel_handle() {
    return MysqlCancel{impl_->options, impl_->connection_id};
}

void fire_mysql_kill(std::shared_ptr<const MysqlOptions> options, std::uint32_t connection_id) {
    if (!options) return;
    try {
        std::thread([options = std::move(options), connection_id] {
            pthread_setname_np(pthread_self(), "db-mysql-cancel");
            mysql_thread_init();
            mysql_kill_query(*options, connection_id);
            mysql_thread_end();
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread there is no cancel; the statement simply runs to its end.
    }
}

}  // namespace db_client
