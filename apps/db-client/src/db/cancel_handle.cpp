#include "db/cancel_handle.h"

#include "db/mysql/engine_mysql.h"
#include "db/pg/engine_pg.h"
#include "db/sqlite/engine_sqlite.h"

namespace db_client {

void fire(const CancelHandle& handle) {
    if (const auto* sqlite = std::get_if<SqliteCancel>(&handle)) {
        if (sqlite->interrupt) sqlite->interrupt->interrupt(sqlite->query_id);
    } else if (const auto* pg = std::get_if<PgCancel>(&handle)) {
        fire_pg_cancel(pg->token);
    } else if (const auto* mysql = std::get_if<MysqlCancel>(&handle)) {
        fire_mysql_kill(mysql->options, mysql->connection_id);
    }
}

}  // namespace db_client
