/*
 * Pure functions that turn a containing rectangle into item rectangles using fixed pixel
 * constants. Layout, drawing and hit-testing call the same function, so all three get identical
 * rectangles. Sidebar rows stack below a 32 px top margin at a 44 px pitch: each row is 40 high,
 * leaving a 4 px gap.
 */
#include "app/workspace_geometry.h"

#include "app/query_children.h"

namespace db_client {

namespace {

constexpr double kRowsTop = 32;
constexpr double kRowPitch = 44;
constexpr double kRowHeight = 40;
constexpr double kRowInset = 8;
constexpr double kEmptyMessageHeight = 52;
constexpr double kNewConnectionHeight = 30;
constexpr double kTreeGap = 16;
constexpr double kSnippetsMenuWidth = 240;
constexpr double kSnippetRowHeight = 28;
constexpr double kPillMargin = 12;

}  // namespace

// With s.y0 = 0 and two connections, rows start at 32 and 76 and y ends at 120. message_top is
// 120, the button spans 120 to 150, and tree_top is 166. With no connections, message_top is 32,
// the button spans 84 to 114, and tree_top is 130.
SidebarGeometry sidebar_geometry(const vesk_ui::Rect& s, std::size_t connection_count) {
    SidebarGeometry geometry;
    geometry.rows.reserve(connection_count);
    double y = s.y0 + kRowsTop;
    for (std::size_t i = 0; i < connection_count; ++i, y += kRowPitch) {
        ConnectionRowRects rects;
        rects.row = {s.x0 + kRowInset, y, s.x1 - kRowInset, y + kRowHeight};
        rects.badge = {rects.row.x0 + 8, y + 9, rects.row.x0 + 38, y + 31};
        rects.remove = {rects.row.x1 - 26, y + 4, rects.row.x1 - 6, y + 24};
        const double dot_x = rects.row.x1 - 12, dot_y = y + 12;
        rects.status_dot = {dot_x - 3.5, dot_y - 3.5, dot_x + 3.5, dot_y + 3.5};
        geometry.rows.push_back(rects);
    }
    geometry.message_top = y;
    if (connection_count == 0) y += kEmptyMessageHeight;
    geometry.new_connection = {s.x0 + kRowInset, y, s.x1 - kRowInset, y + kNewConnectionHeight};
    geometry.tree_top = geometry.new_connection.y1 + kTreeGap;
    return geometry;
}

vesk_ui::Rect snippets_menu_rect(const vesk_ui::Rect& button) {
    // The menu sits 2 px under the button and is 28 px tall for each entry in kSnippets.
    return {button.x0, button.y1 + 2, button.x0 + kSnippetsMenuWidth,
            button.y1 + 2 + static_cast<double>(kSnippets.size()) * kSnippetRowHeight};
}

vesk_ui::Rect snippet_row_rect(const vesk_ui::Rect& menu, std::size_t index) {
    const double top = menu.y0 + kSnippetRowHeight * static_cast<double>(index);
    return {menu.x0, top, menu.x1, top + kSnippetRowHeight};
}

vesk_ui::Rect status_pill_rect(const vesk_ui::Rect& window, vesk_ui::Size pill) {
    return {window.x1 - kPillMargin - pill.width, window.y1 - kPillMargin - pill.height,
            window.x1 - kPillMargin, window.y1 - kPillMargin};
}

vesk_ui::Rect status_hover_region(const vesk_ui::Rect& window, const vesk_ui::Rect& pill) {
    // The region reaches 40 px left of the pill and 24 px above it, out to the window's
    // bottom-right corner.
    return {pill.x0 - 40, pill.y0 - 24, window.x1, window.y1};
}

}  // namespace db_client
