// Input: routing every event in priority order (dialog, placeholder, resize menu, workspace, editor), the
// global shortcuts and the Run path.

#include <cmath>

#include "app/db_client_app.h"
#include "app/workspace_text.h"
#include "db/destructive.h"
#include "vesk_ui/widget/context_menu.h"

namespace db_client {

namespace {

constexpr std::string_view kConnectFirst = "Connect to a database before running SQL";
constexpr double kSnippetsMenuWidth = 240;
constexpr double kSnippetRowHeight = 28;

bool is_pressed(const vesk_ui::KeyEvent& key) {
    return key.state == vesk_ui::KeyState::Pressed;
}

template <class Hits>
std::optional<std::size_t> first_hit(const Hits& hits, vesk_ui::Point p) {
    for (const auto& [index, rect] : hits) {
        if (rect.contains(p)) return index;
    }
    return std::nullopt;
}

}  // namespace

vesk_ui::Rect snippets_menu_rect(const vesk_ui::Rect& button) {
    return {button.x0, button.y1 + 2, button.x0 + kSnippetsMenuWidth, button.y1 + 2 + 5 * kSnippetRowHeight};
}

std::string DbClientApp::editor_sql() const {
    return query_editor.editor.text();
}

void DbClientApp::handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // 1. The dialog is modal: it takes every event.
    if (connection_dialog.open) {
        if (auto record = connection_dialog.handle_event(event, cx)) add_connection(std::move(*record), cx);
        cx.handled = true;
        redraw_requested = true;
        return;
    }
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
        if (key != nullptr && is_pressed(*key) && handle_shortcut(*key)) {
            cx.handled = true;
            return;
        }
        if (resize_menu.menu.is_open()) {
            resize_menu.handle_event(event, cx);
            apply_child_commands();
            redraw_requested = true;
            if (cx.handled) return;
        }
    }
    // 4 to 9. The workspace's own controls.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, vesk_ui::PointerMoveEvent>) {
                route_pointer_move(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::FocusEvent>) {
                if (!e.gained) divider_drag.reset();
            } else if constexpr (std::is_same_v<E, vesk_ui::KeyEvent>) {
                if (is_pressed(e)) route_key(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::WheelEvent>) {
                route_wheel(e, cx);
            } else if constexpr (std::is_same_v<E, vesk_ui::PointerButtonEvent>) {
                route_button(e, cx);
            }
        },
        event);
    if (cx.handled) return;
    // 10. Everything else is the editor's.
    if (current_tab == WorkspaceTab::Query && !sessions.connections.empty()) {
        query_editor.handle_event(event, cx);
        if (query_editor.editor.take_dirty()) redraw_requested = true;
    }
}

void DbClientApp::route_pointer_move(const vesk_ui::PointerMoveEvent& move, vesk_ui::EventContext& cx) {
    pointer = {move.position.x / move.scale, move.position.y / move.scale};
    run_button_hovered = run_button_rect.contains(pointer);
    hovered_connection = first_hit(connection_row_hits, pointer);
    if (current_tab == WorkspaceTab::Query) query_grid.hovered_row = query_grid.row_hit(pointer.x, pointer.y);
    if (current_tab == WorkspaceTab::Data) data_grid.hovered_row = data_grid.row_hit(pointer.x, pointer.y);
    schema_tree.pointer = pointer;
    redraw_requested = true;
    if (current_tab == WorkspaceTab::Query && !sessions.connections.empty() && divider_drag) {
        const auto [start_y, start_height] = *divider_drag;
        set_editor_height(true, start_height + (pointer.y - start_y));
        cx.handled = true;
    }
}

void DbClientApp::route_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx) {
    if (handle_shortcut(key)) {
        cx.handled = true;
        return;
    }
    if (current_tab == WorkspaceTab::Query && divider.focused) {
        divider.handle_event(vesk_ui::Event{key}, cx);
        if (divider.pending) {
            apply_child_commands();
            cx.handled = true;
            return;
        }
    }
    if (key.key.is_named(vesk_ui::NamedKey::Escape)) {
        if (pending_confirmation) {
            cancel_pending();
        } else if (snippets_open) {
            snippets_open = false;
        } else if (is_narrow() && sidebar_open == SidebarChoice::Open) {
            close_sidebar();
        } else {
            return;
        }
        redraw_requested = true;
        cx.handled = true;
    }
}

