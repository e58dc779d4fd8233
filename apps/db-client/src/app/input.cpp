// Input: routing every event in priority order (dialog, placeholder, resize menu, workspace, editor), the
// global shortcuts and the Run path. Pointer events act on the hit rectangles the last frame painted,
// resolved topmost-first, so what lies under a card, a menu or the overlay sidebar is never reached.

#include <cmath>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "db/destructive.h"
#include "vesk_ui/widget/context_menu.h"
#include "views/scroll.h"
#include "views/structure_view.h"

namespace db_client {

namespace {

// The status error shown when Run is reached with no active connection.
constexpr std::string_view kConnectFirst = "Connect to a database before running SQL";

bool is_pressed(const vesk_ui::KeyEvent& key) {
    return key.state == vesk_ui::KeyState::Pressed;
}

// Gives null both when nothing was hit and when the hit is of another kind, so the callers can
// chain these tests.
template <class Target>
const Target* hit_as(const std::optional<WorkspaceHit>& target) {
    return target ? std::get_if<Target>(&*target) : nullptr;
}

}  // namespace

std::string DbClientApp::editor_sql() const {
    return query_editor.editor.text();
}

// Closed layers are dropped before routing, so `top_modal` sees only open ones, and again after
// it, so layers closed by this event are gone before drawing.
void DbClientApp::handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    drop_closed_layers();
    route_event(event, cx);
    drop_closed_layers();
}

void DbClientApp::route_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // 1. A modal layer takes every event; nothing beneath it sees a press, a wheel or a key.
    switch (top_modal()) {
        case ModalLayer::SaveDialog:
            return handle_save_dialog_event(event, cx);
        case ModalLayer::WorkspacePassword:
            return handle_workspace_password_event(event, cx);
        case ModalLayer::Dialog:
            // The dialog takes every event while open. It yields a record only when a connection
            // was confirmed, and that record is added.
            if (auto record = connection_dialog.handle_event(event, cx))
                add_connection(std::move(*record), cx);
            cx.handled = true;
            redraw_requested = true;
            return;
        case ModalLayer::Shortcuts:
            return handle_shortcuts_event(event, cx);
        case ModalLayer::ErrorPanel:
            return handle_error_panel_event(event, cx);
        case ModalLayer::Card:
            return handle_card_event(event, cx);
        case ModalLayer::SnippetsMenu:
            return handle_snippets_event(event, cx);
        case ModalLayer::Palette:
            return handle_palette_event(event, cx);
        // The overlay sidebar is not modal here: events fall through, and later steps test for it
        // themselves.
        case ModalLayer::OverlaySidebar:
        case ModalLayer::None:
            break;
    }
    // The completion popup comes before everything but the modal layers.
    if (route_completion_event(event, cx)) return;
    // 2. The placeholder shown while no connection exists.
    if (sessions.connections.empty()) {
        empty_state.handle_event(event, cx);
        if (empty_state.take_activated()) {
            open_connection_dialog();
            cx.handled = true;
            return;
        }
    }
    // 3. The open resize menu.
    if (resize_menu.menu.is_open()) {
        const auto* key = std::get_if<vesk_ui::KeyEvent>(&event);
        // Global shortcuts still work while the resize menu is open. Events the menu leaves
        // unhandled fall through, so a press outside it still acts.
        if (key != nullptr && is_pressed(*key) && handle_shortcut(*key)) {
            cx.handled = true;
            return;
        }
        if (resize_menu.menu.is_open()) {
            resize_menu.handle_event(event, cx);
            // The menu's chosen command is queued, and `apply_child_commands` carries it out.
            apply_child_commands();
            redraw_requested = true;
            if (cx.handled) return;
        }
    }
    // The grids' copy menu, modal while open.
    if (route_grid_menu(event, cx) || route_run_menu(event, cx) || route_data_tab_event(event, cx)) return;
    if (route_sidebar_event(*this, event, cx)) return;
    // 4 to 9. The workspace's own controls.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, vesk_ui::PointerMoveEvent>) {
                route_pointer_move(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::FocusEvent>) {
                // A lost focus ends a divider drag, since its release may never arrive.
                if (!e.gained) divider_drag.reset();
            } else if constexpr (std::is_same_v<E, vesk_ui::KeyEvent>) {
                // Only key presses are routed; any other key state is ignored here.
                if (is_pressed(e)) route_key(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::WheelEvent>) {
                route_wheel(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::PointerButtonEvent>) {
                route_button(e, cx);
            }
        },
        event);
    if (cx.handled) return;
    // 10. Everything else is the editor's, unless the overlay navigator covers it.
    if (current_tab == WorkspaceTab::Query && !sessions.connections.empty() &&
        top_modal() != ModalLayer::OverlaySidebar) {
        query_editor.handle_event(event, cx);
        const bool edited = query_editor.editor.take_dirty();
        if (edited) redraw_requested = true;
        follow_editor_event(event, edited);
    }
}

