// The workspace password prompt as a modal layer: it opens by itself when a workspace shared through a
// server starts asking for a password, the status strip's sync item opens it again after Cancel, and
// Connect hands the typed password to the workspace document (memory only). A refused password reopens
// it with the server's text under the field.

#include "app/db_client_app.h"

namespace db_client {

namespace {

constexpr std::string_view kFailedPrefix = "Sync failed: ";

// The failure text of the document's sync status, without the status item's prefix.
std::string refusal_text(const vesk_ui::WorkspaceDocument& document) {
    std::string status = document.sync_status().value_or("");
    if (status.starts_with(kFailedPrefix)) status.erase(0, kFailedPrefix.size());
    return status;
}

bool other_modal_shown(ModalLayer layer) {
    return layer != ModalLayer::None && layer != ModalLayer::OverlaySidebar;
}

}  // namespace

void DbClientApp::follow_workspace_password(vesk_ui::Context& cx) {
    const bool needs = cx.document != nullptr && cx.document->sync_needs_password();
    if (!needs) {
        // The server let us in after all (a password file appeared, the server stopped asking): nothing to
        // ask any more.
        if (password_prompt.is_open()) {
            password_prompt.close();
            redraw_requested = true;
        }
        password_follow.due = false;
        password_follow.needed = false;
        return;
    }
    if (!password_follow.needed) {
        password_follow.needed = true;
        if (password_follow.submitted) password_follow.refusal = refusal_text(*cx.document);
        password_follow.submitted = false;
        password_follow.due = password_follow.opens_itself;
    }
    // It waits while another layer is shown, so keys meant for that layer never land in it.
    if (password_follow.due && !password_prompt.is_open() && !other_modal_shown(top_modal())) {
        password_follow.due = false;
        open_workspace_password(cx);
    }
}

bool DbClientApp::open_workspace_password(vesk_ui::Context& cx) {
    if (cx.document == nullptr || !cx.document->sync_needs_password()) return false;
    password_prompt.open(cx.document->location(), password_follow.refusal);
    layers.open(layer::WorkspacePassword{});
    password_prompt.layout(root_rect);
    completion.close();
    redraw_requested = true;
    return true;
}

void DbClientApp::answer_workspace_password(PasswordPromptAnswer answer, vesk_ui::Context& cx) {
    switch (answer) {
        case PasswordPromptAnswer::None:
            return;
        case PasswordPromptAnswer::Cancel:
            // The status strip keeps saying why the workspace does not sync; its item asks again.
            password_prompt.close();
            password_follow.opens_itself = false;
            break;
        case PasswordPromptAnswer::Connect: {
            std::string password = password_prompt.take_password();
            password_prompt.close();
            if (cx.document != nullptr) cx.document->provide_sync_password(std::move(password));
            // The document stops asking until the server answers; a refusal asks anew, by itself.
            password_follow.submitted = true;
            password_follow.needed = false;
            password_follow.opens_itself = true;
            password_follow.refusal.clear();
            break;
        }
    }
    redraw_requested = true;
}

void DbClientApp::handle_workspace_password_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    const PasswordPromptAnswer answer = password_prompt.handle_event(event, cx);
    cx.handled = true;
    redraw_requested = true;
    answer_workspace_password(answer, cx);
}

}  // namespace db_client
