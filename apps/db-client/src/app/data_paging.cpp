// The Data tab: paging through the selected table, the page-size choice, the WHERE filter field, the tab's
// title and the accessibility nodes of its controls and grid.

#include <algorithm>

#include "app/db_client_app.h"
#include "db/browse_statement.h"
#include "db/destructive.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/widget/button.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

using vesk_ui::AccessNode;
using vesk_ui::Rect;
using vesk_ui::Role;
using vesk_ui::SemanticActionKind;

// Pixel sizes of the Data tab's controls; the page buttons and page-size choice are measured
// leftwards from the toolbar's right edge with these widths.
constexpr double kInset = 8;
constexpr double kFilterRowHeight = 34;
constexpr double kFilterLabelWidth = 58;
constexpr double kPreviousWidth = 92;
constexpr double kNextWidth = 72;
constexpr double kPageSizeWidth = 52;
constexpr std::string_view kPreviousLabel = "‹ Previous";
constexpr std::string_view kNextLabel = "Next ›";
// Each page-size choice's action id is this prefix followed by its number, e.g.
// "db.data.page-size:500"; perform_data_action strips the prefix to find the size.
constexpr std::string_view kPageSizePrefix = "db.data.page-size:";

// The engine whose reading of SQL applies: a sample record always opens the SQLite sample.
Engine engine_for(const ConnectionRecord& record) {
    return record.is_sample ? Engine::Sqlite : record.engine;
}

// Rows are shown one-based and `last` is the exclusive end offset, so offset 100 with last 200
// reads "rows 101–200".
std::string rows_range(const TableRef& table, std::uint64_t offset, std::uint64_t last) {
    return table.schema + "." + table.table + "   ·   rows " + std::to_string(offset + 1) + "–" +
           std::to_string(last);
}

// A focusable button node; `disabled` marks it without taking it out of the focus order.
AccessNode button_node(std::string label, std::string action_id, const Rect& bounds, bool disabled) {
    AccessNode n;
    n.role = Role::Button;
    n.label = std::move(label);
    n.action_id = std::move(action_id);
    n.focusable = true;
    n.disabled = disabled;
    n.bounds = bounds;
    return n;
}

// The top y that centres text of `text_height` in `band`: a band from 10 to 44 with 12 px text
// gives 10 + (34 − 12) / 2 = 21.
double centred_y(const Rect& band, double text_height) {
    return band.y0 + (band.height() - text_height) / 2;
}

}  // namespace

std::string data_page_title(const TableRef& table, std::uint64_t offset, std::size_t rows_on_page,
                            const TableInfo* info) {
    // Without table info there is no count, and the end is simply offset plus the rows shown.
    const std::optional<std::int64_t> count = info != nullptr ? info->row_count : std::nullopt;
    const std::uint64_t end = offset + rows_on_page;
    // A known count caps the last row: offset 200, 100 rows on the page and a count of 250 give
    // min(300, 250), so "rows 201–250".
    const std::uint64_t last = count ? std::min<std::uint64_t>(end, static_cast<std::uint64_t>(*count)) : end;
    std::string title = rows_range(table, offset, last);
    // Without a count the estimate stands in, marked; without either the total is left out.
    if (const std::optional<std::string> total = info != nullptr ? row_count_label(*info) : std::nullopt)
        title += " of " + *total;
    return title;
}

std::string filtered_page_title(const TableRef& table, std::uint64_t offset, std::size_t rows_on_page,
                                std::optional<std::int64_t> count) {
    // Unlike data_page_title, the end here is never capped by the count, and a missing count
    // leaves the total out entirely.
    std::string title = rows_range(table, offset, offset + rows_on_page);
    if (count) title += " of " + std::to_string(*count);
    return title;
}

