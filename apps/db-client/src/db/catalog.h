#pragma once
// Catalog records the worker delivers on connect and after statements that may change the schema.

#include <cstdint>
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
};

struct SchemaInfo {
    std::string name;
    std::vector<TableInfo> tables;  ///< tables and views in the engine's order
};

using Catalog = std::vector<SchemaInfo>;

/// Classifies a declared type name (first match, upper-cased): INT, BOOL, CHAR/CLOB/TEXT, BLOB, empty,
/// REAL/FLOA/DOUB, DATE/TIME, NUMERIC/DECIMAL/MONEY, else Other.
TypeCategory classify_type(std::string_view data_type);

/// The table `table` of schema `schema` in `catalog`, or null.
const TableInfo* find_table(const Catalog& catalog, std::string_view schema, std::string_view table);

}  // namespace db_client
