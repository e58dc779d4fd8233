/*
 * Fires a cancel handle by its kind: a SQLite handle calls interrupt with its query id, a server
 * handle calls fire with its query id, and a handle whose pointer is null does nothing.
 */
#include "db/cancel_handle.h"

#include "db/server_cancel.h"
#include "db/sqlite/engine_sqlite.h"

namespace db_client {

void fire(const CancelHandle& handle) {
    if (const auto* sqlite = std::get_if<SqliteCancel>(&handle)) {
        if (sqlite->interrupt) sqlite->interrupt->interrupt(sqlite->query_id);
    } else if (const auto* server = std::get_if<ServerCancelHandle>(&handle)) {
        if (server->cancel) server->cancel->fire(server->query_id);
    }
}

}  // namespace db_client
