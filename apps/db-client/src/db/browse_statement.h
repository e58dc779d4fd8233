#pragma once
// The statements that read one page of a table for the Data tab, with or without the user's WHERE filter,
// and the count of the rows the filter keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection_record.h"

namespace db_client {

/// "SELECT * FROM <schema>.<table> LIMIT <limit> OFFSET <offset>" with both names quoted for `engine`.
/// A non-empty `filter` goes alone on its own lines inside parentheses after WHERE, so that a line
/// comment in it ends at its line and cannot reach the paging clause.
std::string browse_statement(Engine engine, std::string_view schema, std::string_view table,
                             std::uint64_t limit, std::uint64_t offset, std::string_view filter = {});

/// "SELECT COUNT(*) FROM <schema>.<table> WHERE (" newline, `filter`, newline ")".
std::string filtered_count_statement(Engine engine, std::string_view schema, std::string_view table,
                                     std::string_view filter);

/// True when the filter holds nothing but white space.
bool filter_is_blank(std::string_view filter);

/// Why the filter cannot stand alone inside the parentheses, as `engine` reads it: a string, quoted name
/// or comment left open, or parentheses that do not match (either would reach past the closing
/// parenthesis into the paging clause). Empty when it can.
std::optional<std::string> filter_problem(std::string_view filter, Engine engine);

}  // namespace db_client
