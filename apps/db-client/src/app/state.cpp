// The root widget's construction, its per-frame hook (replies, metrics, grid resets) and its answers about
// frames, children and state.

#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "document/doc.h"
#include "vesk_ui/wake.h"

namespace db_client {

// Takes ownership of the initial sessions. The empty state card is the only child while there is
// no connection. `sample` makes the first frame seed the editor with the sample query, and it
// stops the connection list from being read from the workspace document.
DbClientApp::DbClientApp(SessionState initial_sessions, bool sample)
    : sessions(std::move(initial_sessions)),
      empty_state("No connection yet",
                  "Connect to a PostgreSQL, MySQL or SQLite database to browse its schema and run queries.",
                  "New connection", "db.new-connection", 56),
      last_layout_instant(vesk_ui::Clock::now()),
      sample_mode(sample) {
    // The publish callback captures nothing and only calls `vesk_ui::wake`, so a catalogue
    // published between frames gets a frame in which it can be shown.
    CatalogueRebuilder::Options catalogue_options;
    catalogue_options.on_published = [] { vesk_ui::wake(); };
    catalogue_rebuilder = std::make_unique<CatalogueRebuilder>(std::move(catalogue_options));
    // The search provider reads the rebuilder's state, so it can only be built after the rebuilder
    // exists on the line above.
    database_search = std::make_shared<DatabaseSearchProvider>(catalogue_rebuilder->state());
}

// The order matters. Closed layers and child commands are handled first, then replies and document
// state are taken in, and only then is everything measured, so that layout and drawing see one
// settled state.
void DbClientApp::on_frame(vesk_ui::Context& cx) {
    drop_closed_layers();
    apply_child_commands();
    // `take_activated` clears the activation, so one press on the card's button opens the dialog
    // once.
    if (empty_state.take_activated()) open_connection_dialog();

    // Runs on the first frame only. `document_seeded` is set even when neither branch applies, so
    // a sample entry that appears later is never opened.
    if (!document_seeded) {
        if (sample_mode) {
            seed_editor_text(*this, cx, kSampleQuery);
        } else if (sessions.sample_entry) {
            open_sample_on_first_launch(cx);
        }
        document_seeded = true;
    }

    // A change in the pending count means the pump took at least one reply, so a redraw is asked
    // for. For example, 2 pending before and 1 after gives a redraw.
    const std::uint64_t pending_before = sessions.worker.pending();
    sessions.pump_replies();
    if (sessions.worker.pending() != pending_before) redraw_requested = true;
    poll_export();
    host_save_dialog();

    if (status_strip.follow_document(cx)) redraw_requested = true;
    follow_workspace_password(cx);
    follow_workspace_members(cx);
    follow_workspace_recovery(cx);
    if (!sample_mode) sync_connections_from_document(cx);
    bind_editor_to_document(*this, cx);
    follow_failure_and_flash(cx);
    follow_selected_table();
    keep_completion_in_step();
    // The error panel's text sits 8 in from each side and 6 from the top and bottom of its area.
    // For example, an area starting at x 100 lays out its text from x 108.
    if (layers.contains<layer::ErrorPanel>()) {
        const vesk_ui::Rect area = error_panel_rects().text;
        error_panel_text.apply_layout_external({area.x0 + 8, area.y0 + 6, area.x1 - 8, area.y1 - 6});
    }
    refresh_catalogue(cx);
    if (palette.is_open()) palette.layout(root_rect);

    // What the frame's layout and drawing need measured, so neither of them changes state for it.
    frame_instant = cx.now;
    // Without a text renderer and theme, the measurements below are skipped and the previous
    // frame's metrics stay in use.
    prepare_sidebar_panel(*this, cx);
    if (cx.text != nullptr && cx.theme != nullptr) {
        update_metrics(*cx.text, *cx.theme);
        sync_grids(*cx.text);
        schema_tree.prepare(*cx.text, sessions.catalog);
        structure_tab.measure_structure(*cx.text, sessions, current_tab == WorkspaceTab::Structure);
    }
}

// Each band follows the 13-point line height but keeps a floor. With h13 = 16 and chrome_inset =
// 8, the header is max(44, 38) = 44, the toolbar is max(38, 40) = 40 and a tab is max(32, 26) =
// 32.
void DbClientApp::update_metrics(const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme) {
    const double h13 = text.measure("Ag", 13).height;
    header_band_height = std::max(2 * theme.chrome_inset + h13 + 12, 38.0);
    toolbar_band_height = std::max(h13 + 10 + 12, 40.0);
    tab_height = std::max(header_band_height - 12, 26.0);
    band_inset = 6;

    for (std::size_t i = 0; i < kWorkspaceTabs.size(); ++i) {
        metrics.tab_label_widths[i] = text.measure(tab_label(kWorkspaceTabs[i]), 13).width;
    }
    // The run button holds the label, 14 + 16 of padding and gap, the shortcut hint and 14 more,
    // and it is never narrower than 150.
    metrics.run_button_width = std::max(
        text.measure("▶  Run", 13).width + 14 + 16 + text.measure(kRunShortcutHint, 12).width + 14, 150.0);
    metrics.snippets_button_width = std::max(text.measure("Snippets ▾", 12.5).width + 24, 110.0);
    metrics.export_button_width = text.measure("Export CSV", 12.5).width + 24;
    metrics.gap_scale = theme.gap_scale;
    status_strip.measure(text, sessions);
    connection_dialog.update_metrics(theme);
}

void DbClientApp::sync_grids(const vesk_ui::TextRenderer& text) {
    query_grid.update_metrics(text);
    data_grid.update_metrics(text);
    // Generation counters stand for "a new result arrived". The seen generation is updated even
    // when the result is now empty, so a cleared result is handled once and the grid keeps its old
    // rows.
    if (sessions.query_generation != seen_result_generation) {
        if (sessions.query_result) query_grid.reset_for_result(*sessions.query_result, text);
        grid_tools.result_replaced(GridSlot::Query);  // the viewer's value belonged to the old result
        seen_result_generation = sessions.query_generation;
    }
    if (sessions.data_generation != seen_data_generation) {
        if (sessions.data_result) data_grid.reset_for_result(*sessions.data_result, text);
        grid_tools.result_replaced(GridSlot::Data);
        seen_data_generation = sessions.data_generation;
    }
}

// The pending connection id waits across frames until the document's connection list contains it.
// Then that connection becomes active, is connected once, and the pending id is dropped.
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
    // Under a modal layer the child widgets are out of reach too: their nodes would otherwise join the
    // layer's tree and their semantic actions would still be carried out.
    if (top_modal() != ModalLayer::None) return {};
    // With no connections, the empty state card is the only child, whatever tab is current.
    if (sessions.connections.empty()) return {&empty_state};
    if (current_tab != WorkspaceTab::Query) return {};
    std::vector<vesk_ui::Widget*> kids{&query_editor, &divider};
    if (resize_menu.menu.is_open()) kids.push_back(&resize_menu);
    return kids;
}

