#include "db/sql_lexer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace db_client {

namespace {

// The engines grouped by how they read text; dialect_of maps an Engine onto one.
enum class Dialect { Sqlite, Postgres, Mysql };

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Bytes of 0x80 and up count as letters, so a UTF-8 name is read as one word.
bool starts_word(unsigned char c) {
    return is_letter(c) || c == '_' || c >= 0x80;
}
// Digits and "$" may continue a word but not start it ("a$1" is one word); a leading "$" is
// handled for PostgreSQL in next().
bool continues_word(unsigned char c) {
    return starts_word(c) || is_digit(c) || c == '$';
}

// One pass over the text with the reading rules of one engine.
class Lexer {
  public:
    Lexer(std::string_view sql, Dialect dialect, MysqlSyntax syntax, SqlLexState start = {})
        : sql_(sql),
          dialect_(dialect),
          backslashes_(syntax.backslashes),
          syntax_(syntax),
          in_code_comment_(start.in_code_comment),
          start_(std::move(start)) {}

    // resume must run before the loop because the first bytes may belong to the previous piece's
    // open token. tokens_ is moved out, so the Lexer holds no tokens afterwards.
    std::vector<SqlToken> run() {
        resume();
        while (pos_ < sql_.size()) next();
        return std::move(tokens_);
    }

    /// What is open at the end of the text (after `run`).
    SqlLexState end_state() const {
        // open_ is set only by a reader that hit the end of the text; the code-comment flag is not
        // a token, so it is copied in separately.
        SqlLexState state = open_;
        state.in_code_comment = in_code_comment_;
        return state;
    }

  private:
    // Past the end this reads 0, so lookahead such as at(pos_ + 2) needs no bounds check; at(i -
    // 1) with i == 0 wraps to a huge index and also reads 0.
    unsigned char at(std::size_t i) const {
        return i < sql_.size() ? static_cast<unsigned char>(sql_[i]) : 0;
    }
    bool looking_at(std::string_view text) const { return sql_.substr(pos_, text.size()) == text; }

    // Moving pos_ here is what advances run's loop, so every reader must end in exactly one emit.
    void emit(SqlTokenKind kind, std::size_t begin, std::size_t end, bool unterminated = false) {
        tokens_.push_back(SqlToken{kind, begin, end, unterminated});
        pos_ = end;
    }

    // Finishes the token the previous piece left open; it starts at this piece's first byte.
    void resume() {
        using Open = SqlLexState::Open;
        // A resumed token starts at byte 0 and continues with the quote, backslash rule, depth or
        // tag saved when the previous piece ended.
        switch (start_.open) {
            case Open::Nothing:
                return;
            case Open::LineComment:
                return line_comment();
            case Open::BlockComment:
                return block_body(0, 0, start_.depth);
            case Open::String:
                return quoted_body(SqlTokenKind::String, start_.quote, start_.backslashes, 0, 0);
            case Open::QuotedName:
                return quoted_body(SqlTokenKind::QuotedName, start_.quote, false, 0, 0);
            case Open::BracketName:
                return bracket_body(0, 0);
            case Open::DollarQuote:
                return dollar_body(0, 0, start_.tag);
        }
    }

    void next() {
        const std::size_t begin = pos_;
        const unsigned char c = at(pos_);
        if (is_space(c)) {
            std::size_t end = pos_;
            while (end < sql_.size() && is_space(at(end))) ++end;
            return emit(SqlTokenKind::Space, begin, end);
        }
        if (looking_at("/*")) return block_comment();
        if (in_code_comment_ && looking_at("*/")) {
            in_code_comment_ = false;
            return emit(SqlTokenKind::CodeComment, begin, begin + 2);
        }
        if (looking_at("--") && dashes_start_comment()) return line_comment();
        if (c == '#' && dialect_ == Dialect::Mysql) return line_comment();
        if (c == '\'') return quoted(SqlTokenKind::String, '\'', backslashes_in_strings());
        if (c == '"') {
            // MySQL reads "…" as a string (without ANSI_QUOTES); the others as a name.
            if (dialect_ == Dialect::Mysql && !syntax_.ansi_quotes)
                return quoted(SqlTokenKind::String, '"', backslashes_in_strings());
            return quoted(SqlTokenKind::QuotedName, '"', false);
        }
        // Backticks quote names in SQLite and MySQL, not in PostgreSQL.
        if (c == '`' && dialect_ != Dialect::Postgres) return quoted(SqlTokenKind::QuotedName, '`', false);
        // Brackets quote names in SQLite, and in MySQL only when bracket_names is set, which
        // of_sql_mode does for MSSQL alone.
        if (c == '[' &&
            (dialect_ == Dialect::Sqlite || (dialect_ == Dialect::Mysql && syntax_.bracket_names)))
            return bracketed_name();
        // When no dollar quote starts here, "$" falls through to word(), so "$1" becomes one Word
        // token.
        if (c == '$' && dialect_ == Dialect::Postgres && dollar_quote()) return;
        if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) return number();
        if (starts_word(c) || (c == '$' && dialect_ == Dialect::Postgres)) return word();
        emit(SqlTokenKind::Punctuation, begin, begin + 1);
    }

