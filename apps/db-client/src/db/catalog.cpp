#include "db/catalog.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace db_client {

TypeCategory classify_type(std::string_view data_type) {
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
    if (upper.empty()) return TypeCategory::Binary;
    if (contains_any({"REAL", "FLOA", "DOUB"})) return TypeCategory::Float;
    if (contains_any({"DATE", "TIME"})) return TypeCategory::DateTime;
    if (contains_any({"NUMERIC", "DECIMAL", "MONEY"})) return TypeCategory::Decimal;
    return TypeCategory::Other;
}

const TableInfo* find_table(const Catalog& catalog, std::string_view schema, std::string_view table) {
    for (const SchemaInfo& s : catalog) {
        if (s.name != schema) continue;
        for (const TableInfo& t : s.tables) {
            if (t.name == table) return &t;
        }
    }
    return nullptr;
}

}  // namespace db_client
