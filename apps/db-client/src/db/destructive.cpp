#include "db/destructive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "db/sql_lexer.h"

namespace db_client {

namespace {

constexpr std::array<std::string_view, 11> kDestructiveKeywords = {"ALTER",  "CREATE",  "DELETE",  "DROP",
                                                                   "INSERT", "REPLACE", "UPDATE",  "MERGE",
                                                                   "GRANT",  "REVOKE",  "TRUNCATE"};

// Statement heads that change data or schema without naming one of the keywords above.
constexpr std::array<std::string_view, 16> kChangingHeads = {
    "CALL",   "DO",     "EXECUTE", "EXEC",    "COPY",     "RENAME", "LOAD",  "ATTACH",
    "DETACH", "VACUUM", "REFRESH", "COMMENT", "OPTIMIZE", "REPAIR", "PURGE", "LOCK"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The code of a text as the engine reads it, each string, quoted name and comment replaced by one space.
std::string code_only(std::string_view sql, const std::vector<SqlToken>& tokens) {
    std::string code;
    code.reserve(sql.size());
    for (const SqlToken& token : tokens) {
        if (is_code(token.kind)) {
            code += sql.substr(token.begin, token.end - token.begin);
        } else {
            code += ' ';
        }
    }
    return code;
}

// Statements are the pieces between ";" that hold anything but space and comments.
std::size_t count_statements(std::string_view sql, const std::vector<SqlToken>& tokens) {
    std::size_t count = 0;
    bool piece_has_content = false;
    for (const SqlToken& token : tokens) {
        if (token.kind == SqlTokenKind::Punctuation && sql[token.begin] == ';') {
            if (piece_has_content) ++count;
            piece_has_content = false;
        } else if (token.kind != SqlTokenKind::Space && token.kind != SqlTokenKind::Comment &&
                   token.kind != SqlTokenKind::CodeComment) {
            piece_has_content = true;
        }
    }
    return count + (piece_has_content ? 1 : 0);
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Maximal runs of ASCII letters, upper-cased: "_" and digits split words, so last_update reads as LAST
// and UPDATE.
std::vector<std::string> upper_case_words(std::string_view code) {
    std::vector<std::string> words;
    std::string word;
    for (char c : code) {
        if (is_ascii_letter(c)) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool destructive_reading(std::string_view sql, const std::vector<SqlToken>& tokens, Engine engine) {
    if (count_statements(sql, tokens) != 1) return true;
    const std::string code = code_only(sql, tokens);
    const std::vector<std::string> words = upper_case_words(code);
    if (words.empty() || words.front() == "WITH") return true;
    const std::string& head = words.front();
    if (listed(kChangingHeads, head)) return true;
    if (engine == Engine::Sqlite && head == "PRAGMA" && code.find('=') != std::string::npos) return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        // INTO outside INSERT, REPLACE and MERGE is SELECT … INTO, which creates a table or writes a file.
        return listed(kDestructiveKeywords, word) || word == "INTO";
    });
}

}  // namespace

bool is_destructive(std::string_view sql, std::optional<Engine> engine) {
    const bool all = !engine.has_value();
    if ((all || engine == Engine::Sqlite) && destructive_reading(sql, lex_sqlite(sql), Engine::Sqlite))
        return true;
    if ((all || engine == Engine::Postgres) && destructive_reading(sql, lex_postgres(sql), Engine::Postgres))
        return true;
    if (all || engine == Engine::Mysql) {
        // The server's NO_BACKSLASH_ESCAPES mode is not known here: either reading may ask.
        for (MysqlBackslashes backslashes : {MysqlBackslashes::Escape, MysqlBackslashes::Literal}) {
            if (destructive_reading(sql, lex_mysql(sql, backslashes), Engine::Mysql)) return true;
        }
    }
    return false;
}

}  // namespace db_client
