#pragma once
// The in-memory connection record shared by the session, the worker, the engines and the dialog.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/uuid.h"

namespace db_client {

/// The three database engines the client speaks to.
enum class Engine { Sqlite, Postgres, Mysql };

/// A saved connection as the client holds it in memory. The password is never persisted.
struct ConnectionRecord {
    std::string name;
    std::string host;
    std::string database;
    std::string user;
    std::string password;  ///< memory only
    std::string file_path;
    Uuid id;
    std::uint16_t port = 0;
    bool is_sample = false;
    Engine engine = Engine::Postgres;
    bool live = false;  ///< set while this record is the worker's live connection
};

/// The stored engine name: "sqlite", "postgres" or "mysql".
std::string_view engine_name(Engine engine);
/// Maps a stored engine name back: "sqlite" and "mysql" are recognised, everything else is PostgreSQL.
Engine engine_from_name(std::string_view name);
/// The engine's label for people: "SQLite", "PostgreSQL" or "MySQL".
std::string_view engine_label(Engine engine);
/// The engine's default port: 5432 for PostgreSQL, 3306 for MySQL, 0 for SQLite.
std::uint16_t default_port(Engine engine);

/// A new record with a fresh random id, host "localhost" and the engine's default port.
ConnectionRecord new_record(Engine engine, std::string name);

/// One-line target text: host:port/database for servers; "in-memory", the file path or "no file" for SQLite.
std::string connection_summary(const ConnectionRecord& record);

}  // namespace db_client
