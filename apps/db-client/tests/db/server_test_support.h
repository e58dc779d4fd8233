#pragma once
// Settings of the PostgreSQL and MariaDB test servers, read from the variables `scripts/test-servers` prints.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/uuid.h"
#include "db/connection_record.h"

namespace db_client::testing {

/// The record for the test server of `engine` (Postgres or Mysql); nullopt when its variables are absent.
inline std::optional<ConnectionRecord> server_record(Engine engine) {
    const std::string prefix = engine == Engine::Mysql ? "DBC_MYSQL_" : "DBC_PG_";
    auto variable = [&](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv((prefix + name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    const auto host = variable("HOST");
    const auto port = variable("PORT");
    const auto user = variable("USER");
    const auto password = variable("PASSWORD");
    if (!host || !port || !user || !password) return std::nullopt;
    ConnectionRecord record = new_record(engine, "test server");
    record.host = *host;
    record.port = static_cast<std::uint16_t>(std::stoi(*port));
    record.user = *user;
    record.password = *password;
    record.database = variable("DATABASE").value_or("");
    return record;
}

/// A name no other test run uses: `prefix` followed by eight random hex digits.
inline std::string unique_name(const std::string& prefix) {
    return prefix + Uuid::random_v4().to_string().substr(0, 8);
}

/// The name a test parameterised by engine carries: "Sqlite", "Postgres" or "Mysql".
inline std::string engine_name(const ::testing::TestParamInfo<Engine>& param) {
    switch (param.param) {
        case Engine::Sqlite:
            return "Sqlite";
        case Engine::Postgres:
            return "Postgres";
        case Engine::Mysql:
            return "Mysql";
    }
    return "Unknown";
}

}  // namespace db_client::testing