void DbClientApp::route_pointer_move(const vesk_ui::PointerMoveEvent& move, vesk_ui::EventContext& cx) {
    // The pointer is kept in logical units, since the hit rectangles were painted in them.
    pointer = {move.position.x / move.scale, move.position.y / move.scale};
    if (route_grid_pointer(vesk_ui::Event{move}, cx)) return;
    const std::optional<WorkspaceHit> target = hits.target_at(pointer);
    run_button_hovered = hit_as<hit::RunButton>(target) != nullptr;
    hovered_connection.reset();
    if (const auto* row = hit_as<hit::ConnectionRow>(target)) hovered_connection = row->index;
    // Hovering a row's remove button counts as hovering that row.
    if (const auto* remove = hit_as<hit::RemoveConnection>(target)) hovered_connection = remove->index;
    const auto* grid = hit_as<hit::Grid>(target);
    // Only the current tab's grid gets its hovered row updated. A grid hit on the other slot
    // clears it.
    if (current_tab == WorkspaceTab::Query) {
        query_grid.hovered_row =
            grid && grid->slot == GridSlot::Query ? query_grid.row_hit(pointer.x, pointer.y) : std::nullopt;
    }
    if (current_tab == WorkspaceTab::Data) {
        data_grid.hovered_row =
            grid && grid->slot == GridSlot::Data ? data_grid.row_hit(pointer.x, pointer.y) : std::nullopt;
    }
    schema_tree.pointer = pointer;
    redraw_requested = true;
    if (current_tab == WorkspaceTab::Query && !sessions.connections.empty() && divider_drag) {
        const auto [start_y, start_height] = *divider_drag;
        // The new editor height is the starting height plus the pointer's travel. A drag started
        // at y = 300 with a 200-tall editor gives 240 when the pointer reaches y = 340.
        set_editor_height(true, start_height + (pointer.y - start_y));
        cx.handled = true;
    }
}

// Keys go in order to shortcuts, the grid, the focused divider, Escape, structure or data paging,
// and then the F6 regions; the first to take the key stops the rest.
void DbClientApp::route_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx) {
    if (handle_shortcut(key)) {
        cx.handled = true;
        return;
    }
    if (handle_grid_key(key, cx)) {
        redraw_requested = true;
        cx.handled = true;
        return;
    }
    if (current_tab == WorkspaceTab::Query && divider.focused) {
        divider.handle_event(vesk_ui::Event{key}, cx);
        // The divider sets `pending` when the key chose a resize, and `apply_child_commands`
        // applies it.
        if (divider.pending) {
            apply_child_commands();
            cx.handled = true;
            return;
        }
    }
    // Escape closes the narrow layout's open sidebar. Otherwise it returns unhandled, so the
    // editor still receives it.
    if (key.key.is_named(vesk_ui::NamedKey::Escape)) {
        if (is_narrow() && sidebar_open == SidebarChoice::Open) {
            close_sidebar();
            redraw_requested = true;
            cx.handled = true;
        }
        return;
    }
    // Structure keys act only when no region or the Tabs region has focus, so a focused region
    // keeps its own keys.
    const bool structure_key = current_tab == WorkspaceTab::Structure &&
                               (!focused_region || *focused_region == FocusRegion::Tabs) &&
                               structure_tab.handle_structure_key(key, sessions);
    if (structure_key || handle_data_paging_key(key)) {
        redraw_requested = true;
        cx.handled = true;
        return;
    }
    if (handle_region_key(key, cx)) {
        redraw_requested = true;
        cx.handled = true;
    }
}

