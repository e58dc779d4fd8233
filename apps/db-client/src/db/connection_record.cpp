/*
 * Maps each Engine to its stored name, its label and its default port, builds new records, and
 * renders a one-line target for a record. Unknown stored names and enum values outside the three
 * enumerators fall back to PostgreSQL. As a result, engine_from_name(engine_name(e)) gives e back
 * for each of the three engines.
 */
#include "db/connection_record.h"

namespace db_client {

std::string_view engine_name(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            return "sqlite";
        case Engine::Postgres:
            return "postgres";
        case Engine::Mysql:
            return "mysql";
    }
    // Reached only for a value outside the three enumerators; it matches the PostgreSQL default of
    // engine_from_name.
    return "postgres";
}

Engine engine_from_name(std::string_view name) {
    if (name == "sqlite") return Engine::Sqlite;
    if (name == "mysql") return Engine::Mysql;
    // The comparisons are case-sensitive, so "SQLite", "MySQL" or an empty string all map to
    // PostgreSQL.
    return Engine::Postgres;
}

std::string_view engine_label(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            return "SQLite";
        case Engine::Postgres:
            return "PostgreSQL";
        case Engine::Mysql:
            return "MySQL";
    }
    return "PostgreSQL";
}

std::uint16_t default_port(Engine engine) {
    switch (engine) {
        case Engine::Postgres:
            return 5432;
        case Engine::Mysql:
            return 3306;
        case Engine::Sqlite:
            // An SQLite record opens a file and has no port; 0 is also the fallback for an
            // out-of-range value.
            return 0;
    }
    return 0;
}

ConnectionRecord new_record(Engine engine, std::string name) {
    ConnectionRecord record;
    record.name = std::move(name);
    record.host = "localhost";
    record.id = Uuid::random_v4();
    record.port = default_port(engine);
    record.engine = engine;
    return record;
}

std::string connection_summary(const ConnectionRecord& record) {
    if (record.engine == Engine::Sqlite) {
        // The ":memory:" check comes before the empty check, so an in-memory record never shows a
        // path.
        if (record.file_path == ":memory:") return "in-memory";
        if (record.file_path.empty()) return "no file";
        return record.file_path;
    }
    // A server record ignores file_path. Example: host "db", port 5432, database "app" gives
    // "db:5432/app"; an empty database leaves "db:5432/".
    return record.host + ":" + std::to_string(record.port) + "/" + record.database;
}

}  // namespace db_client
