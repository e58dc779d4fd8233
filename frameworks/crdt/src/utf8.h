#pragma once
// UTF-8 to code points and back, strict: text positions in documents count code points.

#include <optional>
#include <string>
#include <string_view>

namespace crdt::utf8 {

/// Decodes UTF-8; nullopt for malformed input (overlongs, surrogates, truncation).
std::optional<std::u32string> decode(std::string_view text);
/// Writes the code points of `text`, which must be valid UTF-8, to `out` (count(text) of them).
void decode_valid(std::string_view text, char32_t* out);
/// True when `text` is valid UTF-8 by the rules of `decode`.
bool valid(std::string_view text);
/// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t code_point);
/// Number of code points in valid UTF-8 text.
std::size_t count(std::string_view text);

}  // namespace crdt::utf8
