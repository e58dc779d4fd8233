/*
 * Builds the Data tab's SELECT and COUNT statements from quoted schema and table names, an
 * optional filter and paging numbers. It also checks a filter with the engine's own lexer. The
 * filter is pasted in as written, and filter_problem reports the cases where it would reach past
 * the closing parenthesis.
 */
#include "db/browse_statement.h"

#include <algorithm>

#include "db/result_copy.h"
#include "db/sql_lexer.h"

namespace db_client {

namespace {

std::string relation(Engine engine, std::string_view schema, std::string_view table) {
    return quote_identifier(schema, engine) + "." + quote_identifier(table, engine);
}

std::string where_clause(std::string_view filter) {
    // A blank filter adds nothing, so no empty "WHERE ()" is produced.
    if (filter_is_blank(filter)) return {};
    return " WHERE (\n" + std::string(filter) + "\n)";
}

}  // namespace

bool filter_is_blank(std::string_view filter) {
    // Space and bytes 9 to 13 (tab, newline, vertical tab, form feed, carriage return) count as
    // blank; an empty filter is blank too.
    return std::all_of(filter.begin(), filter.end(),
                       [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); });
}

std::optional<std::string> filter_problem(std::string_view filter, Engine engine) {
    // MySQL text is lexed with backslashes treated as escapes.
    const std::vector<SqlToken> tokens = engine == Engine::Sqlite ? lex_sqlite(filter)
                                         : engine == Engine::Postgres
                                             ? lex_postgres(filter)
                                             : lex_mysql(filter, MysqlBackslashes::Escape);
    long depth = 0;
    for (const SqlToken& token : tokens) {
        if (token.unterminated) return "The filter leaves a string, quoted name or comment open";
        // Only single-character punctuation tokens are counted, so parentheses inside strings,
        // quoted names and comments are ignored.
        if (token.kind != SqlTokenKind::Punctuation || token.end != token.begin + 1) continue;
        const char c = filter[token.begin];
        if (c == '(') ++depth;
        // A ")" before its "(" leaves depth negative; the loop stops there and the check below
        // reports it. For example, ") OR (" gives depth -1.
        if (c == ')' && --depth < 0) break;
    }
    if (depth != 0) return "The filter's parentheses do not match";
    return std::nullopt;
}

std::string browse_statement(Engine engine, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset, std::string_view filter) {
    // The paging clause starts its own line after the filter's closing parenthesis.
    const std::string separator = filter_is_blank(filter) ? " " : "\n";
    // Example: limit 100, offset 200 and filter "a = 1 -- x" give SELECT * FROM <schema>.<table>
    // WHERE ( newline a = 1 -- x newline ) newline LIMIT 100 OFFSET 200. With no filter the
    // statement is one line ending " LIMIT 100 OFFSET 200".
    return "SELECT * FROM " + relation(engine, schema, table) + where_clause(filter) + separator + "LIMIT " +
           std::to_string(limit) + " OFFSET " + std::to_string(offset);
}

std::string filtered_count_statement(Engine engine, std::string_view schema, std::string_view table,
                                     std::string_view filter) {
    return "SELECT COUNT(*) FROM " + relation(engine, schema, table) + where_clause(filter);
}

}  // namespace db_client