    // Only MySQL in Escape mode; PostgreSQL's E'…' asks for backslashes through word() directly.
    bool backslashes_in_strings() const {
        return dialect_ == Dialect::Mysql && backslashes_ == MysqlBackslashes::Escape;
    }

    // MySQL needs white space or a control character after "--" ("SELECT 5--1" subtracts).
    bool dashes_start_comment() const {
        // "5--1" gives at(pos_ + 2) == '1' > ' ', so the dashes are two punctuation tokens; "--"
        // at the very end of the text is a comment.
        if (dialect_ != Dialect::Mysql) return true;
        return pos_ + 2 >= sql_.size() || at(pos_ + 2) <= ' ';
    }

    // The comment stops before its "\n", which then becomes a Space token.
    void line_comment() {
        std::size_t end = pos_;
        while (end < sql_.size() && sql_[end] != '\n') ++end;
        // A piece of a longer text may end before the comment's line does.
        if (end == sql_.size()) open_.open = SqlLexState::Open::LineComment;
        emit(SqlTokenKind::Comment, pos_, end);
    }

    void block_comment() {
        const std::size_t begin = pos_;
        if (dialect_ == Dialect::Mysql && !in_code_comment_) {
            std::size_t mark = pos_ + 2;
            if (at(mark) == 'M' && at(mark + 1) == '!') ++mark;
            if (at(mark) == '!') {
                ++mark;
                while (is_digit(at(mark))) ++mark;
                in_code_comment_ = true;
                return emit(SqlTokenKind::CodeComment, begin, mark);
            }
        }
        block_body(begin, pos_, 0);
    }

    void block_body(std::size_t begin, std::size_t i, int depth) {
        // PostgreSQL nests block comments; the others end at the first "*/".
        const bool nests = dialect_ == Dialect::Postgres;
        while (i < sql_.size()) {
            if (sql_.compare(i, 2, "/*") == 0 && (nests || depth == 0)) {
                ++depth;
                i += 2;
            } else if (sql_.compare(i, 2, "*/") == 0) {
                i += 2;
                if (--depth == 0) return emit(SqlTokenKind::Comment, begin, i);
            } else {
                ++i;
            }
        }
        // The depth is saved so the next piece goes on counting nested comments.
        open_ = SqlLexState{SqlLexState::Open::BlockComment, 0, false, depth, {}, false};
        emit(SqlTokenKind::Comment, begin, sql_.size(), true);
    }

    // A run enclosed in `quote`; a doubled quote is one quote character, and with `backslashes` a
    // backslash takes the next character literally.
    void quoted(SqlTokenKind kind, char quote, bool backslashes, std::size_t begin) {
        quoted_body(kind, quote, backslashes, begin, pos_ + 1);
    }
    // i starts just past the opening quote, or at 0 when resuming; begin can lie before pos_ for
    // E'…'. 'it''s' skips the doubled quote as one character, and a backslash skips two bytes, so
    // \' does not close the string.
    void quoted_body(SqlTokenKind kind, char quote, bool backslashes, std::size_t begin, std::size_t i) {
        while (i < sql_.size()) {
            const char c = sql_[i];
            if (backslashes && c == '\\') {
                i += 2;
            } else if (c == quote) {
                if (at(i + 1) == static_cast<unsigned char>(quote)) {
                    i += 2;
                } else {
                    return emit(kind, begin, i + 1);
                }
            } else {
                ++i;
            }
        }
        const auto open =
            kind == SqlTokenKind::String ? SqlLexState::Open::String : SqlLexState::Open::QuotedName;
        // The quote and backslash rule are saved so the next piece closes the run the same way.
        open_ = SqlLexState{open, quote, backslashes, 0, {}, false};
        emit(kind, begin, sql_.size(), true);
    }
    void quoted(SqlTokenKind kind, char quote, bool backslashes) { quoted(kind, quote, backslashes, pos_); }

