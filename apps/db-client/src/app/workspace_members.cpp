// Sharing a workspace that lives on a server, from the palette: "Share workspace…" and "Stop sharing
// workspace…" ask for a role's name, "Members" asks who the workspace belongs to. The server answers on the
// sync's own thread and connection; the answer lands in the status line.

#include "app/db_client_app.h"

namespace db_client {

void DbClientApp::ask_workspace_members(vesk_ui::Context& cx,
                                        std::optional<std::pair<std::string, bool>> change) {
    redraw_requested = true;
    if (change && change->first.empty()) {
        sessions.status = SessionStatus::error("Name the role to share the workspace with");
        return;
    }
    if (cx.document == nullptr || !cx.document->ask_members(std::move(change))) {
        sessions.status = SessionStatus::error(
            "This workspace is a file on this computer: only a workspace on a server has members");
        return;
    }
    sessions.status = SessionStatus::busy("Asking the workspace's server…");
}

void DbClientApp::follow_workspace_members(vesk_ui::Context& cx) {
    if (cx.document == nullptr) return;
    std::optional<vesk_ui::MembersAnswer> answer = cx.document->take_members_answer();
    if (!answer) return;
    sessions.status = answer->refused ? SessionStatus::error(std::move(answer->text))
                                      : SessionStatus::info(std::move(answer->text));
    redraw_requested = true;
}

}  // namespace db_client
