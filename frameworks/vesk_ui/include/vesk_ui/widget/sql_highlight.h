// SQL syntax highlighting: splits SQL into keyword, string, quoted identifier, number and comment spans.
// Works line by line with a small carried state, so an editor re-highlights only the lines an edit touched
// (plus those whose incoming state changed, e.g. after typing "/*").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk_ui::widget::sql {

/// What a span of SQL is.
enum class TokenKind : std::uint8_t { Keyword, String, QuotedIdentifier, Number, Comment };

/// A highlighted byte range [start, end) of the text that was highlighted.
struct HighlightSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Keyword;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

/// What is still open at the end of a piece of text: nothing, a -- line comment (when the piece ended before
/// the line did), a /* comment */, a 'string', a "quoted identifier", a `backtick identifier` or a $$dollar
/// quoted$$ string (PostgreSQL function bodies). Strings and
/// block comments may run over many lines; a line comment ends with its line.
enum class LexState : std::uint8_t {
    Normal,
    LineComment,
    BlockComment,
    String,
    DoubleQuoted,
    Backtick,
    DollarQuoted
};

/// Appends the spans of `piece` (offsets relative to it) to `out`, starting in `state`; returns the state at
/// its end. An unterminated string or comment is highlighted up to the end of the piece.
LexState highlight_piece(std::string_view piece, LexState state, std::vector<HighlightSpan>& out);

/// The spans of a whole text.
std::vector<HighlightSpan> highlight(std::string_view text);

/// True when `word` is an SQL keyword (ASCII case-insensitive).
bool is_keyword(std::string_view word);

}  // namespace vesk_ui::widget::sql