std::string page_size_label(std::uint64_t size) {
    std::string digits = std::to_string(size);
    // Inserts a comma every three digits counting from the right: "1234567" has size 7, so a comma
    // goes in at 4 ("1234,567"), then at 1 ("1,234,567"), and the loop stops at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

bool DbClientApp::can_page_data(int direction) const {
    // Paging needs a selected table, a shown result and a non-zero page size; going back then
    // needs only a non-zero offset.
    if (!sessions.selected_table || !sessions.data_result || sessions.page_size == 0) return false;
    if (direction < 0) return sessions.page_offset > 0;
    // A short page is the last one; so is one that reaches the count.
    if (sessions.data_result->rows.size() < sessions.page_size) return false;
    const std::uint64_t next = sessions.page_offset + sessions.page_size;
    std::optional<std::int64_t> count = sessions.filtered_count;
    // With a blank filter, the catalogue's row count for the table replaces the filtered count.
    if (filter_is_blank(sessions.data_filter)) {
        const TableInfo* info =
            find_table(sessions.catalog, sessions.selected_table->schema, sessions.selected_table->table);
        count = info != nullptr ? info->row_count : std::nullopt;
    }
    // With no count known, a full page is taken to have a next one. Offset 400, size 100 and count
    // 500 give next 500, which is not below 500, so there is no next page.
    return !count || next < static_cast<std::uint64_t>(*count);
}

bool DbClientApp::page_data(int direction) {
    if (!can_page_data(direction)) return false;
    // Going back never passes zero: offset 50 with size 100 goes to 0 rather than wrapping. Going
    // forward adds one page size.
    const std::uint64_t offset =
        direction < 0 ? sessions.page_offset - std::min(sessions.page_offset, sessions.page_size)
                      : sessions.page_offset + sessions.page_size;
    request_data_page(sessions.data_filter, offset);
    // The new page is shown from its first row, not the old scroll position.
    data_grid.first_row = 0;
    redraw_requested = true;
    return true;
}

bool DbClientApp::handle_data_paging_key(const vesk_ui::KeyEvent& key) {
    using vesk_ui::NamedKey;
    // Taken only while the Data tab's grid has the keyboard, and only for Alt alone (no Ctrl,
    // Shift or Super) with PageUp or PageDown.
    if (current_tab != WorkspaceTab::Data || focused_region != FocusRegion::Grid) return false;
    if (!key.mods.alt || key.mods.ctrl || key.mods.shift || key.mods.super) return false;
    const bool down = key.key.is_named(NamedKey::PageDown);
    if (!down && !key.key.is_named(NamedKey::PageUp)) return false;
    // Taken at either end too, so the key does nothing else there.
    page_data(down ? 1 : -1);
    return true;
}

void DbClientApp::request_data_page(std::string filter, std::uint64_t offset) {
    const ConnectionRecord* record = sessions.active_record();
    if (!sessions.selected_table || record == nullptr) return;
    redraw_requested = true;
    // A blank filter is emptied, so an unfiltered read skips every check below and stores an empty
    // filter.
    if (filter_is_blank(filter)) filter.clear();
    if (!filter.empty()) {
        // A filtered page runs like a query, one at a time; the page shown stays until it can.
        if (sessions.running_query || sessions.running_export) {
            sessions.status = SessionStatus::error("A query is already running");
            return;
        }
        const Engine engine = engine_for(*record);
        if (const std::optional<std::string> problem = filter_problem(filter, engine)) {
            sessions.status = SessionStatus::error(*problem);
            return;
        }
        const TableRef& table = *sessions.selected_table;
        std::string sql =
            browse_statement(engine, table.schema, table.table, sessions.page_size, offset, filter);
        // The whole statement is judged, as the engine reads it: a filter that ends the SELECT and starts
        // another statement, or names a data-changing keyword, asks first.
        if (is_destructive(sql, sessions.classify_context())) {
            // Parked on the confirmation card with the built SQL, the filter and the offset; the
            // stored filter and offset stay as they were.
            park(choice::DataPage{std::move(sql), std::move(filter), offset});
            return;
        }
    }
    // The filter and offset are recorded only after every check passes; each refused path returns
    // earlier and leaves both untouched.
    sessions.data_filter = std::move(filter);
    sessions.page_offset = offset;
    sessions.request_page();
}

void DbClientApp::apply_data_filter() {
    data_grid.first_row = 0;
    // The field's text is passed as typed; request_data_page treats blank text as no filter.
    request_data_page(data_filter_input.text(), 0);
}

void DbClientApp::clear_data_filter() {
    data_filter_input.set_text("");
    // The field is emptied in every case, but a read is requested only when a filter actually
    // applied. So Escape on an unfiltered table reads nothing again.
    if (filter_is_blank(sessions.data_filter)) return;
    data_grid.first_row = 0;
    request_data_page({}, 0);
}

void DbClientApp::set_data_page_size(std::uint64_t size) {
    // A zero size, or the size already in use, does nothing.
    if (size == 0 || size == sessions.page_size) return;
    // The offset is rounded down to a multiple of the new size: offset 1500 with size 1000 becomes
    // 1000, and offset 1500 with size 500 stays 1500.
    sessions.page_size = size;
    data_grid.first_row = 0;
    // The page that holds the first row shown so far.
    request_data_page(sessions.data_filter, sessions.page_offset / size * size);
}

void DbClientApp::follow_selected_table() {
    // Compared every call: only a change of the selected table empties the field, so text typed
    // for the same table is kept.
    if (filter_table == sessions.selected_table) return;
    filter_table = sessions.selected_table;
    data_filter_input.set_text("");
}

void DbClientApp::layout_data_tab_items() {
    // Every Data-tab rectangle is reset first, so on other tabs or without a table they stay
    // empty. draw_data_controls and route_data_tab_event then skip the tab because
    // data_filter_rect is empty.
    previous_page_rect = next_page_rect = data_filter_label_rect = data_filter_rect = data_cancel_rect = {};
    page_size_rects = {};
    const double top = main_rect.y0 + header_band_height;
    const double x0 = main_rect.x0 + kInset;
    const double x1 = main_rect.x1 - kInset;
    // The grid rectangle is set on every tab; the filter row's height is reserved above it only
    // while a table is selected.
    const double grid_top = top + toolbar_band_height + (sessions.selected_table ? kFilterRowHeight : 0);
    data_grid.rect = {x0, grid_top, x1, main_rect.y1 - kInset};
    if (current_tab != WorkspaceTab::Data || !sessions.selected_table) return;
    const double y0 = top + band_inset;
    const double y1 = top + toolbar_band_height - band_inset;
    // Laid right to left: Next at the right edge, Previous 6 px to its left, and the page-size
    // buttons ending 14 px left of Previous, placed left to right.
    next_page_rect = {x1 - kNextWidth, y0, x1, y1};
    previous_page_rect = {next_page_rect.x0 - 6 - kPreviousWidth, y0, next_page_rect.x0 - 6, y1};
    double x = previous_page_rect.x0 - 14 - kPageSizeWidth * static_cast<double>(kDataPageSizes.size());
    for (Rect& rect : page_size_rects) {
        rect = {x, y0, x + kPageSizeWidth, y1};
        x += kPageSizeWidth;
    }
    const double row_y0 = top + toolbar_band_height;
    // The field row is 4 px shorter than its band, leaving a gap above the grid.
    const Rect row{x0, row_y0, x1, row_y0 + kFilterRowHeight - 4};
    data_filter_label_rect = {row.x0, row.y0, row.x0 + kFilterLabelWidth, row.y1};
    // A filtered page runs like a query: its Cancel sits at the field's end while it runs.
    const bool running = sessions.running_query.has_value() && !filter_is_blank(sessions.data_filter);
    // While a filtered page runs, 84 px are taken from the field's end: an 8 px gap and a 76 px
    // Cancel button.
    const double field_end = running ? row.x1 - 84 : row.x1;
    data_filter_rect = {data_filter_label_rect.x1, row.y0, field_end, row.y1};
    if (running) data_cancel_rect = {field_end + 8, row.y0, row.x1, row.y1};
    data_filter_input.apply_layout_external(data_filter_rect);
}

void DbClientApp::draw_data_controls(vesk_ui::DrawContext& dc) {
    // An empty filter rectangle means the layout hid the Data tab's controls, so nothing is drawn
    // or hit-recorded.
    if (data_filter_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    using vesk_ui::ButtonState;
    using vesk_ui::ButtonTone;
    const auto button = [&](const Rect& rect, std::string_view label, bool enabled, bool chosen) {
        // Disabled wins over chosen, and chosen over hovered; a chosen button also takes the
        // Primary tone.
        const ButtonState state = !enabled                 ? ButtonState::Disabled
                                  : chosen                 ? ButtonState::Pressed
                                  : rect.contains(pointer) ? ButtonState::Hovered
                                                           : ButtonState::Normal;
        vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, rect, label,
                               chosen ? ButtonTone::Primary : ButtonTone::Neutral, state, 6, 12,
                               p.transform());
    };
    for (std::size_t i = 0; i < kDataPageSizes.size(); ++i) {
        // The hit covers the full rectangle, while the button is painted through inflate(-1, 0).
        hits.add(page_size_rects[i], hit::PageSize{kDataPageSizes[i]});
        button(page_size_rects[i].inflate(-1, 0), page_size_label(kDataPageSizes[i]), true,
               sessions.page_size == kDataPageSizes[i]);
    }
    // The page buttons' hits are recorded even when they are disabled; page_data checks
    // can_page_data again on press and does nothing at either end.
    hits.add(previous_page_rect, hit::DataPage{-1});
    button(previous_page_rect, kPreviousLabel, can_page_data(-1), false);
    hits.add(next_page_rect, hit::DataPage{1});
    button(next_page_rect, kNextLabel, can_page_data(1), false);

    const double h = dc.text.measure("WHERE", 12).height;
    p.text("WHERE", {data_filter_label_rect.x0 + 4, centred_y(data_filter_label_rect, h)}, 12,
           colors.text_muted);
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    p.fill_rect(data_filter_rect, palette.surface);
    data_filter_input.draw(dc);
    hits.add(data_filter_rect, hit::DataFilter{});
    // The hint shows only over an empty field without focus, and is clipped to the field's width
    // less 16 px.
    if (data_filter_input.text().empty() && !data_filter_input.focus().value_or(false)) {
        const std::string_view hint = "Filter rows: a condition such as id > 100; Enter applies";
        const double hh = dc.text.measure(hint, 12).height;
        p.text(hint, {data_filter_rect.x0 + 8, centred_y(data_filter_rect, hh)}, 12, colors.text_muted,
               data_filter_rect.width() - 16);
    }
    // Cancel appears only while the layout gave it a rectangle, that is, while a filtered page
    // runs.
    if (!data_cancel_rect.is_empty()) {
        hits.add(data_cancel_rect, hit::CancelQuery{});
        button(data_cancel_rect, "Cancel", true, false);
    }
}

bool DbClientApp::route_data_tab_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    using vesk_ui::NamedKey;
    if (current_tab != WorkspaceTab::Data || data_filter_rect.is_empty()) return false;
    const bool field_focused = focused_region == FocusRegion::DataFilter;
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        // The pointer position is divided by the scale so it can be compared with the hit
        // rectangles the last frame recorded.
        const vesk_ui::Point p{button->position.x / button->scale, button->position.y / button->scale};
        const std::optional<WorkspaceHit> target = hits.target_at(p);
        const bool on_field = target && std::holds_alternative<hit::DataFilter>(*target);
        if (button->state == vesk_ui::KeyState::Pressed && button->button == vesk_ui::PointerButton::Left) {
            // A left press on the field gives it the keyboard and passes the same press on, so the
            // field can act on it as well.
            if (on_field) {
                if (!field_focused) set_focus_region(FocusRegion::DataFilter);
                data_filter_input.handle_event(event, cx);
                cx.handled = true;
                redraw_requested = true;
                return true;
            }
            const auto* page = target ? std::get_if<hit::DataPage>(&*target) : nullptr;
            const auto* size = target ? std::get_if<hit::PageSize>(&*target) : nullptr;
            // Presses on other targets, and right or middle presses, are left to the rest of the
            // routing.
            if (page == nullptr && size == nullptr) return false;
            if (page != nullptr) page_data(page->direction);
            if (size != nullptr) set_data_page_size(size->size);
            cx.handled = true;
            redraw_requested = true;
            return true;
        }
        // Releases end a selection drag in the field.
        if (field_focused && data_filter_input.dragging()) {
            data_filter_input.handle_event(event, cx);
            return cx.handled = true;
        }
        return false;
    }
    // Everything below applies only while the filter field has the keyboard.
    if (!field_focused) return false;
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        if (!data_filter_input.dragging()) return false;
        // The move is wrapped back into an Event for the field, and only while a selection drag is
        // under way.
        data_filter_input.handle_event(vesk_ui::Event{*move}, cx);
        redraw_requested = true;
        return true;
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event)) {
        // Key releases are never taken.
        if (key->state != vesk_ui::KeyState::Pressed) return false;
        if (key->mods.none() && key->key.is_named(NamedKey::Enter)) {
            apply_data_filter();
            return cx.handled = true;
        }
        if (key->mods.none() && key->key.is_named(NamedKey::Escape)) {
            clear_data_filter();
            return cx.handled = true;
        }
        // Region moves, tab switches and the global Enter shortcuts keep working from the field.
        const bool function_key = key->key.is_named(NamedKey::F1) || key->key.is_named(NamedKey::F6);
        const bool primary_named = key->mods.primary() && (key->key.is_named(NamedKey::PageUp) ||
                                                           key->key.is_named(NamedKey::PageDown) ||
                                                           key->key.is_named(NamedKey::Enter));
        if (function_key || primary_named || key->key.is_named(NamedKey::Tab)) return false;
    } else if (!std::holds_alternative<vesk_ui::TextInputEvent>(event) &&
               !std::holds_alternative<vesk_ui::ImeCompositionEvent>(event)) {
        return false;
    }
    data_filter_input.handle_event(event, cx);
    redraw_requested = true;
    // The result is whether the field itself took the event.
    return cx.handled;
}

