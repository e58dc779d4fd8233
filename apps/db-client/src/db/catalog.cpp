/*
 * Works on loaded catalogs: classifies declared type names, finds a table, labels its row count,
 * and counts rows under time limits. count_within_limits produces a RowCounts list in catalog
 * order, which apply_row_counts later writes onto matching relations. keep_row_counts reuses that
 * path to carry counts from an earlier catalog into a new one.
 */
#include "db/catalog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <map>

namespace db_client {

TypeCategory classify_type(std::string_view data_type) {
    // Upper-casing a copy makes every test below case-insensitive.
    std::string upper(data_type);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto contains_any = [&upper](std::initializer_list<std::string_view> needles) {
        return std::any_of(needles.begin(), needles.end(), [&upper](std::string_view needle) {
            return upper.find(needle) != std::string::npos;
        });
    };
    // The order matters: "INTERVAL" and "POINT" are Integer because INT is tested first.
    if (contains_any({"INT"})) return TypeCategory::Integer;
    if (contains_any({"BOOL"})) return TypeCategory::Boolean;
    if (contains_any({"CHAR", "CLOB", "TEXT"})) return TypeCategory::Text;
    if (contains_any({"BLOB"})) return TypeCategory::Binary;
    // Tested after the text and BLOB checks, so an empty declared type counts as Binary rather
    // than Other.
    if (upper.empty()) return TypeCategory::Binary;
    // Example: "DOUBLE PRECISION" is Float, "TIMESTAMP" is DateTime and "NUMERIC(10,2)" is
    // Decimal; "VARCHAR(255)" stops earlier, at Text.
    if (contains_any({"REAL", "FLOA", "DOUB"})) return TypeCategory::Float;
    if (contains_any({"DATE", "TIME"})) return TypeCategory::DateTime;
    if (contains_any({"NUMERIC", "DECIMAL", "MONEY"})) return TypeCategory::Decimal;
    return TypeCategory::Other;
}

const TableInfo* find_table(const Catalog& catalog, std::string_view schema, std::string_view table) {
    for (const SchemaInfo& s : catalog) {
        if (s.name != schema) continue;
        for (const TableInfo& t : s.tables) {
            // The first matching schema and table wins; the pointer is into catalog and stays
            // valid only while catalog is unchanged.
            if (t.name == table) return &t;
        }
    }
    return nullptr;
}

std::optional<std::string> row_count_label(const TableInfo& table) {
    // A real count takes precedence over the estimate.
    if (table.row_count) return std::to_string(*table.row_count);
    if (table.row_estimate) return "≈" + std::to_string(*table.row_estimate);
    return std::nullopt;
}

namespace {

template <class Visit>
void for_each_table(Catalog& catalog, Visit visit) {
    for (SchemaInfo& schema : catalog) {
        for (TableInfo& table : schema.tables) visit(schema.name, table);
    }
}

}  // namespace

RowCounts count_within_limits(const Catalog& catalog, const CountLimits& limits, const StopCounting& stop,
                              bool count_views, const CountOne& count_one) {
    const auto start = std::chrono::steady_clock::now();
    RowCounts counts;
    for (const SchemaInfo& schema : catalog) {
        for (const TableInfo& table : schema.tables) {
            // Checked before each relation's entry is added, so a stop leaves later relations out
            // of the list entirely rather than listed without counts.
            if (stop && stop()) return counts;
            RowCount& entry = counts.emplace_back(RowCount{schema.name, table.name, std::nullopt});
            // A skipped view still gets an entry, with no count.
            if (table.is_view && !count_views) continue;
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            // Once the budget is spent, each remaining relation gets an entry without a count.
            if (spent >= limits.budget) continue;
            entry.count =
                count_one(schema.name, table.name, std::min(limits.per_count, limits.budget - spent));
        }
    }
    return counts;
}

void apply_row_counts(Catalog& catalog, const RowCounts& counts) {
    std::map<std::pair<std::string_view, std::string_view>, const RowCount*> by_name;
    // Keys view the strings inside counts, so counts must outlive by_name; for a duplicate schema
    // and table the later entry wins.
    for (const RowCount& count : counts) by_name[{count.schema, count.table}] = &count;
    for_each_table(catalog, [&](const std::string& schema, TableInfo& table) {
        if (auto found = by_name.find({schema, table.name}); found != by_name.end()) {
            // An absent count replaces any count the relation had with absent.
            table.row_count = found->second->count;
        }
    });
}

void keep_row_counts(Catalog& catalog, const Catalog& previous) {
    RowCounts counts;
    for (const SchemaInfo& schema : previous) {
        for (const TableInfo& table : schema.tables)
            counts.push_back({schema.name, table.name, table.row_count});
    }
    // Relations that are new in catalog find no entry and keep the counts they have.
    apply_row_counts(catalog, counts);
}

}  // namespace db_client
