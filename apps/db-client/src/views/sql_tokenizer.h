#pragma once
// The SQL editor's tokenizer: the engine's own lexer (db/sql_lexer), so the editor colours strings, quoted
// names and comments exactly where the engine reads them (PostgreSQL's $tag$ quotes and nested comments,
// MySQL's backslashes and "#" comments, SQLite's [names]).

#include <memory>

#include "db/connection_record.h"
#include "vesk_ui/widget/code_tokenizer.h"

namespace db_client {

/// The tokenizer for `engine`, one shared instance per engine (so an owner that sets it every frame only
/// re-tokenizes when the engine changes). UI thread only.
std::shared_ptr<const vesk_ui::widget::code_editor::Tokenizer> sql_tokenizer(Engine engine);

}  // namespace db_client
