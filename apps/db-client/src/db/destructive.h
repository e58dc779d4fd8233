#pragma once
// Classification of SQL texts that may change data or schema and must be confirmed before they run.

#include <optional>
#include <string_view>

#include "db/connection_record.h"

namespace db_client {

/// True unless the text is exactly one statement that names no destructive keyword and starts with no
/// data-changing statement head, as the engine reads it (strings, quoted names and comments skipped).
/// No statement, several statements and a leading WITH count as destructive. Without an engine every
/// engine's reading applies (MySQL's with and without backslash escapes), and any of them can ask.
bool is_destructive(std::string_view sql, std::optional<Engine> engine);

}  // namespace db_client
