#pragma once
// Splits SQL text into tokens the way each engine reads it: strings, quoted names and comments apart from
// the code around them. Pure functions; the destructive classification, the statement splitter and
// completion all read the same tokens.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection_record.h"

namespace db_client {

/// What a run of bytes is to the engine.
enum class SqlTokenKind {
    Space,        ///< white space
    Word,         ///< a keyword or unquoted name (letters, digits, "_", "$", bytes above 0x7F)
    Number,       ///< a numeric literal
    String,       ///< a string literal, quotes and prefix included ('…', E'…', $tag$…$tag$, X'…')
    QuotedName,   ///< a quoted identifier ("…", `…`, […])
    Comment,      ///< a comment the engine skips
    CodeComment,  ///< the opening or closing mark of a MySQL comment whose body is code (/*!…*/, /*M!…*/)
    Punctuation,  ///< any other single character, ";" included
};

/// One token: its kind and the byte range [begin, end) in the lexed text.
struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::Space;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool unterminated = false;  ///< a string, name or comment that runs to the end of the text

    friend bool operator==(const SqlToken&, const SqlToken&) = default;
};

/// How a MySQL server reads a backslash inside strings (the NO_BACKSLASH_ESCAPES mode).
enum class MysqlBackslashes { Escape, Literal };

/// How a MySQL or MariaDB session reads quotes, from its sql_mode.
struct MysqlSyntax {
    MysqlBackslashes backslashes = MysqlBackslashes::Escape;  ///< Literal under NO_BACKSLASH_ESCAPES
    bool ansi_quotes = false;                                 ///< ANSI_QUOTES: "…" is a name
    bool bracket_names = false;                               ///< MariaDB's MSSQL mode: […] is a name

    /// The syntax the session's @@sql_mode (a comma-separated list of modes) sets.
    static MysqlSyntax of_sql_mode(std::string_view sql_mode);
    friend bool operator==(const MysqlSyntax&, const MysqlSyntax&) = default;
};

/// SQLite: '…' strings, "…", `…` and […] names, "--" and "/* */" comments.
std::vector<SqlToken> lex_sqlite(std::string_view sql);
/// PostgreSQL: '…' and E'…' strings, tagged dollar quotes, "…" names, "--" and nested "/* */" comments.
std::vector<SqlToken> lex_postgres(std::string_view sql);
/// MySQL and MariaDB: '…' and "…" strings, `…` names, "#", "-- " and "/* */" comments, and /*!…*/ and
/// /*M!…*/ (with or without a version number) whose bodies are code.
std::vector<SqlToken> lex_mysql(std::string_view sql, MysqlBackslashes backslashes);
/// MySQL and MariaDB read under the quoting rules of a session's sql_mode.
std::vector<SqlToken> lex_mysql(std::string_view sql, const MysqlSyntax& syntax);

/// The tokens of `sql` as `engine` reads it (`backslashes` applies to MySQL).
std::vector<SqlToken> lex_for(std::string_view sql, Engine engine,
                              MysqlBackslashes backslashes = MysqlBackslashes::Escape);

/// What is still open where a piece of a longer SQL text ends: a comment, string or quoted name that the next
/// piece continues, and whether a MySQL /*!…*/ code comment is open. Lexing a text piece by piece (an
/// editor's lines) with the state carried across gives the tokens the whole text would give.
struct SqlLexState {
    enum class Open : std::uint8_t {
        Nothing,
        LineComment,   ///< a "--" or "#" comment cut before its line ended
        BlockComment,  ///< "/* …", `depth` levels deep
        String,        ///< '…' (or MySQL "…"), `quote`; `backslashes` when a backslash escapes
        QuotedName,    ///< "…" or `…`, `quote`
        BracketName,   ///< SQLite […]
        DollarQuote,   ///< PostgreSQL $tag$…, `tag` with its dollars
    };
    Open open = Open::Nothing;
    char quote = 0;
    bool backslashes = false;
    int depth = 0;
    std::string tag;
    bool in_code_comment = false;

    friend bool operator==(const SqlLexState&, const SqlLexState&) = default;
};

/// The tokens of `piece`, a part of a longer text that starts in `state`, as `engine` reads it; `state`
/// becomes the state at the piece's end. A token that `state` left open starts at 0, and one still open at
/// the end is marked unterminated.
std::vector<SqlToken> lex_piece(std::string_view piece, Engine engine, SqlLexState& state,
                                MysqlBackslashes backslashes = MysqlBackslashes::Escape);

/// True when `word` is an SQL keyword of PostgreSQL, MySQL or SQLite statements (ASCII case-insensitive), as
/// the editor colours it.
bool is_sql_keyword(std::string_view word);

/// True for the tokens that are code to the engine (not space, strings, names or comments).
bool is_code(SqlTokenKind kind);

/// The upper-cased text of the first word of the code, empty when there is none.
std::string first_word(std::string_view sql, const std::vector<SqlToken>& tokens);

}  // namespace db_client
