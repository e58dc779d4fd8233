// Keyboard reach and modal layers: which layer takes the events, the confirmation card's and the snippets
// menu's own keys, the F1 list, the F6 regions with their arrow keys, and the focus ring.

#include <algorithm>
#include <array>
#include <tuple>

#include "app/db_client_app.h"
#include "vesk_ui/painter.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

using vesk_ui::NamedKey;

// Points `key` at the event's KeyEvent, or sets it to null for any other event, and returns true
// only for a key press, so releases and repeats of other kinds are ignored. Callers read `key`
// only after a true result.
bool is_pressed_key(const vesk_ui::Event& event, const vesk_ui::KeyEvent*& key) {
    key = std::get_if<vesk_ui::KeyEvent>(&event);
    return key != nullptr && key->state == vesk_ui::KeyState::Pressed;
}

// A left press, in logical pixels.
std::optional<vesk_ui::Point> left_press(const vesk_ui::Event& event) {
    // Only a left-button press counts. The position is divided by the event's scale to give
    // logical pixels, so a press at x = 300 with scale 2 gives x = 150.
    const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event);
    if (button == nullptr || button->button != vesk_ui::PointerButton::Left ||
        button->state != vesk_ui::KeyState::Pressed) {
        return std::nullopt;
    }
    return vesk_ui::Point{button->position.x / button->scale, button->position.y / button->scale};
}

// Enter or Space pressed with no modifier held; Shift+Enter, for example, does not activate.
bool activates(const vesk_ui::KeyEvent& key) {
    return key.mods.none() && (key.key.is_named(NamedKey::Enter) || key.key.is_named(NamedKey::Space));
}

// A cursor moved by `delta` within [0, count).
std::size_t stepped(std::size_t cursor, int delta, std::size_t count) {
    // An empty list always gives 0. A cursor past the end is first pulled back to the last index,
    // then moved, then clamped, so there is no wrap-around. For example, cursor 7 with count 5 and
    // delta +1 becomes 4, then 5, then is clamped to 4; cursor 0 with delta -1 clamps to 0.
    if (count == 0) return 0;
    const auto moved = static_cast<std::ptrdiff_t>(std::min(cursor, count - 1)) + delta;
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(moved, 0, static_cast<std::ptrdiff_t>(count) - 1));
}

// Returns 0 for any other key, so callers can write `if (const int step = ...)` to test and use
// the step at once.
int vertical_step(const vesk_ui::KeyEvent& key) {
    if (key.key.is_named(NamedKey::ArrowUp)) return -1;
    if (key.key.is_named(NamedKey::ArrowDown)) return 1;
    return 0;
}

// Gives -1 for Left, +1 for Right and 0 otherwise, matching the sign rule of vertical_step.
int horizontal_step(const vesk_ui::KeyEvent& key) {
    if (key.key.is_named(NamedKey::ArrowLeft)) return -1;
    if (key.key.is_named(NamedKey::ArrowRight)) return 1;
    return 0;
}

}  // namespace

// Scans the layer stack from newest to oldest and returns the first entry whose widget still
// shows. The shortcut list, error panel and card count whenever their entry exists; the other
// layers count only while their widget reports itself open, and the snippets menu only on the
// Query tab. With no showing layer, a narrow window with an open sidebar gives OverlaySidebar,
// else None.
ModalLayer DbClientApp::top_modal() const {
    const auto& entries = layers.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A widget that closed itself leaves its entry until the next event or frame drops it; the
        // snippets menu waits on the other tabs.
        const std::optional<ModalLayer> shown = std::visit(
            [this](const auto& entry) -> std::optional<ModalLayer> {
                using T = std::decay_t<decltype(entry)>;
                if constexpr (std::is_same_v<T, layer::SaveDialog>) {
                    if (export_flow.shows_save_dialog()) return ModalLayer::SaveDialog;
                } else if constexpr (std::is_same_v<T, layer::WorkspacePassword>) {
                    if (password_prompt.is_open()) return ModalLayer::WorkspacePassword;
                } else if constexpr (std::is_same_v<T, layer::ConnectionDialog>) {
                    if (connection_dialog.open) return ModalLayer::Dialog;
                } else if constexpr (std::is_same_v<T, layer::ShortcutList>) {
                    return ModalLayer::Shortcuts;
                } else if constexpr (std::is_same_v<T, layer::ErrorPanel>) {
                    return ModalLayer::ErrorPanel;
                } else if constexpr (std::is_same_v<T, layer::Card>) {
                    return ModalLayer::Card;
                } else if constexpr (std::is_same_v<T, layer::Palette>) {
                    if (palette.is_open()) return ModalLayer::Palette;
                } else if constexpr (std::is_same_v<T, layer::SnippetsMenu>) {
                    if (current_tab == WorkspaceTab::Query) return ModalLayer::SnippetsMenu;
                }
                return std::nullopt;
            },
            *it);
        // A stale entry above does not hide a live one below it, because the scan simply moves on
        // to the next entry.
        if (shown) return *shown;
    }
    // The overlay sidebar ranks below every layer entry, so any showing layer takes events ahead
    // of it.
    if (is_narrow() && sidebar_open == SidebarChoice::Open) return ModalLayer::OverlaySidebar;
    return ModalLayer::None;
}

