#pragma once
// The test servers' settings for the engine benchmarks, read from the variables `scripts/test-servers`
// prints.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "db/connection_record.h"

namespace db_client {

/// A record for the test server of `engine` (Postgres or Mysql) and `database`; nullopt when the
/// server's variables are absent.
inline std::optional<ConnectionRecord> bench_server_record(Engine engine, const std::string& database) {
    const std::string prefix = engine == Engine::Mysql ? "DBC_MYSQL_" : "DBC_PG_";
    auto variable = [&](const char* name) -> const char* { return std::getenv((prefix + name).c_str()); };
    if (!variable("HOST") || !variable("PORT") || !variable("USER") || !variable("PASSWORD"))
        return std::nullopt;
    ConnectionRecord record = new_record(engine, "bench");
    record.host = variable("HOST");
    record.port = static_cast<std::uint16_t>(std::atoi(variable("PORT")));
    record.user = variable("USER");
    record.password = variable("PASSWORD");
    record.database = database;
    return record;
}

}  // namespace db_client
