#pragma once
// Completion candidates for a context: names from the live catalog (schemas, tables, views, columns with
// their types), the statement's CTE names, and the engine's keywords and functions, ranked by how the typed
// word matches them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog.h"
#include "db/connection_record.h"
#include "db/sql_completion_context.h"

namespace db_client {

/// What a candidate names.
enum class CandidateKind { Schema, Table, View, Cte, Column, Keyword, Function };

/// The kind as the popup shows it: "schema", "table", "view", "CTE", "column", "keyword", "function".
std::string_view candidate_kind_label(CandidateKind kind);

/// How the typed word matches a name, best first.
enum class NameMatch {
    Prefix,     ///< the name starts with the word (ASCII case ignored)
    WordStart,  ///< the word's letters start the name's inner words ("cid", "id" in customer_id, userId)
    Fuzzy,      ///< the word's letters appear in the name in order
};

/// How `word` matches `name`, or nothing. An empty word matches every name as a prefix.
std::optional<NameMatch> match_name(std::string_view word, std::string_view name);

/// One candidate of the popup.
struct CompletionCandidate {
    std::string name;         ///< as the catalog (or the engine's list) writes it
    std::string insert_text;  ///< what goes into the editor: the name, quoted for the engine when it must be
    CandidateKind kind = CandidateKind::Keyword;
    std::string detail;  ///< a column's type; a relation's schema
    NameMatch match = NameMatch::Prefix;

    friend bool operator==(const CompletionCandidate&, const CompletionCandidate&) = default;
};

/// At most this many candidates are listed for one keystroke.
inline constexpr std::size_t kCompletionLimit = 200;

/// The candidates for `context`, best first: the better match first, then (in expressions) the columns
/// before keywords and functions, then by name. Relations outside the engine's default schema are inserted
/// with their schema. Cost grows with the catalog only where relations are listed (one pass, no copies of
/// names that are not listed).
std::vector<CompletionCandidate> completion_candidates(const CompletionContext& context,
                                                       const Catalog& catalog, Engine engine,
                                                       std::size_t limit = kCompletionLimit);

/// True when `name` must be quoted to reach that object on `engine`: not a plain word, a reserved word, or
/// (PostgreSQL, which folds unquoted names to lower case) holding upper-case letters.
bool name_needs_quoting(std::string_view name, Engine engine);

/// The engine's keywords and functions that completion offers, upper case.
const std::vector<std::string_view>& engine_keywords(Engine engine);
const std::vector<std::string_view>& engine_functions(Engine engine);

}  // namespace db_client
