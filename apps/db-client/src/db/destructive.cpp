#include "db/destructive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace db_client {

namespace {

constexpr std::array<std::string_view, 11> kDestructiveKeywords = {"ALTER",  "CREATE",  "DELETE",  "DROP",
                                                                   "INSERT", "REPLACE", "UPDATE",  "MERGE",
                                                                   "GRANT",  "REVOKE",  "TRUNCATE"};

// Replaces every quoted run and comment by one space (an unterminated comment by nothing).
std::string neutralise_quotes_and_comments(std::string_view sql) {
    std::string cleaned;
    cleaned.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            ++i;
            while (i < sql.size()) {
                if (sql[i] == c) {
                    if (i + 1 < sql.size() && sql[i + 1] == c) {
                        i += 2;  // a doubled quote is an escaped quote
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            cleaned += ' ';
        } else if (sql.compare(i, 2, "--") == 0) {
            const std::size_t end = sql.find('\n', i + 2);
            if (end == std::string_view::npos) break;
            cleaned += ' ';
            i = end + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            cleaned += ' ';
            i = end + 2;
        } else {
            cleaned += c;
            ++i;
        }
    }
    return cleaned;
}

bool is_blank(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::size_t count_statements(std::string_view cleaned) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = cleaned.find(';', start);
        const std::string_view piece =
            cleaned.substr(start, end == std::string_view::npos ? end : end - start);
        if (!is_blank(piece)) ++count;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return count;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string> upper_case_words(std::string_view cleaned) {
    std::vector<std::string> words;
    std::string word;
    for (char c : cleaned) {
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

}  // namespace

bool is_destructive(std::string_view sql) {
    const std::string cleaned = neutralise_quotes_and_comments(sql);
    if (count_statements(cleaned) != 1) return true;
    const std::vector<std::string> words = upper_case_words(cleaned);
    if (words.empty() || words.front() == "WITH") return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        return std::find(kDestructiveKeywords.begin(), kDestructiveKeywords.end(), word) !=
               kDestructiveKeywords.end();
    });
}

}  // namespace db_client
