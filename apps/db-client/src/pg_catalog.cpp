/*
 * Loads a PostgreSQL database's catalogue through libpq. One query lists every table and view
 * outside pg_catalog and information_schema; then, for each relation, parameterised queries fetch
 * its primary-key columns, columns, foreign keys and indexes, followed by a COUNT(*) for its row
 * count. Relations are grouped into schemas in listing order. A failing metadata query aborts the
 * whole load with its error, while a failing count only leaves that table's row count empty. All
 * queries run one after another on the caller's connection, inside the user's open transaction
 * when there is one.
 */
#include "pg_catalog.h"

#include <algorithm>
#include <charconv>

#include "engine.h"
#include "pg_client.h"

namespace db_client {

namespace {

// The ORDER BY on table_schema lets load_pg_catalog group rows into schemas by comparing each row
// only with the last schema. table_type tells 'VIEW' apart from base tables.
constexpr const char* kRelationsSql =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables "
    "WHERE table_schema NOT IN ('pg_catalog', 'information_schema') ORDER BY table_schema, table_name";

// $1 is the schema and $2 the table, both bound from the names vector. Joining on both constraint
// name and constraint schema keeps same-named constraints from other schemas out.
constexpr const char* kPrimaryKeySql =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc "
    "JOIN information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name "
    "AND tc.constraint_schema = kcu.constraint_schema "
    "WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2";

constexpr const char* kColumnsSql =
    "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
    "WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";

constexpr const char* kForeignKeysSql =
    "SELECT kcu.column_name, ccu.table_name, ccu.column_name FROM information_schema.table_constraints tc "
    "JOIN information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name "
    "AND tc.constraint_schema = kcu.constraint_schema "
    "JOIN information_schema.constraint_column_usage ccu ON ccu.constraint_name = tc.constraint_name "
    "AND ccu.constraint_schema = tc.constraint_schema "
    "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1 AND tc.table_name = $2";

// Yields one row per index column. Ordering by index name, and then by the column's position in
// indkey, lets indexes_of build each index from a run of consecutive rows in key order.
constexpr const char* kIndexesSql =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t "
    "JOIN pg_namespace n ON n.oid = t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid "
    "JOIN pg_class i ON i.oid = ix.indexrelid "
    "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) "
    "WHERE n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, array_position(ix.indkey, a.attnum)";

// Inside the user's transaction block a failing COUNT would abort that transaction; a savepoint keeps
// the failure to the count.
constexpr const char* kCountSavepoint = "SAVEPOINT db_client_row_count";
// Rolling back to the savepoint clears the aborted state that a failed count leaves. The release
// that follows removes the savepoint in either case.
constexpr const char* kCountRollback = "ROLLBACK TO SAVEPOINT db_client_row_count";
constexpr const char* kCountRelease = "RELEASE SAVEPOINT db_client_row_count";

// Reads a field as text, giving an empty string wherever pg_field_text yields none. Column
// defaults call pg_field_text directly, so a null default stays distinct from an empty one.
std::string text_or_empty(const PGresult* result, int row, int column) {
    return pg_field_text(result, row, column).value_or("");
}

Result<std::vector<std::string>> primary_key_columns(PGconn* connection,
                                                     const std::vector<std::string>& names) {
    auto result = pg_exec(connection, kPrimaryKeySql, names);
    if (!result) return Failure{result.error()};
    std::vector<std::string> columns;
    for (int row = 0; row < PQntuples(result->get()); ++row)
        columns.push_back(text_or_empty(result->get(), row, 0));
    return columns;
}

Result<std::vector<ColumnInfo>> columns_of(PGconn* connection, const std::vector<std::string>& names) {
    // The primary-key query runs first so that each column can be flagged by matching its name
    // against the key's columns.
    auto primary_key = primary_key_columns(connection, names);
    if (!primary_key) return Failure{primary_key.error()};
    auto result = pg_exec(connection, kColumnsSql, names);
    if (!result) return Failure{result.error()};
    std::vector<ColumnInfo> columns;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        ColumnInfo column;
        column.name = text_or_empty(rows, row, 0);
        column.data_type = text_or_empty(rows, row, 1);
        // information_schema reports is_nullable as 'YES' or 'NO'. Any other text, including an
        // empty field, counts as nullable.
        column.not_null = text_or_empty(rows, row, 2) == "NO";
        column.default_value = pg_field_text(rows, row, 3);
        column.primary_key = std::ranges::find(primary_key.value(), column.name) != primary_key->end();
        column.category = classify_type(column.data_type);
        columns.push_back(std::move(column));
    }
    return columns;
}

Result<std::vector<ForeignKeyInfo>> foreign_keys_of(PGconn* connection,
                                                    const std::vector<std::string>& names) {
    auto result = pg_exec(connection, kForeignKeysSql, names);
    if (!result) return Failure{result.error()};
    std::vector<ForeignKeyInfo> keys;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        keys.push_back(
            {text_or_empty(rows, row, 0), text_or_empty(rows, row, 1), text_or_empty(rows, row, 2)});
    }
    return keys;
}