    void bracketed_name() { bracket_body(pos_, pos_ + 1); }
    // A bracketed name has no escape: the first "]" from `from` ends it.
    void bracket_body(std::size_t begin, std::size_t from) {
        const std::size_t end = sql_.find(']', from);
        if (end == std::string_view::npos) {
            open_.open = SqlLexState::Open::BracketName;
            return emit(SqlTokenKind::QuotedName, begin, sql_.size(), true);
        }
        emit(SqlTokenKind::QuotedName, begin, end + 1);
    }

    // $$…$$ or $tag$…$tag$; false when the "$" starts no dollar quote (a parameter such as $1).
    bool dollar_quote() {
        std::size_t i = pos_ + 1;
        if (starts_word(at(i))) {
            while (i < sql_.size() && (starts_word(at(i)) || is_digit(at(i)))) ++i;
        }
        if (at(i) != '$') return false;
        dollar_body(pos_, i + 1, sql_.substr(pos_, i + 1 - pos_));
        return true;
    }
    void dollar_body(std::size_t begin, std::size_t from, std::string_view tag) {
        // The body ends at the next copy of the same tag, searched from just after the opening
        // one.
        const std::size_t close = sql_.find(tag, from);
        if (close == std::string_view::npos) {
            // The tag is copied into the state as an owned string, so the state does not point
            // into this piece's text.
            open_ = SqlLexState{SqlLexState::Open::DollarQuote, 0, false, 0, std::string(tag), false};
            emit(SqlTokenKind::String, begin, sql_.size(), true);
        } else {
            emit(SqlTokenKind::String, begin, close + tag.size());
        }
    }

    // Greedy over digits, letters, ".", and "_", so "0x1F", "1_000" and "1.2.3" are each one
    // token; a sign is taken only between e/E and a digit, so "1e-5" is one token while "1-5"
    // stops at "-".
    void number() {
        std::size_t i = pos_;
        while (i < sql_.size()) {
            const unsigned char c = at(i);
            const bool exponent_sign =
                (c == '+' || c == '-') && (at(i - 1) == 'e' || at(i - 1) == 'E') && is_digit(at(i + 1));
            if (is_digit(c) || is_letter(c) || c == '.' || c == '_' || exponent_sign) {
                ++i;
            } else {
                break;
            }
        }
        emit(SqlTokenKind::Number, pos_, i);
    }

    void word() {
        const std::size_t begin = pos_;
        std::size_t i = pos_ + 1;
        while (i < sql_.size() && continues_word(at(i))) ++i;
        // PostgreSQL's E'…' reads backslash escapes.
        if (dialect_ == Dialect::Postgres && i == begin + 1 && (sql_[begin] == 'E' || sql_[begin] == 'e') &&
            at(i) == '\'') {
            pos_ = i;
            return quoted(SqlTokenKind::String, '\'', true, begin);
        }
        emit(SqlTokenKind::Word, begin, i);
    }

    std::string_view sql_;
    Dialect dialect_;
    MysqlBackslashes backslashes_;
    MysqlSyntax syntax_;
    std::size_t pos_ = 0;
    bool in_code_comment_ = false;
    SqlLexState start_;
    SqlLexState open_;
    std::vector<SqlToken> tokens_;
};

// Sqlite, and any value not listed, reads as SQLite.
Dialect dialect_of(Engine engine) {
    switch (engine) {
        case Engine::Postgres:
            return Dialect::Postgres;
        case Engine::Mysql:
            return Dialect::Mysql;
        case Engine::Sqlite:
            break;
    }
    return Dialect::Sqlite;
}

// The words the editor colours as keywords: the common words of PostgreSQL, MySQL and SQLite statements,
// upper case (sorted below for binary search).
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

// The keyword list is not in order, so it is sorted at compile time for the binary search in
// is_sql_keyword.
struct SortedKeywords {
    std::array<std::string_view, kKeywords.size()> words = kKeywords;
    constexpr SortedKeywords() { std::sort(words.begin(), words.end()); }
};
constexpr SortedKeywords kSortedKeywords{};

}  // namespace

