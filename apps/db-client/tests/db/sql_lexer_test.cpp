/*
 * Checks the SQL lexers of the three engines by rendering each token list as text with describe
 * and comparing it with an expected string. A second test feeds the text one line at a time to
 * lex_piece, carrying one SqlLexState across the calls, stitches the pieces' tokens back together
 * and requires the same rendering that lex_for gives for the whole text. The last two tests cover
 * is_sql_keyword and first_word, which takes the first code word from a lexer's tokens.
 */
#include "db/sql_lexer.h"

#include <gtest/gtest.h>

#include <functional>

namespace db_client {
namespace {

// Tokens other than white space as "kind:text", joined by " | "; unterminated ones end in "…".
std::string describe(std::string_view sql, const std::vector<SqlToken>& tokens) {
    std::string out;
    for (const SqlToken& token : tokens) {
        // Every token must cover at least one character, so an empty token fails the test even
        // though it would print nothing.
        EXPECT_LT(token.begin, token.end);
        if (token.kind == SqlTokenKind::Space) continue;
        // The names are looked up by the kind's numeric value, so their order must follow
        // SqlTokenKind, with Space at index 0.
        static constexpr const char* kNames[] = {"space", "W", "N", "S", "Q", "C", "M", "P"};
        if (!out.empty()) out += " | ";
        out += kNames[static_cast<int>(token.kind)];
        out += ":";
        out += sql.substr(token.begin, token.end - token.begin);
        if (token.unterminated) out += "…";
    }
    return out;
}

TEST(SqlLexer, ReadsEachEnginesQuotesAndComments) {
    using Lex = std::function<std::vector<SqlToken>(std::string_view)>;
    const Lex sqlite = lex_sqlite;
    const Lex postgres = lex_postgres;
    // lex_mysql also takes the backslash mode, so each mode is wrapped into the one-argument shape
    // that the other two lexers already have.
    const Lex mysql = [](std::string_view sql) { return lex_mysql(sql, MysqlBackslashes::Escape); };
    const Lex mysql_literal = [](std::string_view sql) { return lex_mysql(sql, MysqlBackslashes::Literal); };
    struct Case {
        const char* engine;
        // Refers to one of the four locals above, which outlive the cases array.
        const Lex& lex;
        std::string_view sql;
        std::string expected;
    };
    // In the MySQL cases "--" starts a comment only before a space, a tab or the end of text, so
    // "5--1" gives two minus signs. In Escape mode the backslash in 'a\', 'b' takes the quote
    // after it, so the string runs on to the next quote and the last quote opens a string that
    // never closes.
    const Case cases[] = {
        {"sqlite", sqlite, "SELECT [a b], \"c\"\"d\", `e` FROM t -- x",
         "W:SELECT | Q:[a b] | P:, | Q:\"c\"\"d\" | P:, | Q:`e` | W:FROM | W:t | C:-- x"},
        {"sqlite", sqlite, "SELECT 'it''s' /* a /* b */ x", "W:SELECT | S:'it''s' | C:/* a /* b */ | W:x"},
        {"sqlite", sqlite, "SELECT x'00ff', 1.5e-3", "W:SELECT | W:x | S:'00ff' | P:, | N:1.5e-3"},
        {"sqlite", sqlite, "SELECT 'open", "W:SELECT | S:'open…"},
        {"postgres", postgres, "SELECT $$a;b$$, $tag$ $$ $tag$, $1",
         "W:SELECT | S:$$a;b$$ | P:, | S:$tag$ $$ $tag$ | P:, | W:$1"},
        {"postgres", postgres, "SELECT E'\\'', e'x\\\\', 'a\\' -- c",
         "W:SELECT | S:E'\\'' | P:, | S:e'x\\\\' | P:, | S:'a\\' | C:-- c"},
        {"postgres", postgres, "/* a /* b */ c */ SELECT", "C:/* a /* b */ c */ | W:SELECT"},
        {"postgres", postgres, "SELECT \"a\"\"b\", `c`", "W:SELECT | Q:\"a\"\"b\" | P:, | P:` | W:c | P:`"},
        {"postgres", postgres, "SELECT $x$ open", "W:SELECT | S:$x$ open…"},
        {"mysql", mysql, "SELECT 5--1, 2-- c\n# d\n",
         "W:SELECT | N:5 | P:- | P:- | N:1 | P:, | N:2 | C:-- c | C:# d"},
        {"mysql", mysql, "SELECT 'a\\'b', \"c\\\"\", `d``e`",
         "W:SELECT | S:'a\\'b' | P:, | S:\"c\\\"\" | P:, | Q:`d``e`"},
        {"mysql", mysql_literal, "SELECT 'a\\', 'b'", "W:SELECT | S:'a\\' | P:, | S:'b'"},
        {"mysql", mysql, "SELECT 'a\\', 'b'", "W:SELECT | S:'a\\', ' | W:b | S:'…"},
        {"mysql", mysql, "/*!50001 DROP */ /*M! x */ /*M!100101 y*/ /* z */",
         "M:/*!50001 | W:DROP | M:*/ | M:/*M! | W:x | M:*/ | M:/*M!100101 | W:y | M:*/ | C:/* z */"},
        {"mysql", mysql, "SELECT 1 --", "W:SELECT | N:1 | C:--"},
        {"mysql", mysql, "SELECT 1 --\tx", "W:SELECT | N:1 | C:--\tx"},
    };
    // A failing case is reported with its engine and its text.
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.sql, c.lex(c.sql)), c.expected) << c.engine << ": " << c.sql;
}

