// Changes the workspace file does not take: while a failed write keeps them back, closing asks first (the
// close card's stake), and closing keeps them in a recovery file; a window that opens the workspace later
// offers once, on the card, to merge what an earlier window kept.

#include "app/db_client_app.h"

namespace db_client {

void DbClientApp::follow_workspace_recovery(vesk_ui::Context& cx) {
    const std::size_t unsaved = cx.document ? cx.document->unsaved_change_count() : 0;
    if (unsaved != unsaved_edits) {
        unsaved_edits = unsaved;
        redraw_requested = true;
    }
    if (recovery_offered || cx.document == nullptr) return;
    const std::size_t kept = cx.document->recovered_change_count();
    if (kept == 0) {
        recovery_offered = true;
        return;
    }
    // The card waits until nothing else asks (the workspace password prompt, say).
    if (top_modal() != ModalLayer::None) return;
    recovery_offered = true;
    park(choice::MergeRecovered{kept});
}

void DbClientApp::merge_recovered(vesk_ui::Context& cx, std::size_t changes) {
    redraw_requested = true;
    if (cx.document == nullptr) return;
    if (std::optional<std::string> failure = cx.document->merge_recovered()) {
        sessions.status = SessionStatus::error("The kept changes were not merged: " + *failure);
        return;
    }
    sessions.status = SessionStatus::info("Merged " + std::to_string(changes) +
                                          (changes == 1 ? " kept change" : " kept changes"));
}

}  // namespace db_client