MysqlSyntax MysqlSyntax::of_sql_mode(std::string_view sql_mode) {
    MysqlSyntax syntax;
    std::size_t begin = 0;
    // Items are split on commas, upper-cased and compared whole, with no trimming: " ANSI" with a
    // space matches nothing. Testing begin <= size reads the last item, and end + 1 past the size
    // ends the loop. "ansi,no_backslash_escapes" sets ansi_quotes and Literal; unknown items are
    // ignored.
    while (begin <= sql_mode.size()) {
        std::size_t end = sql_mode.find(',', begin);
        if (end == std::string_view::npos) end = sql_mode.size();
        std::string mode(sql_mode.substr(begin, end - begin));
        for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (mode == "NO_BACKSLASH_ESCAPES") syntax.backslashes = MysqlBackslashes::Literal;
        // ANSI and MSSQL are listed beside the modes they imply, ANSI_QUOTES among them.
        if (mode == "ANSI_QUOTES" || mode == "ANSI" || mode == "MSSQL" || mode == "DB2" || mode == "ORACLE" ||
            mode == "POSTGRESQL" || mode == "MAXDB")
            syntax.ansi_quotes = true;
        if (mode == "MSSQL") syntax.bracket_names = true;
        begin = end + 1;
    }
    return syntax;
}

std::vector<SqlToken> lex_sqlite(std::string_view sql) {
    return Lexer(sql, Dialect::Sqlite, MysqlSyntax{MysqlBackslashes::Literal}).run();
}

std::vector<SqlToken> lex_postgres(std::string_view sql) {
    return Lexer(sql, Dialect::Postgres, MysqlSyntax{MysqlBackslashes::Literal}).run();
}

std::vector<SqlToken> lex_mysql(std::string_view sql, MysqlBackslashes backslashes) {
    return Lexer(sql, Dialect::Mysql, MysqlSyntax{backslashes}).run();
}

std::vector<SqlToken> lex_mysql(std::string_view sql, const MysqlSyntax& syntax) {
    return Lexer(sql, Dialect::Mysql, syntax).run();
}

// state is read as the start and overwritten with what is left open, so pieces must be lexed in
// order, each with the state the previous one left. Token offsets count from the piece's start.
std::vector<SqlToken> lex_piece(std::string_view piece, Engine engine, SqlLexState& state,
                                MysqlBackslashes backslashes) {
    if (engine != Engine::Mysql) backslashes = MysqlBackslashes::Literal;
    Lexer lexer(piece, dialect_of(engine), MysqlSyntax{backslashes}, std::move(state));
    std::vector<SqlToken> tokens = lexer.run();
    state = lexer.end_state();
    return tokens;
}

bool is_sql_keyword(std::string_view word) {
    // Words longer than 24 bytes are turned away before the upper-case copy; the match ignores
    // ASCII case.
    if (word.empty() || word.size() > 24) return false;
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::binary_search(kSortedKeywords.words.begin(), kSortedKeywords.words.end(),
                              std::string_view(upper));
}

// Words, numbers and punctuation; spaces, comments, code-comment marks, strings and quoted names
// are not.
bool is_code(SqlTokenKind kind) {
    return kind == SqlTokenKind::Word || kind == SqlTokenKind::Number || kind == SqlTokenKind::Punctuation;
}

std::string first_word(std::string_view sql, const std::vector<SqlToken>& tokens) {
    // Skips tokens that are not code, returns the first word upper-cased, and returns empty when
    // the first code token is not a word ("(SELECT" gives "").
    for (const SqlToken& token : tokens) {
        if (token.kind == SqlTokenKind::Word) {
            std::string word(sql.substr(token.begin, token.end - token.begin));
            for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return word;
        }
        if (is_code(token.kind)) return {};
    }
    return {};
}

// The backslash rule reaches only the MySQL lexer; an Engine value outside the switch yields no
// tokens.
std::vector<SqlToken> lex_for(std::string_view sql, Engine engine, MysqlBackslashes backslashes) {
    switch (engine) {
        case Engine::Sqlite:
            return lex_sqlite(sql);
        case Engine::Postgres:
            return lex_postgres(sql);
        case Engine::Mysql:
            return lex_mysql(sql, backslashes);
    }
    return {};
}

}  // namespace db_client
