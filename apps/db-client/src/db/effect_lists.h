#pragma once
// What a statement can reach that may write, as the server's catalog tells it: the functions, operators,
// casts and views a text that looks like a read may still run. Loaded with the catalog; the
// classification of texts reads them.

#include <string>
#include <string_view>
#include <unordered_set>

namespace db_client {

/// The server's lists of what may write, names in lower case. Built by the engines with their catalog.
struct EffectLists {
    /// PostgreSQL: the functions that cannot write: built in (pg_catalog) and not volatile in any
    /// overload, or on the short list of harmless volatile built-ins; also the built-in type names
    /// (a type modifier looks like a call). Any other function called may write.
    std::unordered_set<std::string> reading_functions;
    /// Functions that may write under any overload: PostgreSQL's user functions (also those that share a
    /// built-in's name), MySQL's stored and loadable functions.
    std::unordered_set<std::string> writing_functions;
    /// Views whose definition reaches a function that may write, directly or through other views.
    std::unordered_set<std::string> writing_relations;
    /// PostgreSQL: operators whose function may write (a user operator's `oprcode`).
    std::unordered_set<std::string> writing_operators;
    /// PostgreSQL: types a user cast converts from or to.
    std::unordered_set<std::string> cast_types;
};

/// The form the lists keep names in: ASCII lower case.
std::string effect_name(std::string_view name);

/// PostgreSQL's volatile built-ins that change nothing a rollback or a second run could lose.
bool is_harmless_volatile_pg_function(std::string_view name);
/// MySQL and MariaDB built-ins with effects (locks, sequences, replication waits), upper case.
bool is_effectful_mysql_builtin(std::string_view upper_name);

}  // namespace db_client
