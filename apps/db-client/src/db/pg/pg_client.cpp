/*
 * Wraps libpq so callers get either one owned result or one error text. pg_exec runs a statement
 * with text parameters; on failure pg_result_error builds the text from the server's diagnostic
 * fields and falls back to libpq's own message. pg_connection_error trims that message and uses
 * without_repeated_attempts to drop connection-attempt blocks that repeat an earlier one.
 * pg_field_text reads one field, keeping NULL apart from an empty string.
 */
#include "db/pg/pg_client.h"

#include <algorithm>
#include <string_view>

namespace db_client {

namespace {

// Only newlines, spaces and tabs are stripped from the end, so "failed\n\n" becomes "failed".
std::string without_trailing_space(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

}  // namespace

std::string pg_connection_error(PGconn* connection) {
    // A null connection has no message to read, so a fixed text stands in.
    if (connection == nullptr) return "out of memory";
    return without_repeated_attempts(without_trailing_space(PQerrorMessage(connection)));
}

std::string without_repeated_attempts(const std::string& text) {
    // Each attempt's text starts with libpq's "connection to server …" line; the lines after it (a
    // server's DETAIL, libpq's hint) belong to it.
    constexpr std::string_view kAttempt = "connection to server";
    // Splits the text into blocks. A block ends at the last line or at a line whose next line
    // starts with kAttempt. For "connection to server A failed: X\nconnection to server A failed:
    // X", this gives two equal blocks.
    std::vector<std::string_view> attempts;
    std::string_view rest = text;
    std::size_t begin = 0;
    // The bound includes text.size(), so a final line without a newline still closes the last
    // block; empty text yields one empty block and an empty result.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::size_t next = end + 1;
        const bool last = next > text.size();
        if (last || rest.substr(next).starts_with(kAttempt)) {
            attempts.push_back(rest.substr(begin, end - begin));
            begin = next;
        }
        at = next;
    }
    std::string result;
    // Keeps the first of each identical block, in order, by comparing it only with the blocks
    // before it.
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (std::find(attempts.begin(), attempts.begin() + static_cast<std::ptrdiff_t>(i), attempts[i]) !=
            attempts.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (!result.empty()) result += '\n';
        result += attempts[i];
    }
    return result;
}

std::string pg_result_error(const PGresult* result, PGconn* connection) {
    // Without a primary message, the failure did not come from the server, or there is no result.
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (message == nullptr) {
        const char* own = result ? PQresultErrorMessage(result) : "";
        std::string text = without_trailing_space(own);
        // If the result has no text of its own, the connection's message is used.
        return text.empty() ? pg_connection_error(connection) : text;
    }
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    // Builds the text in this form, for example "ERROR: relation \"t\" does not exist" followed by
    // a "HINT: …" line when one was sent.
    std::string text = severity ? std::string(severity) + ": " + message : std::string(message);
    if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        text += "\nDETAIL: " + std::string(detail);
    if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
        text += "\nHINT: " + std::string(hint);
    return text;
}

Result<PgResultPtr> pg_exec(PGconn* connection, const std::string& sql,
                            const std::vector<std::string>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) values.push_back(param.c_str());
    // The null type and format arrays send every parameter as text, and the final 0 asks for text
    // results. The pointers in values point into params, which outlive the call.
    PgResultPtr result(PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0));
    // A null result is treated like a fatal error, so its text comes from the connection.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        return Failure{pg_result_error(result.get(), connection)};
    }
    return result;
}

std::optional<std::string> pg_field_text(const PGresult* result, int row, int column) {
    // PQgetvalue gives "" both for NULL and for an empty value, so NULL must be checked first. The
    // length comes from PQgetlength, so embedded zero bytes are kept.
    if (PQgetisnull(result, row, column)) return std::nullopt;
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

}  // namespace db_client
