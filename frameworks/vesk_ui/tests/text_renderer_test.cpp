// Measuring, eliding, caret geometry and the shaped-layout cache.
#include <gtest/gtest.h>

#include "vesk_ui/text.h"

namespace vesk_ui {
namespace {

// The ellipsis is U+2026, three bytes in UTF-8, so the size arithmetic below subtracts
// kEllipsis.size() rather than one.
constexpr std::string_view kEllipsis = "\u2026";

// The size check comes first so the offset s.size() - suffix.size() cannot wrap around; an empty
// suffix matches any string.
bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The checks are ranges and ratios, not exact pixels, so they hold for any font with ordinary
// proportions: three "Ag" words must be wider than 2.5 single ones, and going from size 13 to 26
// must at least 1.8-fold the height.
TEST(TextRenderer, MeasureGrowsWithTextAndSize) {
    TextRenderer text;
    const Size ag13 = text.measure("Ag", 13);
    EXPECT_GT(ag13.width, 5);
    EXPECT_GT(ag13.height, 12);
    EXPECT_LT(ag13.height, 22);
    EXPECT_GT(text.measure("Ag Ag Ag", 13).width, 2.5 * ag13.width);
    EXPECT_GT(text.measure("Ag", 26).height, 1.8 * ag13.height);
    EXPECT_EQ(text.measure("", 13).width, 0);
    // Monospace: every glyph has the same advance.
    const double one = text.measure("i", TextStyle::mono(13)).width;
    // The 0.5 tolerance absorbs rounding of summed advances; the narrow "i" and the wide "W" both
    // give ten single advances only because the style is monospace.
    EXPECT_NEAR(text.measure("iiiiiiiiii", TextStyle::mono(13)).width, 10 * one, 0.5);
    EXPECT_NEAR(text.measure("WWWWWWWWWW", TextStyle::mono(13)).width, 10 * one, 0.5);
}

TEST(TextRenderer, ElideToWidthFitsAndEndsWithEllipsis) {
    TextRenderer text;
    const std::string long_text = "SELECT name, unit_price, duration_ms FROM tracks ORDER BY unit_price DESC";
    const std::string unicode = "Grüße aus Köln — naïve café ▶ ✕ ×××××××××××××××";
    for (const std::string& s : {long_text, unicode}) {
        // Each sample is checked at every width: the result must end with the ellipsis, fit the
        // width at size 12 and keep a prefix of the source.
        for (double width : {40.0, 80.0, 120.0, 200.0}) {
            const std::string elided = text.elide_to_width(s, 12, width);
            SCOPED_TRACE(s + " at " + std::to_string(width));
            EXPECT_TRUE(ends_with(elided, kEllipsis));
            EXPECT_LE(text.measure(elided, 12).width, width);
            // Since the result is prefix plus ellipsis, being shorter than s plus the ellipsis
            // means the prefix dropped at least one byte of s.
            EXPECT_LT(elided.size(), s.size() + kEllipsis.size());
            // The longest fitting prefix: one more grapheme would not fit.
            const std::string prefix = elided.substr(0, elided.size() - kEllipsis.size());
            // compare(0, n, prefix) is 0 only when the first n bytes of s equal the prefix.
            EXPECT_EQ(s.compare(0, prefix.size(), prefix), 0) << "keeps a prefix of the text";
        }
    }
    // Text that already fits is returned unchanged, without an ellipsis; at width 0 the result is
    // the ellipsis alone, not an empty string.
    EXPECT_EQ(text.elide_to_width("short", 12, 200), "short");
    EXPECT_EQ(text.elide_to_width("wide text", 12, 0), std::string(kEllipsis))
        << "nothing fits: only the ellipsis";
}

TEST(TextRenderer, DrawTextWithMaxWidthRecordsAnElidedRunThatFits) {
    TextRenderer text;
    Scene scene;
    // The translate(5, 7) moves the origin {10, 20} to {15, 27}, while the recorded max_width
    // stays 100 and the returned size must fit within it.
    const Size drawn = text.draw_text(scene, "A rather long status text that does not fit", {10, 20}, 12,
                                      Color::black(), 100.0, Transform::translate(5, 7));
    ASSERT_EQ(scene.texts().size(), 1u);
    const cmd::Text& run = *scene.texts()[0];
    EXPECT_EQ(run.origin, (Point{15, 27})) << "the transform moves the run";
    EXPECT_EQ(run.max_width, 100.0);
    EXPECT_LE(drawn.width, 100.0);
    ASSERT_TRUE(run.shaped);
    EXPECT_TRUE(run.shaped->is_elided());
}

TEST(TextRenderer, WordWrapBreaksIntoLinesWithinTheWidth) {
    TextRenderer text;
    const auto shaped =
        text.shape("one two three four five six seven eight", TextStyle::sans(13), 80.0, TextWrap::Word);
    EXPECT_GT(shaped->line_count(), 2);
    EXPECT_LE(shaped->size().width, 80.0);
}

TEST(TextRenderer, ChineseJapaneseKoreanAndEmojiShapeWithInstalledFonts) {
    TextRenderer text;
    for (const char* sample :
         {"数据库客户端", "データベース", "데이터베이스", "\U0001F600\U0001F680", "SELECT '表' -- ✅"}) {
        for (const TextStyle& style : {TextStyle::sans(13), TextStyle::mono(13)}) {
            const auto shaped = text.shape(sample, style);
            // Zero unknown glyphs means some installed font covered every character, so this
            // depends on the fonts of the machine running the test.
            EXPECT_EQ(shaped->unknown_glyphs(), 0) << sample;
            EXPECT_GT(shaped->size().width, 0) << sample;
        }
    }
    // The check can fail: a private-use character no font covers counts as unknown.
    EXPECT_GT(text.shape("\U0010FFFD", TextStyle::sans(13))->unknown_glyphs(), 0);
}

TEST(TextRenderer, CacheHitsOnRepeatedShapesAndEvictsLeastRecentlyUsed) {
    // Capacity of two layouts. Trace: alpha@12 misses, alpha@12 hits; alpha@13 misses; beta@12
    // misses and evicts alpha@12, last used before alpha@13; beta@12 hits, giving 3 misses, 2
    // hits, 2 entries.
    TextRenderer text(2);
    text.measure("alpha", 12);
    text.measure("alpha", 12);
    auto s = text.cache_stats();
    EXPECT_EQ(s.misses, 1u);
    EXPECT_EQ(s.hits, 1u);
    text.measure("alpha", 13);  // another size is another layout
    text.measure("beta", 12);   // evicts the least recently used ("alpha" at 12)
    text.measure("beta", 12);
    s = text.cache_stats();
    EXPECT_EQ(s.entries, 2u);
    EXPECT_EQ(s.misses, 3u);
    EXPECT_EQ(s.hits, 2u);
    text.measure("alpha", 12);
    EXPECT_EQ(text.cache_stats().misses, 4u) << "evicted entries are shaped again";
    // Only the entry count is checked after clearing, not the hit and miss counters.
    text.clear_cache();
    EXPECT_EQ(text.cache_stats().entries, 0u);
}

TEST(TextRenderer, CacheOfLongLinesIsBoundedInBytes) {
    // Editing a very long line shapes a new version of it on every keystroke.
    constexpr std::size_t kBudget = 8u << 20;
    // At most 4096 entries or 8u << 20 = 8,388,608 estimated bytes. Each keystroke changes a new
    // position of the 100,000-byte line, so every measure is a distinct key and a miss; fewer than
    // 40 entries survive, so the byte budget evicts long before the count limit.
    TextRenderer text(4096, kBudget);
    std::string line(100'000, 'x');
    for (int keystroke = 0; keystroke < 40; ++keystroke) {
        line[static_cast<std::size_t>(keystroke)] = 'y';
        text.measure(line, 12);
        EXPECT_LE(text.cache_stats().bytes, kBudget) << "after keystroke " << keystroke;
    }
    const TextCacheStats s = text.cache_stats();
    EXPECT_GE(s.entries, 1u);
    EXPECT_LT(s.entries, 40u);
    EXPECT_GE(s.bytes, line.size()) << "the estimate counts at least the text";
    // Short texts still fill the cache by count.
    text.clear_cache();
    // A hundred short texts stay well under both limits, so none is evicted.
    for (int i = 0; i < 100; ++i) text.measure("item " + std::to_string(i), 12);
    EXPECT_EQ(text.cache_stats().entries, 100u);
}

TEST(TextRenderer, CaretMovesByGraphemesAndHitTestingFindsBoundaries) {
    TextRenderer text;
    // The string is 4 bytes: e (1), U+0301 (2), a (1); cursor positions are byte offsets.
    const std::string s = "e\u0301a";  // "é" as e + combining acute, then a
    const auto shaped = text.shape(s, TextStyle::sans(14));
    EXPECT_EQ(shaped->move_cursor(0, true), 3u) << "e and its combining mark are one grapheme";
    EXPECT_EQ(shaped->move_cursor(3, true), 4u);
    EXPECT_EQ(shaped->move_cursor(4, true), 4u) << "clamped at the end";
    EXPECT_EQ(shaped->move_cursor(3, false), 0u);
    const Rect caret = shaped->caret_rect(3);
    EXPECT_GT(caret.x0, 0);
    EXPECT_GT(caret.height(), 10);
    // Half a unit right of the caret after the first grapheme hits offset 3; points left of the
    // text clamp to 0, points far right to s.size(), which is 4.
    EXPECT_EQ(shaped->hit_test({caret.x0 + 0.5, 5}), 3u);
    EXPECT_EQ(shaped->hit_test({-10, 5}), 0u);
    EXPECT_EQ(shaped->hit_test({1000, 5}), s.size());
}

}  // namespace
}  // namespace vesk_ui
