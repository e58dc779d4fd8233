/*
 * Builds the ranked completion list for the SQL editor. `completion_candidates` reads what the
 * caret expects from the context and offers keywords, functions, CTEs, schemas, relations or
 * columns to one `Collector`. The collector grades each name against the typed word with
 * `match_name` (Prefix, WordStart or Fuzzy) and keeps only the best `limit` hits in a bounded heap
 * ordered by `better`. Hits hold views into the catalog and the static word lists, so the catalog
 * must outlive the call. Survivors are copied out at the end, each with insert text quoted for the
 * engine and qualified by its schema where needed.
 */
#include "db/sql_completion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "db/result_copy.h"

namespace db_client {

namespace {

// ASCII only, inline: this runs for every letter of every name in the catalog.
char lower(char c) {
    // Only A–Z are shifted; bytes of 0x80 and above pass unchanged, so non-ASCII names compare
    // byte for byte.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The sizes are compared first, so names of different lengths fail without a scan; "Albums"
// against "albums" gives true.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
// These five bytes split a name into inner words; a separator itself never starts one.
bool is_separator(char c) {
    return c == '_' || c == '$' || c == ' ' || c == '-' || c == '.';
}

// True when an inner word of `name` starts at byte `i`: after a separator, at a capital that follows a
// small letter (camelCase), or at the first digit of a number.
bool starts_inner_word(std::string_view name, std::size_t i) {
    // Byte 0 always starts a word. In "album_id" a word starts at 'i' (byte 6), not at the '_'
    // before it.
    if (i == 0) return true;
    const char c = name[i];
    const char before = name[i - 1];
    if (is_separator(c)) return false;
    if (is_separator(before)) return true;
    // camelCase only: in "albumId" the 'I' starts a word, but in "userID" the 'D' does not,
    // because the byte before it is a capital.
    if (is_upper(c) && is_lower(before)) return true;
    const bool digit = c >= '0' && c <= '9';
    // Only the first digit of a run starts a word: in "t40" the '4' does, the '0' does not.
    return digit && !(before >= '0' && before <= '9');
}

// The word's letters `word[w..]` from byte `n` of `name` on, each either going on in the current inner word
// or starting a later one.
bool matches_word_starts(std::string_view word, std::size_t w, std::string_view name, std::size_t n) {
    // All of the word's letters have been placed, so the rest of the name does not matter.
    if (w == word.size()) return true;
    // First tries to continue the current inner word with the next byte, then backtracks to each
    // later word start. For "ai" against "album_id", 'a' takes byte 0, 'l' fails for 'i', and the
    // loop finds 'i' at byte 6.
    if (n < name.size() && lower(name[n]) == lower(word[w]) && matches_word_starts(word, w + 1, name, n + 1))
        return true;
    for (std::size_t k = n + 1; k < name.size(); ++k) {
        if (starts_inner_word(name, k) && lower(name[k]) == lower(word[w]) &&
            matches_word_starts(word, w + 1, name, k + 1))
            return true;
    }
    return false;
}

// Multi-word entries are single candidates. Their space is a separator, so typing "gb" reaches
// "GROUP BY" as a word-start match.
const std::vector<std::string_view> kCommonKeywords = {
    "SELECT",      "FROM",       "WHERE",     "AND",         "OR",           "NOT",         "NULL",
    "IS",          "IN",         "LIKE",      "BETWEEN",     "EXISTS",       "AS",          "ON",
    "USING",       "JOIN",       "INNER",     "LEFT",        "RIGHT",        "FULL",        "OUTER",
    "CROSS",       "NATURAL",    "GROUP BY",  "ORDER BY",    "HAVING",       "LIMIT",       "OFFSET",
    "UNION",       "UNION ALL",  "EXCEPT",    "INTERSECT",   "DISTINCT",     "ALL",         "CASE",
    "WHEN",        "THEN",       "ELSE",      "END",         "ASC",          "DESC",        "INSERT INTO",
    "VALUES",      "UPDATE",     "SET",       "DELETE FROM", "CREATE TABLE", "CREATE VIEW", "CREATE INDEX",
    "ALTER TABLE", "DROP TABLE", "DROP VIEW", "WITH",        "RECURSIVE",    "DEFAULT",     "PRIMARY KEY",
    "FOREIGN KEY", "REFERENCES", "UNIQUE",    "CHECK",       "BEGIN",        "COMMIT",      "ROLLBACK",
    "EXPLAIN",     "TRUE",       "FALSE",     "CAST",        "COLLATE",      "INDEX",       "TABLE",
    "VIEW"};

// Copies the shared list and appends the engine's own words. The shared list is defined earlier in
// this file, so it is already initialized when the engine lists below are built.
std::vector<std::string_view> with_common(std::initializer_list<std::string_view> own) {
    std::vector<std::string_view> all = kCommonKeywords;
    all.insert(all.end(), own);
    return all;
}

// SQLite's keyword list: the shared keywords followed by these.
const std::vector<std::string_view> kSqliteKeywords = with_common(
    {"PRAGMA", "VACUUM", "ATTACH", "DETACH", "REPLACE", "GLOB", "REGEXP", "AUTOINCREMENT", "WITHOUT ROWID",
     "IF EXISTS", "IF NOT EXISTS", "RETURNING", "ANALYZE", "REINDEX", "TRIGGER"});
// PostgreSQL's keyword list: the shared keywords followed by these.
const std::vector<std::string_view> kPostgresKeywords =
    with_common({"RETURNING",         "ILIKE",       "SIMILAR TO", "LATERAL",      "FETCH FIRST",
                 "ROWS ONLY",         "ON CONFLICT", "DO NOTHING", "SCHEMA",       "SEQUENCE",
                 "MATERIALIZED VIEW", "TRUNCATE",    "ANALYZE",    "VACUUM",       "IF EXISTS",
                 "IF NOT EXISTS",     "WINDOW",      "OVER",       "PARTITION BY", "FILTER",
                 "NULLS FIRST",       "NULLS LAST",  "GRANT",      "REVOKE"});
// MySQL's keyword list, which also serves MariaDB: the shared keywords followed by these.
const std::vector<std::string_view> kMysqlKeywords =
    with_common({"SHOW TABLES", "SHOW DATABASES", "DESCRIBE", "USE", "REPLACE", "REGEXP", "STRAIGHT_JOIN",
                 "AUTO_INCREMENT", "ENGINE", "ON DUPLICATE KEY UPDATE", "IGNORE", "TRUNCATE", "IF EXISTS",
                 "IF NOT EXISTS", "WINDOW", "OVER", "PARTITION BY", "DATABASE"});

// Function names offered wherever a column may stand, on every engine.
const std::vector<std::string_view> kCommonFunctions = {
    "COUNT", "SUM",        "AVG",   "MIN",    "MAX",         "COALESCE",  "NULLIF",  "ABS",
    "ROUND", "UPPER",      "LOWER", "LENGTH", "SUBSTRING",   "TRIM",      "REPLACE", "ROW_NUMBER",
    "RANK",  "DENSE_RANK", "LAG",   "LEAD",   "FIRST_VALUE", "LAST_VALUE"};

// Same pattern as `with_common`, but for function names.
std::vector<std::string_view> functions_with_common(std::initializer_list<std::string_view> own) {
    std::vector<std::string_view> all = kCommonFunctions;
    all.insert(all.end(), own);
    return all;
}

// SQLite's function list: the shared functions followed by these.
const std::vector<std::string_view> kSqliteFunctions = functions_with_common(
    {"IFNULL",       "SUBSTR",       "INSTR",      "PRINTF",  "DATE", "TIME",  "DATETIME", "JULIANDAY",
     "STRFTIME",     "GROUP_CONCAT", "TOTAL",      "TYPEOF",  "HEX",  "QUOTE", "RANDOM",   "JSON",
     "JSON_EXTRACT", "JSON_OBJECT",  "JSON_ARRAY", "UNICODE", "CHAR", "LTRIM", "RTRIM"});
// PostgreSQL's function list: the shared functions followed by these.
const std::vector<std::string_view> kPostgresFunctions = functions_with_common({"NOW",
                                                                                "CURRENT_DATE",
                                                                                "CURRENT_TIMESTAMP",
                                                                                "DATE_TRUNC",
                                                                                "EXTRACT",
                                                                                "TO_CHAR",
                                                                                "TO_DATE",
                                                                                "AGE",
                                                                                "STRING_AGG",
                                                                                "ARRAY_AGG",
                                                                                "JSON_AGG",
                                                                                "JSONB_AGG",
                                                                                "JSONB_BUILD_OBJECT",
                                                                                "JSON_BUILD_OBJECT",
                                                                                "GENERATE_SERIES",
                                                                                "UNNEST",
                                                                                "CONCAT",
                                                                                "CONCAT_WS",
                                                                                "POSITION",
                                                                                "SPLIT_PART",
                                                                                "REGEXP_REPLACE",
                                                                                "GREATEST",
                                                                                "LEAST",
                                                                                "RANDOM",
                                                                                "GEN_RANDOM_UUID",
                                                                                "PG_SIZE_PRETTY",
                                                                                "CURRENT_USER"});
// MySQL's function list: the shared functions followed by these.
const std::vector<std::string_view> kMysqlFunctions =
    functions_with_common({"NOW",      "CURDATE",   "CURTIME",        "DATE_FORMAT",   "DATE_ADD",
                           "DATE_SUB", "DATEDIFF",  "UNIX_TIMESTAMP", "FROM_UNIXTIME", "IFNULL",
                           "IF",       "CONCAT",    "CONCAT_WS",      "GROUP_CONCAT",  "SUBSTR",
                           "LOCATE",   "INSTR",     "JSON_EXTRACT",   "JSON_OBJECT",   "JSON_ARRAYAGG",
                           "GREATEST", "LEAST",     "RAND",           "UUID",          "LAST_INSERT_ID",
                           "DATABASE", "FOUND_ROWS"});

// Words that are never a plain name on any of the engines; a name that is one goes in quoted.
constexpr std::array<std::string_view, 48> kReservedWords = {
    "ALL",     "ALTER",     "AND",    "ANY",        "AS",     "ASC",    "BETWEEN", "BY",
    "CASE",    "CHECK",     "COLUMN", "CONSTRAINT", "CREATE", "CROSS",  "DEFAULT", "DELETE",
    "DESC",    "DISTINCT",  "DROP",   "ELSE",       "END",    "EXCEPT", "EXISTS",  "FOR",
    "FOREIGN", "FROM",      "FULL",   "GROUP",      "HAVING", "IN",     "INDEX",   "INNER",
    "INSERT",  "INTERSECT", "INTO",   "IS",         "JOIN",   "KEY",    "LEFT",    "LIKE",
    "LIMIT",   "NOT",       "NULL",   "ON",         "OR",     "ORDER",  "SELECT",  "TABLE"};
// Checked together with `kReservedWords` by `name_needs_quoting`, in the same case-insensitive
// way.
constexpr std::array<std::string_view, 12> kMoreReservedWords = {"OUTER",  "PRIMARY", "REFERENCES", "RIGHT",
                                                                 "SET",    "THEN",    "UNION",      "UNIQUE",
                                                                 "UPDATE", "USING",   "VALUES",     "WHERE"};

// A listed candidate before it is copied out: only the names that make the list are copied.
struct Hit {
    // A view into the catalog or a static list, copied into a string only when the hit survives to
    // the end.
    std::string_view name;
    // The schema name for relations, the data type for catalog columns, and empty for everything
    // else.
    std::string_view detail;
    CandidateKind kind;
    NameMatch match;
    int group;  ///< within a match quality: lower first (columns before keywords)
    /// The name's first eight bytes in lower case, packed so that comparing them compares the names' starts.
    std::uint64_t head;
};

// Each byte is shifted in high first, and short names are padded with zeros. "ab" packs to
// 0x6162000000000000 and sorts before "abc", so one unsigned comparison orders two names by their
// first eight lowered bytes.
std::uint64_t packed_head(std::string_view name) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < name.size() ? static_cast<unsigned char>(lower(name[i])) : 0U);
    return head;
}

// The order of the list: good matches (prefix, word starts) before fuzzy ones; then the group; then the
// match; then the name.
bool better(const Hit& a, const Hit& b, bool typed) {
    const bool a_fuzzy = a.match == NameMatch::Fuzzy;
    const bool b_fuzzy = b.match == NameMatch::Fuzzy;
    // Fuzzy matches lose to any non-fuzzy one: a wins exactly when b is the fuzzy one.
    if (a_fuzzy != b_fuzzy) return b_fuzzy;
    // Groups used here: CTEs -1, columns and relations 0, keywords, functions and schemas 1.
    if (a.group != b.group) return a.group < b.group;
    // Compares the NameMatch values in their declared order.
    if (a.match != b.match) return a.match < b.match;
    // Among prefix matches of a typed word the shorter name is the closer one ("t4" before "t40").
    if (a.name.size() != b.name.size() && a.match == NameMatch::Prefix && typed)
        return a.name.size() < b.name.size();
    if (a.head != b.head) return a.head < b.head;
    // Reached only when the packed heads tie, meaning the first eight lowered bytes are equal.
    // Names that differ only in case compare equal here, so neither is ranked ahead of the other.
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

// Collects the names that match the typed word.
// The list's order as a comparison: "a before b".
struct ListOrder {
    // True when a word was typed; it switches on the shorter-name rule in `better`.
    bool typed;
    bool operator()(const Hit& a, const Hit& b) const { return better(a, b, typed); }
};

class Collector {
  public:
    // With a `limit` of 0, `offer` returns at once and nothing is ever stored.
    Collector(std::string_view word, std::size_t limit) : word_(word), limit_(limit) { hits_.reserve(limit); }

    // Only the best `limit` are kept, in a heap whose top is the worst of them: thousands of names may match,
    // and none of the others is stored.
    void offer(std::string_view name, CandidateKind kind, std::string_view detail, int group) {
        // Names that do not match never become a Hit, so non-matching names cost only the
        // `match_name` test.
        const auto match = match_name(word_, name);
        if (!match || limit_ == 0) return;
        const Hit hit{name, detail, kind, *match, group, packed_head(name)};
        // Under "a before b", the heap's front is the greatest element, which here means the
        // worst-ranked hit kept.
        if (hits_.size() < limit_) {
            hits_.push_back(hit);
            std::push_heap(hits_.begin(), hits_.end(), ListOrder{!word_.empty()});
        } else if (ListOrder{!word_.empty()}(hit, hits_.front())) {
            // `pop_heap` moves the worst hit to the back, where the new hit overwrites it before
            // the heap is rebuilt.
            std::pop_heap(hits_.begin(), hits_.end(), ListOrder{!word_.empty()});
            hits_.back() = hit;
            std::push_heap(hits_.begin(), hits_.end(), ListOrder{!word_.empty()});
        }
    }

    // `sort_heap` with the same order leaves the best hit first. The hits are moved out, so the
    // collector serves one list only.
    std::vector<Hit> best() {
        std::sort_heap(hits_.begin(), hits_.end(), ListOrder{!word_.empty()});
        return std::move(hits_);
    }

  private:
    std::string_view word_;
    std::size_t limit_;
    std::vector<Hit> hits_;
};

// The schema unqualified names reach: PostgreSQL's "public", SQLite's "main", MySQL's one database.
std::string_view default_schema(const Catalog& catalog, Engine engine) {
    switch (engine) {
        case Engine::Postgres:
            return "public";
        case Engine::Sqlite:
            return "main";
        case Engine::Mysql:
            // MySQL's default is the catalog's first schema; an empty catalog gives an empty view.
            return catalog.empty() ? std::string_view() : std::string_view(catalog.front().name);
    }
    // Reached only for a value outside the enum; the empty view then matches no schema named by
    // the catalog.
    return {};
}

// Returns an exact match as soon as it is seen; otherwise the first schema equal ignoring case;
// otherwise null.
const SchemaInfo* find_schema(const Catalog& catalog, std::string_view name) {
    const SchemaInfo* loose = nullptr;
    for (const SchemaInfo& schema : catalog) {
        if (schema.name == name) return &schema;
        if (loose == nullptr && equal_ignoring_case(schema.name, name)) loose = &schema;
    }
    return loose;
}

// The relation a name means: in `schema` when given, else the default schema first, then any; an exact
// match before one that differs in case.
const TableInfo* find_relation(const Catalog& catalog, Engine engine, std::string_view schema,
                               std::string_view name) {
    const TableInfo* best = nullptr;
    // Every real rank is at most 3, so the first matching table always replaces the starting value
    // of 4.
    int best_rank = 4;
    const std::string_view preferred = schema.empty() ? default_schema(catalog, engine) : schema;
    for (const SchemaInfo& s : catalog) {
        const bool in_preferred = equal_ignoring_case(s.name, preferred);
        // A typed schema limits the search to schemas equal to it ignoring case.
        if (!schema.empty() && !in_preferred) continue;
        for (const TableInfo& table : s.tables) {
            if (table.name.size() != name.size()) continue;
            const bool exact = table.name == name;
            if (!exact && !equal_ignoring_case(table.name, name)) continue;
            // Ranks: exact in the preferred schema 0, exact elsewhere 1, case-different in
            // preferred 2, case-different elsewhere 3. An exact "albums" elsewhere beats "Albums"
            // in the default schema. Equal ranks keep the first found, in catalog order.
            const int rank = (exact ? 0 : 2) + (in_preferred ? 0 : 1);
            if (rank < best_rank) {
                best = &table;
                best_rank = rank;
            }
        }
    }
    return best;
}

void offer_columns(Collector& collector, const CompletionSource& source, const Catalog& catalog,
                   Engine engine) {
    // A source that carries its own column list is used as is: no catalog lookup, and no type as
    // detail.
    if (source.columns) {
        for (const std::string& column : *source.columns)
            collector.offer(column, CandidateKind::Column, {}, 0);
        return;
    }
    // A source the catalog does not know offers no columns.
    if (const TableInfo* table = find_relation(catalog, engine, source.schema, source.name)) {
        for (const ColumnInfo& column : table->columns)
            collector.offer(column.name, CandidateKind::Column, column.data_type, 0);
    }
}

void offer_relations(Collector& collector, const SchemaInfo& schema) {
    for (const TableInfo& table : schema.tables)
        collector.offer(table.name, table.is_view ? CandidateKind::View : CandidateKind::Table, schema.name,
                        0);
}

std::string insert_text_for(const Hit& hit, const CompletionContext& context, const Catalog& catalog,
                            Engine engine) {
    // Keywords and functions go in verbatim, never quoted.
    if (hit.kind == CandidateKind::Keyword || hit.kind == CandidateKind::Function)
        return std::string(hit.name);
    const auto quoted = [&](std::string_view name) {
        // Quotes when the caret already sits in a quoted name or the name cannot stand bare on
        // this engine.
        return context.quoted || name_needs_quoting(name, engine) ? quote_identifier(name, engine)
                                                                  : std::string(name);
    };
    std::string text = quoted(hit.name);
    // A relation outside the default schema is reached through its schema, unless one was typed already.
    const bool relation = hit.kind == CandidateKind::Table || hit.kind == CandidateKind::View;
    // Example: a PostgreSQL catalog with "public" and "sales" inserts "sales.orders" for a table
    // in "sales" but plain "customers" for one in "public". A one-schema catalog never qualifies,
    // and CTEs are never qualified.
    if (relation && context.expect == CompletionExpect::Relation && context.schema.empty() &&
        hit.detail != default_schema(catalog, engine) && catalog.size() > 1)
        text = quoted(hit.detail) + "." + text;
    return text;
}

}  // namespace

// The word shown next to each candidate for its kind.
std::string_view candidate_kind_label(CandidateKind kind) {
    switch (kind) {
        case CandidateKind::Schema:
            return "schema";
        case CandidateKind::Table:
            return "table";
        case CandidateKind::View:
            return "view";
        case CandidateKind::Cte:
            return "CTE";
        case CandidateKind::Column:
            return "column";
        case CandidateKind::Keyword:
            return "keyword";
        case CandidateKind::Function:
            return "function";
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<NameMatch> match_name(std::string_view word, std::string_view name) {
    // Every match has the word's letters in order, so that one linear test turns most names away first.
    std::size_t w = 0;
    // Greedy in-order scan: "ab" passes against "xaYb" but fails against "ba". With an empty word
    // the loop does not run.
    for (std::size_t n = 0; n < name.size() && w < word.size(); ++n) {
        if (lower(name[n]) == lower(word[w])) ++w;
    }
    if (w < word.size()) return std::nullopt;
    // The scan above guarantees the name is at least as long as the word. An empty word makes
    // every name a Prefix match.
    if (equal_ignoring_case(word, name.substr(0, word.size()))) return NameMatch::Prefix;
    // The recursive word-start search runs only for names that passed the scan and are not prefix
    // matches.
    if (matches_word_starts(word, 0, name, 0)) return NameMatch::WordStart;
    return NameMatch::Fuzzy;
}

bool name_needs_quoting(std::string_view name, Engine engine) {
    if (name.empty()) return true;
    const auto first = static_cast<unsigned char>(name.front());
    // A name must start with a letter, an underscore or a non-ASCII byte. A leading digit or '$'
    // forces quotes.
    if (!(std::isalpha(first) || first == '_' || first >= 0x80)) return true;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '_' || c == '$' || c >= 0x80)) return true;
        // PostgreSQL folds bare names to lower case, so "Albums" needs quotes there but not on
        // SQLite.
        if (engine == Engine::Postgres && is_upper(ch)) return true;
    }
    const auto reserved = [&](const auto& words) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view word) { return equal_ignoring_case(word, name); });
    };
    // Reserved words are matched ignoring case, so "order" and "Order" are quoted on every engine.
    return reserved(kReservedWords) || reserved(kMoreReservedWords);
}

