/*
 * Builds the packed name copy and the catalog fingerprint it stores. catalog_shape mixes the
 * buffer address and length of the schema list, each table list and each column list into one
 * hash. CatalogNames::of appends every name to one string, records each name's end offset, and
 * numbers names in the order added. Schemas, tables and columns hold those numbers plus the first
 * index and count of their children, so tables() and columns() are plain subspans.
 */
#include "db/catalog_names.h"

#include "common/hash_mixer.h"

namespace db_client {

std::uint64_t catalog_shape(const Catalog& catalog) {
    HashMixer shape;
    shape.add_address(catalog.data());
    shape.add(std::uint64_t{catalog.size()});
    for (const SchemaInfo& schema : catalog) {
        shape.add_address(schema.tables.data());
        shape.add(std::uint64_t{schema.tables.size()});
        for (const TableInfo& table : schema.tables) {
            shape.add_address(table.columns.data());
            shape.add(std::uint64_t{table.columns.size()});
        }
    }
    return shape.value();
}

CatalogNames CatalogNames::of(const Catalog& catalog) {
    CatalogNames names;
    names.shape_ = catalog_shape(catalog);
    // Sized from the table headers only: a pass over every column just to size the text would cost as much
    // as the copy itself.
    std::size_t table_count = 0;
    std::size_t column_count = 0;
    for (const SchemaInfo& schema : catalog) {
        table_count += schema.tables.size();
        for (const TableInfo& table : schema.tables) column_count += table.columns.size();
    }
    // 24 bytes per table and column is a guess at name length; the string still grows if the guess
    // falls short.
    const std::size_t text_bytes = 24 * (table_count + column_count);
    names.texts_.reserve(text_bytes);
    // Exactly one end offset per name: one per schema, one per table, and two per column (name and
    // type).
    names.text_ends_.reserve(catalog.size() + table_count + 2 * column_count);
    names.schemas_.reserve(catalog.size());
    names.tables_.reserve(table_count);
    names.columns_.reserve(column_count);
    for (const SchemaInfo& schema : catalog) {
        // The index of the schema about to be pushed, stored in each of its tables.
        const auto schema_index = static_cast<std::uint32_t>(names.schemas_.size());
        names.schemas_.push_back(Schema{names.add_text(schema.name),
                                        static_cast<std::uint32_t>(names.tables_.size()),
                                        static_cast<std::uint32_t>(schema.tables.size())});
        for (const TableInfo& table : schema.tables) {
            // first_table and first_column are the list sizes before this schema's or table's
            // children are pushed, which keeps each one's children contiguous.
            names.tables_.push_back(Table{schema_index, names.add_text(table.name),
                                          static_cast<std::uint32_t>(names.columns_.size()),
                                          static_cast<std::uint32_t>(table.columns.size()), table.is_view});
            for (const ColumnInfo& column : table.columns) {
                // The name is added before the type, so a column's type id is always its name id
                // plus one.
                const std::uint32_t name = names.add_text(column.name);
                names.columns_.push_back(Column{name, names.add_text(column.data_type)});
            }
        }
    }
    return names;
}

std::span<const CatalogNames::Table> CatalogNames::tables(const Schema& schema) const {
    return std::span(tables_).subspan(schema.first_table, schema.table_count);
}

std::span<const CatalogNames::Column> CatalogNames::columns(const Table& table) const {
    return std::span(columns_).subspan(table.first_column, table.column_count);
}

std::string_view CatalogNames::text(std::uint32_t id) const {
    // Example: names "main", "users", "id", "INTEGER" give texts_ "mainusersidINTEGER" and ends 4,
    // 9, 11, 18, so text(2) reads bytes 9 to 11, "id".
    const std::uint32_t begin = id == 0 ? 0 : text_ends_[id - 1];
    return std::string_view(texts_).substr(begin, text_ends_[id] - begin);
}

std::uint32_t CatalogNames::add_text(std::string_view text) {
    texts_ += text;
    text_ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
    // The id is the index of the end offset just pushed.
    return static_cast<std::uint32_t>(text_ends_.size() - 1);
}

}  // namespace db_client