// Removes the entries of the four widgets that can close themselves: the save dialog, the password
// prompt, the connection dialog and the palette. Card, shortcut list, error panel and snippets
// menu entries are not removed here.
void DbClientApp::drop_closed_layers() {
    if (!(export_flow.shows_save_dialog())) layers.close<layer::SaveDialog>();
    if (!password_prompt.is_open()) layers.close<layer::WorkspacePassword>();
    if (!connection_dialog.open) layers.close<layer::ConnectionDialog>();
    if (!palette.is_open()) layers.close<layer::Palette>();
}

// The card opens with focus on Cancel, so an immediate Enter or Space cancels the choice rather
// than confirming it.
void DbClientApp::park(PendingChoice choice) {
    layers.open(layer::Card{std::move(choice), ConfirmationFocus::Cancel});
    redraw_requested = true;
}

// Returns a pointer into the card's layer entry, or null when no card is stacked.
const PendingChoice* DbClientApp::pending_choice() const {
    const layer::Card* card = layers.find<layer::Card>();
    return card ? &card->choice : nullptr;
}

// ---- The confirmation card --------------------------------------------------------------------------------

void DbClientApp::handle_card_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // The card owns the keyboard and the pointer: nothing reaches the tabs or the editor behind it.
    cx.handled = true;
    // Every event the card sees asks for a redraw, pointer moves included.
    redraw_requested = true;
    // A move only records the pointer, in logical pixels; the buttons act on presses alone.
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        pointer = {move->position.x / move->scale, move->position.y / move->scale};
        return;
    }
    // The Cancel rect is tested before the Run rect. A press on neither button, inside or outside
    // the card, is consumed and does nothing else.
    if (const auto p = left_press(event)) {
        pointer = *p;
        if (confirm_cancel_rect.contains(*p)) {
            cancel_pending();
        } else if (confirm_run_rect.contains(*p)) {
            confirm_pending();
        }
        return;
    }
    const vesk_ui::KeyEvent* key = nullptr;
    if (!is_pressed_key(event, key)) return;
    // Global shortcuts get the key first; when one takes it, the card's own keys are skipped.
    if (handle_shortcut(*key)) return;
    layer::Card* card = layers.find<layer::Card>();
    // The lookup can fail even here, and then the key is dropped.
    if (card == nullptr) return;
    // Modifiers are not checked, so Shift+Tab also switches between the two buttons.
    if (key->key.is_named(NamedKey::Tab)) {
        card->focus =
            card->focus == ConfirmationFocus::Cancel ? ConfirmationFocus::Run : ConfirmationFocus::Cancel;
    } else if (key->key.is_named(NamedKey::Escape)) {
        cancel_pending();
    } else if (activates(*key)) {
        if (card->focus == ConfirmationFocus::Run) {
            confirm_pending();
        } else {
            cancel_pending();
        }
    }
}

