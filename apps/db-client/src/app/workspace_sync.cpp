/*
 * Keeps the status strip's workspace sync item. Each frame, follow_workspace_sync copies the
 * document's sync status, location, failure and password need into the workspace_sync snapshot,
 * and asks for a redraw only when that snapshot changes. workspace_sync_rect places the item using
 * the snapshot and the rectangles of the strip and the Cancel button. draw_workspace_sync paints
 * the item there and adds a hit area only while a password is needed. workspace_sync_node gives
 * accessibility the same rectangle and state.
 */
#include "app/workspace_sync.h"

#include <algorithm>

#include "app/db_client_app.h"
#include "vesk_ui/painter.h"

namespace db_client {

namespace {

// The same size is used to measure the text in follow_workspace_sync and to draw it, so the stored
// width matches what is drawn.
constexpr double kSyncTextSize = 12;
// Gap between the item and what stands to its right (the Cancel button or the strip's end).
constexpr double kSyncGap = 12;
// The item never takes more than this share of the strip, so the query status stays readable.
constexpr double kSyncShare = 0.45;

}  // namespace

void DbClientApp::follow_workspace_sync(vesk_ui::Context& cx) {
    WorkspaceSyncItem next;
    if (cx.document != nullptr) {
        next.text = cx.document->sync_status();
        if (next.text) {
            next.location = cx.document->location();
            // rfind starting at position 0 can only match at the start, so this checks for the
            // "Sync failed" prefix.
            next.failed = next.text->rfind("Sync failed", 0) == 0;
            next.needs_password = cx.document->sync_needs_password();
            // Without a text measurer the width stays 0, and workspace_sync_rect then gives the
            // item no width.
            if (cx.text != nullptr) next.text_width = cx.text->measure(*next.text, kSyncTextSize).width;
        }
    }
    // Comparing whole snapshots stops an unchanged status from asking for a redraw every frame.
    if (next == workspace_sync) return;
    workspace_sync = std::move(next);
    redraw_requested = true;
}

vesk_ui::Rect DbClientApp::workspace_sync_rect() const {
    if (!workspace_sync.text || status_rect.width() <= 0) return {};
    const double right = (cancel_button_rect.width() > 0 ? cancel_button_rect.x0 : status_rect.x1) - kSyncGap;
    // Example: a strip from 0 to 800 with no Cancel button gives right = 788; a 400-wide text is
    // capped at 360, so the item spans 428 to 788.
    const double width = std::min(workspace_sync.text_width, status_rect.width() * kSyncShare);
    return {right - width, status_rect.y0, right, status_rect.y1};
}

void DbClientApp::draw_workspace_sync(vesk_ui::DrawContext& dc) {
    const vesk_ui::Rect area = workspace_sync_rect();
    if (!workspace_sync.text || area.width() <= 0) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const double h = dc.text.measure(*workspace_sync.text, kSyncTextSize).height;
    p.text(*workspace_sync.text, {area.x0, area.y0 + (area.height() - h) / 2}, kSyncTextSize,
           workspace_sync.failed ? colors.accent_4 : colors.text_muted, area.width());
    // The item is clickable only while the server wants a password; clicking it reopens the
    // prompt.
    if (workspace_sync.needs_password) hits.add(area, hit::WorkspaceSync{});
}

std::optional<vesk_ui::AccessNode> DbClientApp::workspace_sync_node() const {
    if (!workspace_sync.text) return std::nullopt;
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Status;
    node.label = "Workspace sync";
    node.value = *workspace_sync.text;
    node.description = "Workspace at " + workspace_sync.location;
    node.id = "db.workspace-sync";
    if (workspace_sync.needs_password) {
        // Activating the item asks for the password again.
        node.action_id = "db.workspace-sync";
        node.focusable = true;
        node.description = *node.description + ". Activate to enter the password";
    }
    node.bounds = workspace_sync_rect();
    return node;
}

}  // namespace db_client
