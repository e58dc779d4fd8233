/*
 * Sends the SQL editor's text through the window's CRDT document when there is one, and through
 * the editor's own text when there is not. bind_editor_to_document attaches the editor to the
 * document's editor text. seed_editor_text and replace_editor_text then write through the document
 * and pull the result back into the editor.
 */
#include "app/workspace_text.h"

#include "app/db_client_app.h"
#include "document/doc.h"
#include "vesk_ui/persist.h"
#include "views/sql_tokenizer.h"

namespace db_client {

crdt::Document* workspace_crdt(vesk_ui::Context& cx) {
    return vesk_ui::persist::document_of(cx.document);
}

void bind_editor_to_document(DbClientApp& app, vesk_ui::Context& cx) {
    vesk_ui::CodeEditor& editor = app.query_editor.editor;
    // The editor colours the text as the active connection's engine reads it.
    editor.set_tokenizer(sql_tokenizer(app.completion_engine()));
    crdt::Document* document = workspace_crdt(cx);
    // The tokenizer is set before this check, so a window without a document still gets
    // engine-aware colouring.
    if (document == nullptr) return;
    editor.bind_text(*document, doc::ensure_editor_text(*document));
    if (editor.pull()) app.redraw_requested = true;
}

void seed_editor_text(DbClientApp& app, vesk_ui::Context& cx, std::string_view text) {
    if (crdt::Document* document = workspace_crdt(cx)) {
        // Seeding only fills an empty text, so text that is already there, local or synced, is
        // never overwritten.
        if (doc::editor_text(*document).empty()) doc::replace_editor_text(*document, text);
    } else if (app.query_editor.editor.text().empty()) {
        app.query_editor.editor.set_text(text);
    }
}

void replace_editor_text(DbClientApp& app, vesk_ui::Context& cx, std::string_view text) {
    vesk_ui::CodeEditor& editor = app.query_editor.editor;
    if (crdt::Document* document = workspace_crdt(cx)) {
        // Binding again before the splice makes sure the pull that follows reads this document's
        // text, even if the editor was not bound yet.
        editor.bind_text(*document, doc::ensure_editor_text(*document));
        doc::replace_editor_text(*document, text);
        editor.pull();
    } else {
        editor.set_text(text);
    }
    app.redraw_requested = true;
}

}  // namespace db_client
