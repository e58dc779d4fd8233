/*
 * Checks and repairs UTF-8 using its own byte ranges, and hands counting, cutting, decoding and
 * encoding to vesk::utf8. sequence_length judges one sequence at a time. is_valid_utf8 stops at
 * the first bad one. utf8_lossy copies good sequences, writes one replacement for each maximal bad
 * prefix, and resumes right after it.
 */
#include "common/utf8.h"

namespace db_client {

namespace {

// The bytes appended in place of each invalid stretch.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when it is invalid; `consumed` is how many bytes
// belong to the maximal invalid prefix (at least 1) so that one U+FFFD replaces it.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    consumed = 1;
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    // Lead bytes E0, ED, F0 and F4 narrow this range, so overlong forms, surrogates and code
    // points above U+10FFFF fail at the second byte; every later byte must be 80 to BF.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        // A sequence cut off by the end of the text is invalid; consumed still covers the bytes
        // that matched.
        if (pos + i >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        // consumed grows only past bytes that fit. For E2 82 41 it ends at 2, so one replacement
        // covers E2 82 and 41 is read again as its own character. For ED A0 the second byte fails
        // and consumed stays 1; A0 then fails alone as a lead byte.
        consumed = i + 1;
    }
    return len;
}

}  // namespace

std::size_t utf8_decode_at(std::string_view s, std::size_t pos, char32_t& out) {
    return vesk::utf8::decode_at(s, pos, out, vesk::utf8::Check::Shape);
}

std::size_t utf8_char_count(std::string_view text) {
    return vesk::utf8::count(text);
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars) {
    return vesk::utf8::byte_offset(text, chars);
}

void append_utf8(std::string& out, char32_t c) {
    vesk::utf8::append(out, c);
}

bool is_valid_utf8(std::string_view bytes) {
    // Empty input is valid; len is never 0 when pos advances, so the loop always ends.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_length(bytes, pos, consumed);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_length(bytes, pos, consumed);
        // Skipping consumed bytes rather than one keeps a truncated multi-byte sequence to a
        // single replacement.
        if (len == 0) {
            out += kReplacement;
            pos += consumed;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

}  // namespace db_client
