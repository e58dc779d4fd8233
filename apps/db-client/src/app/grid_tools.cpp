/*
 * Turns a grid's selected block into clipboard text as TSV, TSV with headers, CSV, SQL INSERT or a
 * single value, and holds the copy menu and the value viewer. Menu items, action ids and formats
 * all come from one table, so a clicked index or an id maps straight to its format. The viewer
 * remembers the slot it opened on; it is shown, drawn and exposed only while that slot is current,
 * and `result_replaced` closes it when that slot gets a new result. Layout must run after the
 * grid's rectangle is set, since the viewer takes the grid's right side.
 */
#include "app/grid_tools.h"

#include <algorithm>

#include "db/result_copy.h"

namespace db_client {

namespace {

constexpr double kViewerGap = 8;
constexpr double kMinViewerWidth = 240;
constexpr double kMaxViewerWidth = 560;

struct GridMenuEntry {
    std::string_view label;
    std::string_view id;
    GridCopy format;
};

// The order here is the menu's item order; `route_grid_menu` indexes it with the clicked item's
// position.
constexpr std::array<GridMenuEntry, 5> kGridMenu = {{
    {"Copy", "db.grid.copy", GridCopy::Tsv},
    {"Copy with headers", "db.grid.copy-with-headers", GridCopy::TsvWithHeaders},
    {"Copy as CSV", "db.grid.copy-csv", GridCopy::Csv},
    {"Copy as SQL INSERT", "db.grid.copy-insert", GridCopy::Insert},
    {"Copy value", "db.grid.copy-value", GridCopy::Value},
}};

}  // namespace

std::optional<GridCopy> GridTools::copy_command(std::string_view id) {
    for (const GridMenuEntry& entry : kGridMenu) {
        if (id == entry.id) return entry.format;
    }
    return std::nullopt;
}

std::optional<Intent> GridTools::copy_grid_selection(GridCopy format, const GridTarget& target,
                                                     const InsertTarget& insert) {
    const CopyBlock block = target.grid.selected_block();
    // An empty row or column set gives nullopt, so no intent is applied.
    if (block.rows.empty() || block.columns.empty()) return std::nullopt;
    switch (format) {
        case GridCopy::Tsv:
            return intent::CopyText{copy_as_tsv(target.result, block, HeaderRow::Without)};
        case GridCopy::TsvWithHeaders:
            return intent::CopyText{copy_as_tsv(target.result, block, HeaderRow::With)};
        case GridCopy::Csv:
            return intent::CopyText{copy_as_csv(target.result, block)};
        // Value copies only the cursor cell, not the whole block.
        case GridCopy::Value:
            if (const Cell* cell = target.grid.cursor_value(target.result))
                return intent::CopyText{copy_value_text(*cell)};
            return std::nullopt;
        case GridCopy::Insert: {
            // An empty table name writes to `kQueryResultTable` with an empty schema. A refusal
            // from `copy_as_insert` becomes a ShowError intent instead of clipboard text.
            const Result<std::string> sql =
                insert.table.empty()
                    ? copy_as_insert(target.result, block, insert.engine, "", kQueryResultTable)
                    : copy_as_insert(target.result, block, insert.engine, insert.schema, insert.table);
            if (!sql) return intent::ShowError{sql.error().message};
            return intent::CopyText{*sql};
        }
    }
    return std::nullopt;
}

void GridTools::open_grid_menu(vesk_ui::Rect window, vesk_ui::Rect anchor) {
    // The items are pushed only on the first open, so reopening the menu does not add them twice.
    if (menu_.items().empty()) {
        for (const GridMenuEntry& entry : kGridMenu)
            menu_.push(std::string(entry.label), std::string(entry.id));
    }
    menu_.open_anchored(window, anchor);
    menu_.focus_first_action();
}

std::optional<GridCopy> GridTools::route_grid_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    if (!menu_.is_open()) return std::nullopt;
    menu_.handle_event(event, cx);
    // The menu is modal while open: nothing beneath sees the event.
    cx.handled = true;
    // The clicked index is checked against the table's size before it is used.
    if (const auto chosen = menu_.take_clicked(); chosen && *chosen < kGridMenu.size()) {
        return kGridMenu[*chosen].format;
    }
    return std::nullopt;
}

bool GridTools::open_value_viewer(const GridTarget& target) {
    const Cell* cell = target.grid.cursor_value(target.result);
    if (cell == nullptr) return false;
    viewer_slot_ = target.slot;
    // `selection` is dereferenced only after `cursor_value` has found a cell.
    viewer_.open(target.result.columns[target.grid.selection->cursor.column], *cell);
    return true;
}

void GridTools::result_replaced(GridSlot slot) {
    if (viewer_slot_ == slot) viewer_.close();
}

void GridTools::layout_value_viewer(GridView& grid, std::optional<GridSlot> current) {
    if (!viewer_shown(current)) return;
    // The viewer takes 40% of the grid, clamped to 240–560. A grid from 0 to 1000 gives a 400-wide
    // viewer from 600 to 1000, and the grid ends at 592. A 300-wide grid gives 240; since 300 <
    // 240 + 8 + 120, the rectangles are left unchanged.
    const double width = std::clamp(grid.rect.width() * 0.4, kMinViewerWidth, kMaxViewerWidth);
    if (grid.rect.width() < width + kViewerGap + kMinViewerWidth / 2) return;  // too narrow to share
    const double right = grid.rect.x1;
    grid.rect.x1 = right - width - kViewerGap;
    viewer_.set_rect({grid.rect.x1 + kViewerGap, grid.rect.y0, right, grid.rect.y1});
}

void GridTools::draw_value_viewer(vesk_ui::DrawContext& dc, WorkspaceHits& hits, GridSlot slot,
                                  std::optional<GridSlot> current) {
    // The viewer is drawn and registered as a hit target only when it belongs to `slot` and `slot`
    // is the current grid.
    if (!viewer_.is_open() || viewer_slot_ != slot || current != slot) return;
    viewer_.draw(dc);
    hits.add(viewer_.rect(), hit::ValueViewer{});
}

void GridTools::draw_grid_menu(vesk_ui::DrawContext& dc, WorkspaceHits& hits) {
    if (!menu_.is_open()) return;
    menu_.draw(dc);
    hits.add(menu_.rect(), hit::GridMenu{});
}

std::optional<vesk_ui::AccessNode> GridTools::value_viewer_node(GridSlot slot,
                                                                std::optional<GridSlot> current) {
    if (!viewer_.is_open() || viewer_slot_ != slot || current != slot) return std::nullopt;
    return viewer_.access_node();
}

}  // namespace db_client