// Builds the accessibility node for the card: a modal dialog holding the statement, an optional
// reason, and the Cancel and Run buttons that mirror the focus kept in the layer entry.
vesk_ui::AccessNode DbClientApp::card_node() const {
    using vesk_ui::AccessNode;
    using vesk_ui::Role;
    const CardText text = card_text();
    AccessNode card;
    card.role = Role::Dialog;
    card.label = text.title;
    card.description = text.note;
    card.id = "db.confirm";
    card.modal = true;
    card.bounds = confirmation_card_rects(root_rect).card;
    AccessNode statement;
    statement.id = "db.confirm.statement";
    statement.role = Role::Label;
    statement.label = "Statement";
    const PendingChoice* choice = pending_choice();
    // For a pending statement, the exposed value is its SQL text; for any other choice it is the
    // card's body text.
    statement.value = choice && std::holds_alternative<choice::Statement>(*choice)
                          ? std::get<choice::Statement>(*choice).sql
                          : text.body;
    // With no card entry, Cancel is reported as focused, the same default that park sets.
    const ConfirmationFocus focus =
        layers.contains<layer::Card>() ? layers.find<layer::Card>()->focus : ConfirmationFocus::Cancel;
    std::vector<AccessNode> kids{std::move(statement)};
    if (!text.reason.empty()) {
        AccessNode reason;
        reason.id = "db.confirm.reason";
        reason.role = Role::Label;
        reason.label = "Why it asks";
        reason.value = reason_sentence(text.reason);
        kids.push_back(std::move(reason));
    }
    // Both buttons come from one tuple list. The Run label is `text.action.c_str()`, which points
    // into `text`; that stays alive until the function returns.
    for (auto [label, id, which, rect] :
         {std::tuple{"Cancel", "db.confirm.cancel", ConfirmationFocus::Cancel, confirm_cancel_rect},
          std::tuple{text.action.c_str(), "db.confirm.run", ConfirmationFocus::Run, confirm_run_rect}}) {
        AccessNode button;
        button.role = Role::Button;
        button.label = label;
        button.action_id = id;
        button.focusable = true;
        button.focused = focus == which;
        button.bounds = rect;
        kids.push_back(std::move(button));
    }
    return std::move(card).with_children(std::move(kids));
}

// ---- The snippets menu ------------------------------------------------------------------------------------

void DbClientApp::handle_snippets_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    cx.handled = true;
    redraw_requested = true;
    // Without a menu entry there is nothing to drive, yet the event stays consumed.
    layer::SnippetsMenu* open = layers.find<layer::SnippetsMenu>();
    if (open == nullptr) return;
    // This reference points into the layer entry, so it must not be used after close_menu removes
    // that entry.
    std::size_t& snippet_highlight = open->highlight;
    const auto close_menu = [this] { layers.close<layer::SnippetsMenu>(); };
    const vesk_ui::Rect menu = snippets_menu_rect(snippets_button_rect);
    // Rows are 28 logical pixels tall, counted from the menu's top and clamped to the last
    // snippet. A point 60 px below the top falls in row 2.
    const auto row_at = [&](vesk_ui::Point p) {
        return std::min(kSnippets.size() - 1, static_cast<std::size_t>((p.y - menu.y0) / 28));
    };
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        pointer = {move->position.x / move->scale, move->position.y / move->scale};
        // The highlight follows the pointer only while it is inside the menu; moves outside leave
        // it unchanged.
        if (menu.contains(pointer)) snippet_highlight = row_at(pointer);
        return;
    }
    if (const auto p = left_press(event)) {
        pointer = *p;
        // A press outside the menu only closes it: the menu is modal, so nothing beneath acts.
        const std::size_t row = row_at(*p);
        close_menu();
        if (menu.contains(*p)) insert_snippet(row, cx);
        return;
    }
    const vesk_ui::KeyEvent* key = nullptr;
    if (!is_pressed_key(event, key)) return;
    // A global shortcut also closes the menu, so the menu never stays open behind whatever the
    // shortcut brought up.
    if (handle_shortcut(*key)) {
        close_menu();
        return;
    }
    // Up and Down move the highlight without wrapping, through stepped.
    if (const int step = vertical_step(*key)) {
        snippet_highlight = stepped(snippet_highlight, step, kSnippets.size());
    } else if (activates(*key)) {
        // The index is copied first because close_menu removes the entry that snippet_highlight
        // refers to.
        const std::size_t chosen = snippet_highlight;
        close_menu();
        insert_snippet(chosen, cx);
    } else if (key->key.is_named(NamedKey::Escape) || key->key.is_named(NamedKey::Tab)) {
        close_menu();
    }
}

