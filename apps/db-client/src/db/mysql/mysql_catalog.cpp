#include "db/mysql/mysql_catalog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "db/mysql/mysql_client.h"
#include "db/sql_lexer.h"
#include "db/sql_text.h"

namespace db_client {

namespace {

// Each catalog query runs once for the whole database and its rows are grouped by table in memory:
// asking per table costs a round trip and an information_schema scan each, seconds for a few thousand
// tables. Within a table the rows keep the order the per-table statements give them.
constexpr const char* kTablesSql =
    "SELECT table_name, table_type, table_rows FROM information_schema.tables WHERE table_schema = "
    "DATABASE() "
    "ORDER BY table_name";
constexpr const char* kColumnsSql =
    "SELECT table_name, column_name, column_type, is_nullable, column_key, column_default FROM "
    "information_schema.columns WHERE table_schema = DATABASE() ORDER BY table_name, ordinal_position";
constexpr const char* kForeignKeysSql =
    "SELECT table_name, column_name, referenced_table_name, referenced_column_name, referenced_table_schema "
    "FROM information_schema.key_column_usage "
    "WHERE table_schema = DATABASE() AND referenced_table_name IS NOT NULL";
constexpr const char* kIndexesSql =
    "SELECT table_name, index_name, non_unique, CONCAT(column_name, IF(collation = 'D', ' DESC', '')) "
    "FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() ORDER BY table_name, index_name, seq_in_index";

std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// MariaDB reports defaults as expressions: a nullable column without a default reads NULL.
std::optional<std::string> default_of(const std::optional<std::string>& column_default) {
    if (!column_default || *column_default == "NULL") return std::nullopt;
    return column_default;
}

/// The server's row estimate: TABLE_ROWS, NULL for views and for engines that keep none.
std::optional<std::int64_t> estimate_of(const std::optional<std::string>& table_rows) {
    if (!table_rows) return std::nullopt;
    std::int64_t parsed = 0;
    const auto [end, error] =
        std::from_chars(table_rows->data(), table_rows->data() + table_rows->size(), parsed);
    if (error != std::errc{} || end != table_rows->data() + table_rows->size()) return std::nullopt;
    return parsed;
}

using Row = std::vector<std::optional<std::string>>;
/// Rows of one catalog query grouped by the table named in their first column, in result order.
using RowsByTable = std::unordered_map<std::string, std::vector<const Row*>>;

RowsByTable group_by_table(const MysqlRows& rows) {
    RowsByTable groups;
    for (const Row& row : rows) groups[text(row.at(0))].push_back(&row);
    return groups;
}

/// The rows of one catalog query and their grouping (which points into them).
struct CatalogRows {
    MysqlRows rows;
    RowsByTable by_table;
};

const std::vector<const Row*>& rows_of(const RowsByTable& groups, const std::string& table) {
    static const std::vector<const Row*> none;
    const auto found = groups.find(table);
    return found == groups.end() ? none : found->second;
}

std::vector<ColumnInfo> columns_of(const RowsByTable& rows, const std::string& table) {
    std::vector<ColumnInfo> columns;
    for (const Row* row : rows_of(rows, table)) {
        ColumnInfo column;
        column.name = text(row->at(1));
        column.data_type = text(row->at(2));
        column.not_null = text(row->at(3)) == "NO";
        column.primary_key = text(row->at(4)) == "PRI";
        column.default_value = default_of(row->at(5));
        column.category = classify_type(column.data_type);
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<ForeignKeyInfo> foreign_keys_of(const RowsByTable& rows, const std::string& table) {
    std::vector<ForeignKeyInfo> keys;
    for (const Row* row : rows_of(rows, table))
        keys.push_back({text(row->at(1)), text(row->at(2)), text(row->at(3)), text(row->at(4))});
    return keys;
}

std::vector<IndexInfo> indexes_of(const RowsByTable& rows, const std::string& table) {
    std::vector<IndexInfo> indexes;
    for (const Row* row : rows_of(rows, table)) {
        std::string name = text(row->at(1));
        if (indexes.empty() || indexes.back().name != name) {
            indexes.push_back({std::move(name), text(row->at(2)) == "0", {}});
        }
        indexes.back().columns.push_back(text(row->at(3)));
    }
    return indexes;
}

// One count under a time limit, so a table another session holds locked costs at most the limit.
// MariaDB limits a statement with max_statement_time, MySQL with the MAX_EXECUTION_TIME hint.
std::optional<std::int64_t> row_count_of(MYSQL* connection, const std::string& table,
                                         std::chrono::milliseconds limit, bool mariadb) {
    const long long ms = std::max<long long>(1, limit.count());
    const std::string count = "COUNT(*) FROM " + quote_with(table, '`');
    const std::string sql = mariadb ? "SET STATEMENT max_statement_time=" + std::to_string(ms / 1000) + "." +
                                          std::to_string(1000 + ms % 1000).substr(1) + " FOR SELECT " + count
                                    : "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(ms) + ") */ " + count;
    auto rows = mysql_select(connection, sql);
    if (!rows || rows->size() != 1 || rows->front().empty() || !rows->front()[0]) return std::nullopt;
    const std::string& value = *rows->front()[0];
    std::int64_t parsed = 0;
    if (std::from_chars(value.data(), value.data() + value.size(), parsed).ec != std::errc{})
        return std::nullopt;
    return parsed;
}

}  // namespace

Result<Catalog> load_mysql_catalog(MYSQL* connection) {
    auto database = mysql_select(connection, "SELECT DATABASE()");
    if (!database) return Failure{database.error().message};
    SchemaInfo schema;
    schema.name = "mysql";
    if (!database->empty() && !database->front().empty() && database->front()[0])
        schema.name = *database->front()[0];

    auto tables = mysql_select(connection, kTablesSql);
    if (!tables) return Failure{tables.error().message};
    CatalogRows columns, foreign_keys, indexes;
    for (auto [sql, target] : {std::pair{kColumnsSql, &columns}, std::pair{kForeignKeysSql, &foreign_keys},
                               std::pair{kIndexesSql, &indexes}}) {
        auto rows = mysql_select(connection, sql);
        if (!rows) return Failure{rows.error().message};
        target->rows = std::move(rows).value();
        target->by_table = group_by_table(target->rows);
    }
    for (const auto& row : tables.value()) {
        TableInfo table;
        table.name = text(row.at(0));
        table.is_view = text(row.at(1)) == "VIEW";
        table.row_estimate = estimate_of(row.at(2));
        table.columns = columns_of(columns.by_table, table.name);
        table.foreign_keys = foreign_keys_of(foreign_keys.by_table, table.name);
        table.indexes = indexes_of(indexes.by_table, table.name);
        schema.tables.push_back(std::move(table));
    }
    return Catalog{std::move(schema)};
}

RowCounts count_mysql_rows(MYSQL* connection, const Catalog& catalog, const CountLimits& limits,
                           const StopCounting& stop) {
    const bool mariadb =
        std::string_view(mysql_get_server_info(connection)).find("MariaDB") != std::string_view::npos;
    // Counting a view runs it, with whatever it calls.
    return count_within_limits(
        catalog, limits, stop, false,
        [connection, mariadb](const std::string&, const std::string& table, std::chrono::milliseconds limit) {
            return row_count_of(connection, table, limit, mariadb);
        });
}

}  // namespace db_client

namespace db_client {

namespace {

// The names a view definition mentions, lower case, and which of them it calls.
struct Mentions {
    std::vector<std::string> names;
    std::vector<std::string> calls;
};

Mentions mentions_of(std::string_view definition) {
    Mentions mentions;
    const std::vector<SqlToken> tokens = lex_mysql(definition, MysqlBackslashes::Escape);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        if (token.kind != SqlTokenKind::Word && token.kind != SqlTokenKind::QuotedName) continue;
        std::string_view name = definition.substr(token.begin, token.end - token.begin);
        if (token.kind == SqlTokenKind::QuotedName && name.size() >= 2)
            name = name.substr(1, name.size() - 2);
        mentions.names.push_back(effect_name(name));
        std::size_t next = i + 1;
        while (next < tokens.size() && !is_code(tokens[next].kind)) ++next;
        if (next < tokens.size() && definition.substr(tokens[next].begin, 1) == "(")
            mentions.calls.push_back(mentions.names.back());
    }
    return mentions;
}

}  // namespace

Result<EffectLists> load_mysql_effects(MYSQL* connection) {
    EffectLists lists;
    auto functions = mysql_select(
        connection, "SELECT routine_name FROM information_schema.routines WHERE routine_type = 'FUNCTION'");
    if (!functions) return Failure{functions.error().message};
    for (const Row& row : functions.value()) lists.writing_functions.insert(effect_name(text(row.at(0))));
    // Loadable functions; only a privileged user may read their table.
    if (auto loadable = mysql_select(connection, "SELECT name FROM mysql.func")) {
        for (const Row& row : loadable.value()) lists.writing_functions.insert(effect_name(text(row.at(0))));
    }
    auto views = mysql_select(connection, "SELECT table_name, view_definition FROM information_schema.views");
    if (!views) return Failure{views.error().message};
    // A view writes when its definition calls a function that may write or names a view that does; a
    // definition the user may not see counts as writing.
    std::unordered_map<std::string, Mentions> definitions;
    std::vector<std::string> writing;
    for (const Row& row : views.value()) {
        const std::string name = effect_name(text(row.at(0)));
        Mentions mentions = mentions_of(text(row.at(1)));
        const bool hidden = text(row.at(1)).empty();
        const bool calls_writer =
            std::any_of(mentions.calls.begin(), mentions.calls.end(), [&](const std::string& f) {
                std::string upper = f;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return lists.writing_functions.contains(f) || is_effectful_mysql_builtin(upper);
            });
        if (hidden || calls_writer) writing.push_back(name);
        definitions.emplace(name, std::move(mentions));
    }
    while (!writing.empty()) {
        std::string view = std::move(writing.back());
        writing.pop_back();
        if (!lists.writing_relations.insert(view).second) continue;
        for (const auto& [other, mentions] : definitions) {
            if (!lists.writing_relations.contains(other) &&
                std::find(mentions.names.begin(), mentions.names.end(), view) != mentions.names.end())
                writing.push_back(other);
        }
    }
    return lists;
}

}  // namespace db_client
