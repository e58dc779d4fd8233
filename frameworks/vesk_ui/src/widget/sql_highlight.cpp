/*
 * Splits SQL text into highlight spans for keywords, strings, quoted identifiers, numbers and
 * comments. highlight_piece scans one piece of text and returns a LexState, so text fed in pieces,
 * such as lines, can carry an open comment, string or dollar-quoted body into the next call. Span
 * offsets are relative to the piece. highlight runs the whole text as one piece. Keywords are
 * matched case-insensitively against a list sorted at compile time, and spaces, operators and
 * names that are not keywords get no span.
 */
#include "vesk_ui/widget/sql_highlight.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vesk_ui::widget::sql {

namespace {

// Upper case and sorted, for binary search. The common words of PostgreSQL, MySQL and SQLite statements.
constexpr auto kKeywords = std::to_array<std::string_view>({
    "ADD",
    "ALL",
    "ALTER",
    "ANALYZE",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "AUTOINCREMENT",
    "AUTO_INCREMENT",
    "BEGIN",
    "BETWEEN",
    "BIGINT",
    "BOOLEAN",
    "BOTH",
    "BY",
    "CASCADE",
    "CASE",
    "CAST",
    "CHAR",
    "CHECK",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "CONFLICT",
    "CONSTRAINT",
    "CREATE",
    "CROSS",
    "CURRENT_DATE",
    "CURRENT_TIMESTAMP",
    "DATABASE",
    "DATE",
    "DECIMAL",
    "DEFAULT",
    "DELETE",
    "DESC",
    "DISTINCT",
    "DO",
    "DOUBLE",
    "DROP",
    "ELSE",
    "END",
    "ESCAPE",
    "EXCEPT",
    "EXISTS",
    "EXPLAIN",
    "FALSE",
    "FETCH",
    "FILTER",
    "FIRST",
    "FLOAT",
    "FOR",
    "FOREIGN",
    "FROM",
    "FULL",
    "FUNCTION",
    "GRANT",
    "GROUP",
    "HAVING",
    "IF",
    "ILIKE",
    "IN",
    "INDEX",
    "INNER",
    "INSERT",
    "INT",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IS",
    "JOIN",
    "KEY",
    "LAST",
    "LATERAL",
    "LEADING",
    "LEFT",
    "LIKE",
    "LIMIT",
    "NATURAL",
    "NOT",
    "NOTHING",
    "NULL",
    "NULLS",
    "NUMERIC",
    "OF",
    "OFFSET",
    "ON",
    "ONLY",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "PARTITION",
    "PRAGMA",
    "PRIMARY",
    "PROCEDURE",
    "REAL",
    "RECURSIVE",
    "REFERENCES",
    "RELEASE",
    "RENAME",
    "REPLACE",
    "RESTRICT",
    "RETURNING",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROW",
    "ROWS",
    "SAVEPOINT",
    "SCHEMA",
    "SELECT",
    "SET",
    "SHOW",
    "SMALLINT",
    "TABLE",
    "TEMP",
    "TEMPORARY",
    "TEXT",
    "THEN",
    "TIME",
    "TIMESTAMP",
    "TO",
    "TRAILING",
    "TRANSACTION",
    "TRIGGER",
    "TRUE",
    "TRUNCATE",
    "UNION",
    "UNIQUE",
    "UPDATE",
    "USE",
    "USING",
    "VACUUM",
    "VALUES",
    "VARCHAR",
    "VIEW",
    "WHEN",
    "WHERE",
    "WINDOW",
    "WITH",
    "WITHOUT",
    "ABORT",
    "ATTACH",
    "DETACH",
    "NO",
});

// Holds a copy of kKeywords sorted at compile time, so the binary search in is_keyword works
// whatever order the list is written in.
struct SortedKeywords {
    std::array<std::string_view, kKeywords.size()> words = kKeywords;
    constexpr SortedKeywords() { std::sort(words.begin(), words.end()); }
};
constexpr SortedKeywords kSorted{};

// Bytes of 0x80 and above count as letters, so UTF-8 names are scanned whole. '$' may continue a
// name but not start one.
bool is_word_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool is_word_char(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// Finds the closing `quote`, where a doubled quote is an escaped one (and, for strings, a backslash escapes
// as MySQL does). Returns the offset just past the closing quote, or npos when the piece ends first.
std::size_t find_closing(std::string_view s, std::size_t from, char quote, bool backslash_escapes) {
    // For 'it''s' scanned from 1, the doubled quote at 3 is stepped over, the quote at 6 closes,
    // and the result is 7, just past it.
    for (std::size_t i = from; i < s.size(); ++i) {
        // A backslash skips the byte after it, so \' inside a single-quoted string does not close
        // it.
        if (backslash_escapes && s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] != quote) continue;
        if (i + 1 < s.size() && s[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// Only the three quote states map to a character; any other state gives 0.
char quote_of(LexState state) {
    switch (state) {
        case LexState::String:
            return '\'';
        case LexState::DoubleQuoted:
            return '"';
        case LexState::Backtick:
            return '`';
        default:
            return 0;
    }
}

// Single-quoted text is a String; double-quoted and backtick text is a QuotedIdentifier.
TokenKind kind_of(LexState state) {
    return state == LexState::String ? TokenKind::String : TokenKind::QuotedIdentifier;
}

// Consumes a number at `i` (digits, one dot, an exponent, or 0x hex) and returns its end.
std::size_t number_end(std::string_view s, std::size_t i) {
    const auto digit = [&](std::size_t k) {
        return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]));
    };
    if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        std::size_t k = i + 2;
        while (k < s.size() && std::isxdigit(static_cast<unsigned char>(s[k]))) ++k;
        return k;
    }
    std::size_t k = i;
    while (digit(k)) ++k;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (digit(k)) ++k;
    }
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (digit(e)) {
            k = e;
            while (digit(k)) ++k;
        }
    }
    return k;
}

}  // namespace