// Exposes each snippet as a menu item whose action id is "db.snippet:" followed by its index, with
// 1-based positions out of the snippet count.
vesk_ui::AccessNode DbClientApp::snippets_node() const {
    using vesk_ui::AccessNode;
    AccessNode menu;
    menu.role = vesk_ui::Role::Menu;
    menu.label = "SQL snippets";
    menu.id = "db.query.snippets-menu";
    menu.modal = true;
    menu.bounds = snippets_menu_rect(snippets_button_rect);
    const layer::SnippetsMenu* open = layers.find<layer::SnippetsMenu>();
    // With no menu entry, the first item is reported as focused.
    const std::size_t highlight = open ? open->highlight : 0;
    std::vector<AccessNode> items;
    for (std::size_t i = 0; i < kSnippets.size(); ++i) {
        AccessNode item;
        item.role = vesk_ui::Role::MenuItem;
        item.label = std::string(kSnippets[i].title);
        item.action_id = "db.snippet:" + std::to_string(i);
        item.focusable = true;
        item.focused = i == highlight;
        item.position_in_set = static_cast<std::uint32_t>(i + 1);
        item.set_size = static_cast<std::uint32_t>(kSnippets.size());
        items.push_back(std::move(item));
    }
    return std::move(menu).with_children(std::move(items));
}

// ---- The F1 list ------------------------------------------------------------------------------------------

void DbClientApp::handle_shortcuts_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    // Any left press, wherever it lands, closes the F1 list. Escape, F1, or an unmodified Enter or
    // Space also close it. Other keys are swallowed without a redraw.
    cx.handled = true;
    if (left_press(event)) {
        layers.close<layer::ShortcutList>();
        redraw_requested = true;
        return;
    }
    const vesk_ui::KeyEvent* key = nullptr;
    if (!is_pressed_key(event, key)) return;
    if (key->key.is_named(NamedKey::Escape) || key->key.is_named(NamedKey::F1) || activates(*key)) {
        layers.close<layer::ShortcutList>();
        redraw_requested = true;
    }
}

// ---- Regions ----------------------------------------------------------------------------------------------

std::vector<FocusRegion> DbClientApp::focus_regions() const {
    // Gives the regions in the order that F6 cycles through them. The list is empty with no
    // connections. The sidebar regions appear only while the sidebar takes clicks, and an overlay
    // sidebar leaves out all workspace regions. The editor appears only on Query, the data filter
    // only on Data with a selected table, and the grid only when the current tab has a result.
    std::vector<FocusRegion> regions;
    if (sessions.connections.empty()) return regions;
    if (sidebar_accepts_clicks()) {
        regions.push_back(FocusRegion::Connections);
        regions.push_back(FocusRegion::TreeFilter);
        regions.push_back(FocusRegion::SchemaTree);
        regions.push_back(FocusRegion::SavedQueries);
        regions.push_back(FocusRegion::History);
    }
    if (top_modal() == ModalLayer::OverlaySidebar) return regions;
    regions.push_back(FocusRegion::Tabs);
    if (current_tab == WorkspaceTab::Query) regions.push_back(FocusRegion::Editor);
    if (current_tab == WorkspaceTab::Data && sessions.selected_table)
        regions.push_back(FocusRegion::DataFilter);
    if ((current_tab == WorkspaceTab::Query && sessions.query_result) ||
        (current_tab == WorkspaceTab::Data && sessions.data_result)) {
        regions.push_back(FocusRegion::Grid);
    }
    return regions;
}

// Each input's focus is set from the region, so at most one of editor, tree filter and data filter
// keeps focus, and nullopt clears them all. The value viewer always loses focus. The divider loses
// focus only when the editor gains it.
void DbClientApp::set_focus_region(std::optional<FocusRegion> region) {
    focused_region = region;
    const bool editor = region == FocusRegion::Editor;
    query_editor.set_focus(editor);
    sidebar_panel.filter.set_focus(region == FocusRegion::TreeFilter);
    data_filter_input.set_focus(region == FocusRegion::DataFilter);
    grid_tools.value_viewer().set_focus(false);
    if (editor) divider.focused = false;
    // The connection cursor is limited to the active index; for example, cursor 4 with active 1
    // becomes 1.
    if (region == FocusRegion::Connections) connection_cursor = std::min(connection_cursor, sessions.active);
    redraw_requested = true;
}

// Cycles through focus_regions with wrap-around. Editor focus without a recorded region counts as
// the Editor region.
void DbClientApp::move_region_focus(int direction) {
    const std::vector<FocusRegion> regions = focus_regions();
    if (regions.empty()) return;
    std::optional<FocusRegion> current = focused_region;
    if (!current && query_editor.focus().value_or(false)) current = FocusRegion::Editor;
    const auto at = current ? std::find(regions.begin(), regions.end(), *current) : regions.end();
    const auto n = static_cast<std::ptrdiff_t>(regions.size());
    // When the current region is missing from the list, forward starts from -1 and lands on the
    // first region, while backward starts from 0 and lands on the last.
    std::ptrdiff_t index = at == regions.end() ? (direction > 0 ? -1 : 0) : at - regions.begin();
    // Adding n before the second modulo handles negative values. For example, index 0 with
    // direction -1 and n = 5 gives (-1 % 5 + 5) % 5 = 4.
    index = ((index + direction) % n + n) % n;
    set_focus_region(regions[static_cast<std::size_t>(index)]);
}

