#pragma once
// The rectangles of the workspace's own items, each computed by one function that layout, drawing and
// hit-testing all use: sidebar rows and buttons, the Snippets menu and its rows, the status bubble.

#include <cstddef>
#include <vector>

#include "vesk_ui/geometry.h"

namespace db_client {

/// The rectangles of one connection row of the sidebar.
struct ConnectionRowRects {
    vesk_ui::Rect row;
    /// The engine badge at the row's left.
    vesk_ui::Rect badge;
    /// The remove button, shown at the right while the row is hovered.
    vesk_ui::Rect remove;
    /// The connection state dot shown at the right otherwise.
    vesk_ui::Rect status_dot;
    friend bool operator==(const ConnectionRowRects&, const ConnectionRowRects&) = default;
};

/// The sidebar's items top to bottom for a given number of connections.
struct SidebarGeometry {
    /// One entry per connection, in order.
    std::vector<ConnectionRowRects> rows;
    /// Top of the "No connections yet" message (shown only without connections).
    double message_top = 0;
    /// The "+  New connection" button under the rows (or the message).
    vesk_ui::Rect new_connection;
    /// Top of the schema tree under the button.
    double tree_top = 0;
    friend bool operator==(const SidebarGeometry&, const SidebarGeometry&) = default;
};

/// The sidebar's items inside `sidebar` for `connection_count` connections.
SidebarGeometry sidebar_geometry(const vesk_ui::Rect& sidebar, std::size_t connection_count);

/// The Snippets menu's rectangle under the Snippets button.
vesk_ui::Rect snippets_menu_rect(const vesk_ui::Rect& snippets_button);
/// Row `index` of the Snippets menu `menu`.
vesk_ui::Rect snippet_row_rect(const vesk_ui::Rect& menu, std::size_t index);

/// The status bubble's pill of size `pill` in the bottom-right corner of `window`.
vesk_ui::Rect status_pill_rect(const vesk_ui::Rect& window, vesk_ui::Size pill);
/// Where the pointer keeps the status bubble shown: around the pill to the window's corner.
vesk_ui::Rect status_hover_region(const vesk_ui::Rect& window, const vesk_ui::Rect& pill);

}  // namespace db_client
