#pragma once
// Catalog records the worker delivers on connect and after statements that may change the schema.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db_client {

/// The coarse kind of a column type, used for badges and alignment.
enum class TypeCategory { Integer, Float, Text, Binary, Boolean, DateTime, Decimal, Other };

struct ColumnInfo {
    std::string name;
    std::string data_type;  ///< the declared type name as the engine reports it
    std::optional<std::string> default_value;
    bool not_null = false;
    bool primary_key = false;
    TypeCategory category = TypeCategory::Other;
};

struct ForeignKeyInfo {
    std::string column;
    std::string referenced_table;
    std::string referenced_column;
    std::string referenced_schema;  ///< the schema of the referenced table
};

struct IndexInfo {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;  ///< in index order
};

struct TableInfo {
    std::optional<std::int64_t> row_count;
    std::string name;
    std::vector<ColumnInfo> columns;
    std::vector<ForeignKeyInfo> foreign_keys;
    std::vector<IndexInfo> indexes;
    bool is_view = false;
    /// Why the columns could not be read (a view over a dropped table); the relation keeps its place.
    std::optional<std::string> columns_error;
    /// The server's own estimate of the row count from its statistics, when it has one. Never a count:
    /// shown only where `row_count` is absent, marked as an estimate.
    std::optional<std::int64_t> row_estimate;
};

struct SchemaInfo {
    std::string name;
    std::vector<TableInfo> tables;  ///< tables and views in the engine's order
};

using Catalog = std::vector<SchemaInfo>;

/// The row count of one relation, loaded after its catalog; absent when the count failed, ran over its
/// limit or found the load's budget spent.
struct RowCount {
    std::string schema;
    std::string table;
    std::optional<std::int64_t> count;
};
using RowCounts = std::vector<RowCount>;

/// How long counting may take: each count, and all counts of one catalog load together.
struct CountLimits {
    std::chrono::milliseconds per_count{250};
    std::chrono::milliseconds budget{2000};
};

/// Asked between counts; true when counting must stop now (a request waits).
using StopCounting = std::function<bool()>;

/// Counts one relation within `limit`; absent when the count failed or ran over the limit.
using CountOne = std::function<std::optional<std::int64_t>(
    const std::string& schema, const std::string& table, std::chrono::milliseconds limit)>;

/// Counts the catalog's relations in order with `count_one`, each within the per-count limit and what is
/// left of the budget (absent once it is spent); views only when `count_views`. Stops, returning the
/// counts taken so far, as soon as `stop` says so.
RowCounts count_within_limits(const Catalog& catalog, const CountLimits& limits, const StopCounting& stop,
                              bool count_views, const CountOne& count_one);

/// Sets the counts on the catalog's relations, matched by schema and name; others keep theirs.
void apply_row_counts(Catalog& catalog, const RowCounts& counts);
/// Copies each relation's count from `previous` (by schema and name) into `catalog`.
void keep_row_counts(Catalog& catalog, const Catalog& previous);

/// Classifies a declared type name (first match, upper-cased): INT, BOOL, CHAR/CLOB/TEXT, BLOB, empty,
/// REAL/FLOA/DOUB, DATE/TIME, NUMERIC/DECIMAL/MONEY, else Other.
TypeCategory classify_type(std::string_view data_type);

/// How many rows a relation holds as shown to the user: the count ("250"), else the server's estimate
/// marked as one ("≈250"), else absent.
std::optional<std::string> row_count_label(const TableInfo& table);

/// The table `table` of schema `schema` in `catalog`, or null.
const TableInfo* find_table(const Catalog& catalog, std::string_view schema, std::string_view table);

}  // namespace db_client
