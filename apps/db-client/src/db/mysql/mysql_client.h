#pragma once
// Connecting to MySQL and MariaDB through Connector/C, and the small query helpers the engine's units share.

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/connection_record.h"
#include "db/password_trouble.h"

namespace db_client {

/// Everything needed to open a connection; kept so a cancel can open a second one the same way.
struct MysqlOptions {
    std::string host;  ///< "localhost" when the record's is empty
    std::string user;
    std::string password;  ///< memory only
    std::string database;
    std::uint16_t port = 3306;
};

struct MysqlCloser {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
/// Owns one Connector/C connection.
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

/// The options a record describes (empty host "localhost", port 0 → 3306).
MysqlOptions mysql_options_from(const ConnectionRecord& record);

/// Connects over TCP with a 10 s timeout, utf8mb4 and multi-statement texts; the failure is the library's
/// error text.
Result<MysqlHandle> mysql_connect(const MysqlOptions& options, PasswordTrouble* trouble = nullptr);

/// Runs "KILL QUERY <id>" over a new connection; false when that failed.
bool mysql_kill_query(const MysqlOptions& options, std::uint32_t connection_id);

/// Rows of text values; nullopt for NULL.
using MysqlRows = std::vector<std::vector<std::optional<std::string>>>;

/// Runs one statement with `params` bound to its ? markers and returns its rows as text.
Result<MysqlRows> mysql_select(MYSQL* connection, const std::string& sql,
                               const std::vector<std::string>& params = {});

/// Reads and drops every further result set of a multi-statement text so the connection is ready again;
/// the error number of a later statement that failed (which ends the text), else 0.
unsigned mysql_discard_results(MYSQL* connection);

}  // namespace db_client
