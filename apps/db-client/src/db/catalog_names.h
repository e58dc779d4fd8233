#pragma once
// The names of a catalog (schemas, tables and views, columns and their types) packed into a few flat arrays,
// for what only reads names: the resource catalogue and its search entries. The worker packs them beside
// every catalog it loads, so the UI thread hands a shared copy on instead of copying 210,000 names of a big
// database itself.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"

namespace db_client {

/// Where the lists of `catalog` live in memory and how long they are. Moving a catalog keeps its shape;
/// replacing or resizing any list of it changes it (short of a new catalog landing on exactly the freed
/// buffers). Cheap enough for every frame: two words per table.
std::uint64_t catalog_shape(const Catalog& catalog);

/// A packed copy of a catalog's names.
class CatalogNames {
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
    static CatalogNames of(const Catalog& catalog);

    std::span<const Schema> schemas() const { return schemas_; }
    /// The tables and views of `schema`, in the catalog's order.
    std::span<const Table> tables(const Schema& schema) const;
    /// The columns of `table`.
    std::span<const Column> columns(const Table& table) const;
    /// A name by its number (the fields of Schema, Table and Column).
    std::string_view text(std::uint32_t id) const;
    /// The number of columns over all tables.
    std::size_t column_count() const { return columns_.size(); }
    /// The number of tables and views over all schemas.
    std::size_t table_count() const { return tables_.size(); }
    /// `catalog_shape` of the catalog packed, when it was packed.
    std::uint64_t shape() const { return shape_; }

  private:
    std::uint32_t add_text(std::string_view text);

    std::string texts_;
    std::vector<std::uint32_t> text_ends_;
    std::vector<Schema> schemas_;
    std::vector<Table> tables_;
    std::vector<Column> columns_;
    std::uint64_t shape_ = 0;
};

}  // namespace db_client
