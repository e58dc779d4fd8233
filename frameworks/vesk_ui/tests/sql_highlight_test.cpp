/*
 * Checks the SQL highlighter. `highlight` returns spans with byte start, byte end and kind, and
 * `spans_of` turns them into text and kind pairs. `highlight_piece` lexes one piece starting from
 * a given state and returns the state at its end, so an open string or comment carries into the
 * next piece. `is_keyword` is checked separately.
 */
#include "vesk_ui/widget/sql_highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk_ui::widget::sql {
namespace {

using Spans = std::vector<std::pair<std::string, TokenKind>>;

// A span covers bytes start up to, but not including, end. Text without a span, such as plain
// identifiers and punctuation, does not appear in the result.
Spans spans_of(std::string_view text) {
    Spans out;
    for (const HighlightSpan& s : highlight(text))
        out.emplace_back(std::string(text.substr(s.start, s.end - s.start)), s.kind);
    return out;
}

TEST(SqlHighlight, MarksKeywordsStringsIdentifiersNumbersAndComments) {
    const auto K = TokenKind::Keyword, S = TokenKind::String, Q = TokenKind::QuotedIdentifier,
               N = TokenKind::Number, C = TokenKind::Comment;
    // Doubled quotes, backslash escapes and dollar-quoting stay inside one string. An unterminated
    // string, block comment or dollar quote runs to the end of the text. A keyword after a dot
    // ("t.select") and digits inside identifiers ("t2", "x1y") get no span, while hex and
    // leading-dot numbers do.
    const std::pair<std::string, Spans> cases[] = {
        {"select name from tracks", {{"select", K}, {"from", K}}},
        {"SELECT 'it''s', 42, 3.5e-2 FROM t1",
         {{"SELECT", K}, {"'it''s'", S}, {"42", N}, {"3.5e-2", N}, {"FROM", K}}},
        {"SELECT \"Order\", `key` FROM x", {{"SELECT", K}, {"\"Order\"", Q}, {"`key`", Q}, {"FROM", K}}},
        {"SELECT 1 -- the end\nFROM t", {{"SELECT", K}, {"1", N}, {"-- the end", C}, {"FROM", K}}},
        {"/* a\nb */ SELECT", {{"/* a\nb */", C}, {"SELECT", K}}},
        {"SELECT 'unterminated\nFROM t", {{"SELECT", K}, {"'unterminated\nFROM t", S}}},
        {"SELECT /* open", {{"SELECT", K}, {"/* open", C}}},
        {"SELECT t.select, t2, x1y FROM t", {{"SELECT", K}, {"FROM", K}}},
        {"SELECT 'a\\'b' FROM t", {{"SELECT", K}, {"'a\\'b'", S}, {"FROM", K}}},
        {"SELECT 0x1F, .5", {{"SELECT", K}, {"0x1F", N}, {".5", N}}},
        {"DO $$ BEGIN 'x' END $$; SELECT", {{"DO", K}, {"$$ BEGIN 'x' END $$", S}, {"SELECT", K}}},
        {"SELECT $$open\nstill", {{"SELECT", K}, {"$$open\nstill", S}}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(spans_of(text), expected) << text;
}

TEST(SqlHighlight, CarriesOpenStringsAndCommentsAcrossPieces) {
    std::vector<HighlightSpan> out;
    LexState state = highlight_piece("SELECT '/* not", LexState::Normal, out);
    EXPECT_EQ(state, LexState::String);
    out.clear();
    state = highlight_piece("still' /* open", state, out);
    EXPECT_EQ(state, LexState::BlockComment);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, TokenKind::String);
    // The continued string covers bytes 0..6 of "still'", ending just after the closing quote; the
    // second span is the block comment that opens after it.
    EXPECT_EQ(out[0].end, 6u);
    out.clear();
    state = highlight_piece("done */ 7", state, out);
    EXPECT_EQ(state, LexState::Normal);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, TokenKind::Comment);
    EXPECT_EQ(out[1].kind, TokenKind::Number);
    out.clear();
    // A line comment cut at the end of a piece reports LineComment, so the next piece starts
    // inside it.
    EXPECT_EQ(highlight_piece("SELECT 1 -- cut mid-line", LexState::Normal, out), LexState::LineComment);
}

TEST(SqlHighlight, KeywordsAreCaseInsensitiveAndExact) {
    // Matching ignores case but needs the whole word: "selects" and the empty string are not
    // keywords.
    EXPECT_TRUE(is_keyword("SeLeCt"));
    EXPECT_TRUE(is_keyword("join"));
    EXPECT_FALSE(is_keyword("selects"));
    EXPECT_FALSE(is_keyword(""));
}

}  // namespace
}  // namespace vesk_ui::widget::sql