// Line wheels become rows directly, and pixel wheels at 24 pixels per row; a pixel dy of 48 gives
// v = -2. Horizontal line steps are 40 pixels each.
void DbClientApp::route_wheel(const vesk_ui::WheelEvent& wheel, vesk_ui::EventContext& cx) {
    // The framework's positive dy scrolls towards the end; the grid's rule takes positive as towards the
    // start.
    const bool lines = wheel.unit == vesk_ui::WheelUnit::Lines;
    const double h = lines ? wheel.dx * 40 : wheel.dx;
    const double v = lines ? -wheel.dy : -wheel.dy / 24;

    // While the overlay sidebar is open, a wheel outside it is swallowed, so nothing under the
    // scrim scrolls.
    if (top_modal() == ModalLayer::OverlaySidebar && !sidebar_rect.contains(pointer)) {
        cx.handled = true;
        return;
    }
    const std::optional<WorkspaceHit> target = hits.target_at(pointer);
    GridView* grid = nullptr;
    const std::optional<QueryResult>* slot = nullptr;
    if (const auto* hit_grid = hit_as<hit::Grid>(target)) {
        const bool query = hit_grid->slot == GridSlot::Query;
        grid = query ? &query_grid : &data_grid;
        slot = query ? &sessions.query_result : &sessions.data_result;
    }
    if (grid != nullptr) {
        if (wheel.mods.shift) {
            // Shift turns the vertical wheel sideways. One line down gives v = -1, which is 40
            // pixels.
            grid->scroll_horizontally(v * -40);
        } else {
            // The row count bounds the scroll; with no result in the slot it is 0.
            grid->scroll_rows(wheel_row_delta(v), *slot ? (*slot)->rows.size() : 0);
            if (h != 0) grid->scroll_horizontally(h);
        }
    } else if (hit_as<hit::SchemaTreeArea>(target) != nullptr) {
        schema_tree.scroll_tree(wheel_row_delta(v));
    } else if (hit_as<hit::StructureArea>(target) != nullptr ||
               hit_as<hit::StructureScrollbar>(target) != nullptr ||
               hit_as<hit::ForeignKeyTarget>(target) != nullptr) {
        // Structure rows scroll 26 pixels each.
        structure_tab.scroll_structure(static_cast<double>(wheel_row_delta(v)) * 26, sessions);
    } else {
        // Over anything else the wheel stays unhandled and requests no redraw.
        return;
    }
    redraw_requested = true;
    cx.handled = true;
}

void DbClientApp::route_button(const vesk_ui::PointerButtonEvent& button, vesk_ui::EventContext& cx) {
    const vesk_ui::Point p{button.position.x / button.scale, button.position.y / button.scale};
    pointer = p;
    const bool press = button.state == vesk_ui::KeyState::Pressed;
    const bool left = button.button == vesk_ui::PointerButton::Left;
    const auto consume = [&] {
        cx.handled = true;
        redraw_requested = true;
    };

    // Grid drags and the value viewer get the button first, releases included.
    if (route_grid_pointer(vesk_ui::Event{button}, cx)) return consume();
    // A release ends a divider drag wherever it happens.
    if (left && !press) {
        if (divider_drag) {
            divider_drag.reset();
            consume();
        }
        return;
    }
    if (!press) return;

    // A press takes the keyboard away from the F6 regions.
    focused_region.reset();
    const std::optional<WorkspaceHit> target = hits.target_at(p);
    if (const auto* grid = hit_as<hit::Grid>(target)) {
        press_grid(grid->slot, button, p, cx);
        return consume();
    }
    if (hit_as<hit::Divider>(target) != nullptr) {
        query_editor.set_focus(false);
        divider.focused = true;
        if (button.button == vesk_ui::PointerButton::Right) {
            open_resize_menu();
        } else if (left) {
            // A drag records the press's y and the editor's height; `route_pointer_move` measures
            // from these.
            divider_drag = std::pair{p.y, editor_rect.height()};
        }
        return consume();
    }
    // Non-left presses on anything but a grid or the divider do nothing further.
    if (!left) return;

    // A press anywhere but on the Snippets button or one of its rows closes the open menu, and still acts.
    if (layers.contains<layer::SnippetsMenu>() && !hit_as<hit::SnippetsButton>(target) &&
        !hit_as<hit::SnippetRow>(target)) {
        layers.close<layer::SnippetsMenu>();
        redraw_requested = true;
    }
    bool consumed = false;
    // `press_target` clears `consumed` for targets it leaves to their own widgets, and the editor
    // focus check then runs.
    if (target) press_target(*target, p, cx, consumed);
    if (consumed) return consume();

    // A press on the editor focuses it; any other unconsumed press takes the focus away.
    if (current_tab == WorkspaceTab::Query && hit_as<hit::Editor>(target) != nullptr) {
        query_editor.set_focus(true);
        divider.focused = false;
    } else {
        query_editor.set_focus(false);
    }
}