void DbClientApp::route_wheel(const vesk_ui::WheelEvent& wheel, vesk_ui::EventContext& cx) {
    // The framework's positive dy scrolls towards the end; the grid's rule takes positive as towards the
    // start.
    const bool lines = wheel.unit == vesk_ui::WheelUnit::Lines;
    const double h = lines ? wheel.dx * 40 : wheel.dx;
    const double v = lines ? -wheel.dy : -wheel.dy / 24;

    GridView* grid = nullptr;
    const std::optional<QueryResult>* slot = nullptr;
    if (current_tab == WorkspaceTab::Query && query_grid.rect.contains(pointer)) {
        grid = &query_grid;
        slot = &sessions.query_result;
    } else if (current_tab == WorkspaceTab::Data && data_grid.rect.contains(pointer)) {
        grid = &data_grid;
        slot = &sessions.data_result;
    }
    if (grid != nullptr) {
        if (wheel.mods.shift) {
            grid->scroll_horizontally(v * -40);
        } else {
            grid->scroll_rows(wheel_row_delta(v), *slot ? (*slot)->rows.size() : 0);
            if (h != 0) grid->scroll_horizontally(h);
        }
    } else if (schema_tree.rect.contains(pointer)) {
        schema_tree.scroll_tree(wheel_row_delta(v));
    } else {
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

    // 8. The divider (query tab with connections).
    if (current_tab == WorkspaceTab::Query && !sessions.connections.empty()) {
        if (left && !press) {
            if (divider_drag) {
                divider_drag.reset();
                consume();
            }
            return;
        }
        if (press && divider_rect.contains(p)) {
            query_editor.set_focus(false);
            divider.focused = true;
            if (button.button == vesk_ui::PointerButton::Right) {
                open_resize_menu();
            } else if (left) {
                divider_drag = std::pair{p.y, editor_rect.height()};
            }
            consume();
            return;
        }
    }
    if (!left || !press) return;

    // 9. Left presses, in order.
    if (toggle_visible() && toggle_rect.contains(p)) {
        toggle_sidebar();
        layout_workspace();
        return consume();
    }
    if (!scrim_rect.is_empty() && scrim_rect.contains(p) && !sidebar_rect.contains(p)) {
        close_sidebar();
        layout_workspace();
        return consume();
    }
    if (sidebar_accepts_clicks() && press_sidebar(p, cx)) return consume();
    for (const auto& [tab, rect] : tab_hits) {
        if (rect.contains(p)) {
            switch_tab(tab);
            return consume();
        }
    }
    if (current_tab == WorkspaceTab::Data && sessions.data_result) {
        if (auto column = data_grid.header_hit(p.x, p.y)) {
            data_grid.toggle_sort(*column, *sessions.data_result);
            return consume();
        }
    }
    if (current_tab == WorkspaceTab::Query && press_query_tab(p, cx)) return consume();
    if (sidebar_accepts_clicks()) {
        if (auto hit = schema_tree.tree_hit(p.x, p.y)) {
            const TreeHitEffect effect = apply_tree_hit(schema_tree, sessions, *hit, root_rect.width());
            if (effect.close_sidebar) close_sidebar();
            layout_workspace();
            return consume();
        }
    }
    if (current_tab != WorkspaceTab::Query) {
        query_editor.set_focus(false);
    } else if (editor_rect.contains(p)) {
        query_editor.set_focus(true);
        divider.focused = false;
    } else {
        query_editor.set_focus(false);
    }
}

bool DbClientApp::press_sidebar(vesk_ui::Point p, vesk_ui::Context& cx) {
    if (new_connection_button_rect.contains(p)) {
        open_connection_dialog();
        return true;
    }
    if (auto index = first_hit(connection_remove_hits, p)) {
        if (*index < sessions.connections.size()) remove_connection(*index, cx);
        return true;
    }
    if (auto index = first_hit(connection_row_hits, p)) {
        if (*index < sessions.connections.size()) {
            const auto refusal =
                execute_operation(db_operation::Connect{sessions.connections[*index].id.to_string()});
            if (refusal) sessions.status = SessionStatus::error(*refusal);
        }
        return true;
    }
    return false;
}

bool DbClientApp::press_query_tab(vesk_ui::Point p, vesk_ui::Context& cx) {
    if (pending_confirmation) {
        if (confirm_cancel_rect.contains(p)) {
            cancel_pending();
            return true;
        }
        if (confirm_run_rect.contains(p)) {
            confirm_pending();
            return true;
        }
    }
    if (sessions.running_query && cancel_button_rect.contains(p)) {
        cancel_running_query();
        return true;
    }
    if (run_button_rect.contains(p)) {
        run_editor_query();
        return true;
    }
    if (snippets_button_rect.contains(p)) {
        snippets_open = !snippets_open;
        return true;
    }
    if (snippets_open) {
        const vesk_ui::Rect menu = snippets_menu_rect(snippets_button_rect);
        snippets_open = false;
        if (menu.contains(p)) {
            const auto row = static_cast<std::size_t>((p.y - menu.y0) / kSnippetRowHeight);
            insert_snippet(std::min(row, kSnippets.size() - 1), cx);
            return true;
        }
    }
    if (sessions.query_result) {
        if (auto column = query_grid.header_hit(p.x, p.y)) {
            query_grid.toggle_sort(*column, *sessions.query_result);
            return true;
        }
    }
    return false;
}

bool DbClientApp::handle_shortcut(const vesk_ui::KeyEvent& key) {
    if (!is_pressed(key) || !key.mods.primary()) return false;
    if (key.key.is_named(vesk_ui::NamedKey::Enter)) {
        if (pending_confirmation) {
            confirm_pending();
        } else {
            run_editor_query();
        }
        return true;
    }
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

void DbClientApp::run_editor_query() {
    std::string sql = editor_sql();
    const ConnectionRecord* record = sessions.active_record();
    // A sample record always opens the SQLite sample, whatever its engine field says.
    const std::optional<Engine> engine =
        record ? std::optional(record->is_sample ? Engine::Sqlite : record->engine) : std::nullopt;
    if (is_destructive(sql, engine)) {
        pending_confirmation = std::move(sql);
        redraw_requested = true;
        return;
    }
    run_sql(std::move(sql));
}

void DbClientApp::confirm_pending() {
    if (!pending_confirmation) return;
    std::string sql = std::move(*pending_confirmation);
    pending_confirmation.reset();
    run_sql(std::move(sql));
}

void DbClientApp::cancel_pending() {
    pending_confirmation.reset();
    redraw_requested = true;
}

void DbClientApp::run_sql(std::string sql) {
    redraw_requested = true;
    const ConnectionRecord* record = sessions.active_record();
    if (record == nullptr) {
        sessions.status = SessionStatus::error(std::string(kConnectFirst));
        return;
    }
    if (auto refusal = execute_operation(db_operation::RunQuery{record->id.to_string(), std::move(sql)})) {
        sessions.status = SessionStatus::error(*refusal);
    }
}

bool DbClientApp::cancel_running_query() {
    const bool issued = sessions.cancel_running();
    redraw_requested = true;
    return issued;
}

void DbClientApp::switch_tab(WorkspaceTab tab) {
    current_tab = tab;
    divider.focused = false;
    resize_menu.menu.close();
    if (tab == WorkspaceTab::Data) sessions.request_page();
    layout_workspace();
    redraw_requested = true;
}

void DbClientApp::open_connection_dialog() {
    connection_dialog.open_new();
    redraw_requested = true;
}

std::optional<vesk_ui::CursorShape> DbClientApp::cursor_shape(vesk_ui::Point position) {
    if (sessions.connections.empty()) return empty_state.cursor_shape(position);
    if (current_tab != WorkspaceTab::Query) return std::nullopt;
    if (divider_rect.contains(position)) return vesk_ui::CursorShape::RowResize;
    return query_editor.cursor_shape(position);
}

std::optional<bool> DbClientApp::focus() const {
    if (sessions.connections.empty() || current_tab != WorkspaceTab::Query) return std::nullopt;
    return query_editor.focus();
}

std::optional<vesk_ui::TextInputKind> DbClientApp::text_input_kind() const {
    if (focus().value_or(false)) return query_editor.text_input_kind();
    return std::nullopt;
}

std::optional<vesk_ui::Rect> DbClientApp::ime_cursor_rect() const {
    if (focus().value_or(false)) return query_editor.ime_cursor_rect();
    return std::nullopt;
}

bool DbClientApp::captures_pointer() const {
    if (divider_drag) return true;
    return current_tab == WorkspaceTab::Query && !sessions.connections.empty() &&
           query_editor.captures_pointer();
}

}  // namespace db_client
