#pragma once
// GridTools: what acts on a results grid's selection beyond the grid itself: the copy commands and their
// right-click menu, and the value viewer beside the grid whose cell it shows. A copy answers with an
// intent (the text for the clipboard, or why it cannot be written) that the root applies.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/intent.h"
#include "app/workspace_hits.h"
#include "db/results.h"
#include "db/session.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/context_menu.h"
#include "views/grid.h"
#include "views/value_viewer.h"

namespace db_client {

/// How the grid's copy commands write the selection.
enum class GridCopy { Tsv, TsvWithHeaders, Csv, Insert, Value };

/// The grid a tool acts on and the result it shows.
struct GridTarget {
    GridSlot slot;
    GridView& grid;
    const QueryResult& result;
};

/// Where a copy as SQL INSERT writes its rows: the browsed table, else the query result's placeholder
/// (empty names).
struct InsertTarget {
    Engine engine = Engine::Sqlite;
    std::string schema;
    std::string table;
};

/// The copy commands, their menu and the value viewer. UI thread only.
class GridTools {
  public:
    /// The copy command an action id ("db.grid.copy-csv" …) names; nullopt for other ids.
    static std::optional<GridCopy> copy_command(std::string_view id);
    /// What copying `target`'s selection as `format` gives: the clipboard's text, or the refusal as a
    /// failure; nullopt when nothing is selected.
    static std::optional<Intent> copy_grid_selection(GridCopy format, const GridTarget& target,
                                                     const InsertTarget& insert);

    /// Opens the copy menu by `anchor` inside `window`, its first command focused.
    void open_grid_menu(vesk_ui::Rect window, vesk_ui::Rect anchor);
    /// The copy menu's share of an event while it is open (it is modal: `cx` is marked handled); the
    /// command chosen with it, if any. Nullopt as well while the menu is closed.
    std::optional<GridCopy> route_grid_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// The copy menu (its items' places, whether it is open).
    vesk_ui::ContextMenu& grid_menu() { return menu_; }
    const vesk_ui::ContextMenu& grid_menu() const { return menu_; }

    /// Opens the viewer on `target`'s cursor cell; false when there is no cell there.
    bool open_value_viewer(const GridTarget& target);
    /// True while the viewer is open beside the grid in `current` (the current tab's).
    bool viewer_shown(std::optional<GridSlot> current) const {
        return viewer_.is_open() && current == viewer_slot_;
    }
    /// The grid the viewer belongs to.
    GridSlot viewer_slot() const { return viewer_slot_; }
    /// The viewer itself (its events, focus and place come from the root's routing).
    ValueViewer& value_viewer() { return viewer_; }
    const ValueViewer& value_viewer() const { return viewer_; }
    /// A new result in `slot`: a viewer showing one of its old cells closes.
    void result_replaced(GridSlot slot);
    /// Shares `grid`'s rectangle with the viewer when it is shown beside that grid and both fit.
    void layout_value_viewer(GridView& grid, std::optional<GridSlot> current);

    /// Draws the viewer beside the grid of `slot` when it is shown there.
    void draw_value_viewer(vesk_ui::DrawContext& dc, WorkspaceHits& hits, GridSlot slot,
                           std::optional<GridSlot> current);
    /// Draws the copy menu while it is open.
    void draw_grid_menu(vesk_ui::DrawContext& dc, WorkspaceHits& hits);
    /// The viewer's node when it is shown beside the grid of `slot`.
    std::optional<vesk_ui::AccessNode> value_viewer_node(GridSlot slot, std::optional<GridSlot> current);

  private:
    ValueViewer viewer_;
    GridSlot viewer_slot_ = GridSlot::Query;
    vesk_ui::ContextMenu menu_{"db.grid-menu"};
};

}  // namespace db_client
