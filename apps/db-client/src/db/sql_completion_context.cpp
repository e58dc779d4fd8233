#include "db/sql_completion_context.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "db/sql_splitter.h"

namespace db_client {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Words after which a relation's name follows.
constexpr std::array<std::string_view, 5> kRelationWords = {"FROM", "JOIN", "INTO", "UPDATE", "TABLE"};
// Words that open a part of a statement; the nearest one before the caret says what the caret is in.
constexpr std::array<std::string_view, 22> kClauseWords = {
    "SELECT", "FROM",   "JOIN",      "INTO",   "UPDATE", "TABLE",     "WHERE", "ON",
    "HAVING", "BY",     "SET",       "VALUES", "LIMIT",  "RETURNING", "WITH",  "USING",
    "UNION",  "EXCEPT", "INTERSECT", "WINDOW", "OFFSET", "DELETE"};
// Words that may follow a relation in FROM and so are never its alias.
constexpr std::array<std::string_view, 30> kNotAlias = {
    "WHERE",   "JOIN",   "LEFT",      "RIGHT",  "INNER",   "OUTER",        "FULL",      "CROSS",
    "NATURAL", "ON",     "USING",     "GROUP",  "ORDER",   "HAVING",       "LIMIT",     "OFFSET",
    "UNION",   "EXCEPT", "INTERSECT", "WINDOW", "SET",     "VALUES",       "RETURNING", "FOR",
    "LATERAL", "SELECT", "FETCH",     "INTO",   "DEFAULT", "STRAIGHT_JOIN"};
// Words after which a FROM list goes on with JOIN rather than ends.
constexpr std::array<std::string_view, 8> kJoinWords = {"LEFT", "RIGHT", "INNER",   "OUTER",
                                                        "FULL", "CROSS", "NATURAL", "LATERAL"};

// The significant tokens of one statement (no space, no comments) with the text they came from.
class StatementTokens {
  public:
    StatementTokens(std::string_view sql, std::vector<SqlToken> tokens)
        : sql_(sql), tokens_(std::move(tokens)) {}

    std::size_t size() const { return tokens_.size(); }
    const SqlToken& operator[](std::size_t i) const { return tokens_[i]; }
    std::string_view text(std::size_t i) const {
        return sql_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
    }
    bool is_punct(std::size_t i, char c) const {
        return i < size() && tokens_[i].kind == SqlTokenKind::Punctuation &&
               text(i) == std::string_view(&c, 1);
    }
    bool is_word(std::size_t i) const { return i < size() && tokens_[i].kind == SqlTokenKind::Word; }
    bool is_keyword(std::size_t i, std::string_view keyword) const {
        return is_word(i) && same_name(text(i), keyword);
    }
    std::string word_upper(std::size_t i) const { return is_word(i) ? upper(text(i)) : std::string(); }
    bool is_name(std::size_t i) const {
        return i < size() &&
               (tokens_[i].kind == SqlTokenKind::Word || tokens_[i].kind == SqlTokenKind::QuotedName);
    }
    /// A name without its quotes (a doubled quote inside read as one), up to byte `until` of the text.
    std::string name(std::size_t i, std::size_t until = std::string_view::npos) const {
        const std::string_view raw =
            text(i).substr(0, until == std::string_view::npos ? until : until - tokens_[i].begin);
        if (tokens_[i].kind != SqlTokenKind::QuotedName || raw.empty()) return std::string(raw);
        const char open = raw.front();
        const char close = open == '[' ? ']' : open;
        std::string_view body = raw.substr(1);
        if (!tokens_[i].unterminated && raw.size() == text(i).size() && !body.empty() && body.back() == close)
            body.remove_suffix(1);
        std::string out;
        for (std::size_t k = 0; k < body.size(); ++k) {
            out += body[k];
            if (close != ']' && body[k] == close && k + 1 < body.size() && body[k + 1] == close) ++k;
        }
        return out;
    }
    /// The index of the ")" closing the "(" at `open`, or size() when it is never closed.
    std::size_t closing(std::size_t open) const {
        int depth = 0;
        for (std::size_t i = open; i < size(); ++i) {
            if (is_punct(i, '(')) ++depth;
            if (is_punct(i, ')') && --depth == 0) return i;
        }
        return size();
    }