// Returns the grid and result of the current tab. Both are null on Structure, or when that tab has
// no result.
std::pair<GridView*, const QueryResult*> DbClientApp::current_grid() {
    if (current_tab == WorkspaceTab::Query && sessions.query_result)
        return {&query_grid, &*sessions.query_result};
    if (current_tab == WorkspaceTab::Data && sessions.data_result)
        return {&data_grid, &*sessions.data_result};
    return {nullptr, nullptr};
}

void DbClientApp::step_tab(int direction) {
    constexpr std::array<WorkspaceTab, 3> kOrder = {WorkspaceTab::Query, WorkspaceTab::Data,
                                                    WorkspaceTab::Structure};
    const auto at = std::find(kOrder.begin(), kOrder.end(), current_tab) - kOrder.begin();
    // Tabs wrap in the order Query, Data, Structure. Structure (2) +1 gives (2+1+3) % 3 = 0,
    // Query; Query -1 gives (0-1+3) % 3 = 2, Structure.
    switch_tab(kOrder[static_cast<std::size_t>((at + direction + 3) % 3)]);
}

// Returns true when the focused region used the key. A key with any modifier held, or with no
// region focused, is never taken here.
bool DbClientApp::handle_region_key(const vesk_ui::KeyEvent& key, vesk_ui::Context& cx) {
    if (!focused_region || !key.mods.none()) return false;
    const int down = vertical_step(key);
    const int right = horizontal_step(key);
    const bool enter = key.key.is_named(NamedKey::Enter) || key.key.is_named(NamedKey::Space);
    switch (*focused_region) {
        // Up and Down move the cursor. Enter or Space connects through leave_session, unless the
        // cursor lies past the list; any other key is declined.
        case FocusRegion::Connections: {
            const std::size_t count = sessions.connections.size();
            if (down != 0) {
                connection_cursor = stepped(connection_cursor, down, count);
            } else if (enter && connection_cursor < count) {
                leave_session(LeaveRequest{LeaveRequest::Kind::Connect, connection_cursor}, cx);
            } else {
                return false;
            }
            return true;
        }
        case FocusRegion::SchemaTree: {
            const std::size_t count = schema_tree.rows.size();
            if (count == 0) return false;
            // The cursor is clamped first because the tree may have lost rows since it last moved.
            tree_cursor = std::min(tree_cursor, count - 1);
            if (down != 0) {
                tree_cursor = stepped(tree_cursor, down, count);
                // Keep the cursor's row on screen.
                const std::size_t visible = std::max<std::size_t>(1, schema_tree.visible_row_count());
                if (tree_cursor < schema_tree.first_row) schema_tree.first_row = tree_cursor;
                if (tree_cursor >= schema_tree.first_row + visible)
                    schema_tree.first_row = tree_cursor + 1 - visible;
                return true;
            }
            const TreeRow& row = schema_tree.rows[tree_cursor];
            if (const auto* schema = std::get_if<TreeSchemaRow>(&row)) {
                const bool expanded = schema_tree.expanded_schemas.contains(schema->schema);
                // Right expands a collapsed schema, Left collapses an expanded one, and Enter
                // toggles either way. The opposite arrow does nothing but is still consumed.
                if ((right > 0 && !expanded) || (right < 0 && expanded) || enter) {
                    schema_tree.toggle_schema(schema->schema);
                    return true;
                }
                return right != 0;
            }
            // Any row that is not a schema row is read as either a table row or a column row.
            const auto* table = std::get_if<TreeTableRow>(&row);
            const auto* column = std::get_if<TreeColumnRow>(&row);
            const std::string& schema_name = table ? table->schema : column->schema;
            const std::string& table_name = table ? table->table : column->table;
            if (enter) {
                // Enter on a table or on one of its columns selects that table and then shows the
                // Data tab.
                const TreeHitEffect effect = apply_tree_hit(
                    schema_tree, sessions, SelectTable{schema_name, table_name}, root_rect.width());
                if (effect.close_sidebar) close_sidebar();
                // Enter asks for the table itself: its rows (already requested by the selection), not
                // only a selection in the tree.
                current_tab = WorkspaceTab::Data;
                redraw_requested = true;
                layout_workspace();
                return true;
            }
            if (right == 0) return false;
            const bool expanded = schema_tree.expanded_tables.contains({schema_name, table_name});
            // A table row toggles only when the arrow disagrees with its state: Right expands a
            // collapsed table and Left collapses an expanded one.
            if (table && ((right > 0) != expanded)) schema_tree.toggle_table(schema_name, table_name);
            if (column && right < 0) {
                // Left on a column goes back to its table row.
                while (tree_cursor > 0 &&
                       !std::holds_alternative<TreeTableRow>(schema_tree.rows[tree_cursor]))
                    --tree_cursor;
            }
            return true;
        }
        case FocusRegion::Tabs:
            // Left and Right step the tabs with wrap-around, and the region is set back to Tabs
            // after switch_tab.
            if (right == 0) return false;
            step_tab(right);
            focused_region = FocusRegion::Tabs;
            return true;
        case FocusRegion::Grid:
            (void)cx;
            return false;  // handle_grid_key takes the grid's keys first
        case FocusRegion::Editor:
        case FocusRegion::DataFilter:
            return false;
        // These sidebar regions hand the key to the sidebar's own handler.
        case FocusRegion::TreeFilter:
        case FocusRegion::SavedQueries:
        case FocusRegion::History:
            return handle_sidebar_region_key(*this, *focused_region, key, cx);
    }
    return false;
}