void DbClientApp::press_target(const WorkspaceHit& target, vesk_ui::Point p, vesk_ui::Context& cx,
                               bool& consumed) {
    consumed = true;
    // The status strip, then the structure tab, may turn the hit into an intent; when one does,
    // the visit below is skipped.
    std::optional<Intent> request = status_strip.press(target);
    if (!request) request = structure_tab.press(target, p, sessions);
    if (request) {
        apply(*request, cx);
        return;
    }
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, hit::SidebarToggle>) {
                toggle_sidebar();
                layout_workspace();
            } else if constexpr (std::is_same_v<T, hit::Scrim>) {
                close_sidebar();
                layout_workspace();
            } else if constexpr (std::is_same_v<T, hit::NewConnection>) {
                open_connection_dialog();
            } else if constexpr (std::is_same_v<T, hit::RemoveConnection>) {
                leave_session(LeaveRequest{LeaveRequest::Kind::Remove, t.index}, cx);
            } else if constexpr (std::is_same_v<T, hit::ConnectionRow>) {
                leave_session(LeaveRequest{LeaveRequest::Kind::Connect, t.index}, cx);
            } else if constexpr (std::is_same_v<T, hit::SchemaTreeArea>) {
                if (auto tree_hit = schema_tree.tree_hit(p.x, p.y)) {
                    const TreeHitEffect effect =
                        apply_tree_hit(schema_tree, sessions, *tree_hit, root_rect.width());
                    if (effect.close_sidebar) close_sidebar();
                    layout_workspace();
                } else {
                    query_editor.set_focus(false);
                }
            } else if constexpr (std::is_same_v<T, hit::Tab>) {
                switch_tab(t.tab);
            } else if constexpr (std::is_same_v<T, hit::ConfirmCancel>) {
                cancel_pending();
            } else if constexpr (std::is_same_v<T, hit::ConfirmRun>) {
                confirm_pending();
            } else if constexpr (std::is_same_v<T, hit::RunButton>) {
                run_editor_query();
            } else if constexpr (std::is_same_v<T, hit::CommitTransaction>) {
                ask_end_transaction(true);
            } else if constexpr (std::is_same_v<T, hit::RollbackTransaction>) {
                ask_end_transaction(false);
            } else if constexpr (std::is_same_v<T, hit::ExportButton>) {
                if (export_available()) request_export();
            } else if constexpr (std::is_same_v<T, hit::SnippetsButton>) {
                // `close` returns false when the menu was not open, so one press opens it and the
                // next closes it.
                if (!layers.close<layer::SnippetsMenu>()) layers.open(layer::SnippetsMenu{});
            } else if constexpr (std::is_same_v<T, hit::SnippetRow>) {
                layers.close<layer::SnippetsMenu>();
                // The row index is clamped to the last snippet.
                insert_snippet(std::min(t.index, kSnippets.size() - 1), cx);
            } else if constexpr (std::is_same_v<T, hit::Sidebar>) {
                // The sidebar's own panel: the press stops here and leaves the editor.
                query_editor.set_focus(false);
            } else if constexpr (std::is_same_v<T, hit::ConfirmationCard>) {
                // The modal card: the press stops here.
            } else if constexpr (std::is_same_v<T, hit::RunMenuButton>) {
                open_run_menu();
            } else {
                // The editor, the divider's release, and the widgets that handle their own events.
                consumed = false;
            }
        },
        target);
}