// Lexing a text line by line, with the state carried from each line to the next, finds the tokens lexing it
// whole finds: a token left open at a line's end goes on at the next line's start.
TEST(SqlLexer, LexesPieceByPieceAsTheWholeText) {
    const struct {
        Engine engine;
        std::string_view sql;
        // The state lex_piece must leave after the first line only; after the last line every case
        // must leave nothing open.
        SqlLexState::Open open_after_first_line;
    } cases[] = {
        {Engine::Postgres, "SELECT $fn$ body\n'x' $$\n$fn$, /* a /* b\n*/ c */ 'x\ny', \"n\nm\" -- z\n1",
         SqlLexState::Open::DollarQuote},
        {Engine::Postgres, "SELECT 1 -- z\n2", SqlLexState::Open::Nothing},
        {Engine::Sqlite, "SELECT [a\nb], 'c\nd', /* e\n */ 3", SqlLexState::Open::BracketName},
        {Engine::Mysql, "/*!50001 DROP\n*/ SELECT 'a\\\nb', `c\nd` # e\n2", SqlLexState::Open::Nothing},
        {Engine::Mysql, "SELECT \"a\nb\" FROM t", SqlLexState::Open::String},
    };
    for (const auto& c : cases) {
        std::vector<SqlToken> joined;
        SqlLexState state;
        std::size_t from = 0;
        bool first_line = true;
        while (from < c.sql.size()) {
            const std::size_t nl = c.sql.find('\n', from);
            // Each piece keeps its trailing newline, so a line comment or a run of white space
            // ends inside its own piece; the last piece runs to the end of the text.
            const std::size_t to = nl == std::string_view::npos ? c.sql.size() : nl + 1;
            // lex_piece gives offsets within the piece, so they are shifted by the piece's start
            // before joining.
            for (SqlToken token : lex_piece(c.sql.substr(from, to - from), c.engine, state)) {
                token.begin += from;
                token.end += from;
                // The token the previous line left open, or white space that runs on, continues.
                const bool continues = !joined.empty() && joined.back().end == token.begin &&
                                       joined.back().kind == token.kind &&
                                       (joined.back().unterminated || token.kind == SqlTokenKind::Space);
                if (continues) {
                    joined.back().end = token.end;
                    // The merged token stays open only if its last part is open.
                    joined.back().unterminated = token.unterminated;
                } else {
                    joined.push_back(token);
                }
            }
            if (first_line) {
                // For example, the Sqlite case stops after "[a" with BracketName open.
                EXPECT_EQ(state.open, c.open_after_first_line) << c.sql;
            }
            first_line = false;
            from = to;
        }
        EXPECT_EQ(describe(c.sql, joined), describe(c.sql, lex_for(c.sql, c.engine))) << c.sql;
        EXPECT_EQ(state.open, SqlLexState::Open::Nothing) << c.sql;
    }
}

TEST(SqlLexer, KnowsTheKeywordsTheEditorColours) {
    const struct {
        std::string_view word;
        bool keyword;
    } cases[] = {{"SeLeCt", true},   {"join", true}, {"RETURNING", true},
                 {"selects", false}, {"", false},    {"tracks", false}};
    // Matching ignores case but needs the whole word: "selects" and "tracks" are not keywords, and
    // neither is the empty string.
    for (const auto& c : cases) EXPECT_EQ(is_sql_keyword(c.word), c.keyword) << c.word;
}

// Comments and white space before the word are skipped, and the contents of a MySQL conditional
// comment count as code. Text that begins with punctuation gives an empty result rather than the
// word after it.
TEST(SqlLexer, FirstWordIsTheFirstCodeWordUpperCased) {
    const std::string sql = "/* c */ -- x\n  select 1";
    EXPECT_EQ(first_word(sql, lex_postgres(sql)), "SELECT");
    const std::string mysql = "/*!40101 lock */ tables";
    EXPECT_EQ(first_word(mysql, lex_mysql(mysql, MysqlBackslashes::Escape)), "LOCK");
    const std::string punctuation = "(SELECT 1)";
    EXPECT_EQ(first_word(punctuation, lex_sqlite(punctuation)), "");
}

}  // namespace
}  // namespace db_client
