#pragma once
// UTF-8 checks for bytes that come from databases.

#include <string>
#include <string_view>

namespace db_client {

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
/// Decodes `bytes` as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace db_client
