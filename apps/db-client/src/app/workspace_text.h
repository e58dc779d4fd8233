#pragma once
// The editor's SQL text lives in the workspace document; these helpers reach it through the frame's context.

#include <string_view>

#include "vesk_ui/widget.h"

namespace crdt {
class Document;
}

namespace db_client {

class DbClientApp;

/// The CRDT document behind the frame's workspace document, or null when the window has none.
crdt::Document* workspace_crdt(vesk_ui::Context& cx);

/// Makes sure the document holds the editor text, binds the SQL editor to it and pulls remote changes; keeps
/// the editor's tokenizer on the active connection's engine.
void bind_editor_to_document(DbClientApp& app, vesk_ui::Context& cx);

/// Puts `text` into the editor (through the document when there is one) when the editor text is empty.
void seed_editor_text(DbClientApp& app, vesk_ui::Context& cx, std::string_view text);

/// Replaces the editor text: a diffed splice into the document (then pulled into the editor), or the editor's
/// own text when no document exists.
void replace_editor_text(DbClientApp& app, vesk_ui::Context& cx, std::string_view text);

}  // namespace db_client
