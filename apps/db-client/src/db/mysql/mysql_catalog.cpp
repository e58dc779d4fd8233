#include "db/mysql/mysql_catalog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

#include "db/mysql/mysql_client.h"
#include "db/sql_text.h"

namespace db_client {

namespace {

constexpr const char* kTablesSql =
    "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = DATABASE() "
    "ORDER BY table_name";
constexpr const char* kColumnsSql =
    "SELECT column_name, column_type, is_nullable, column_key, column_default FROM "
    "information_schema.columns "
    "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position";
constexpr const char* kForeignKeysSql =
    "SELECT column_name, referenced_table_name, referenced_column_name FROM "
    "information_schema.key_column_usage "
    "WHERE table_schema = DATABASE() AND table_name = ? AND referenced_table_name IS NOT NULL";
constexpr const char* kIndexesSql =
    "SELECT index_name, non_unique, column_name FROM information_schema.statistics "
    "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY index_name, seq_in_index";

std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// MariaDB reports defaults as expressions: a nullable column without a default reads NULL.
std::optional<std::string> default_of(const std::optional<std::string>& column_default) {
    if (!column_default || *column_default == "NULL") return std::nullopt;
    return column_default;
}

Result<std::vector<ColumnInfo>> columns_of(MYSQL* connection, const std::string& table) {
    auto rows = mysql_select(connection, kColumnsSql, {table});
    if (!rows) return Failure{rows.error().message};
    std::vector<ColumnInfo> columns;
    for (const auto& row : rows.value()) {
        ColumnInfo column;
        column.name = text(row.at(0));
        column.data_type = text(row.at(1));
        column.not_null = text(row.at(2)) == "NO";
        column.primary_key = text(row.at(3)) == "PRI";
        column.default_value = default_of(row.at(4));
        column.category = classify_type(column.data_type);
        columns.push_back(std::move(column));
    }
    return columns;
}

Result<std::vector<ForeignKeyInfo>> foreign_keys_of(MYSQL* connection, const std::string& table) {
    auto rows = mysql_select(connection, kForeignKeysSql, {table});
    if (!rows) return Failure{rows.error().message};
    std::vector<ForeignKeyInfo> keys;
    for (const auto& row : rows.value()) keys.push_back({text(row.at(0)), text(row.at(1)), text(row.at(2))});
    return keys;
}

Result<std::vector<IndexInfo>> indexes_of(MYSQL* connection, const std::string& table) {
    auto rows = mysql_select(connection, kIndexesSql, {table});
    if (!rows) return Failure{rows.error().message};
    std::vector<IndexInfo> indexes;
    for (const auto& row : rows.value()) {
        std::string name = text(row.at(0));
        if (indexes.empty() || indexes.back().name != name) {
            indexes.push_back({std::move(name), text(row.at(1)) == "0", {}});
        }
        indexes.back().columns.push_back(text(row.at(2)));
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

Result<TableInfo> load_table(MYSQL* connection, std::string name, bool is_view) {
    TableInfo table;
    table.is_view = is_view;
    auto columns = columns_of(connection, name);
    if (!columns) return Failure{columns.error().message};
    table.columns = std::move(columns).value();
    auto foreign_keys = foreign_keys_of(connection, name);
    if (!foreign_keys) return Failure{foreign_keys.error().message};
    table.foreign_keys = std::move(foreign_keys).value();
    auto indexes = indexes_of(connection, name);
    if (!indexes) return Failure{indexes.error().message};
    table.indexes = std::move(indexes).value();
    table.name = std::move(name);
    return table;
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
    for (const auto& row : tables.value()) {
        auto table = load_table(connection, text(row.at(0)), text(row.at(1)) == "VIEW");
        if (!table) return Failure{table.error().message};
        schema.tables.push_back(std::move(table).value());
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
