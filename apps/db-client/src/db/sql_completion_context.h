#pragma once
// What a completion at the caret may offer: the statement under the caret, the word being typed there and
// what the statement expects at that place. Read from the statement splitter's ranges and the lexer's tokens
// (never a tokenizer of its own), so strings, quoted names and comments are seen exactly as the engine
// sees them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection_record.h"
#include "db/sql_lexer.h"

namespace db_client {

/// What the place under the caret expects.
enum class CompletionExpect {
    Nothing,   ///< inside a string or a comment, or where a new name is made up (an alias, a CTE's name)
    Keywords,  ///< the start of a statement, or after a relation in FROM: keywords only
    Relation,  ///< after FROM, JOIN, INTO, UPDATE, TABLE (or "schema."): schemas, tables, views, CTE names
    ColumnOf,  ///< after "name.": the columns of the relation that the name (an alias, table or CTE) means
    Columns,   ///< in an expression: the columns of the statement's FROM relations, then keywords, functions
};

/// A relation a statement reads from, as written in it.
struct CompletionSource {
    std::string schema;  ///< empty when not qualified
    std::string name;    ///< the relation's name, unquoted; empty for a subquery
    std::string alias;   ///< empty when none
    /// The column names the statement itself defines (a CTE or a subquery); absent when the catalog knows
    /// them.
    std::optional<std::vector<std::string>> columns;

    friend bool operator==(const CompletionSource&, const CompletionSource&) = default;
};

/// What `find_completion_context` found at the caret.
struct CompletionContext {
    CompletionExpect expect = CompletionExpect::Nothing;
    /// The bytes [replace_begin, replace_end) a chosen candidate replaces: the word typed so far.
    std::size_t replace_begin = 0;
    std::size_t replace_end = 0;
    /// The word typed so far, without its quotes.
    std::string prefix;
    /// The word was opened with a quote, so the candidate goes in quoted.
    bool quoted = false;
    /// Relation: the schema named before the dot (empty: none). ColumnOf: unused.
    std::string schema;
    /// Relation: the CTE names of the statement. ColumnOf: the one relation meant (the qualifier resolved
    /// through aliases and CTEs, or taken as a catalog name). Columns: the relations of the FROM clause of
    /// the query the caret stands in.
    std::vector<CompletionSource> sources;

    friend bool operator==(const CompletionContext&, const CompletionContext&) = default;
};

/// How far from the caret a long text is read: a text longer than twice this is read only in the whole
/// lines within this many bytes around the caret, so a keystroke's cost does not grow with the text (a
/// string or comment crossing the start of that stretch may then be misread).
inline constexpr std::size_t kCompletionReach = 8 * 1024;

/// The completion context at byte `caret` of `sql` for `engine`. A caret inside a string, a comment or a
/// MySQL /*!…*/ mark expects nothing.
CompletionContext find_completion_context(std::string_view sql, std::size_t caret, Engine engine,
                                          MysqlBackslashes backslashes = MysqlBackslashes::Escape);

}  // namespace db_client
