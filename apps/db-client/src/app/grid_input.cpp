// The results grids' own input: selection by pointer and keys, the copy commands and their menu, and the
// value viewer beside a grid. The routing in input.cpp hands these events over; drawing only reads.

#include <algorithm>

#include "app/db_client_app.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;

// Divides the event's physical position by its display scale, so a pointer at (300, 120) on a
// scale-2 display becomes (150, 60), the units the grid and viewer rectangles use.
vesk_ui::Point logical(vesk_ui::Point physical, double scale) {
    return {physical.x / scale, physical.y / scale};
}

}  // namespace

// Gives the Query grid only on the Query tab and only once a query result exists, and the Data
// grid in the same way. On any other tab, or with an empty slot, it gives nullopt, which the copy
// and viewer paths below take as nothing to act on.
std::optional<GridSlot> DbClientApp::current_grid_slot() const {
    if (current_tab == WorkspaceTab::Query && sessions.query_result) return GridSlot::Query;
    if (current_tab == WorkspaceTab::Data && sessions.data_result) return GridSlot::Data;
    return std::nullopt;
}

// Focus moves to the grid region and off the divider before the result check, so a press on an
// empty grid still takes the keyboard.
void DbClientApp::press_grid(GridSlot slot, const vesk_ui::PointerButtonEvent& button, vesk_ui::Point p,
                             vesk_ui::Context& cx) {
    GridView& grid = slot == GridSlot::Query ? query_grid : data_grid;
    const std::optional<QueryResult>& result =
        slot == GridSlot::Query ? sessions.query_result : sessions.data_result;
    set_focus_region(FocusRegion::Grid);
    divider.focused = false;
    // Without a result there is nothing to select, and `grid.press` needs `cx.text`, so both are
    // required before any button is handled.
    if (!result || cx.text == nullptr) return;
    if (button.button == vesk_ui::PointerButton::Right) {
        // A right press opens the copy menu only when it selected something under the pointer. The
        // menu is anchored to a 1×1 rectangle at the pointer.
        if (!grid.select_for_context_menu(p)) return;
        grid_tools.open_grid_menu(root_rect, vesk_ui::Rect{p.x, p.y, p.x + 1, p.y + 1});
        return;
    }
    if (button.button != vesk_ui::PointerButton::Left) return;
    // A press the grid reports as OpenValue opens the viewer. When the viewer is already shown, it
    // also reopens on any press that leaves a selection.
    const bool viewer_shown = grid_tools.viewer_shown(slot);
    // The open viewer follows the cell picked, as it follows the arrow keys.
    if (grid.press(p, button.mods.shift, button.clicks, *result, *cx.text) == GridPress::OpenValue ||
        (viewer_shown && grid.selection)) {
        open_value_viewer();
    }
}

// Returns true when a grid drag or the value viewer took the event; otherwise the hit-rectangle
// routing in input.cpp handles it. Moves keep drags going, releases end them, and presses reach
// the viewer only inside its rectangle.
bool DbClientApp::route_grid_pointer(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    const bool viewer_shown = grid_tools.viewer_shown(current_grid_slot());
    ValueViewer& value_viewer = grid_tools.value_viewer();
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        const vesk_ui::Point p = logical(move->position, move->scale);
        // Both grids are checked whatever the tab, so a drag that started on one grid is still
        // carried on and ended after the tab changes.
        for (GridView* grid : {&query_grid, &data_grid}) {
            if (grid->drag && grid->drag_to(p)) redraw_requested = true;
            if (grid->drag) cx.handled = true;
        }
        // The viewer gets moves while it captures the pointer, so a drag started inside it
        // continues when the pointer leaves its rectangle.
        if (viewer_shown && (value_viewer.captures_pointer() || value_viewer.rect().contains(p))) {
            value_viewer.handle_event(event, cx);
            redraw_requested = true;
        }
        return cx.handled;
    }
    const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event);
    if (button == nullptr) return false;
    const vesk_ui::Point p = logical(button->position, button->scale);
    if (button->state == vesk_ui::KeyState::Released) {
        bool taken = false;
        for (GridView* grid : {&query_grid, &data_grid}) {
            // `taken` is read before `release()` because the release clears the drag it tests.
            taken = taken || grid->drag.has_value();
            grid->release();
        }
        if (viewer_shown && value_viewer.captures_pointer()) {
            value_viewer.handle_event(event, cx);
            taken = true;
        }
        if (taken) redraw_requested = true;
        return taken;
    }
    // A press outside the shown viewer only takes the keyboard from it and returns false, so the
    // press still acts on whatever lies beneath.
    if (!viewer_shown || !value_viewer.rect().contains(p)) {
        value_viewer.set_focus(false);
        return false;
    }
    // A press in the viewer gives it the keyboard; its close button closes it.
    focused_region.reset();
    query_editor.set_focus(false);
    divider.focused = false;
    if (value_viewer.close_rect().contains(p)) {
        value_viewer.close();
        // The workspace is laid out again after closing, so the grid takes back the width the
        // viewer had.
        layout_workspace();
    } else if (value_viewer.save_rect().contains(p)) {
        // Saving needs the viewer's file bytes, which `save_value_to_file` dereferences, so the
        // save button does nothing without them.
        if (value_viewer.file_bytes()) save_value_to_file();
    } else {
        value_viewer.set_focus(true);
        value_viewer.handle_event(event, cx);
    }
    redraw_requested = true;
    return true;
}