std::optional<vesk_ui::Rect> DbClientApp::focus_ring_rect() const {
    if (!focused_region) return std::nullopt;
    switch (*focused_region) {
        case FocusRegion::Connections:
            // Uses the laid-out hit rect of the cursor's connection row, or none if that row has
            // no rect.
            for (const auto& [index, rect] : connection_row_hits) {
                if (index == connection_cursor) return rect;
            }
            return std::nullopt;
        case FocusRegion::SchemaTree: {
            // Falls back to the whole tree rect when the tree is empty, or when the cursor row is
            // scrolled above the top or ends below the bottom. Example: y0 100, header 24, cursor
            // 5, first_row 2 and row height 22 give top = 100 + 24 + 3 × 22 = 190.
            if (schema_tree.rows.empty() || tree_cursor < schema_tree.first_row) return schema_tree.rect;
            const double top =
                schema_tree.rect.y0 + schema_tree.header_height +
                static_cast<double>(tree_cursor - schema_tree.first_row) * schema_tree.row_height;
            if (top + schema_tree.row_height > schema_tree.rect.y1) return schema_tree.rect;
            // The row ring is inset 2 px on each side.
            return vesk_ui::Rect{schema_tree.rect.x0 + 2, top, schema_tree.rect.x1 - 2,
                                 top + schema_tree.row_height};
        }
        case FocusRegion::Tabs:
            for (const auto& [tab, rect] : tab_hits) {
                if (tab == current_tab) return rect;
            }
            return std::nullopt;
        case FocusRegion::Editor:
            return editor_rect;
        case FocusRegion::DataFilter:
            return data_filter_rect;
        case FocusRegion::Grid: {
            // The Data tab uses the data grid and any other tab the query grid. The ring marks the
            // selection cursor's cell, or the default cell with no selection, and the whole grid
            // when that cell has no rect.
            const GridView& grid = current_tab == WorkspaceTab::Data ? data_grid : query_grid;
            const GridCell cursor = grid.selection ? grid.selection->cursor : GridCell{};
            return grid.cell_rect(cursor).value_or(grid.rect);
        }
        case FocusRegion::TreeFilter:
        case FocusRegion::SavedQueries:
        case FocusRegion::History:
            return sidebar_focus_ring(*this, *focused_region);
    }
    return std::nullopt;
}

// Draws nothing when the focused region is not among the current regions, such as Grid after its
// result is gone, or when its rect is missing or empty. The ring is a 2 px rounded stroke in the
// theme's focus colour.
void DbClientApp::draw_focus_ring(vesk_ui::DrawContext& dc) {
    const auto regions = focus_regions();
    if (!focused_region || std::find(regions.begin(), regions.end(), *focused_region) == regions.end())
        return;
    const auto rect = focus_ring_rect();
    if (!rect || rect->is_empty()) return;
    vesk_ui::Painter(dc.scene, dc.text, dc.transform)
        .stroke_rounded_rect(*rect, corner_radius(*rect, 4), dc.theme.colors.focus_ring, 2);
}

}  // namespace db_client
