#pragma once
// Which texts provably only read, and why any other must be confirmed before it runs. A text reads when
// every statement in it is a read (a query, SHOW, DESCRIBE, EXPLAIN without ANALYZE, a SQLite pragma that
// only reads, an ordinary session setting, transaction control) and nothing it reaches can write; the
// functions, operators, casts and views that may write come from the server's catalog.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection_record.h"
#include "db/effect_lists.h"
#include "db/sql_lexer.h"

namespace db_client {

/// What the classification knows beyond the text itself.
struct ClassifyContext {
    /// The engine that reads the text; without one every engine's reading applies (MySQL's with and
    /// without backslash escapes and ANSI quotes), and any of them can ask.
    std::optional<Engine> engine;
    /// The server's lists of what may write; null until loaded, and then any function call asks.
    std::shared_ptr<const EffectLists> effects;
    /// How the MySQL session reads quotes (its sql_mode).
    MysqlSyntax mysql{};
};

/// The verdict on a text: it provably only reads, or it asks, with the reason shown on the card.
struct TextClass {
    bool reads = false;
    /// Why it asks ("calls bump(), which may write"; "changes server settings"); empty when it reads.
    std::string reason;
};

/// Classifies `sql` as the context's engine reads it.
TextClass classify_text(std::string_view sql, const ClassifyContext& context);

/// True unless the text provably only reads (see classify_text).
bool is_destructive(std::string_view sql, const ClassifyContext& context);

/// The same without the server's lists: any function call other than SQLite's asks.
bool is_destructive(std::string_view sql, std::optional<Engine> engine);

}  // namespace db_client
