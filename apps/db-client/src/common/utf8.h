#pragma once
// UTF-8 helpers: checks for bytes that come from databases, counting, cutting and encoding code points.

#include <string>
#include <string_view>

#include "vesk_base/utf8.h"

namespace db_client {

/// True for a UTF-8 continuation byte (0x80 to 0xBF).
using vesk::utf8::is_continuation;
/// Decodes the code point that starts at byte `pos`; returns its length in bytes, 0 for a malformed sequence.
std::size_t utf8_decode_at(std::string_view s, std::size_t pos, char32_t& out);

/// The number of code points in `text`, counting every byte that is not a continuation byte.
std::size_t utf8_char_count(std::string_view text);
/// The byte length of the first `chars` code points of `text` (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars);
/// Appends the UTF-8 encoding of code point `c` to `out`.
void append_utf8(std::string& out, char32_t c);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
/// Decodes `bytes` as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace db_client