// A focused, shown viewer takes every key, and Escape with no modifiers closes it. Otherwise keys
// act only while the grid region has focus.
bool DbClientApp::handle_grid_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx) {
    const bool viewer_shown = grid_tools.viewer_shown(current_grid_slot());
    ValueViewer& value_viewer = grid_tools.value_viewer();
    if (viewer_shown && value_viewer.focused()) {
        if (key.key.is_named(NamedKey::Escape) && key.mods.none()) {
            close_value_viewer();
            return true;
        }
        value_viewer.handle_event(vesk_ui::Event{key}, cx);
        return true;  // the viewer keeps its keys from the editor behind it
    }
    if (focused_region != FocusRegion::Grid) return false;
    auto [grid, result] = current_grid();
    if (grid == nullptr) return false;
    // `shift_only` excludes the primary modifier and Alt; `plain` means no modifier at all.
    const bool shift_only = key.mods.shift && !key.mods.primary() && !key.mods.alt;
    const bool plain = key.mods.none();
    // Each arrow becomes a step of -1, 0 or 1 on one axis; ArrowLeft gives down = 0 and right =
    // -1.
    const int down = key.key.is_named(NamedKey::ArrowDown) ? 1 : key.key.is_named(NamedKey::ArrowUp) ? -1 : 0;
    const int right = key.key.is_named(NamedKey::ArrowRight)  ? 1
                      : key.key.is_named(NamedKey::ArrowLeft) ? -1
                                                              : 0;
    // The open viewer shows the cell under the cursor wherever the keys take it.
    const auto moved = [&] {
        if (viewer_shown) open_value_viewer();
        return true;
    };
    // Shift extends the selection instead of moving a single-cell cursor.
    if ((down != 0 || right != 0) && (plain || shift_only)) {
        grid->move_cursor(down, right, shift_only);
        return moved();
    }
    // Home/End go to the row's first and last column, with Ctrl to the first and last loaded row too; a
    // move past either end is clamped by the grid, so the whole span is a safe step.
    const bool home = key.key.is_named(NamedKey::Home), end = key.key.is_named(NamedKey::End);
    const bool ctrl_only = key.mods.primary() && !key.mods.alt;
    if ((home || end) && (plain || shift_only || ctrl_only)) {
        const int sign = end ? 1 : -1;
        // The counts are capped at 2^20 columns and 2^30 rows so they fit in an int. With Ctrl,
        // End on 500 rows and 12 columns moves by (500, 12), and Home moves by (-500, -12).
        // Without Ctrl the row step is 0, so only the column changes.
        const int columns = static_cast<int>(std::min<std::size_t>(grid->column_widths.size(), 1u << 20));
        const int rows =
            ctrl_only ? static_cast<int>(std::min<std::size_t>(grid->row_order.size(), 1u << 30)) : 0;
        grid->move_cursor(sign * rows, sign * columns, key.mods.shift);
        return moved();
    }
    // Page Up/Down scroll inside the rows shown; paging through a table takes Alt.
    const int page = key.key.is_named(NamedKey::PageDown) ? 1 : key.key.is_named(NamedKey::PageUp) ? -1 : 0;
    if (page != 0 && (plain || shift_only)) {
        // The view and the cursor both move by a screen, so the cursor keeps its place on it.
        const int rows = static_cast<int>(std::max<std::size_t>(2, grid->visible_row_count())) - 1;
        // The view is scrolled within the row count, and then the cursor moves by the same step.
        grid->scroll_rows(page * rows, grid->row_order.size());
        grid->move_cursor(page * rows, 0, shift_only);
        return moved();
    }
    // Ctrl+Shift+A and other primary combinations return false, so later routing in input.cpp
    // still sees them.
    if (key.mods.primary() && !key.mods.alt) {
        if (key.key.is_char('a') && !key.mods.shift) {
            grid->select_all();
            return true;
        }
        if (key.key.is_char('c')) {
            copy_grid_selection(key.mods.shift ? GridCopy::TsvWithHeaders : GridCopy::Tsv, cx);
            return true;
        }
        return false;
    }
    if (plain && (key.key.is_named(NamedKey::Enter) || key.key.is_named(NamedKey::Space))) {
        // When there is no selection, a zero move is made first, so that a cursor cell exists for
        // the viewer to show.
        if (!grid->selection) grid->move_cursor(0, 0, false);
        open_value_viewer();
        return true;
    }
    if (plain && key.key.is_named(NamedKey::Escape) && viewer_shown) {
        close_value_viewer();
        return true;
    }
    if (key.key.is_named(NamedKey::ContextMenu) || (key.key.is_named(NamedKey::F10) && shift_only)) {
        if (!grid->selection) grid->move_cursor(0, 0, false);
        // The menu is anchored at the cursor cell's rectangle, or at the whole grid when the grid
        // gives no rectangle for that cell.
        const vesk_ui::Rect anchor = grid->cell_rect(grid->selection->cursor).value_or(grid->rect);
        grid_tools.open_grid_menu(root_rect, anchor);
        return true;
    }
    return false;
}

