#pragma once
// UTF-8 checks for bytes that come from databases.

#include <string>
#include <string_view>

namespace db_client {

/// True for a UTF-8 continuation byte (0x80 to 0xBF).
inline bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
/// Decodes the code point that starts at byte `pos`; returns its length in bytes, 0 for a malformed sequence.
std::size_t utf8_decode_at(std::string_view s, std::size_t pos, char32_t& out);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
/// Decodes `bytes` as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace db_client
