/*
 * Turns how far a cancelled run got into status text. cancelled_text picks one of four endings:
 * reads only, all completed, stopped between statements, or one statement stopped. For the last it
 * asks undo_part, which for MySQL checks the stopped statement's first word to tell schema changes
 * apart. failed_statement_number reads the number back out of a multi-statement failure message.
 */
#include "db/cancel_report.h"

#include <charconv>

namespace db_client {

namespace {

// The statement's first word, upper-cased, past comments and whitespace.
std::string first_word(std::string_view statement) {
    std::size_t i = 0;
    while (i < statement.size()) {
        const char c = statement[i];
        // Opening parentheses are skipped like spaces, so "(SELECT …)" yields SELECT.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(') {
            ++i;
        } else if (statement.substr(i, 2) == "--") {
            while (i < statement.size() && statement[i] != '\n') ++i;
        } else if (statement.substr(i, 2) == "/*" && statement.substr(i, 3) != "/*!") {
            // An unclosed block comment runs to the end of the text, leaving an empty word.
            const std::size_t end = statement.find("*/", i + 2);
            i = end == std::string_view::npos ? statement.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    // The word ends at the first byte that is not an ASCII letter or underscore, so "DROP2" reads
    // as DROP.
    for (; i < statement.size(); ++i) {
        const char c = statement[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) break;
        word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return word;
}

// MariaDB commits around DDL and never undoes it.
bool is_ddl(std::string_view statement) {
    const std::string word = first_word(statement);
    return word == "CREATE" || word == "ALTER" || word == "DROP" || word == "RENAME" || word == "TRUNCATE";
}

std::string completed_part(const CancelledRun& run) {
    // " of N" is added only when the text has more than one statement.
    const std::string of = run.statements > 1 ? " of " + std::to_string(run.statements) : std::string();
    if (run.completed == 0) return "no statement completed";
    // Example: 3 statements with 2 completed gives "statements 1–2 of 3"; a single statement gives
    // just "statement 1".
    const std::string which =
        run.completed == 1 ? "statement 1" + of : "statements 1–" + std::to_string(run.completed) + of;
    const std::string kept = run.in_transaction ? " (uncommitted, in the open transaction)" : "";
    return which + " completed" + kept;
}

// What the engine does with the stopped statement's changes.
std::string undo_part(const CancelledRun& run) {
    switch (run.engine) {
        case Engine::Sqlite:
            return "SQLite undoes its changes.";
        case Engine::Postgres:
            return run.in_transaction ? "PostgreSQL undoes its changes, except sequence values it took; the "
                                        "open transaction "
                                        "is aborted: roll it back."
                                      : "PostgreSQL undoes its changes, except sequence values it took.";
        case Engine::Mysql:
            if (is_ddl(run.stopped))
                return "It was a schema change, which MySQL and MariaDB do not undo: what it did stays.";
            return "The server undoes its changes to InnoDB tables, not to MyISAM or Aria tables or to "
                   "sequences.";
    }
    // Reached only for an Engine value outside the listed cases.
    return {};
}

}  // namespace

std::string cancelled_text(const CancelledRun& run) {
    // A run that only reads lost nothing, so no statement count is given.
    if (run.reads) return "Query cancelled";
    std::string text = "Query cancelled: " + completed_part(run);
    // Every statement finished, so the cancel stopped nothing.
    if (run.completed >= run.statements) return text + " before the cancel reached the server.";
    if (run.stopped.empty()) return text + "; the rest did not run.";
    // Example: 3 statements, 1 completed, MySQL, stopped "DROP TABLE t" gives "Query cancelled:
    // statement 1 of 3 completed; statement 2 was stopped. It was a schema change, …".
    text += "; statement " + std::to_string(run.completed + 1) + " was stopped. " + undo_part(run);
    return text;
}

std::size_t failed_statement_number(std::string_view message) {
    constexpr std::string_view kPrefix = "Statement ";
    if (!message.starts_with(kPrefix)) return 0;
    std::size_t number = 0;
    const char* begin = message.data() + kPrefix.size();
    // "Statement 3 of 4 failed: …" gives 3. "Statement 3 failed" gives 0 because " of " must
    // follow the digits directly. "Statement x" gives 0 because from_chars finds no number.
    const auto [end, error] = std::from_chars(begin, message.data() + message.size(), number);
    if (error != std::errc{} || !std::string_view(end, message.data() + message.size()).starts_with(" of "))
        return 0;
    return number;
}

}  // namespace db_client