DbClientApp::ChildShape DbClientApp::child_shape() const {
    return {!sessions.connections.empty(), resize_menu.menu.is_open(), current_tab};
}

// Each child's request is taken, even after one has already said yes, because the call comes
// before the `||`. A change in child shape also forces a layout, for example when the resize menu
// opens and adds a child.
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

// The sidebar flap counts as animating until its progress is within 0.001 of its target.
bool DbClientApp::needs_frame() const {
    return std::fabs(flap.progress - sidebar_target()) >= 0.001 || sessions.worker.pending() != 0 ||
           status_strip.needs_frame(vesk_ui::Clock::now()) || redraw_requested || active_run.flashing();
}

bool DbClientApp::needs_commit() const {
    return query_editor.needs_commit();
}

void DbClientApp::commit(vesk_ui::Context& cx) {
    query_editor.commit(cx);
}

// The root takes no accessibility actions itself and reports every one as not performed.
bool DbClientApp::perform_action(vesk_ui::AccessAction, std::optional<std::size_t>) {
    return false;
}

// The root's own pending invocation wins. Otherwise the first child holding one gives it, and the
// later children keep theirs for another call.
std::optional<vesk_actions::resource::ControlInvocation> DbClientApp::take_control_invocation() {
    if (pending_invocation) return std::exchange(pending_invocation, std::nullopt);
    for (vesk_ui::Widget* child : children()) {
        if (auto invocation = child->take_control_invocation()) return invocation;
    }
    return std::nullopt;
}

void DbClientApp::refresh_control_action_availability(const vesk_ui::ControlAvailability& availability) {
    for (vesk_ui::Widget* child : children()) child->refresh_control_action_availability(availability);
}

// Editor state is only reported while the Query tab shows the editor. `set_state` still passes any
// state to the editor.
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