// F1 toggles the shortcut list under any modal, and F6 cycles regions only with no modal or the
// overlay sidebar. Alt+Enter opens the run menu on the Query tab. Every other shortcut needs the
// primary modifier.
bool DbClientApp::handle_shortcut(const vesk_ui::KeyEvent& key) {
    if (!is_pressed(key)) return false;
    const ModalLayer modal = top_modal();
    if (key.key.is_named(vesk_ui::NamedKey::F1) && key.mods.none()) {
        if (!layers.close<layer::ShortcutList>()) layers.open(layer::ShortcutList{});
        redraw_requested = true;
        return true;
    }
    if (key.key.is_named(vesk_ui::NamedKey::F6) && !key.mods.primary() && !key.mods.alt &&
        (modal == ModalLayer::None || modal == ModalLayer::OverlaySidebar)) {
        move_region_focus(key.mods.shift ? -1 : 1);
        return true;
    }
    if (key.key.is_named(vesk_ui::NamedKey::Enter) && key.mods.alt && !key.mods.primary() &&
        !key.mods.shift && modal == ModalLayer::None && current_tab == WorkspaceTab::Query) {
        open_run_menu();
        return true;
    }
    if (!key.mods.primary()) return false;
    const bool page_down = key.key.is_named(vesk_ui::NamedKey::PageDown);
    if ((page_down || key.key.is_named(vesk_ui::NamedKey::PageUp)) && modal == ModalLayer::None &&
        !sessions.connections.empty()) {
        step_tab(page_down ? 1 : -1);
        return true;
    }
    if (key.key.is_named(vesk_ui::NamedKey::Enter)) {
        // Primary+Enter confirms an open card under any modal; otherwise Shift runs the statement
        // at the caret, Alt runs the script, and plain Enter runs the editor's text.
        if (layers.contains<layer::Card>()) {
            confirm_pending();
        } else if (key.mods.shift) {
            run_statement_at_caret();
        } else if (key.mods.alt) {
            run_editor_script();
        } else {
            run_editor_query();
        }
        return true;
    }
    // The shifted test comes first, because the error-panel test below does not check Shift.
    if (key.mods.shift && key.key.is_char('e') && modal == ModalLayer::None) {
        request_export();
        return true;
    }
    if (key.key.is_char('e') && modal == ModalLayer::None) {
        open_error_panel();
        return true;
    }
    if ((key.key.is_char('k') || key.key.is_char('p')) && !key.mods.shift && modal == ModalLayer::None) {
        open_palette();
        return true;
    }
    // New connection and cancel are not gated by the modal layer.
    if (key.key.is_char('n')) {
        open_connection_dialog();
        return true;
    }
    if (key.key.text == ".") {
        cancel_running_query();
        return true;
    }
    return false;
}

// A destructive statement is parked for the confirmation card instead of running. The run is
// started before `run_sql` sends the SQL.
void DbClientApp::run_editor_query() {
    std::string sql = editor_sql();
    if (is_destructive(sql, sessions.classify_context())) {
        park(choice::Statement{std::move(sql), 0});
        return;
    }
    active_run.start(sql, 0);
    run_sql(std::move(sql));
}

void DbClientApp::confirm_pending() {
    answer_card(true);
}

void DbClientApp::cancel_pending() {
    answer_card(false);
}

void DbClientApp::run_sql(std::string sql) {
    redraw_requested = true;
    const ConnectionRecord* record = sessions.active_record();
    // With no active connection the run only sets the status error.
    if (record == nullptr) {
        sessions.status = SessionStatus::error(std::string(kConnectFirst));
        return;
    }
    // A refusal from `execute_operation` becomes the status error.
    if (auto refusal = execute_operation(db_operation::RunQuery{record->id.to_string(), std::move(sql)})) {
        sessions.status = SessionStatus::error(*refusal);
    }
}

bool DbClientApp::cancel_running_query() {
    // An export is cancelled only when no query cancel was issued, since `||` stops at the first
    // true.
    const bool issued = sessions.cancel_running() || cancel_export();
    redraw_requested = true;
    return issued;
}

void DbClientApp::switch_tab(WorkspaceTab tab) {
    current_tab = tab;
    divider.focused = false;
    // Leaving the Data tab drops its filter's focus, so no hidden field keeps the keyboard.
    if (tab != WorkspaceTab::Data && focused_region == FocusRegion::DataFilter)
        set_focus_region(std::nullopt);
    resize_menu.menu.close();
    // Entering the Data tab requests the page at the current filter and offset.
    if (tab == WorkspaceTab::Data) request_data_page(sessions.data_filter, sessions.page_offset);
    layout_workspace();
    redraw_requested = true;
}

void DbClientApp::open_connection_dialog() {
    connection_dialog.open_new();
    layers.open(layer::ConnectionDialog{});
    redraw_requested = true;
}

