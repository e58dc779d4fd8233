// The root widget's construction, its per-frame hook and its answers about frames, children and state.

#include <cmath>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "document/doc.h"

namespace db_client {

DbClientApp::DbClientApp(SessionState initial_sessions, bool sample)
    : sessions(std::move(initial_sessions)),
      empty_state("No connection yet",
                  "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and run queries.",
                  "New connection", "db.new-connection", 56),
      status_bubble(std::chrono::duration<double>(1.9)),
      last_layout_instant(vesk_ui::Clock::now()),
      sample_mode(sample) {
    last_status_text = status_bubble_text();
}

void DbClientApp::on_frame(vesk_ui::Context& cx) {
    apply_child_commands();
    if (empty_state.take_activated()) open_connection_dialog();

    if (!document_seeded) {
        if (sample_mode) seed_editor_text(*this, cx, kSampleQuery);
        document_seeded = true;
    }

    const std::uint64_t pending_before = sessions.worker.pending();
    sessions.pump_replies();
    if (sessions.worker.pending() != pending_before) redraw_requested = true;

    if (std::string status = cx.document ? cx.document->status_text() : std::string();
        status != workspace_status) {
        workspace_status = std::move(status);
        redraw_requested = true;
    }
    if (!sample_mode) sync_connections_from_document(cx);
    bind_editor_to_document(*this, cx);
    // The resource catalogue and search entries are refreshed here once they exist.
}

void DbClientApp::sync_connections_from_document(vesk_ui::Context& cx) {
    crdt::Document* document = workspace_crdt(cx);
    if (document == nullptr) return;
    sessions.sync_connections(doc::read_connections(*document));
    if (!pending_active_connection) return;
    for (std::size_t i = 0; i < sessions.connections.size(); ++i) {
        if (sessions.connections[i].id == *pending_active_connection) {
            sessions.active = i;
            sessions.connect_active();
            pending_active_connection.reset();
            redraw_requested = true;
            return;
        }
    }
}

std::vector<vesk_ui::Widget*> DbClientApp::children() {
    if (sessions.connections.empty()) return {&empty_state};
    if (current_tab != WorkspaceTab::Query) return {};
    std::vector<vesk_ui::Widget*> kids{&query_editor, &divider};
    if (resize_menu.menu.is_open()) kids.push_back(&resize_menu);
    return kids;
}

DbClientApp::ChildShape DbClientApp::child_shape() const {
    return {!sessions.connections.empty(), resize_menu.menu.is_open(), current_tab};
}

bool DbClientApp::take_relayout_request() {
    bool relayout = std::exchange(layout_dirty, false);
    for (vesk_ui::Widget* child : children()) relayout = child->take_relayout_request() || relayout;
    const ChildShape shape = child_shape();
    if (last_child_shape_ != shape) {
        last_child_shape_ = shape;
        relayout = true;
    }
    return relayout;
}

bool DbClientApp::needs_frame() const {
    return std::fabs(flap.progress - sidebar_target()) >= 0.001 || sessions.worker.pending() != 0 ||
           status_bubble.needs_frame(vesk_ui::Clock::now()) || redraw_requested;
}

bool DbClientApp::needs_commit() const {
    return query_editor.needs_commit();
}

void DbClientApp::commit(vesk_ui::Context& cx) {
    query_editor.commit(cx);
}

bool DbClientApp::perform_action(vesk_ui::AccessAction, std::optional<std::size_t>) {
    return false;
}

std::optional<vesk_actions::resource::ControlInvocation> DbClientApp::take_control_invocation() {
    for (vesk_ui::Widget* child : children()) {
        if (auto invocation = child->take_control_invocation()) return invocation;
    }
    return std::nullopt;
}

void DbClientApp::refresh_control_action_availability(const vesk_ui::ControlAvailability& availability) {
    for (vesk_ui::Widget* child : children()) child->refresh_control_action_availability(availability);
}

std::optional<nlohmann::json> DbClientApp::get_state() const {
    if (current_tab != WorkspaceTab::Query) return std::nullopt;
    return query_editor.get_state();
}

void DbClientApp::set_state(const nlohmann::json& state) {
    query_editor.set_state(state);
}

std::optional<vesk_ui::TextReview> DbClientApp::text_review() const {
    if (current_tab != WorkspaceTab::Query) return std::nullopt;
    return query_editor.text_review();
}

}  // namespace db_client