AccessNode DbClientApp::grid_access_node(AccessNode table, const GridView& grid,
                                         const QueryResult& result) const {
    std::vector<AccessNode> rows = grid.access_rows(result);
    // Only the current tab's grid can hold the keyboard: data_grid on the Data tab, query_grid on
    // every other tab.
    const GridView* keyboard_grid = current_tab == WorkspaceTab::Data ? &data_grid : &query_grid;
    if (focused_region == FocusRegion::Grid && keyboard_grid == &grid) {
        // The keyboard's cell is the focused one.
        table.focused = true;
        // Before any selection the cursor waits at the top-left cell.
        const GridCell cursor = grid.selection ? grid.selection->cursor : GridCell{};
        for (AccessNode& row : rows) {
            // A row counts as the cursor's when its label equals the cursor's one-based row
            // number, e.g. "5" for row 4; a cursor column beyond that row's cells focuses nothing.
            if (row.label == std::to_string(cursor.row + 1) && cursor.column < row.children.size())
                row.children[cursor.column].focused = true;
        }
    }
    return std::move(table).with_children(std::move(rows));
}

std::vector<AccessNode> DbClientApp::data_tab_nodes() {
    std::vector<AccessNode> nodes;
    // Without a selected table the tab exposes no nodes.
    if (!sessions.selected_table) return nodes;
    nodes.push_back(
        button_node("Previous page", "db.data.previous-page", previous_page_rect, !can_page_data(-1)));
    nodes.push_back(button_node("Next page", "db.data.next-page", next_page_rect, !can_page_data(1)));
    AccessNode sizes;
    sizes.role = Role::Group;
    sizes.label = "Rows per page";
    sizes.id = "db.data.page-size";
    // The group carries the current size as its value and an action id, so a SetValue on the group
    // can choose a size.
    sizes.action_id = "db.data.page-size";
    sizes.value = page_size_label(sessions.page_size);
    std::vector<AccessNode> choices;
    for (std::size_t i = 0; i < kDataPageSizes.size(); ++i) {
        AccessNode choice = button_node(page_size_label(kDataPageSizes[i]),
                                        std::string(kPageSizePrefix) + std::to_string(kDataPageSizes[i]),
                                        page_size_rects[i], false);
        choice.role = Role::RadioButton;
        choice.checked = sessions.page_size == kDataPageSizes[i];
        // Positions in the set are one-based, in kDataPageSizes order.
        choice.position_in_set = static_cast<std::uint32_t>(i + 1);
        choice.set_size = static_cast<std::uint32_t>(kDataPageSizes.size());
        choices.push_back(std::move(choice));
    }
    nodes.push_back(std::move(sizes).with_children(std::move(choices)));
    AccessNode filter;
    filter.role = Role::TextField;
    filter.label = "WHERE filter";
    filter.description = "Enter applies the condition; Escape clears it";
    filter.action_id = "db.data.filter";
    filter.focusable = true;
    filter.focused = focused_region == FocusRegion::DataFilter;
    filter.value = data_filter_input.text();
    filter.bounds = data_filter_rect;
    nodes.push_back(std::move(filter));
    if (sessions.data_result) {
        AccessNode rows;
        rows.role = Role::Table;
        rows.label = "Table rows";
        rows.id = "db.data-results";
        const TableRef& table = *sessions.selected_table;
        // The title comes from the catalogue's count when unfiltered, and from the filtered count
        // when a filter applies, as the visible title does.
        rows.value = filter_is_blank(sessions.data_filter)
                         ? data_page_title(table, sessions.page_offset, sessions.data_result->rows.size(),
                                           find_table(sessions.catalog, table.schema, table.table))
                         : filtered_page_title(table, sessions.page_offset, sessions.data_result->rows.size(),
                                               sessions.filtered_count);
        rows.bounds = data_grid.rect;
        nodes.push_back(grid_access_node(std::move(rows), data_grid, *sessions.data_result));
        if (auto viewer = value_viewer_node(GridSlot::Data)) nodes.push_back(std::move(*viewer));
    }
    return nodes;
}

