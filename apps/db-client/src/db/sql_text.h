#pragma once
// Small pieces of SQL text that every engine builds the same way.

#include <string>
#include <string_view>

namespace db_client {

/// Encloses `name` in `quote`, writing each `quote` inside it twice.
std::string quote_with(std::string_view name, char quote);

}  // namespace db_client
