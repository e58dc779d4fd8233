#include "db/pg/pg_catalog.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/pg/pg_client.h"
#include "db/sql_text.h"

namespace db_client {

namespace {

// Each catalog query runs once for the whole database, rows keyed by schema and relation, instead of once
// per relation: per-relation information_schema queries cost tens of milliseconds each, which made a
// database of 500 tables take half a minute to list. The answers are the same rows. Columns and index
// columns come unsorted and are put in order here, per relation: sorting 200,000 wide rows spilled to disk
// on the server and cost it more than reading them.

constexpr const char* kUserSchemas = "NOT IN ('pg_catalog', 'information_schema')";

const std::string kRelationsSql =
    std::string(
        "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema ") +
    kUserSchemas + " ORDER BY table_schema, table_name";

// Columns and their primary-key flags are read from the system catalogs with the information schema's own
// definitions of what is shown (the same privilege checks, type names, nullability and defaults): its views
// of key_column_usage and columns take many seconds over 10,000 tables. A column is flagged as the primary
// key's where key_column_usage would list it: a table's key, on a table the user may see keys of. Defaults
// are printed without their relation (they cannot name columns, and naming it opens every table). Built-in
// types are named with their declared length, precision and scale ("numeric(10,2)", "character varying(20)"),
// as the other engines name them, so the structure view shows what was declared.
const std::string kColumnsSql =
    std::string(
        "SELECT n.nspname, c.relname, a.attname, "
        "CASE WHEN t.typtype = 'd' THEN "
        "CASE WHEN bt.typelem <> 0 AND bt.typlen = -1 THEN 'ARRAY' "
        "WHEN nbt.nspname = 'pg_catalog' THEN format_type(t.typbasetype, NULL) ELSE 'USER-DEFINED' END "
        "ELSE CASE WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY' "
        "WHEN nt.nspname = 'pg_catalog' THEN format_type(a.atttypid, a.atttypmod) ELSE 'USER-DEFINED' END "
        "END, "
        "CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' END, "
        "CASE WHEN a.attgenerated = '' THEN pg_get_expr(ad.adbin, 0) END, a.attnum, "
        "COALESCE(a.attnum = ANY(pk.conkey) AND c.relkind IN ('r', 'p') "
        "AND (pg_has_role(c.relowner, 'USAGE') "
        "OR has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') "
        "OR has_any_column_privilege(c.oid, 'INSERT, UPDATE, REFERENCES')), false) "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_type t ON t.oid = a.atttypid JOIN pg_namespace nt ON nt.oid = t.typnamespace "
        "LEFT JOIN pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum "
        "LEFT JOIN pg_constraint pk ON pk.conrelid = c.oid AND pk.contype = 'p' "
        "LEFT JOIN (pg_type bt JOIN pg_namespace nbt ON nbt.oid = bt.typnamespace) "
        "ON t.typtype = 'd' AND t.typbasetype = bt.oid "
        "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'f', 'p') "
        "AND (pg_has_role(c.relowner, 'USAGE') "
        "OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) "
        "AND n.nspname ") +
    kUserSchemas;

// Read from pg_constraint rather than information_schema: joining constraint_column_usage takes seconds on
// a few hundred tables, and pairs every local column of a composite key with every referenced column.
const std::string kForeignKeysSql =
    std::string(
        "SELECT n.nspname, c.relname, a.attname, rc.relname, ra.attname, rn.nspname FROM pg_constraint con "
        "JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_class rc ON rc.oid = con.confrelid JOIN pg_namespace rn ON rn.oid = rc.relnamespace "
        "CROSS JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(col, refcol, position) "
        "JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.col "
        "JOIN pg_attribute ra ON ra.attrelid = con.confrelid AND ra.attnum = k.refcol "
        "WHERE con.contype = 'f' AND n.nspname ") +
    kUserSchemas + " ORDER BY n.nspname, c.relname, con.conname, k.position";

// A descending key column reads "name DESC", as it was declared (every engine's catalog says it so).
const std::string kIndexesSql =
    std::string(
        "SELECT n.nspname, t.relname, i.relname, ix.indisunique, a.attname || CASE WHEN "
        "ix.indoption[array_position(ix.indkey, a.attnum)] & 1 = 1 THEN ' DESC' ELSE '' END, "
        "array_position(ix.indkey, a.attnum) "
        "FROM pg_class t "
        "JOIN pg_namespace n ON n.oid = t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid "
        "JOIN pg_class i ON i.oid = ix.indexrelid "
        "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) "
        "WHERE n.nspname ") +
    kUserSchemas;

// reltuples is -1 for a table never vacuumed or analyzed: no estimate.
const std::string kEstimatesSql =
    std::string(
        "SELECT n.nspname, c.relname, c.reltuples FROM pg_class c JOIN pg_namespace n ON n.oid = "
        "c.relnamespace "
        "WHERE c.relkind IN ('r', 'p', 'm', 'f') AND c.reltuples >= 0 AND n.nspname ") +
    kUserSchemas;

std::string text_or_empty(const PGresult* result, int row, int column) {
    return pg_field_text(result, row, column).value_or("");
}

std::string relation_key(const std::string& schema, const std::string& name) {
    return schema + '\0' + name;
}

/// Row numbers of a result grouped by the relation named in its first two columns, in result order.
using RowsByRelation = std::unordered_map<std::string, std::vector<int>>;

struct CatalogRows {
    PgResultPtr columns;
    PgResultPtr foreign_keys;
    PgResultPtr indexes;
    PgResultPtr estimates;
    RowsByRelation column_rows;
    RowsByRelation foreign_key_rows;
    RowsByRelation index_rows;
    RowsByRelation estimate_rows;
};

RowsByRelation group_by_relation(const PGresult* result) {
    RowsByRelation groups;
    for (int row = 0; row < PQntuples(result); ++row) {
        groups[relation_key(text_or_empty(result, row, 0), text_or_empty(result, row, 1))].push_back(row);
    }
    return groups;
}

std::int64_t integer_field(const PGresult* result, int row, int column) {
    const char* text = PQgetvalue(result, row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

// Orders each relation's rows by the name in `name_column` (when given; names compare bytewise, as the
// server's "C" collation of names does) and then by the number in `number_column`.
void order_groups(RowsByRelation& groups, const PGresult* result, std::optional<int> name_column,
                  int number_column) {
    for (auto& [key, group] : groups) {
        std::ranges::sort(group, [&](int left, int right) {
            if (name_column) {
                const int order = std::strcmp(PQgetvalue(result, left, *name_column),
                                              PQgetvalue(result, right, *name_column));
                if (order != 0) return order < 0;
            }
            return integer_field(result, left, number_column) < integer_field(result, right, number_column);
        });
    }
}

Result<CatalogRows> fetch_catalog_rows(PGconn* connection) {
    CatalogRows rows;
    for (auto [sql, target] :
         {std::pair{&kColumnsSql, &rows.columns}, std::pair{&kForeignKeysSql, &rows.foreign_keys},
          std::pair{&kIndexesSql, &rows.indexes}, std::pair{&kEstimatesSql, &rows.estimates}}) {
        auto result = pg_exec(connection, *sql);
        if (!result) return Failure{result.error().message};
        *target = std::move(result).value();
    }
    rows.column_rows = group_by_relation(rows.columns.get());
    order_groups(rows.column_rows, rows.columns.get(), {}, 6);
    rows.foreign_key_rows = group_by_relation(rows.foreign_keys.get());
    rows.index_rows = group_by_relation(rows.indexes.get());
    order_groups(rows.index_rows, rows.indexes.get(), 2, 5);
    rows.estimate_rows = group_by_relation(rows.estimates.get());
    return rows;
}

const std::vector<int>& rows_of(const RowsByRelation& groups, const std::string& key) {
    static const std::vector<int> none;
    const auto found = groups.find(key);
    return found == groups.end() ? none : found->second;
}

std::vector<ColumnInfo> columns_of(const CatalogRows& rows, const std::string& key) {
    std::vector<ColumnInfo> columns;
    const PGresult* result = rows.columns.get();
    for (int row : rows_of(rows.column_rows, key)) {
        ColumnInfo column;
        column.name = text_or_empty(result, row, 2);
        column.data_type = text_or_empty(result, row, 3);
        column.not_null = text_or_empty(result, row, 4) == "NO";
        column.default_value = pg_field_text(result, row, 5);
        column.primary_key = text_or_empty(result, row, 7) == "t";
        column.category = classify_type(column.data_type);
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<ForeignKeyInfo> foreign_keys_of(const CatalogRows& rows, const std::string& key) {
    std::vector<ForeignKeyInfo> keys;
    const PGresult* result = rows.foreign_keys.get();
    for (int row : rows_of(rows.foreign_key_rows, key)) {
        keys.push_back({text_or_empty(result, row, 2), text_or_empty(result, row, 3),
                        text_or_empty(result, row, 4), text_or_empty(result, row, 5)});
    }
    return keys;
}

std::vector<IndexInfo> indexes_of(const CatalogRows& rows, const std::string& key) {
    std::vector<IndexInfo> indexes;
    const PGresult* result = rows.indexes.get();
    for (int row : rows_of(rows.index_rows, key)) {
        std::string name = text_or_empty(result, row, 2);
        if (indexes.empty() || indexes.back().name != name) {
            indexes.push_back({std::move(name), text_or_empty(result, row, 3) == "t", {}});
        }
        indexes.back().columns.push_back(text_or_empty(result, row, 4));
    }
    return indexes;
}

std::optional<std::int64_t> estimate_of(const CatalogRows& rows, const std::string& key) {
    const std::vector<int>& found = rows_of(rows.estimate_rows, key);
    if (found.empty()) return std::nullopt;
    // reltuples is a float4 the server may print in exponent form ("1.5e+06").
    const std::string text = text_or_empty(rows.estimates.get(), found.front(), 2);
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{} || value < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

// One count in a transaction of its own under a statement timeout, so a table another session holds
// locked costs at most the limit and no lock outlives the count.
std::optional<std::int64_t> row_count_of(PGconn* connection, const std::string& schema,
                                         const std::string& table, std::chrono::milliseconds limit) {
    const std::string sql =
        "BEGIN; SET LOCAL statement_timeout = " + std::to_string(std::max<long long>(1, limit.count())) +
        "; SELECT COUNT(*) FROM " + quote_with(schema, '"') + "." + quote_with(table, '"') + "; COMMIT";
    if (!PQsendQuery(connection, sql.c_str())) return std::nullopt;
    std::optional<std::int64_t> count;
    while (PgResultPtr result{PQgetResult(connection)}) {
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) continue;
        const std::string text = text_or_empty(result.get(), 0, 0);
        std::int64_t value = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{}) count = value;
    }
    // A count that failed left its transaction aborted.
    if (PQtransactionStatus(connection) != PQTRANS_IDLE) pg_exec(connection, "ROLLBACK");
    return count;
}

}  // namespace

Result<Catalog> load_pg_catalog(PGconn* connection) {
    auto relations = pg_exec(connection, kRelationsSql);
    if (!relations) return Failure{relations.error().message};
    auto rows = fetch_catalog_rows(connection);
    if (!rows) return Failure{rows.error().message};

    Catalog catalog;
    const PGresult* listed = relations->get();
    for (int row = 0; row < PQntuples(listed); ++row) {
        std::string schema = text_or_empty(listed, row, 0);
        TableInfo table;
        table.name = text_or_empty(listed, row, 1);
        table.is_view = text_or_empty(listed, row, 2) == "VIEW";
        const std::string key = relation_key(schema, table.name);
        table.columns = columns_of(rows.value(), key);
        table.foreign_keys = foreign_keys_of(rows.value(), key);
        table.indexes = indexes_of(rows.value(), key);
        table.row_estimate = estimate_of(rows.value(), key);
        if (catalog.empty() || catalog.back().name != schema) catalog.push_back({std::move(schema), {}});
        catalog.back().tables.push_back(std::move(table));
    }
    return catalog;
}

RowCounts count_pg_rows(PGconn* connection, const Catalog& catalog, const CountLimits& limits,
                        const StopCounting& stop) {
    // Counting a view runs it, with whatever it calls.
    return count_within_limits(
        catalog, limits, stop, false,
        [connection](const std::string& schema, const std::string& table, std::chrono::milliseconds limit) {
            return row_count_of(connection, schema, table, limit);
        });
}

}  // namespace db_client

namespace db_client {

namespace {

// Functions that may write: any outside pg_catalog, and pg_catalog's volatile ones but the harmless few
// (checked afterwards by name). The views reaching them are found through the dependencies of their
// rewrite rules, directly or through other views and operators.
constexpr const char* kEffectQueries[] = {
    // 0: built-in functions, with whether any overload is volatile
    "SELECT proname, bool_or(provolatile = 'v') FROM pg_catalog.pg_proc "
    "WHERE pronamespace = 'pg_catalog'::regnamespace GROUP BY proname",
    // 1: user functions
    "SELECT DISTINCT proname FROM pg_catalog.pg_proc WHERE pronamespace <> 'pg_catalog'::regnamespace",
    // 2: built-in type names
    "SELECT typname FROM pg_catalog.pg_type WHERE typnamespace = 'pg_catalog'::regnamespace",
    // 3: operators backed by a user or volatile function
    "SELECT DISTINCT o.oprname FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode "
    "WHERE p.pronamespace <> 'pg_catalog'::regnamespace OR p.provolatile = 'v'",
    // 4: types a user cast converts from or to
    "SELECT t.typname FROM pg_catalog.pg_cast c JOIN pg_catalog.pg_proc p ON p.oid = c.castfunc "
    "JOIN pg_catalog.pg_type t ON t.oid IN (c.castsource, c.casttarget) "
    "WHERE p.pronamespace <> 'pg_catalog'::regnamespace",
    // 5: what each view's rule depends on: (view, kind, object, object's name)
    "SELECT r.ev_class::int8, CASE d.refclassid WHEN 'pg_catalog.pg_proc'::regclass THEN 'f' "
    "WHEN 'pg_catalog.pg_operator'::regclass THEN 'o' ELSE 'r' END, d.refobjid::int8, "
    "CASE d.refclassid WHEN 'pg_catalog.pg_proc'::regclass THEN (SELECT proname FROM pg_catalog.pg_proc "
    "WHERE oid = d.refobjid) WHEN 'pg_catalog.pg_operator'::regclass THEN (SELECT p.proname FROM "
    "pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode WHERE o.oid = d.refobjid) END, "
    "CASE d.refclassid WHEN 'pg_catalog.pg_proc'::regclass THEN (SELECT pronamespace = "
    "'pg_catalog'::regnamespace AND provolatile <> 'v' FROM pg_catalog.pg_proc WHERE oid = d.refobjid) "
    "WHEN 'pg_catalog.pg_operator'::regclass THEN (SELECT p.pronamespace = 'pg_catalog'::regnamespace AND "
    "p.provolatile <> 'v' FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode "
    "WHERE o.oid = d.refobjid) END "
    "FROM pg_catalog.pg_rewrite r JOIN pg_catalog.pg_depend d ON d.classid = "
    "'pg_catalog.pg_rewrite'::regclass "
    "AND d.objid = r.oid WHERE d.refclassid IN ('pg_catalog.pg_proc'::regclass, "
    "'pg_catalog.pg_operator'::regclass, 'pg_catalog.pg_class'::regclass) AND d.refobjid <> r.ev_class",
    // 6: the names of views and materialized views
    "SELECT oid::int8, relname FROM pg_catalog.pg_class WHERE relkind IN ('v', 'm')",
};

}  // namespace

Result<EffectLists> load_pg_effects(PGconn* connection) {
    std::vector<PgResultPtr> results;
    for (const char* sql : kEffectQueries) {
        auto rows = pg_exec(connection, sql);
        if (!rows) return Failure{rows.error().message};
        results.push_back(std::move(rows).value());
    }
    auto text = [](const PGresult* result, int row, int column) {
        return pg_field_text(result, row, column).value_or("");
    };
    EffectLists lists;
    const PGresult* builtins = results[0].get();
    for (int row = 0; row < PQntuples(builtins); ++row) {
        const std::string name = text(builtins, row, 0);
        if (text(builtins, row, 1) == "f" || is_harmless_volatile_pg_function(name))
            lists.reading_functions.insert(name);
    }
    // Stable, yet they assign the transaction an id: the transaction then writes.
    for (const char* assigns : {"txid_current", "pg_current_xact_id"}) lists.reading_functions.erase(assigns);
    for (int row = 0; row < PQntuples(results[1].get()); ++row)
        lists.writing_functions.insert(effect_name(text(results[1].get(), row, 0)));
    for (int row = 0; row < PQntuples(results[2].get()); ++row)
        lists.reading_functions.insert(text(results[2].get(), row, 0));
    for (int row = 0; row < PQntuples(results[3].get()); ++row)
        lists.writing_operators.insert(text(results[3].get(), row, 0));
    for (int row = 0; row < PQntuples(results[4].get()); ++row)
        lists.cast_types.insert(effect_name(text(results[4].get(), row, 0)));

    // A view writes when its rule reaches a function that may write, or another view that does.
    const PGresult* depends = results[5].get();
    std::unordered_map<std::string, std::vector<std::string>> used_by;  // view oid -> views using it
    std::vector<std::string> writing;
    for (int row = 0; row < PQntuples(depends); ++row) {
        const std::string view = text(depends, row, 0);
        const std::string kind = text(depends, row, 1);
        if (kind == "r") {
            used_by[text(depends, row, 2)].push_back(view);
        } else if (text(depends, row, 4) != "t" && !is_harmless_volatile_pg_function(text(depends, row, 3))) {
            writing.push_back(view);
        }
    }
    std::unordered_set<std::string> seen;
    while (!writing.empty()) {
        std::string view = std::move(writing.back());
        writing.pop_back();
        if (!seen.insert(view).second) continue;
        for (const std::string& user : used_by[view]) writing.push_back(user);
    }
    const PGresult* views = results[6].get();
    for (int row = 0; row < PQntuples(views); ++row) {
        if (seen.contains(text(views, row, 0)))
            lists.writing_relations.insert(effect_name(text(views, row, 1)));
    }
    return lists;
}

}  // namespace db_client