bool is_keyword(std::string_view word) {
    // Words longer than 24 bytes cannot be keywords and skip the copy. The copy is upper-cased
    // byte by byte, so "select" and "Select" both match "SELECT".
    if (word.empty() || word.size() > 24) return false;
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::binary_search(kSorted.words.begin(), kSorted.words.end(), std::string_view(upper));
}

// state is what the previous piece left open. The first branch finishes that construct from offset
// 0, and the loop then scans the rest starting in the normal state.
LexState highlight_piece(std::string_view s, LexState state, std::vector<HighlightSpan>& out) {
    std::size_t i = 0;
    // Finish what the previous piece left open.
    if (state == LexState::LineComment) {
        const std::size_t nl = s.find('\n');
        const std::size_t end = nl == std::string_view::npos ? s.size() : nl;
        // When the piece starts with the line break itself the span would be empty, so none is
        // added.
        if (end > 0) out.push_back({0, end, TokenKind::Comment});
        if (nl == std::string_view::npos) return state;
        // i stops on the line break, which the main loop then passes over as an ordinary byte.
        i = end;
    } else if (state == LexState::DollarQuoted) {
        // The body closes at the next $$ in this piece; without one, the whole piece is string and
        // the state stays open.
        const std::size_t close = s.find("$$");
        const std::size_t end = close == std::string_view::npos ? s.size() : close + 2;
        if (end > 0) out.push_back({0, end, TokenKind::String});
        if (close == std::string_view::npos) return state;
        i = end;
    } else if (state == LexState::BlockComment) {
        const std::size_t close = s.find("*/");
        const std::size_t end = close == std::string_view::npos ? s.size() : close + 2;
        if (end > 0) out.push_back({0, end, TokenKind::Comment});
        if (close == std::string_view::npos) return state;
        i = end;
    } else if (state != LexState::Normal) {
        // Backslash escapes apply only to single-quoted strings, matching the check in the main
        // loop.
        const std::size_t end = find_closing(s, 0, quote_of(state), state == LexState::String);
        const std::size_t stop = end == std::string_view::npos ? s.size() : end;
        if (stop > 0) out.push_back({0, stop, kind_of(state)});
        if (end == std::string_view::npos) return state;
        i = stop;
    }
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        // A '#' starts a line comment too, wherever it appears outside quotes and comments.
        if ((c == '-' && next == '-') || c == '#') {
            // A line comment ends at the line break, which the next piece starts after.
            const std::size_t nl = s.find('\n', i);
            const std::size_t end = nl == std::string_view::npos ? s.size() : nl;
            out.push_back({i, end, TokenKind::Comment});
            // The comment reaches the end of the piece, so the next piece starts inside it.
            if (nl == std::string_view::npos) return LexState::LineComment;
            i = end;
        } else if (c == '/' && next == '*') {
            const std::size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos) {
                out.push_back({i, s.size(), TokenKind::Comment});
                return LexState::BlockComment;
            }
            out.push_back({i, close + 2, TokenKind::Comment});
            i = close + 2;
        } else if (c == '$' && next == '$') {
            const std::size_t close = s.find("$$", i + 2);
            if (close == std::string_view::npos) {
                out.push_back({i, s.size(), TokenKind::String});
                return LexState::DollarQuoted;
            }
            out.push_back({i, close + 2, TokenKind::String});
            i = close + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            const LexState open = c == '\''  ? LexState::String
                                  : c == '"' ? LexState::DoubleQuoted
                                             : LexState::Backtick;
            const std::size_t end = find_closing(s, i + 1, static_cast<char>(c), open == LexState::String);
            if (end == std::string_view::npos) {
                out.push_back({i, s.size(), kind_of(open)});
                return open;
            }
            out.push_back({i, end, kind_of(open)});
            i = end;
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
            const std::size_t end = number_end(s, i);
            // Digits glued to letters are part of a name (t1, 2fa_codes), not a number.
            if (end < s.size() && is_word_char(static_cast<unsigned char>(s[end]))) {
                // For "2fa_codes", number_end stops at 1, 'f' is a word byte, and the whole name
                // is skipped with no span.
                std::size_t k = end;
                while (k < s.size() && is_word_char(static_cast<unsigned char>(s[k]))) ++k;
                i = k;
            } else {
                out.push_back({i, end, TokenKind::Number});
                i = end;
            }
        } else if (is_word_start(c)) {
            std::size_t k = i + 1;
            while (k < s.size() && is_word_char(static_cast<unsigned char>(s[k]))) ++k;
            // A name after a dot (t.select) is a column, never a keyword.
            const bool qualified = i > 0 && s[i - 1] == '.';
            if (!qualified && is_keyword(s.substr(i, k - i))) out.push_back({i, k, TokenKind::Keyword});
            i = k;
        } else {
            // Anything else, such as spaces, operators, punctuation or a lone '$', gets no span.
            ++i;
        }
    }
    // Reaching the end of the loop means no construct is left open.
    return LexState::Normal;
}

// The returned state is discarded, so an unterminated string or comment simply runs to the end of
// the text.
std::vector<HighlightSpan> highlight(std::string_view text) {
    std::vector<HighlightSpan> spans;
    highlight_piece(text, LexState::Normal, spans);
    return spans;
}

}  // namespace vesk_ui::widget::sql
