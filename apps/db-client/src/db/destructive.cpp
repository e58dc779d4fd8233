/*
 * Decides whether a SQL text only reads or should be confirmed before it runs, and gives a reason
 * when it asks. The text is lexed for its engine and split at each ";" into statements of code
 * tokens. Each statement is judged by its first word. Queries are scanned for writing words, INTO
 * and locking clauses. Statements that may reach functions go through reaches, which checks calls,
 * operators, casts and sequences against the server's EffectLists. The first statement that does
 * not read decides the verdict. Without a known engine the text is judged under SQLite, PostgreSQL
 * and four MySQL quoting modes, and any reading that asks wins.
 */
#include "db/destructive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace db_client {

namespace {

// One token of code: a word, a quoted name (unquoted), a number or a punctuation character. Strings
// keep their kind so that they still separate the code around them.
struct Code {
    // Space and comment tokens never become a Code; only the fact that they stood there survives,
    // in spaced.
    SqlTokenKind kind = SqlTokenKind::Word;
    std::string text;     ///< as written; a quoted name without its quotes
    std::string upper;    ///< upper-cased text
    bool spaced = false;  ///< white space or a comment stands before it
};

using Statement = std::vector<Code>;

// Works byte by byte through std::toupper on unsigned char, so only single-byte letters change;
// UTF-8 sequences pass through unchanged.
std::string upper_of(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower_of(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A linear search; the lists are small constant arrays compared against upper- or lower-cased
// text.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The closing character is the opening one, except "]" for "[". A doubled closing character inside
// the body stands for one. Example: [x]]y] gives x]y. A missing closing character keeps the rest
// of the body, and text shorter than two characters is returned as it is.
std::string unquote(std::string_view quoted) {
    if (quoted.size() < 2) return std::string(quoted);
    const char open = quoted.front();
    const char close = open == '[' ? ']' : open;
    std::string name;
    const std::string_view body =
        quoted.substr(1, quoted.back() == close ? quoted.size() - 2 : quoted.size() - 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
        name += body[i];
        if (body[i] == close && i + 1 < body.size() && body[i + 1] == close) ++i;
    }
    return name;
}

// The statements of a text: its code split at every ";" that is code. Splitting inside a block body
// only makes more pieces, each of which must read.
std::vector<Statement> statements_of(std::string_view sql, const std::vector<SqlToken>& tokens) {
    // Starts with one empty statement so that code before the first ";" has a place. Each ";"
    // opens a new statement. The empty statements left by ";;" or a trailing ";" are erased, so a
    // text of only space and comments gives none.
    std::vector<Statement> statements(1);
    bool spaced = false;
    for (const SqlToken& token : tokens) {
        const std::string_view text = sql.substr(token.begin, token.end - token.begin);
        switch (token.kind) {
            case SqlTokenKind::Space:
            case SqlTokenKind::Comment:
            case SqlTokenKind::CodeComment:
                spaced = true;
                continue;
            case SqlTokenKind::Punctuation:
                if (text == ";") {
                    statements.emplace_back();
                    // The token after a ";" counts as spaced, as if white space separated it.
                    spaced = true;
                    continue;
                }
                break;
            default:
                break;
        }
        // spaced tells whether anything was skipped between this and the previous code token. The
        // ":=" check and the joining of operator characters depend on it.
        Code code{token.kind, std::string(text), {}, spaced};
        // Quoted names lose their quotes, so a quoted and an unquoted spelling compare alike
        // against the effect lists.
        if (token.kind == SqlTokenKind::QuotedName) code.text = unquote(text);
        code.upper = upper_of(code.text);
        statements.back().push_back(std::move(code));
        spaced = false;
    }
    std::erase_if(statements, [](const Statement& statement) { return statement.empty(); });
    return statements;
}

bool is_word(const Code& code) {
    return code.kind == SqlTokenKind::Word;
}
bool is_name(const Code& code) {
    return code.kind == SqlTokenKind::Word || code.kind == SqlTokenKind::QuotedName;
}
bool is_punct(const Code& code, char c) {
    return code.kind == SqlTokenKind::Punctuation && code.text.size() == 1 && code.text[0] == c;
}
// Searches the whole statement, not just its head, and matches only unquoted words.
bool has_word(const Statement& statement, std::string_view word) {
    return std::any_of(statement.begin(), statement.end(),
                       [&](const Code& code) { return is_word(code) && code.upper == word; });
}

// Words that stand before "(" without calling a function.
constexpr std::array<std::string_view, 78> kNotCalls = {
    "ALL",       "AND",      "ANY",     "ARRAY",     "AS",       "ASC",       "BETWEEN",  "BY",     "CASE",
    "CAST",      "COALESCE", "CROSS",   "CUBE",      "DEFAULT",  "DESC",      "DISTINCT", "DO",     "ELSE",
    "END",       "EXCEPT",   "EXISTS",  "EXPLAIN",   "EXTRACT",  "FETCH",     "FILTER",   "FOR",    "FROM",
    "FULL",      "GREATEST", "GROUP",   "GROUPING",  "HAVING",   "IF",        "ILIKE",    "IN",     "INNER",
    "INTERSECT", "INTERVAL", "INTO",    "IS",        "JOIN",     "LATERAL",   "LEAST",    "LEFT",   "LIKE",
    "LIMIT",     "MATCH",    "NATURAL", "NOT",       "NULLIF",   "OFFSET",    "ON",       "OR",     "ORDER",
    "OUTER",     "OVER",     "OVERLAY", "PARTITION", "POSITION", "RETURNING", "RIGHT",    "ROLLUP", "ROW",
    "ROWS",      "SELECT",   "SETS",    "SIMILAR",   "SOME",     "SUBSTRING", "TABLE",    "THEN",   "TRIM",
    "UNION",     "USING",    "VALUES",  "WHEN",      "WHERE",    "WITH"};

// Words that change data or the schema wherever they stand in a query (a data-modifying WITH, a locking
// read, or a statement the engine reads where another reading sees none); followed by "(" they are
// functions (MySQL's TRUNCATE(), REPLACE()).
constexpr std::array<std::string_view, 12> kWritingWords = {"INSERT",   "UPDATE", "DELETE", "MERGE",
                                                            "TRUNCATE", "DROP",   "CREATE", "ALTER",
                                                            "GRANT",    "REVOKE", "RENAME", "REPLACE"};

// SQLite pragmas that only read, with or without their argument (a table, an index or a count).
constexpr std::array<std::string_view, 19> kReadingPragmas = {
    "table_info",      "table_xinfo",      "table_list",        "index_list",      "index_info",
    "index_xinfo",     "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check",
    "database_list",   "collation_list",   "function_list",     "module_list",     "pragma_list",
    "compile_options", "data_version",     "freelist_count",    "page_count"};
// SQLite pragmas that read a setting without an argument and change it with one.
constexpr std::array<std::string_view, 26> kSettingPragmas = {"application_id",
                                                              "auto_vacuum",
                                                              "automatic_index",
                                                              "busy_timeout",
                                                              "cache_size",
                                                              "cache_spill",
                                                              "case_sensitive_like",
                                                              "cell_size_check",
                                                              "checkpoint_fullfsync",
                                                              "defer_foreign_keys",
                                                              "encoding",
                                                              "foreign_keys",
                                                              "fullfsync",
                                                              "ignore_check_constraints",
                                                              "journal_mode",
                                                              "journal_size_limit",
                                                              "legacy_alter_table",
                                                              "locking_mode",
                                                              "max_page_count",
                                                              "mmap_size",
                                                              "page_size",
                                                              "query_only",
                                                              "recursive_triggers",
                                                              "schema_version",
                                                              "synchronous",
                                                              "user_version"};

// Words allowed in transaction control: BEGIN, START TRANSACTION, COMMIT, ROLLBACK and their options.
constexpr std::array<std::string_view, 22> kTransactionWords = {
    "BEGIN",        "START",      "TRANSACTION", "WORK",  "COMMIT", "END",       "ROLLBACK",    "ABORT",
    "ISOLATION",    "LEVEL",      "READ",        "WRITE", "ONLY",   "COMMITTED", "UNCOMMITTED", "REPEATABLE",
    "SERIALIZABLE", "DEFERRABLE", "NOT",         "AND",   "CHAIN",  "NO"};

// Session settings that are not ordinary: they change server settings, identities or how text is read.
constexpr std::array<std::string_view, 8> kGuardedSettings = {
    "GLOBAL", "PERSIST", "PERSIST_ONLY", "PASSWORD", "ROLE", "AUTHORIZATION", "SQL_MODE", "STATEMENT"};

// Type names that take a modifier in parentheses without being a function.
constexpr std::array<std::string_view, 14> kTypeWords = {
    "BIT",      "CHAR",  "CHARACTER", "DEC",       "DECIMAL", "DOUBLE",    "FLOAT",
    "NATIONAL", "NCHAR", "NUMERIC",   "PRECISION", "TIME",    "TIMESTAMP", "VARYING"};

// Keeps a reference to the caller's context, so the context must outlive the classifier;
// classify_as builds one per text and uses it once.
class Classifier {
  public:
    Classifier(Engine engine, const ClassifyContext& context) : engine_(engine), context_(context) {}

    // A text with no statement asks, so a text of only comments or semicolons is not passed as
    // reading.
    TextClass text(std::string_view sql, const std::vector<SqlToken>& tokens) const {
        const std::vector<Statement> statements = statements_of(sql, tokens);
        if (statements.empty()) return asks("the text holds no statement");
        for (const Statement& statement : statements) {
            TextClass verdict = one(statement);
            // Stops at the first statement that asks; that statement's reason becomes the text's
            // reason.
            if (!verdict.reads) return verdict;
        }
        return TextClass{true, {}};
    }

  private:
    static TextClass asks(std::string reason) { return TextClass{false, std::move(reason)}; }
    static TextClass reads() { return TextClass{true, {}}; }

    TextClass one(const Statement& statement) const {
        // A query may start with parentheses.
        std::size_t first = 0;
        while (first < statement.size() && is_punct(statement[first], '(')) ++first;
        if (first == statement.size() || !is_word(statement[first]))
            return asks("the text does not start with a statement the client knows to read");
        const std::string& head = statement[first].upper;
        // WITH goes to query too, because its parts may hold a data-modifying statement.
        if (head == "SELECT" || head == "VALUES" || head == "TABLE" || head == "WITH")
            return query(statement);
        // SHOW reads on every engine, with no further check.
        if (head == "SHOW") return reads();
        if (head == "EXPLAIN" || head == "DESCRIBE" || head == "DESC") {
            // Any unquoted ANALYZE or ANALYSE anywhere in the statement asks, even when it is a
            // table or column name.
            if (has_word(statement, "ANALYZE") || has_word(statement, "ANALYSE"))
                return asks("EXPLAIN ANALYZE runs the statement it explains");
            return reaches(statement);
        }
        if (head == "PRAGMA" && engine_ == Engine::Sqlite) return pragma(statement, first);
        if (head == "SET") return setting(statement);
        // RESET reads only for PostgreSQL, and RESET ALL gets the same reason as RESET ROLE.
        if (head == "RESET" && engine_ == Engine::Postgres) {
            if (has_word(statement, "ROLE") || has_word(statement, "AUTHORIZATION") ||
                has_word(statement, "ALL"))
                return asks("changes the session's role");
            return reads();
        }
        if (head == "USE" && engine_ == Engine::Mysql) return reads();
        if (head == "UNLOCK" && engine_ == Engine::Mysql) return reads();
        // SAVEPOINT and RELEASE read on every engine.
        if (head == "SAVEPOINT" || head == "RELEASE") return reads();
        // Only a transaction word at the head leads here; transaction then checks every other
        // token.
        if (listed(kTransactionWords, head)) return transaction(statement, first);
        return asks(head + " may change data, the schema or server settings");
    }

    TextClass transaction(const Statement& statement, std::size_t first) const {
        // PREPARED anywhere, as in COMMIT PREPARED, asks before any other check.
        if (has_word(statement, "PREPARED")) return asks("finishes a prepared transaction");
        const std::string& head = statement[first].upper;
        // ROLLBACK … TO reads without checking the rest of the statement.
        if (head == "ROLLBACK" && has_word(statement, "TO")) return reads();  // to a savepoint
        // Every token from the head on must be a transaction word, WITH, CONSISTENT, SNAPSHOT or a
        // comma. The first other token makes the statement ask and is named in the reason.
        // Example: START TRANSACTION WITH CONSISTENT SNAPSHOT reads, while BEGIN NOT ATOMIC asks
        // on ATOMIC.
        for (std::size_t i = first; i < statement.size(); ++i) {
            const Code& code = statement[i];
            if (is_word(code) && listed(kTransactionWords, code.upper)) continue;
            if (is_word(code) &&
                (code.upper == "WITH" || code.upper == "CONSISTENT" || code.upper == "SNAPSHOT"))
                continue;
            if (is_punct(code, ',')) continue;
            // BEGIN NOT ATOMIC (a MariaDB compound statement), START SLAVE and the like.
            return asks(head + " " + code.text + " may change data or server state");
        }
        // On MySQL, a START that is alone or not followed by TRANSACTION asks, even when only
        // listed words follow. Example: START WORK passes the loop but asks here.
        if (engine_ == Engine::Mysql && head == "START" &&
            (statement.size() < first + 2 || statement[first + 1].upper != "TRANSACTION"))
            return asks("START may change server state");
        return reads();
    }

    TextClass pragma(const Statement& statement, std::size_t first) const {
        std::size_t at = first + 1;
        // schema.pragma
        if (at + 2 < statement.size() && is_punct(statement[at + 1], '.')) at += 2;
        if (at >= statement.size() || !is_name(statement[at])) return asks("PRAGMA without a name");
        const std::string name = lower_of(statement[at].text);
        const bool argument = at + 1 < statement.size();
        if (listed(kReadingPragmas, name)) return reads();
        if (listed(kSettingPragmas, name) && !argument) return reads();
        if (argument) return asks("PRAGMA " + name + " with a value changes the database or its settings");
        return asks("PRAGMA " + name + " may change the database");
    }

    // Any guarded word anywhere in the statement asks. SQL_MODE, PASSWORD and the role words get
    // their own reasons; GLOBAL, PERSIST, PERSIST_ONLY and STATEMENT get the general one. Ordinary
    // settings go on to reaches, since a value may call a function.
    TextClass setting(const Statement& statement) const {
        for (const Code& code : statement) {
            if (is_word(code) && listed(kGuardedSettings, code.upper)) {
                if (code.upper == "SQL_MODE") return asks("changes sql_mode, which changes how text is read");
                if (code.upper == "PASSWORD") return asks("changes a password");
                if (code.upper == "ROLE" || code.upper == "AUTHORIZATION")
                    return asks("changes the session's role");
                return asks("changes server settings");
            }
        }
        return reaches(statement);
    }

    TextClass query(const Statement& statement) const {
        // Only unquoted words are checked, so a quoted table named "delete" does not ask.
        for (std::size_t i = 0; i < statement.size(); ++i) {
            const Code& code = statement[i];
            if (!is_word(code)) continue;
            // A writing word directly followed by "(" is treated as a call and left to reaches.
            // Example: SELECT REPLACE(a, 'x', 'y') passes here, while WITH d AS (DELETE FROM t
            // RETURNING *) SELECT … asks on DELETE.
            if (listed(kWritingWords, code.upper) &&
                !(i + 1 < statement.size() && is_punct(statement[i + 1], '('))) {
                // FOR UPDATE locks rows; UPDATE anywhere else is a data-modifying part.
                if (code.upper == "UPDATE" && i > 0 && statement[i - 1].upper == "FOR")
                    return asks("locks the rows it reads (FOR UPDATE)");
                return asks("holds " + code.upper + ", which changes data");
            }
            // INTO asks wherever it stands in the query, whatever follows it.
            if (code.upper == "INTO") return asks("SELECT … INTO writes its result");
            // IN before SHARE covers LOCK IN SHARE MODE, but the earlier LOCK in that form already
            // asks.
            if (code.upper == "SHARE" && i > 0 &&
                (statement[i - 1].upper == "FOR" || statement[i - 1].upper == "IN"))
                return asks("locks the rows it reads (FOR SHARE)");
            // LOCK asks as any unquoted word, so a column named lock needs quotes to pass.
            if (code.upper == "LOCK") return asks("locks the rows it reads");
        }
        if (engine_ == Engine::Mysql) {
            // On MySQL ":=" counts only as ":" and "=" with nothing between them; ": =" with a
            // space is not taken as an assignment.
            for (std::size_t i = 0; i + 1 < statement.size(); ++i) {
                if (is_punct(statement[i], ':') && is_punct(statement[i + 1], '=') &&
                    !statement[i + 1].spaced)
                    return asks("assigns a user variable (:=)");
            }
        }
        return reaches(statement);
    }

    // Checks what the statement reaches: functions, sequences, views, operators and casts.
    TextClass reaches(const Statement& statement) const {
        // A null list skips the relation, cast and operator checks; call then decides per engine
        // whether a call asks.
        const EffectLists* effects = context_.effects.get();
        for (std::size_t i = 0; i < statement.size(); ++i) {
            const Code& code = statement[i];
            if (is_name(code) && effects != nullptr) {
                const std::string name = lower_of(code.text);
                // Names are compared lower-cased against the relations whose reading calls a
                // writing function.
                if (effects->writing_relations.contains(name))
                    return asks("reads " + code.text + ", which calls a function that may write");
                if (engine_ == Engine::Postgres && effects->cast_types.contains(name))
                    return asks("may convert through a user cast to or from " + code.text);
            }
            if (engine_ == Engine::Mysql && is_word(code) && code.upper == "NEXT" &&
                i + 2 < statement.size() && statement[i + 1].upper == "VALUE" &&
                statement[i + 2].upper == "FOR")
                return asks("NEXT VALUE FOR advances a sequence");
            // Operator checks run only on PostgreSQL with a non-empty list of writing operators;
            // this condition also guarantees the effects pointer that operator_at dereferences.
            if (code.kind == SqlTokenKind::Punctuation && engine_ == Engine::Postgres && effects != nullptr &&
                !effects->writing_operators.empty()) {
                if (auto verdict = operator_at(statement, i); !verdict.reads) return verdict;
            }
            // From here on only a name directly followed by "(" is looked at, that is, something
            // that may be a call.
            if (!is_name(code) || i + 1 >= statement.size() || !is_punct(statement[i + 1], '(')) continue;
            // Keywords and type names before "(" are not calls unless the server lists a writing
            // function of that name; in that case they go on to call.
            if (is_word(code) && (listed(kNotCalls, code.upper) || listed(kTypeWords, code.upper)) &&
                !(effects != nullptr && effects->writing_functions.contains(lower_of(code.text))))
                continue;
            // A column list: of an alias (AS c(x)), after a call (f(x) c(x)), or of a WITH query
            // (c(x) AS (…)).
            if (i > 0 && ((is_word(statement[i - 1]) && statement[i - 1].upper == "AS") ||
                          is_punct(statement[i - 1], ')')))
                continue;
            // Example: in WITH c(x) AS (SELECT 1), the list after c closes before AS ( and is
            // skipped. AS MATERIALIZED and AS NOT MATERIALIZED are skipped the same way.
            if (names_a_with_query(statement, i + 1)) continue;
            std::string qualifier;
            // Only the one name before the dot is kept: for a.b.f() the qualifier is b.
            if (i >= 2 && is_punct(statement[i - 1], '.') && is_name(statement[i - 2]))
                qualifier = lower_of(statement[i - 2].text);
            // An argument is anything other than ")" right after the "(". Example: f() has none
            // and f(1) has one; a "(" at the very end counts as none.
            const bool has_argument = i + 2 < statement.size() && !is_punct(statement[i + 2], ')');
            if (auto verdict = call(code, qualifier, has_argument); !verdict.reads) return verdict;
        }
        return reads();
    }

    // True when the parentheses opening at `open` close before AS and a query in parentheses.
    static bool names_a_with_query(const Statement& statement, std::size_t open) {
        // Tracks depth from the opening "(" to its match. Without a match, i ends at the
        // statement's size and the bound check below returns false.
        int depth = 0;
        std::size_t i = open;
        for (; i < statement.size(); ++i) {
            if (is_punct(statement[i], '(')) ++depth;
            if (is_punct(statement[i], ')') && --depth == 0) break;
        }
        // is_word is required because a quoted name "as" also has the upper text AS.
        if (i + 2 >= statement.size() || statement[i + 1].upper != "AS" || !is_word(statement[i + 1]))
            return false;
        const Code& next = statement[i + 2];
        return is_punct(next, '(') ||
               (is_word(next) && (next.upper == "MATERIALIZED" || next.upper == "NOT"));
    }

    TextClass operator_at(const Statement& statement, std::size_t i) const {
        // An operator is a run of operator characters with nothing between them.
        static constexpr std::string_view kOperatorChars = "+-*/<>=~!@#%^&|`?";
        auto operator_char = [](const Code& code) {
            return code.kind == SqlTokenKind::Punctuation &&
                   kOperatorChars.find(code.text[0]) != std::string_view::npos;
        };
        if (!operator_char(statement[i])) return reads();
        // A character joined to an operator character before it belongs to a symbol already
        // checked from its first character, so it is not checked again.
        if (i > 0 && operator_char(statement[i - 1]) && !statement[i].spaced) return reads();
        std::string symbol = statement[i].text;
        // Operator tokens that touch are joined into one symbol; a space between them starts a new
        // symbol, so spaced-out characters are checked one by one.
        for (std::size_t j = i + 1;
             j < statement.size() && operator_char(statement[j]) && !statement[j].spaced; ++j)
            symbol += statement[j].text;
        if (context_.effects->writing_operators.contains(symbol))
            return asks("uses the operator " + symbol + ", whose function may write");
        return reads();
    }

    TextClass call(const Code& code, const std::string& qualifier, bool has_argument) const {
        const std::string name = lower_of(code.text);
        const std::string shown = code.text + "()";
        const EffectLists* effects = context_.effects.get();
        switch (engine_) {
            case Engine::Sqlite:
                // On SQLite only load_extension asks, matched lower-cased so LOAD_EXTENSION asks
                // too; every other call reads.
                if (name == "load_extension") return asks("calls load_extension(), which loads code");
                return reads();
            case Engine::Postgres: {
                if (effects == nullptr)
                    return asks("calls " + shown + "; the server's functions are not loaded yet");
                // A call reads on PostgreSQL only when it is unqualified or pg_catalog-qualified
                // and listed as reading. An unqualified name also listed as writing asks. Example:
                // public.now() asks, while pg_catalog.now() reads even when a writing now is
                // listed.
                const bool builtin = qualifier.empty() || qualifier == "pg_catalog";
                const bool shadowed = qualifier.empty() && effects->writing_functions.contains(name);
                if (builtin && !shadowed && effects->reading_functions.contains(name)) return reads();
                return asks("calls " + shown + ", which may write");
            }
            case Engine::Mysql: {
                // Effectful built-ins are checked by upper-cased name before the lists, so they
                // ask even when no lists are loaded.
                if (is_effectful_mysql_builtin(code.upper))
                    return asks("calls " + shown + ", which has effects");
                // LAST_INSERT_ID() reads, while LAST_INSERT_ID(5) asks.
                if (code.upper == "LAST_INSERT_ID" && has_argument)
                    return asks("calls LAST_INSERT_ID() with a value, which sets it");
                if (effects == nullptr)
                    return asks("calls " + shown + "; the server's functions are not loaded yet");
                if (effects->writing_functions.contains(name))
                    return asks("calls " + shown + ", which may write");
                return reads();
            }
        }
        // Reached only for an Engine value outside the three enumerators.
        return reads();
    }

    Engine engine_;
    const ClassifyContext& context_;
};

// MySQL gets its own lexer, run with the given syntax; the other engines lex through lex_for.
TextClass classify_as(std::string_view sql, Engine engine, const ClassifyContext& context,
                      const MysqlSyntax& syntax) {
    const std::vector<SqlToken> tokens =
        engine == Engine::Mysql ? lex_mysql(sql, syntax) : lex_for(sql, engine);
    return Classifier(engine, context).text(sql, tokens);
}

}  // namespace

TextClass classify_text(std::string_view sql, const ClassifyContext& context) {
    // With a known engine the context's MySQL syntax is used as given; it matters only when that
    // engine is MySQL.
    if (context.engine) return classify_as(sql, *context.engine, context, context.mysql);
    // Without an engine every reading applies, and any of them can ask.
    for (Engine engine : {Engine::Sqlite, Engine::Postgres}) {
        TextClass verdict = classify_as(sql, engine, context, {});
        if (!verdict.reads) return verdict;
    }
    for (MysqlBackslashes backslashes : {MysqlBackslashes::Escape, MysqlBackslashes::Literal}) {
        for (bool ansi : {false, true}) {
            TextClass verdict =
                classify_as(sql, Engine::Mysql, context, MysqlSyntax{backslashes, ansi, ansi});
            if (!verdict.reads) return verdict;
        }
    }
    return TextClass{true, {}};
}

bool is_destructive(std::string_view sql, const ClassifyContext& context) {
    return !classify_text(sql, context).reads;
}

bool is_destructive(std::string_view sql, std::optional<Engine> engine) {
    // A context built here has no effect lists. Under the PostgreSQL and MySQL readings, every
    // name that reaches call therefore asks, and only SQLite reads calls leniently.
    if (engine != Engine::Mysql) return is_destructive(sql, ClassifyContext{engine, nullptr, {}});
    // The session's sql_mode is not known here: every reading of the quotes may ask.
    for (MysqlBackslashes backslashes : {MysqlBackslashes::Escape, MysqlBackslashes::Literal}) {
        for (bool ansi : {false, true}) {
            if (is_destructive(sql, ClassifyContext{engine, nullptr, MysqlSyntax{backslashes, ansi, ansi}}))
                return true;
        }
    }
    return false;
}

}  // namespace db_client
