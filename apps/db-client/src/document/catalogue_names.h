#pragma once
// The names a resource catalogue needs from a schema catalogue (schemas, tables and views, columns and their
// types), packed into a few flat arrays. Copying a catalogue of 10,000 tables × 20 columns this way takes a
// handful of allocations instead of hundreds of thousands, so the UI thread can afford it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"

namespace db_client {

/// A packed copy of a catalogue's names.
class CatalogueNames {
  public:
    struct Schema {
        std::uint32_t name = 0;
        std::uint32_t first_table = 0;
        std::uint32_t table_count = 0;
    };
    struct Table {
        std::uint32_t schema = 0;
        std::uint32_t name = 0;
        std::uint32_t first_column = 0;
        std::uint32_t column_count = 0;
        bool is_view = false;
    };
    struct Column {
        std::uint32_t name = 0;
        std::uint32_t type = 0;
    };

    /// Packs the names of `catalog`.
    static CatalogueNames of(const Catalog& catalog);

    std::span<const Schema> schemas() const { return schemas_; }
    /// The tables and views of `schema`, in the catalogue's order.
    std::span<const Table> tables(const Schema& schema) const;
    /// The columns of `table`.
    std::span<const Column> columns(const Table& table) const;
    /// A name by its number (the fields of Schema, Table and Column).
    std::string_view text(std::uint32_t id) const;
    /// The number of columns over all tables.
    std::size_t column_count() const { return columns_.size(); }
    /// The number of tables and views over all schemas.
    std::size_t table_count() const { return tables_.size(); }

  private:
    std::uint32_t add_text(std::string_view text);

    std::string texts_;
    std::vector<std::uint32_t> text_ends_;
    std::vector<Schema> schemas_;
    std::vector<Table> tables_;
    std::vector<Column> columns_;
};

}  // namespace db_client
