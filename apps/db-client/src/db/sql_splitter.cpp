#include "db/sql_splitter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

namespace db_client {

namespace {

bool is_trivia(SqlTokenKind kind) {
    return kind == SqlTokenKind::Space || kind == SqlTokenKind::Comment;
}

std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

template <std::size_t N>
bool one_of(const std::string& word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Block structure inside one statement: when a ";" is code but does not end the statement.
class BlockTracker {
  public:
    explicit BlockTracker(Engine engine) : engine_(engine) {}

    // Feeds the statement's next code token (upper-cased when it is a word).
    void feed(SqlTokenKind kind, const std::string& text) {
        const bool word = kind == SqlTokenKind::Word;
        if (head_.size() < 8 && word) head_.push_back(text);
        if (engine_ == Engine::Sqlite) return feed_sqlite(word ? text : std::string());
        if (engine_ == Engine::Postgres) return feed_postgres(kind, text);
        feed_mysql(word ? text : std::string(), text);
    }

    // True when a ";" here ends the statement.
    bool semicolon_ends() const {
        switch (engine_) {
            case Engine::Sqlite:
                // sqlite3_complete: inside CREATE TRIGGER only "END ;" completes it.
                return !creates({"TRIGGER"}) || last_word_ == "END";
            case Engine::Postgres:
                return parens_ == 0 && depth_ == 0;
            case Engine::Mysql:
                return depth_ == 0;
        }
        return true;
    }

    // Inside a block a ";" is code that separates the body's own statements.
    void semicolon_inside() {
        last_word_.clear();
        statement_start_ = true;
    }

  private:
    // True when the statement is CREATE [OR REPLACE] [TEMP|TEMPORARY] [AGGREGATE] followed by one of
    // `objects`; MySQL's DEFINER = user clause may stand before the object.
    bool creates(std::initializer_list<std::string_view> objects) const {
        if (head_.empty() || head_.front() != "CREATE") return false;
        static constexpr std::array<std::string_view, 5> kModifiers = {"OR", "REPLACE", "TEMP", "TEMPORARY",
                                                                       "AGGREGATE"};
        bool definer = false;
        for (std::size_t i = 1; i < head_.size(); ++i) {
            const std::string& word = head_[i];
            if (std::find(objects.begin(), objects.end(), word) != objects.end()) return true;
            if (word == "DEFINER" && engine_ == Engine::Mysql) definer = true;
            if (!definer && !one_of(word, kModifiers)) return false;
        }
        return false;
    }

    void feed_sqlite(const std::string& word) { last_word_ = word; }

    void feed_postgres(SqlTokenKind kind, const std::string& text) {
        if (kind == SqlTokenKind::Punctuation) {
            if (text == "(") ++parens_;
            if (text == ")" && parens_ > 0) --parens_;
            return;
        }
        if (kind != SqlTokenKind::Word || !creates({"FUNCTION", "PROCEDURE"})) return;
        // As psql counts: BEGIN opens the body, CASE nests inside it, END closes either.
        if (text == "BEGIN")
            ++depth_;
        else if (text == "CASE" && depth_ > 0)
            ++depth_;
        else if (text == "END" && depth_ > 0)
            --depth_;
    }

    void feed_mysql(const std::string& word, const std::string& text) {
        const bool starts = std::exchange(statement_start_, false);
        if (word.empty()) {
            // A label ("outer: LOOP") puts the block's keyword at a statement start.
            if (text == ":") statement_start_ = true;
            last_word_.clear();
            return;
        }
        const std::string previous = std::exchange(last_word_, word);
        // MariaDB's anonymous compound statement: BEGIN NOT ATOMIC … END.
        if (head_.size() == 3 && head_[0] == "BEGIN" && head_[1] == "NOT" && word == "ATOMIC" &&
            previous == "NOT") {
            ++depth_;
            statement_start_ = true;
            return;
        }
        const bool anonymous =
            head_.size() >= 3 && head_[0] == "BEGIN" && head_[1] == "NOT" && head_[2] == "ATOMIC";
        // MariaDB runs IF, CASE, LOOP, WHILE, REPEAT and FOR blocks (a label may stand before one) as
        // statements of their own outside any stored program too.
        if (starts && depth_ == 0 && head_.size() <= 2 &&
            (one_of(word, kStatementBlocks) || word == "CASE") && (head_.size() == 1 || previous.empty()))
            top_block_ = true;
        if (!anonymous && !top_block_ && !creates({"PROCEDURE", "FUNCTION", "TRIGGER", "EVENT"})) return;
        if (previous == "END" && one_of(word, kClosedByEndWord)) return;  // END IF, END LOOP, …
        // A trigger's or an event's body may be one compound statement without BEGIN.
        const bool body_start = starts && depth_ == 0 && body_may_start_;
        if (word == "BEGIN" || word == "CASE") {
            ++depth_;
        } else if (word == "END" && depth_ > 0) {
            --depth_;
        } else if ((depth_ > 0 || body_start || top_block_) && starts && one_of(word, kStatementBlocks)) {
            ++depth_;
        }
        if (creates({"TRIGGER"}) && previous == "EACH" && word == "ROW") {
            body_may_start_ = true;
            statement_start_ = true;
        }
        if (creates({"EVENT"}) && word == "DO" && depth_ == 0) body_may_start_ = true;
        // The words after which a body statement starts.
        if (word == "BEGIN" || word == "THEN" || word == "ELSE" || word == "DO" || word == "LOOP" ||
            word == "REPEAT") {
            statement_start_ = true;
        }
    }

    static constexpr std::array<std::string_view, 6> kClosedByEndWord = {"IF",     "LOOP", "WHILE",
                                                                         "REPEAT", "CASE", "FOR"};
    static constexpr std::array<std::string_view, 5> kStatementBlocks = {"IF", "LOOP", "WHILE", "REPEAT",
                                                                         "FOR"};

    Engine engine_;
    std::vector<std::string> head_;  ///< the statement's first words
    std::string last_word_;          ///< the previous code token when it was a word
    int depth_ = 0;
    int parens_ = 0;
    bool statement_start_ = true;
    bool body_may_start_ = false;  ///< past FOR EACH ROW of a trigger or DO of an event
    bool top_block_ = false;       ///< the statement is a block (IF, LOOP, FOR, …) of its own
};

}  // namespace

std::vector<SqlStatement> split_statements(std::string_view sql, Engine engine,
                                           MysqlBackslashes backslashes) {
    return split_statements(sql, engine, MysqlSyntax{backslashes});
}

std::vector<SqlStatement> split_statements(std::string_view sql, Engine engine, const MysqlSyntax& syntax) {
    std::vector<SqlStatement> statements;
    std::optional<SqlStatement> current;
    BlockTracker blocks(engine);
    const std::vector<SqlToken> tokens =
        engine == Engine::Mysql ? lex_mysql(sql, syntax) : lex_for(sql, engine);
    for (const SqlToken& token : tokens) {
        if (is_trivia(token.kind)) continue;
        const std::string_view text = sql.substr(token.begin, token.end - token.begin);
        const bool semicolon = token.kind == SqlTokenKind::Punctuation && text == ";";
        if (semicolon && (!current || blocks.semicolon_ends())) {
            if (current) statements.push_back(*current);
            current.reset();
            blocks = BlockTracker(engine);
            continue;
        }
        if (!current) current = SqlStatement{token.begin, token.end};
        current->end = token.end;
        if (semicolon) {
            blocks.semicolon_inside();
        } else if (is_code(token.kind)) {
            blocks.feed(token.kind, token.kind == SqlTokenKind::Word ? upper(text) : std::string(text));
        }
    }
    if (current) statements.push_back(*current);
    return statements;
}

std::optional<std::size_t> statement_at(const std::vector<SqlStatement>& statements, std::size_t offset) {
    if (statements.empty()) return std::nullopt;
    std::size_t found = 0;
    for (std::size_t i = 0; i < statements.size() && statements[i].begin <= offset; ++i) found = i;
    return found;
}

std::size_t line_of(std::string_view sql, std::size_t offset) {
    const std::string_view before = sql.substr(0, std::min(offset, sql.size()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

}  // namespace db_client