// While the copy menu is open it takes every event and asks for a redraw. A command chosen with
// the event copies at once.
bool DbClientApp::route_grid_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    if (!grid_tools.grid_menu().is_open()) return false;
    if (const std::optional<GridCopy> format = grid_tools.route_grid_menu(event, cx)) {
        copy_grid_selection(*format, cx);
    }
    redraw_requested = true;
    return true;
}

// A sample connection, or no active connection, writes INSERTs in the Sqlite dialect. The browsed
// table names the INSERT target only on the Data tab; otherwise the names stay empty and GridTools
// uses its query-result placeholder. An empty selection gives no intent and nothing happens.
void DbClientApp::copy_grid_selection(GridCopy format, vesk_ui::Context& cx) {
    const std::optional<GridSlot> slot = current_grid_slot();
    auto [grid, result] = current_grid();
    if (!slot || grid == nullptr || cx.clipboard == nullptr) return;
    InsertTarget insert;
    const ConnectionRecord* record = sessions.active_record();
    insert.engine = record == nullptr || record->is_sample ? Engine::Sqlite : record->engine;
    if (current_tab == WorkspaceTab::Data && sessions.selected_table) {
        insert.schema = sessions.selected_table->schema;
        insert.table = sessions.selected_table->table;
    }
    if (std::optional<Intent> request =
            GridTools::copy_grid_selection(format, {*slot, *grid, *result}, insert))
        apply(*request, cx);
}

void DbClientApp::open_value_viewer() {
    const std::optional<GridSlot> slot = current_grid_slot();
    auto [grid, result] = current_grid();
    if (!slot || grid == nullptr) return;
    // When there is no cursor cell, the layout and scroll are skipped and nothing changes.
    if (!grid_tools.open_value_viewer({*slot, *grid, *result})) return;
    layout_workspace();
    // The viewer narrows the grid during layout, so the cursor's column is scrolled back into
    // view.
    grid->scroll_to_cursor();
    redraw_requested = true;
}

// Requires the viewer to hold file bytes; both callers check this before calling.
void DbClientApp::save_value_to_file() {
    const ValueViewer& value_viewer = grid_tools.value_viewer();
    apply_export(export_flow.save_value(*value_viewer.file_bytes(), value_viewer.column()));
    redraw_requested = true;
}

void DbClientApp::close_value_viewer() {
    ValueViewer& value_viewer = grid_tools.value_viewer();
    if (!value_viewer.is_open()) return;
    const bool had_keyboard = value_viewer.focused();
    value_viewer.close();
    // The grid gets the keyboard back only when the viewer had it, so closing from elsewhere does
    // not move focus.
    if (had_keyboard) set_focus_region(FocusRegion::Grid);
    layout_workspace();
    redraw_requested = true;
}

void DbClientApp::layout_value_viewer() {
    const std::optional<GridSlot> slot = current_grid_slot();
    if (!slot) return;
    // Runs after the grid's rectangle is set, because it carves the viewer from that rectangle.
    grid_tools.layout_value_viewer(*slot == GridSlot::Query ? query_grid : data_grid, slot);
}

void DbClientApp::draw_value_viewer(vesk_ui::DrawContext& dc, GridSlot slot) {
    // Passing the current slot keeps the viewer hidden when its grid belongs to another tab.
    grid_tools.draw_value_viewer(dc, hits, slot, current_grid_slot());
}

void DbClientApp::draw_grid_menu(vesk_ui::DrawContext& dc) {
    grid_tools.draw_grid_menu(dc, hits);
}

std::optional<vesk_ui::AccessNode> DbClientApp::value_viewer_node(GridSlot slot) {
    return grid_tools.value_viewer_node(slot, current_grid_slot());
}

bool DbClientApp::perform_grid_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                      vesk_ui::Context& cx) {
    // Only Activate actions act. The close and save ids need the viewer open, and save also needs
    // its bytes. Any copy id closes the menu before copying.
    if (action.kind != vesk_ui::SemanticActionKind::Activate) return false;
    if (id == "db.value-viewer.close" && grid_tools.value_viewer().is_open()) {
        close_value_viewer();
        return true;
    }
    if (id == "db.value-viewer.save" && grid_tools.value_viewer().is_open() &&
        grid_tools.value_viewer().file_bytes()) {
        save_value_to_file();
        return true;
    }
    if (const std::optional<GridCopy> format = GridTools::copy_command(id)) {
        grid_tools.grid_menu().close();
        copy_grid_selection(*format, cx);
        return true;
    }
    return false;
}

}  // namespace db_client
