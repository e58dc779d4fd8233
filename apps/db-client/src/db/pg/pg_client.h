#pragma once
// Small RAII and error-text helpers around libpq shared by the PostgreSQL engine's units.

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace db_client {

struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
/// Owns one libpq result.
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

struct PgConnDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
/// Owns one libpq connection.
using PgConnPtr = std::unique_ptr<PGconn, PgConnDeleter>;

/// libpq's message for the connection's last failure, without its trailing line break and with each
/// attempt's text once (see `without_repeated_attempts`).
std::string pg_connection_error(PGconn* connection);

/// `text` without the attempts (a "connection to server …" line and the lines after it) that repeat an
/// earlier one: libpq's sslmode=prefer tries again without TLS and appends the same failure again.
std::string without_repeated_attempts(const std::string& text);

/// The text of a failed result: the server's severity and message, then "DETAIL: …" and "HINT: …" lines
/// when the server sent them; libpq's own message for failures that did not come from the server.
std::string pg_result_error(const PGresult* result, PGconn* connection);

/// Runs one statement with text parameters and text results; the failure is the error text.
Result<PgResultPtr> pg_exec(PGconn* connection, const std::string& sql,
                            const std::vector<std::string>& params = {});

/// The text of a result field; nullopt for NULL.
std::optional<std::string> pg_field_text(const PGresult* result, int row, int column);

}  // namespace db_client