  private:
    std::string_view sql_;
    std::vector<SqlToken> tokens_;
};

// The output column names of the query in tokens [begin, end): the last name of each item of its SELECT
// list ("a", "t.a", "expr AS a", "expr a"); items without one ("*", "count(*)") add nothing.
std::vector<std::string> query_output_names(const StatementTokens& t, std::size_t begin, std::size_t end) {
    std::vector<std::string> names;
    std::size_t i = begin;
    while (i < end && !t.is_keyword(i, "SELECT")) {
        i = t.is_punct(i, '(') ? t.closing(i) + 1 : i + 1;
    }
    if (i >= end) return names;
    ++i;
    if (t.is_keyword(i, "DISTINCT") || t.is_keyword(i, "ALL")) ++i;
    std::optional<std::size_t> last;
    const auto finish_item = [&] {
        if (last && t.is_name(*last) && !t.is_keyword(*last, "FROM")) names.push_back(t.name(*last));
        last.reset();
    };
    for (; i < end; ++i) {
        if (t.is_keyword(i, "FROM") || t.is_keyword(i, "INTO")) break;
        if (t.is_punct(i, ',')) {
            finish_item();
            continue;
        }
        if (t.is_punct(i, '(')) {
            i = std::min(t.closing(i), end);
            last = i;
            continue;
        }
        last = i;
    }
    finish_item();
    return names;
}

// The CTEs of a statement that starts with WITH: their names and columns.
std::vector<CompletionSource> statement_ctes(const StatementTokens& t) {
    std::vector<CompletionSource> ctes;
    if (!t.is_keyword(0, "WITH")) return ctes;
    std::size_t i = 1;
    if (t.is_keyword(i, "RECURSIVE")) ++i;
    while (t.is_name(i)) {
        CompletionSource cte;
        cte.name = t.name(i++);
        if (t.is_punct(i, '(')) {
            const std::size_t close = t.closing(i);
            std::vector<std::string> listed;
            for (std::size_t k = i + 1; k < close; ++k) {
                if (t.is_name(k)) listed.push_back(t.name(k));
            }
            cte.columns = std::move(listed);
            i = close + 1;
        }
        if (!t.is_keyword(i, "AS")) break;
        ++i;
        if (t.is_keyword(i, "NOT")) ++i;
        if (t.is_keyword(i, "MATERIALIZED")) ++i;
        if (!t.is_punct(i, '(')) break;
        const std::size_t close = t.closing(i);
        if (!cte.columns) cte.columns = query_output_names(t, i + 1, close);
        ctes.push_back(std::move(cte));
        i = close + 1;
        if (!t.is_punct(i, ',')) break;
        ++i;
    }
    return ctes;
}

// One relation reference starting at `i` ("schema.name [AS] alias" or "(subquery) [AS] alias"); moves `i`
// past it.
std::optional<CompletionSource> read_relation(const StatementTokens& t, std::size_t& i, std::size_t end,
                                              const std::vector<CompletionSource>& ctes) {
    CompletionSource source;
    if (t.is_punct(i, '(')) {
        const std::size_t close = std::min(t.closing(i), end);
        source.columns = query_output_names(t, i + 1, close);
        i = close + 1;
    } else if (t.is_name(i) && !one_of(t.word_upper(i), kNotAlias)) {
        source.name = t.name(i++);
        if (t.is_punct(i, '.') && t.is_name(i + 1)) {
            source.schema = std::move(source.name);
            source.name = t.name(i + 1);
            i += 2;
        }
        if (source.schema.empty()) {
            for (const CompletionSource& cte : ctes) {
                if (same_name(cte.name, source.name)) source.columns = cte.columns;
            }
        }
    } else {
        return std::nullopt;
    }
    if (t.is_keyword(i, "AS")) ++i;
    if (i < end && t.is_name(i) && !one_of(t.word_upper(i), kNotAlias)) source.alias = t.name(i++);
    return source;
}

// The relations read by the query in tokens [begin, end), its own level only (a subquery has its own).
std::vector<CompletionSource> query_sources(const StatementTokens& t, std::size_t begin, std::size_t end,
                                            const std::vector<CompletionSource>& ctes) {
    std::vector<CompletionSource> sources;
    bool in_from = false;
    std::size_t i = begin;
    while (i < end) {
        const std::string word = t.word_upper(i);
        const bool list_goes_on = in_from && t.is_punct(i, ',');
        if (one_of(word, kRelationWords) || list_goes_on) {
            in_from = word != "INTO" && word != "TABLE";
            if (word == "UPDATE") in_from = false;
            ++i;
            if (auto source = read_relation(t, i, end, ctes)) sources.push_back(std::move(*source));
            continue;
        }
        if (t.is_punct(i, '(')) {
            i = t.closing(i) + 1;
            continue;
        }
        if (!word.empty() && !one_of(word, kJoinWords)) in_from = false;
        ++i;
    }
    return sources;
}

CompletionContext context_in(std::string_view sql, std::size_t caret, Engine engine,
                             MysqlBackslashes backslashes) {
    CompletionContext context;
    caret = std::min(caret, sql.size());
    context.replace_begin = context.replace_end = caret;
    const std::vector<SqlToken> all = lex_for(sql, engine, backslashes);

    // The token the caret stands in or just after.
    const auto at_caret = std::find_if(all.begin(), all.end(), [&](const SqlToken& token) {
        return token.begin < caret && caret <= token.end;
    });
    if (at_caret != all.end()) {
        const std::string_view text = sql.substr(at_caret->begin, at_caret->end - at_caret->begin);
        const bool line_comment = text.starts_with("--") || text.starts_with("#");
        const bool inside = caret < at_caret->end || at_caret->unterminated || line_comment;
        switch (at_caret->kind) {
            case SqlTokenKind::String:
            case SqlTokenKind::CodeComment:
                if (inside) return context;
                break;
            case SqlTokenKind::Comment:
                if (inside) return context;
                break;
            default:
                break;
        }
    }

    // The statement under the caret; past the ";" that ends one the caret starts the next.
    const std::vector<SqlStatement> statements = split_statements(sql, engine, backslashes);
    std::size_t statement_begin = caret;
    std::size_t statement_end = caret;
    if (const auto index = statement_at(statements, caret); index && statements[*index].begin <= caret) {
        const SqlStatement& statement = statements[*index];
        bool ended = false;
        for (const SqlToken& token : all) {
            if (token.begin >= statement.end && token.end <= caret &&
                token.kind == SqlTokenKind::Punctuation && sql[token.begin] == ';')
                ended = true;
        }
        if (!ended) {
            statement_begin = statement.begin;
            const std::size_t next =
                *index + 1 < statements.size() ? statements[*index + 1].begin : sql.size();
            statement_end = next;
            for (const SqlToken& token : all) {
                if (token.begin >= statement.end && token.kind == SqlTokenKind::Punctuation &&
                    sql[token.begin] == ';') {
                    statement_end = std::min(statement_end, token.begin);
                    break;
                }
            }
            statement_end = std::max(statement_end, caret);
        }
    }
    std::vector<SqlToken> significant;
    for (const SqlToken& token : all) {
        if (token.begin >= statement_begin && token.end <= statement_end &&
            token.kind != SqlTokenKind::Space && token.kind != SqlTokenKind::Comment &&
            token.kind != SqlTokenKind::CodeComment)
            significant.push_back(token);
    }
    const StatementTokens t(sql, std::move(significant));

    // The word being typed: the name token that ends at (or holds) the caret.
    std::size_t word = t.size();  // index of the first token at or after the caret's word
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].begin >= caret) {
            word = i;
            break;
        }
        if (t[i].begin < caret && caret <= t[i].end && t.is_name(i)) {
            word = i;
            context.quoted = t[i].kind == SqlTokenKind::QuotedName;
            context.replace_begin = t[i].begin;
            context.replace_end = context.quoted ? t[i].end : caret;
            context.prefix =
                context.quoted ? t.name(i, caret) : std::string(sql.substr(t[i].begin, caret - t[i].begin));
            break;
        }
    }

    // "a.b." before the word: the qualifier.
    std::vector<std::string> qualifier;
    std::size_t before = word;  // tokens [0, before) precede the word and its qualifier
    while (before >= 2 && t.is_punct(before - 1, '.') && t.is_name(before - 2)) {
        qualifier.insert(qualifier.begin(), t.name(before - 2));
        before -= 2;
    }

    const std::vector<CompletionSource> ctes = statement_ctes(t);

    // The query the caret stands in: the innermost "(" still open before it that starts a SELECT or WITH,
    // else the statement. Other open parentheses (calls, IN lists, column lists) lie inside that query.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < before; ++i) {
        if (t.is_punct(i, '(')) open.push_back(i);
        if (t.is_punct(i, ')') && !open.empty()) open.pop_back();
    }
    std::size_t query_begin = 0;
    std::size_t query_end = t.size();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (t.is_keyword(*it + 1, "SELECT") || t.is_keyword(*it + 1, "WITH")) {
            query_begin = *it + 1;
            query_end = t.closing(*it);
            break;
        }
    }
    const std::optional<std::size_t> innermost = open.empty() ? std::nullopt : std::optional(open.back());

    // The nearest clause word before the word, at the word's own parenthesis level.
    std::optional<std::size_t> previous = before > 0 ? std::optional(before - 1) : std::nullopt;
    std::optional<std::size_t> clause;
    bool opened_here = false;  // the walk reached the "(" the word stands in
    for (std::size_t i = before; i-- > query_begin;) {
        if (t.is_punct(i, ')')) {
            int depth = 0;
            for (; i > query_begin; --i) {
                if (t.is_punct(i, ')')) ++depth;
                if (t.is_punct(i, '(') && --depth == 0) break;
            }
            continue;
        }
        if (t.is_punct(i, '(')) {
            opened_here = true;
            break;
        }
        if (one_of(t.word_upper(i), kClauseWords)) {
            clause = i;
            break;
        }
    }
    if (previous && *previous < query_begin) previous.reset();
    const std::string clause_word = clause ? t.word_upper(*clause) : std::string();
    const std::string previous_word = previous ? t.word_upper(*previous) : std::string();

    if (previous_word == "AS" || clause_word == "WITH")
        return context;  // an alias or a CTE's name being made up
    if (opened_here && innermost) {
        // Inside a parenthesis that is not a query: a call's arguments, an IN list, or the column list of
        // "INSERT INTO t (…)".
        std::size_t name_end = *innermost;
        if (name_end >= 1 && t.is_name(name_end - 1)) {
            std::size_t name_begin = name_end - 1;
            if (name_begin >= 2 && t.is_punct(name_begin - 1, '.') && t.is_name(name_begin - 2))
                name_begin -= 2;
            if (name_begin >= 1 && t.is_keyword(name_begin - 1, "INTO")) {
                CompletionSource target;
                target.name = t.name(name_end - 1);
                if (name_begin + 2 == name_end) target.schema = t.name(name_begin);
                context.expect = CompletionExpect::Columns;
                context.sources.push_back(std::move(target));
                return context;
            }
        }
        context.expect = qualifier.empty() ? CompletionExpect::Columns : CompletionExpect::ColumnOf;
    } else if (one_of(clause_word, kRelationWords)) {
        const bool name_expected =
            previous && (*previous == *clause || (clause_word == "FROM" && t.is_punct(*previous, ',')));
        if (!name_expected) {
            context.expect = qualifier.empty() ? CompletionExpect::Keywords : CompletionExpect::ColumnOf;
            if (qualifier.empty()) return context;
        } else {
            context.expect = CompletionExpect::Relation;
            if (!qualifier.empty()) {
                context.schema = qualifier.back();
            } else {
                context.sources = ctes;
            }
            return context;
        }
    } else if (!clause) {
        context.expect = qualifier.empty() ? CompletionExpect::Keywords : CompletionExpect::ColumnOf;
        if (qualifier.empty()) return context;
    } else {
        context.expect = qualifier.empty() ? CompletionExpect::Columns : CompletionExpect::ColumnOf;
    }

    std::vector<CompletionSource> sources = query_sources(t, query_begin, query_end, ctes);
    if (context.expect == CompletionExpect::Columns) {
        context.sources = std::move(sources);
        return context;
    }

    // ColumnOf: the relation the qualifier means. An alias first, then a relation's own name, then a CTE,
    // else a name for the catalog.
    CompletionSource meant;
    if (qualifier.size() == 1) {
        const std::string& name = qualifier.front();
        const auto by = [&](auto&& matches) { return std::find_if(sources.begin(), sources.end(), matches); };
        auto found = by([&](const CompletionSource& s) { return !s.alias.empty() && s.alias == name; });
        if (found == sources.end())
            found =
                by([&](const CompletionSource& s) { return !s.alias.empty() && same_name(s.alias, name); });
        if (found == sources.end())
            found = by([&](const CompletionSource& s) { return s.alias.empty() && same_name(s.name, name); });
        if (found != sources.end()) {
            meant = *found;
        } else if (const auto cte =
                       std::find_if(ctes.begin(), ctes.end(),
                                    [&](const CompletionSource& c) { return same_name(c.name, name); });
                   cte != ctes.end()) {
            meant = *cte;
        } else {
            meant.name = name;
        }
    } else {
        meant.schema = qualifier[qualifier.size() - 2];
        meant.name = qualifier.back();
        const auto found = std::find_if(sources.begin(), sources.end(), [&](const CompletionSource& s) {
            return same_name(s.schema, meant.schema) && same_name(s.name, meant.name);
        });
        if (found != sources.end()) meant = *found;
    }
    context.sources = {std::move(meant)};
    return context;
}

}  // namespace

CompletionContext find_completion_context(std::string_view sql, std::size_t caret, Engine engine,
                                          MysqlBackslashes backslashes) {
    caret = std::min(caret, sql.size());
    if (sql.size() <= 2 * kCompletionReach) return context_in(sql, caret, engine, backslashes);
    // A keystroke must not cost a pass over a very long text: read whole lines around the caret only.
    std::size_t begin = caret > kCompletionReach ? caret - kCompletionReach : 0;
    begin = begin == 0 ? 0 : sql.rfind('\n', begin) + 1;  // npos + 1 is the text's start
    std::size_t end = std::min(sql.size(), caret + kCompletionReach);
    end = std::min(sql.size(), sql.find('\n', end));
    CompletionContext context =
        context_in(sql.substr(begin, end - begin), caret - begin, engine, backslashes);
    context.replace_begin += begin;
    context.replace_end += begin;
    return context;
}

}  // namespace db_client
