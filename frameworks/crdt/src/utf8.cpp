/*
 * Strict UTF-8 decoding and encoding over code points. One template walks the bytes and rejects
 * malformed input; decode, decode_valid and valid differ only in what they do with each code point
 * (collect it, write it through a pointer, or drop it). append encodes a single code point, and
 * count counts code points by lead bytes without checking validity.
 */
#include "utf8.h"

namespace crdt::utf8 {

namespace {

// Decodes `text`, handing each code point to `emit`; false on malformed input.
template <typename Emit>
bool decode_each(std::string_view text, Emit&& emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            emit(lead);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte fixes how many continuation bytes follow and the smallest code point that
        // length may encode; stray continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up fall
        // to the final branch.
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must be below size: a
        // two-byte lead as the final byte gives i + 1 == size and fails.
        if (i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80; F4 90 80 80
        // decodes to 0x110000, above the Unicode range; UTF-16 surrogates are refused too.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        emit(cp);
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    // A code point never takes less than one byte, so the byte count bounds the output.
    out.reserve(text.size());
    if (!decode_each(text, [&out](char32_t cp) { out.push_back(cp); })) return std::nullopt;
    return out;
}

void decode_valid(std::string_view text, char32_t* out) {
    // The result is ignored; `out` must have room for count(text) code points.
    decode_each(text, [&out](char32_t cp) { *out++ = cp; });
}

bool valid(std::string_view text) {
    return decode_each(text, [](char32_t) {});
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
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

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Counts every byte that is not of the form 10xxxxxx, which equals the code point count
        // only for valid input.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace crdt::utf8
