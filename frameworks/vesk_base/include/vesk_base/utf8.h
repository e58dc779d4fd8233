#pragma once
// UTF-8 byte tests, code point walking, decoding and encoding: the one home every library uses (the
// database layer counts characters of values, the editor maps bytes to the code points documents count, the
// document store checks and decodes inserted text). Header-only and free of other dependencies.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::utf8 {

/// A position or length in bytes of UTF-8 text (what editors and string views count).
struct Bytes {
    std::size_t value = 0;
    friend constexpr auto operator<=>(const Bytes&, const Bytes&) = default;
};

/// A position or length in code points (what documents count). Distinct from `Bytes` so that the two are
/// never mixed up where a text crosses from an editor to a document and back.
struct CodePoints {
    std::size_t value = 0;
    friend constexpr auto operator<=>(const CodePoints&, const CodePoints&) = default;
};

/// True for a UTF-8 continuation byte (0x80 to 0xBF).
constexpr bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// The number of code points in `text`: every byte that is not a continuation byte counts.
constexpr std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += is_continuation(c) ? 0 : 1;
    return n;
}

/// The byte offset of code point `index` in `text` (the byte length of its first `index` code points), the
/// text's size when it has fewer.
constexpr std::size_t byte_offset(std::string_view text, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        if (seen == index) return i;
        ++seen;
    }
    return text.size();
}

/// Moves a byte offset back to the start of the code point it falls into, clamped to the text's size.
constexpr std::size_t floor_to_boundary(std::string_view text, std::size_t offset) {
    offset = offset < text.size() ? offset : text.size();
    while (offset > 0 && offset < text.size() && is_continuation(text[offset])) --offset;
    return offset;
}

/// The byte offset after the code point that starts at `offset` (continuation bytes are skipped), clamped to
/// the text's size.
constexpr std::size_t next_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    ++offset;
    while (offset < text.size() && is_continuation(text[offset])) ++offset;
    return offset;
}

/// How strictly `decode_at` reads: `Shape` checks only the lead and continuation bytes; `Strict` also
/// rejects overlong forms, surrogates and values above U+10FFFF.
enum class Check : std::uint8_t { Shape, Strict };

/// Decodes the code point that starts at byte `pos` of `text` into `out`; returns its length in bytes, or 0
/// for a malformed or truncated sequence (`out` is then left alone).
constexpr std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out,
                                Check check = Check::Strict) {
    if (pos >= text.size()) return 0;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (check == Check::Strict && (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    out = cp;
    return length;
}

/// True when all of `text` decodes under `Check::Strict`.
constexpr bool valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t length = decode_at(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

/// Decodes all of `text` under `Check::Strict`; nullopt for malformed input.
inline std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t length = decode_at(text, i, cp);
        if (length == 0) return std::nullopt;
        out.push_back(cp);
        i += length;
    }
    return out;
}

/// Writes the code points of `text`, which must be valid UTF-8, to `out` (`count(text)` of them).
inline void decode_valid(std::string_view text, char32_t* out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = decode_at(text, i, *out, Check::Shape);
        i += length == 0 ? 1 : length;
        ++out;
    }
}

/// Appends the UTF-8 form of one code point to `out`.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace vesk::utf8