std::optional<vesk_ui::CursorShape> DbClientApp::cursor_shape(vesk_ui::Point position) {
    // While the password prompt is up, only its field shows a text cursor, and nothing beneath
    // changes the shape.
    if (top_modal() == ModalLayer::WorkspacePassword) {
        if (password_prompt.geometry().field.contains(position)) return vesk_ui::CursorShape::Text;
        return std::nullopt;
    }
    if (sessions.connections.empty()) return empty_state.cursor_shape(position);
    const std::optional<WorkspaceHit> target = hits.target_at(position);
    if (hit_as<hit::WorkspaceSync>(target) != nullptr) return vesk_ui::CursorShape::Pointer;
    if (const auto* grid = hit_as<hit::Grid>(target)) {
        const GridView& view = grid->slot == GridSlot::Query ? query_grid : data_grid;
        const std::optional<GridHit> at = view.hit(position);
        // A column-width drag keeps the resize cursor even after the pointer leaves the column
        // border.
        if (view.drag && view.drag->kind == GridDrag::Kind::ColumnWidth)
            return vesk_ui::CursorShape::ColumnResize;
        if (at && std::holds_alternative<grid_hit::ColumnBorder>(*at))
            return vesk_ui::CursorShape::ColumnResize;
    }
    // The divider and editor shapes apply only on the Query tab.
    if (current_tab != WorkspaceTab::Query) return std::nullopt;
    if (divider_rect.contains(position)) return vesk_ui::CursorShape::RowResize;
    return query_editor.cursor_shape(position);
}

std::optional<bool> DbClientApp::focus() const {
    // There is no editor focus to report when the editor is not shown.
    if (sessions.connections.empty() || current_tab != WorkspaceTab::Query) return std::nullopt;
    return query_editor.focus();
}

std::optional<vesk_ui::TextInputKind> DbClientApp::text_input_kind() const {
    // The platform only delivers typed text while some widget asks for it, so the answer must follow
    // whichever text widget has the keyboard: the dialog's field over everything else, else the editor.
    if (top_modal() == ModalLayer::SaveDialog) return export_flow.save_dialog()->text_input_kind();
    if (top_modal() == ModalLayer::WorkspacePassword) return password_prompt.text_input_kind();
    if (connection_dialog.open) return connection_dialog.text_input_kind();
    if (top_modal() == ModalLayer::Palette) return palette.field.text_input_kind();
    if (top_modal() == ModalLayer::None || top_modal() == ModalLayer::OverlaySidebar) {
        if (auto kind = sidebar_text_input_kind(*this)) return kind;
    }
    if (top_modal() == ModalLayer::None && focus().value_or(false)) return query_editor.text_input_kind();
    if (top_modal() == ModalLayer::None && current_tab == WorkspaceTab::Data &&
        focused_region == FocusRegion::DataFilter)
        return data_filter_input.text_input_kind();
    return std::nullopt;
}

// Follows the same order as `text_input_kind`, so the candidate window sits at the widget that
// receives the text.
std::optional<vesk_ui::Rect> DbClientApp::ime_cursor_rect() const {
    if (top_modal() == ModalLayer::SaveDialog) return export_flow.save_dialog()->ime_cursor_rect();
    if (top_modal() == ModalLayer::WorkspacePassword) return password_prompt.ime_cursor_rect();
    if (connection_dialog.open) return connection_dialog.ime_cursor_rect();
    if (top_modal() == ModalLayer::Palette) return palette.field.ime_cursor_rect();
    if (top_modal() == ModalLayer::None || top_modal() == ModalLayer::OverlaySidebar) {
        if (auto rect = sidebar_ime_cursor_rect(*this)) return rect;
    }
    if (top_modal() == ModalLayer::None && focus().value_or(false)) return query_editor.ime_cursor_rect();
    if (top_modal() == ModalLayer::None && current_tab == WorkspaceTab::Data &&
        focused_region == FocusRegion::DataFilter)
        return data_filter_input.ime_cursor_rect();
    return std::nullopt;
}

bool DbClientApp::captures_pointer() const {
    // Any drag or viewer capture keeps the pointer. The editor's capture counts only while the
    // editor is shown.
    if (divider_drag || query_grid.drag || data_grid.drag || grid_tools.value_viewer().captures_pointer())
        return true;
    return current_tab == WorkspaceTab::Query && !sessions.connections.empty() &&
           query_editor.captures_pointer();
}

}  // namespace db_client
