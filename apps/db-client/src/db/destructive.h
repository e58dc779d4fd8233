#pragma once
// Classification of SQL texts that may change data or schema and must be confirmed before they run.

#include <string_view>

namespace db_client {

/// True unless the text is exactly one statement that names no destructive keyword outside quotes and
/// comments. No statement, several statements and a leading WITH count as destructive.
bool is_destructive(std::string_view sql);

}  // namespace db_client
