/*
 * Builds readable labels from identifiers and fills in action contexts. humanize_identifier splits
 * the identifier with split_words, lowercases every word that is not an acronym, capitalises the
 * label's first letter and joins the words with spaces. enriched_by and describe supply what a
 * dispatch records with its change.
 */
#include "vesk_actions/context.h"

#include <cctype>

namespace vesk_actions::context {

namespace {

bool is_upper(char c) {
    // Casting to unsigned char keeps bytes above 127 from reaching the ctype functions as negative
    // values.
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}
bool is_lower(char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
}

// Splits at '_', '-', spaces, lower-to-upper steps ("runQuery") and before the last capital of a capital run
// that starts a new word ("SQLQuery" -> "SQL", "Query").
std::vector<std::string> split_words(std::string_view id) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // A '.' also separates words, so "app.save_query" yields "app", "save" and "query".
        if (c == '_' || c == '-' || c == ' ' || c == '.') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        // Trace of "RunSQLQuery": 'S' follows the lower 'n' and splits off "Run". 'Q' and 'L' join
        // "S" because neither follows a lower letter nor comes before one. The last 'Q' comes
        // before 'u' and splits off "SQL".
        const bool boundary =
            !word.empty() && is_upper(c) &&
            (is_lower(word.back()) || std::isdigit(static_cast<unsigned char>(word.back())) ||
             (i + 1 < id.size() && is_lower(id[i + 1])));
        if (boundary) {
            words.push_back(std::move(word));
            word.clear();
        }
        word.push_back(c);
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool is_acronym(const std::string& word) {
    if (word.size() < 2) return false;
    for (const char c : word) {
        if (is_lower(c)) return false;
    }
    return true;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
    std::string label;
    for (std::string& word : split_words(identifier)) {
        if (!is_acronym(word)) {
            for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (label.empty()) {
            // Words are never empty, since split_words pushes only non-empty ones, so word[0]
            // exists.
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        } else {
            label.push_back(' ');
        }
        label += word;
    }
    return label;
}

ActionContext ActionContext::enriched_by(std::vector<crdt::ChangeId> document_heads,
                                         std::vector<std::uint8_t> actor_bytes) const {
    ActionContext enriched = *this;
    enriched.heads = std::move(document_heads);
    enriched.actor = std::move(actor_bytes);
    return enriched;
}

std::string ActionContext::describe() const {
    // When one label is empty the other is returned alone; when both are empty the result is
    // empty.
    if (resource_label.empty()) return action_label;
    if (action_label.empty()) return resource_label;
    return resource_label + ": " + action_label;
}

}  // namespace vesk_actions::context