bool DbClientApp::perform_data_action(std::string_view id, const vesk_ui::SemanticAction& action) {
    const SemanticActionKind kind = action.kind;
    if (id == "db.data.previous-page" || id == "db.data.next-page") {
        // Only Activate pages; the result is page_data's, which is false at either end.
        if (kind != SemanticActionKind::Activate) return false;
        return page_data(id == "db.data.next-page" ? 1 : -1);
    }
    if (id == "db.data.page-size" || id.starts_with(kPageSizePrefix)) {
        // A choice's own id carries its number. On the group id only SetValue brings a value,
        // matched either as a label ("1,000") or as plain digits ("1000"). Activate on the group
        // leaves `chosen` empty, matches no size and returns false; SetValue on a choice is
        // refused.
        std::string_view chosen = id.starts_with(kPageSizePrefix) ? id.substr(kPageSizePrefix.size()) : "";
        if (kind == SemanticActionKind::SetValue && !id.starts_with(kPageSizePrefix))
            chosen = action.value;
        else if (kind != SemanticActionKind::Activate)
            return false;
        for (std::uint64_t size : kDataPageSizes) {
            if (chosen == page_size_label(size) || chosen == std::to_string(size)) {
                set_data_page_size(size);
                return true;
            }
        }
        return false;
    }
    if (id == "db.data.filter") {
        // Without a selected table the filter takes no action.
        if (!sessions.selected_table) return false;
        switch (kind) {
            case SemanticActionKind::SetValue:
                // SetValue replaces the field's text without applying it; Activate applies it from
                // the first page.
                data_filter_input.replace_all(action.value);
                return true;
            case SemanticActionKind::Focus:
                set_focus_region(FocusRegion::DataFilter);
                return true;
            case SemanticActionKind::Activate:
                apply_data_filter();
                return true;
            case SemanticActionKind::Toggle:
                return false;
        }
    }
    return false;
}

}  // namespace db_client
