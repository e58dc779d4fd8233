/*
 * Tests the UTF-8 helpers in three passes: code point counting and byte offset walking over one
 * string of 1-, 2-, 3- and 4-byte code points, strict versus shape-only decoding of well-formed
 * and malformed sequences, and a full decode and re-encode round trip of that same string.
 */
#include "vesk_base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vesk::utf8 {
namespace {

// "aé€😀": code points of 1, 2, 3 and 4 bytes starting at bytes 0, 1, 3 and 6.
constexpr std::string_view kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8, WalksCodePointsByTheirBytes) {
    EXPECT_EQ(count(kMixed), 4u);
    EXPECT_EQ(count(""), 0u);
    const struct {
        std::size_t index;
        std::size_t byte;
    } offsets[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {9, 10}};
    for (const auto& c : offsets) EXPECT_EQ(byte_offset(kMixed, c.index), c.byte) << c.index;

    const struct {
        std::size_t offset;
        std::size_t floor;
        std::size_t next;
    } moves[] = {{0, 0, 1}, {1, 1, 3},  {2, 1, 3},    {4, 3, 6},
                 {5, 3, 6}, {8, 6, 10}, {10, 10, 10}, {99, 10, 10}};
    // Offsets inside a code point floor to its start: offset 2, the second byte of "é", floors to
    // 1. Offset 99 clamps to 10.
    for (const auto& c : moves) {
        EXPECT_EQ(floor_to_boundary(kMixed, c.offset), c.floor) << c.offset;
        // The next boundary is checked only at offsets inside the text that start a code point.
        if (c.offset < kMixed.size() && !is_continuation(kMixed[c.offset])) {
            EXPECT_EQ(next_boundary(kMixed, c.offset), c.next) << c.offset;
        }
    }
    EXPECT_TRUE(is_continuation('\x80'));
    EXPECT_TRUE(is_continuation('\xBF'));
    EXPECT_FALSE(is_continuation('\xC3'));
    EXPECT_FALSE(is_continuation('a'));
}

TEST(Utf8, DecodesStrictlyOrByShapeAndEncodesBack) {
    const struct {
        std::string_view bytes;
        std::size_t strict_length;
        std::size_t shape_length;
    } cases[] = {
        {"a", 1, 1},
        {"\xC3\xA9", 2, 2},
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\xC0\xAF", 0, 2},          // overlong "/"
        {"\xED\xA0\x80", 0, 3},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 4},  // above U+10FFFF
        {"\xE2\x82", 0, 0},          // truncated
        {"\xC3(", 0, 0},             // not a continuation
        {"\xFF", 0, 0},              // no such lead byte
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(decode_at(c.bytes, 0, cp, Check::Strict), c.strict_length) << c.bytes;
        EXPECT_EQ(decode_at(c.bytes, 0, cp, Check::Shape), c.shape_length) << c.bytes;
        // Each case is a single sequence, so a strict length equal to its byte size means the
        // whole case is valid.
        EXPECT_EQ(valid(c.bytes), c.strict_length == c.bytes.size()) << c.bytes;
    }

    const std::optional<std::u32string> decoded = decode(kMixed);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    // decode_valid writes without a bound, so the buffer is sized to count(kMixed), which is 4.
    std::u32string into(4, U'\0');
    decode_valid(kMixed, into.data());
    EXPECT_EQ(into, *decoded);
    std::string encoded;
    for (const char32_t cp : *decoded) append(encoded, cp);
    EXPECT_EQ(encoded, kMixed);
    // The trailing lead byte lacks its continuation byte, so the whole decode fails.
    EXPECT_FALSE(decode("ok\xC3").has_value());
}

}  // namespace
}  // namespace vesk::utf8