Result<std::vector<IndexInfo>> indexes_of(PGconn* connection, const std::vector<std::string>& names) {
    auto result = pg_exec(connection, kIndexesSql, names);
    if (!result) return Failure{result.error()};
    std::vector<IndexInfo> indexes;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        std::string name = text_or_empty(rows, row, 0);
        // A new index starts whenever the name differs from the previous row's, and its uniqueness
        // is read from that first row, where libpq renders a boolean as 't' or 'f'. For example,
        // rows (a_idx,t,id), (a_idx,t,org) and (b_idx,f,name) give a unique a_idx on [id, org] and
        // a non-unique b_idx on [name].
        if (indexes.empty() || indexes.back().name != name) {
            indexes.push_back({std::move(name), text_or_empty(rows, row, 1) == "t", {}});
        }
        indexes.back().columns.push_back(text_or_empty(rows, row, 2));
    }
    return indexes;
}

std::optional<std::int64_t> row_count_of(PGconn* connection, const std::string& schema,
                                         const std::string& table) {
    // Only an open, non-failed transaction block gets a savepoint. In any other state the COUNT
    // runs without one.
    const bool in_transaction = PQtransactionStatus(connection) == PQTRANS_INTRANS;
    // If the savepoint cannot be made, the count is skipped and the row count stays empty.
    if (in_transaction && !pg_exec(connection, kCountSavepoint)) return std::nullopt;
    auto result =
        pg_exec(connection, "SELECT COUNT(*) FROM " + quote_with(schema, '"') + "." + quote_with(table, '"'));
    if (in_transaction) {
        // The outcomes of the rollback and the release are not checked, so only the count's own
        // result decides the return value.
        if (!result) pg_exec(connection, kCountRollback);
        pg_exec(connection, kCountRelease);
    }
    if (!result || PQntuples(result->get()) != 1) return std::nullopt;
    const std::string text = text_or_empty(result->get(), 0, 0);
    std::int64_t count = 0;
    // Text with no leading integer, such as an empty field, or a value beyond the int64 range
    // leaves the row count empty.
    if (std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc{}) return std::nullopt;
    return count;
}

Result<TableInfo> load_relation(PGconn* connection, const std::string& schema, std::string name,
                                bool is_view) {
    // These two values are bound as $1 and $2 of each per-relation metadata query.
    const std::vector<std::string> names{schema, name};
    TableInfo table;
    table.is_view = is_view;
    auto columns = columns_of(connection, names);
    if (!columns) return Failure{columns.error()};
    table.columns = std::move(columns).value();
    auto foreign_keys = foreign_keys_of(connection, names);
    if (!foreign_keys) return Failure{foreign_keys.error()};
    table.foreign_keys = std::move(foreign_keys).value();
    auto indexes = indexes_of(connection, names);
    if (!indexes) return Failure{indexes.error()};
    table.indexes = std::move(indexes).value();
    // An empty row count means the count failed or could not be read; it never fails the
    // relation's load.
    table.row_count = row_count_of(connection, schema, name);
    // The move must stay after row_count_of, which still reads name.
    table.name = std::move(name);
    return table;
}

}  // namespace

Result<Catalog> load_pg_catalog(PGconn* connection) {
    auto relations = pg_exec(connection, kRelationsSql);
    if (!relations) return Failure{relations.error()};
    Catalog catalog;
    const PGresult* rows = relations->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        std::string schema = text_or_empty(rows, row, 0);
        auto table = load_relation(connection, schema, text_or_empty(rows, row, 1),
                                   text_or_empty(rows, row, 2) == "VIEW");
        // One failed relation discards everything loaded so far.
        if (!table) return Failure{table.error()};
        // A new schema starts only when the name differs from the last one, which relies on the
        // listing's order. A schema with no listed relations therefore never appears.
        if (catalog.empty() || catalog.back().name != schema) catalog.push_back({std::move(schema), {}});
        catalog.back().tables.push_back(std::move(table).value());
    }
    return catalog;
}

}  // namespace db_client