const std::vector<std::string_view>& engine_keywords(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            return kSqliteKeywords;
        case Engine::Postgres:
            return kPostgresKeywords;
        case Engine::Mysql:
            return kMysqlKeywords;
    }
    // Reached only for an Engine value outside the enum; SQLite's list is the fallback.
    return kSqliteKeywords;
}

const std::vector<std::string_view>& engine_functions(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            return kSqliteFunctions;
        case Engine::Postgres:
            return kPostgresFunctions;
        case Engine::Mysql:
            return kMysqlFunctions;
    }
    // Reached only for an Engine value outside the enum; SQLite's list is the fallback.
    return kSqliteFunctions;
}

std::vector<CompletionCandidate> completion_candidates(const CompletionContext& context,
                                                       const Catalog& catalog, Engine engine,
                                                       std::size_t limit) {
    // The typed prefix is the word every name is matched against.
    Collector collector(context.prefix, limit);
    const auto offer_keywords = [&] {
        for (std::string_view keyword : engine_keywords(engine))
            collector.offer(keyword, CandidateKind::Keyword, {}, 1);
    };
    switch (context.expect) {
        case CompletionExpect::Nothing:
            // Nothing is expected, so nothing is offered and the catalog is not read.
            return {};
        case CompletionExpect::Keywords:
            offer_keywords();
            break;
        case CompletionExpect::Relation:
            // After "sales.", only that schema's relations are offered; a schema the catalog lacks
            // offers nothing.
            if (!context.schema.empty()) {
                if (const SchemaInfo* schema = find_schema(catalog, context.schema))
                    offer_relations(collector, *schema);
                break;
            }
            // Group -1 ranks CTEs ahead of tables of the same match quality.
            for (const CompletionSource& cte : context.sources)
                collector.offer(cte.name, CandidateKind::Cte, {}, -1);
            for (const SchemaInfo& schema : catalog) offer_relations(collector, schema);
            // Schemas are offered as names only when there is more than one to choose from.
            if (catalog.size() > 1) {
                for (const SchemaInfo& schema : catalog)
                    collector.offer(schema.name, CandidateKind::Schema, {}, 1);
            }
            break;
        case CompletionExpect::ColumnOf:
            for (const CompletionSource& source : context.sources) {
                const bool known =
                    source.columns || find_relation(catalog, engine, source.schema, source.name);
                // A known source gives its columns. Otherwise, an unqualified name that is a
                // schema gives that schema's relations.
                if (known) {
                    offer_columns(collector, source, catalog, engine);
                } else if (const SchemaInfo* schema =
                               source.schema.empty() ? find_schema(catalog, source.name) : nullptr) {
                    // "schema." where a column could stand: the schema's relations.
                    offer_relations(collector, *schema);
                }
            }
            break;
        case CompletionExpect::Columns:
            // Columns, in group 0, rank ahead of keywords and functions of the same match quality.
            for (const CompletionSource& source : context.sources)
                offer_columns(collector, source, catalog, engine);
            offer_keywords();
            for (std::string_view function : engine_functions(engine))
                collector.offer(function, CandidateKind::Function, {}, 1);
            break;
    }
    std::vector<CompletionCandidate> candidates;
    // The views in each hit still point into `catalog` and the static lists here, so the strings
    // are copied before returning.
    for (const Hit& hit : collector.best()) {
        candidates.push_back(CompletionCandidate{std::string(hit.name),
                                                 insert_text_for(hit, context, catalog, engine), hit.kind,
                                                 std::string(hit.detail), hit.match});
    }
    return candidates;
}

}  // namespace db_client
