#pragma once
// The results grid: the state behind one read-only table of a QueryResult (column widths, sort, scroll,
// hover, the selected cells and pointer drags) and its drawing into a frame's scene. The root widget owns two
// of them (query and data grid), lays them out, feeds them events and draws them; the grid never owns the
// result it shows.
//
// Per frame the root widget calls, in this order:
//   update_metrics                      every frame, on both grids
//   reset_for_result                    when the slot's result generation changed and the slot holds a result
//   rect = results_rect/data_grid_rect  before drawing
//   draw                                only while the slot holds a result
// Events: pointer move -> hovered_row = row_hit(pointer), and `drag_to` while a drag runs; left press ->
// `press` (sort, select, resize a column, grab a scrollbar); release -> `release`; keys -> `move_cursor`,
// `select_all`; wheel inside rect -> scroll_rows(wheel_row_delta(v), rows) and scroll_horizontally.
//
// Geometry: a row-number gutter at the left (it does not scroll sideways), then the columns from
// `columns_x0() - scroll_x`; overlay scrollbars at the right and bottom edges. `hit`, `draw` and the
// owner's focus ring all read the same functions (`column_left`, `cell_rect`, the scrollbar geometries).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/result_copy.h"
#include "db/results.h"
#include "vesk_ui/access.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// Accessibility role of one visible grid row under the "Query results" node; labelled with its display
/// index + 1. The framework numbers it Row; the workspace tree uses it for nothing else.
inline constexpr vesk_ui::Role kGridRowRole = vesk_ui::Role::Row;  // 11
/// Accessibility role of one cell of a grid row node: labelled with the column name, valued with the
/// cell's full display text. The framework numbers it Cell; the workspace tree uses it for nothing else.
inline constexpr vesk_ui::Role kGridCellRole = vesk_ui::Role::Cell;  // 12

/// Cells longer than this many characters are drawn cut to `kCellCutKeep` characters and "…".
inline constexpr std::size_t kCellCutLimit = 60;
/// Characters kept of a cut cell text.
inline constexpr std::size_t kCellCutKeep = 57;

/// Narrowest width a column can be dragged to.
inline constexpr double kMinDraggedColumnWidth = 24;
/// Distance from a header's right border within which a press grabs the border.
inline constexpr double kColumnBorderGrab = 4;

/// A cell in display order: the display row (index into `row_order`) and the column.
struct GridCell {
    std::size_t row = 0;
    std::size_t column = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

/// The selected block, spanning `anchor` to `cursor` inclusive; every column when picked on the gutter.
struct GridSelection {
    GridCell anchor;
    /// The cell the arrow keys move and the value viewer shows.
    GridCell cursor;
    bool whole_rows = false;
    friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

/// Display rows and columns a selection covers, both bounds inclusive.
struct GridRange {
    std::size_t first_row = 0;
    std::size_t last_row = 0;
    std::size_t first_column = 0;
    std::size_t last_column = 0;
    friend bool operator==(const GridRange&, const GridRange&) = default;
};

/// A scrollbar: the drawn track and thumb, and the wider band a press grabs.
struct ScrollbarGeometry {
    vesk_ui::Rect track;
    vesk_ui::Rect thumb;
    vesk_ui::Rect grab;
};

/// What a point of the grid lies on, topmost first: scrollbars, column borders, headers, the gutter's
/// corner, the gutter, cells.
namespace grid_hit {
struct VerticalScrollbar {
    friend bool operator==(const VerticalScrollbar&, const VerticalScrollbar&) = default;
};
struct HorizontalScrollbar {
    friend bool operator==(const HorizontalScrollbar&, const HorizontalScrollbar&) = default;
};
/// The right border of a column's header: dragging resizes the column.
struct ColumnBorder {
    std::size_t column;
    friend bool operator==(const ColumnBorder&, const ColumnBorder&) = default;
};
struct Header {
    std::size_t column;
    friend bool operator==(const Header&, const Header&) = default;
};
/// The gutter's header cell: selects everything.
struct Corner {
    friend bool operator==(const Corner&, const Corner&) = default;
};
/// A row number: selects the row.
struct Gutter {
    std::size_t row;
    friend bool operator==(const Gutter&, const Gutter&) = default;
};
struct Cell {
    GridCell cell;
    friend bool operator==(const Cell&, const Cell&) = default;
};
}  // namespace grid_hit
using GridHit =
    std::variant<grid_hit::VerticalScrollbar, grid_hit::HorizontalScrollbar, grid_hit::ColumnBorder,
                 grid_hit::Header, grid_hit::Corner, grid_hit::Gutter, grid_hit::Cell>;

/// A pointer drag in progress, from the press until the release.
struct GridDrag {
    enum class Kind { Cells, Rows, ColumnWidth, VerticalThumb, HorizontalThumb } kind = Kind::Cells;
    /// The column being resized.
    std::size_t column = 0;
    /// ColumnWidth: the press's x. Thumbs: where in the thumb the pointer holds it.
    double grab = 0;
    /// ColumnWidth: the column's width at the press.
    double start_width = 0;
    friend bool operator==(const GridDrag&, const GridDrag&) = default;
};

/// What a press on the grid asks of its owner beyond what the grid did itself.
enum class GridPress { Missed, Handled, OpenValue };

/// State of one results grid. All members run on the UI thread.
struct GridView {
    /// The column the rows are sorted by; absent keeps the result's own order.
    std::optional<std::size_t> sort_column;
    /// The display row under the pointer.
    std::optional<std::size_t> hovered_row;
    /// Width of each column of the current result, in logical pixels.
    std::vector<double> column_widths;
    /// Display index -> row index of the result.
    std::vector<std::size_t> row_order;
    /// Display index of the topmost drawn row (vertical scroll in whole rows).
    std::size_t first_row = 0;
    /// Horizontal scroll offset in pixels, 0 or positive.
    double scroll_x = 0;
    /// The grid's area; written by the workspace layout before each draw.
    vesk_ui::Rect rect;
    /// Height of the header band.
    double header_height = 30;
    /// Height of every row band.
    double row_height = 26;
    /// Sort direction; meaningful only with a `sort_column`.
    bool sort_ascending = true;
    /// The column names of the result the grid was last reset for: a result with other names starts
    /// unsorted.
    std::vector<std::string> column_names;
    /// Per column: it holds decimal texts (`is_decimal_column`), right-aligned like numbers.
    std::vector<bool> decimal_columns;
    /// Width of the row-number gutter, sized for the result's row count.
    double gutter_width = 0;
    /// The selected cells; none until the user selects.
    std::optional<GridSelection> selection;
    /// The drag the pointer is doing.
    std::optional<GridDrag> drag;

    friend bool operator==(const GridView&, const GridView&) = default;

    /// Sum of the column widths.
    double content_width() const;
    /// Left edge of the column area (right of the gutter), before scrolling.
    double columns_x0() const { return rect.x0 + gutter_width; }
    /// On-screen left edge of `column` (scrolled; may lie outside the grid).
    double column_left(std::size_t column) const;
    /// How far the content can scroll horizontally (0 when it fits beside the gutter).
    double max_scroll_x() const;
    /// Number of whole row bands that fit below the header.
    std::size_t visible_row_count() const;

    /// Sets the row and header heights from the measured height of "Ag" at 13 px. Every frame.
    void update_metrics(const vesk_ui::TextRenderer& text);
    /// Auto-sizes the columns for a new result, scrolls back to the top-left, clears the selection and
    /// re-sorts. The hovered row survives, and so does the sort when the column names are the previous
    /// result's; a result with other columns starts unsorted.
    void reset_for_result(const QueryResult& result, const vesk_ui::TextRenderer& text);
    /// Recomputes `row_order` from the result and the sort settings (`sorted_row_order`: stable; NULL and
    /// missing cells first when ascending; numbers numerically; everything else by lower-cased display text).
    void rebuild_row_order(const QueryResult& result);
    /// Records the grid into `scene`, each coordinate moved by `transform`.
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const QueryResult& result) const;

    /// The horizontal scrollbar, shown when the columns overflow by more than half a pixel.
    std::optional<ScrollbarGeometry> horizontal_scrollbar() const;
    /// The vertical scrollbar, shown when more rows exist than fit.
    std::optional<ScrollbarGeometry> vertical_scrollbar() const;
    /// The on-screen rectangle of a visible cell (clipped to the column area), none when scrolled away.
    std::optional<vesk_ui::Rect> cell_rect(GridCell cell) const;
    /// What (x, y) lies on, if anything.
    std::optional<GridHit> hit(vesk_ui::Point p) const;

    /// Acts on a left press: sorts on a header, starts a column resize on a header border (a double click
    /// auto-sizes instead), grabs a scrollbar, selects a cell (`extend`: from the anchor to it) or the rows
    /// of the gutter, everything on the corner. A double click on a cell asks for the value viewer.
    GridPress press(vesk_ui::Point p, bool extend, int clicks, const QueryResult& result,
                    const vesk_ui::TextRenderer& text);
    /// Continues the drag the last press started. True when something changed.
    bool drag_to(vesk_ui::Point p);
    /// Ends the drag.
    void release() { drag.reset(); }
    /// A right press: selects the cell under `p` unless it is already selected. True on a cell.
    bool select_for_context_menu(vesk_ui::Point p);
    /// Selects every cell (nothing when the result has no rows or columns).
    void select_all();
    /// Moves the cursor by whole cells (from the top-left cell when nothing is selected), extending the
    /// selection from its anchor when `extend`, and scrolls it into view. False when the grid is empty.
    bool move_cursor(int down, int right, bool extend);
    /// Scrolls so the cursor's cell shows whole where it can.
    void scroll_to_cursor();
    /// The block the selection covers, clamped to the current rows and columns.
    std::optional<GridRange> selected_range() const;
    /// True when the cell at display row `row`, `column` is selected.
    bool is_selected(std::size_t row, std::size_t column) const;
    /// The selected cells as result rows in display order and columns, for the copy formats.
    CopyBlock selected_block() const;
    /// The cursor's cell of `result`, if the selection points at one.
    const Cell* cursor_value(const QueryResult& result) const;
    /// Sets `column`'s width to fit its header and every row's shown text.
    void auto_size_column(std::size_t column, const QueryResult& result, const vesk_ui::TextRenderer& text);

    /// The column whose header contains (x, y), if any.
    std::optional<std::size_t> header_hit(double x, double y) const;
    /// The display index of the row band containing (x, y), if any.
    std::optional<std::size_t> row_hit(double x, double y) const;
    /// Sorts by `column`: ascending on a new column, flipping the direction on the current one.
    void toggle_sort(std::size_t column, const QueryResult& result);
    /// Scrolls by `delta` whole rows, clamped so the last page of `total` rows stays filled.
    void scroll_rows(std::int64_t delta, std::uint64_t total);
    /// Scrolls horizontally by `delta` pixels, clamped to [0, max_scroll_x]. A NaN delta changes nothing.
    void scroll_horizontally(double delta);

    /// One row node per visible row in display order (following `first_row` and `row_order`), each holding
    /// one cell node per column with the cell's display text before the 60-character cut, marked selected
    /// when the selection covers it. The root widget attaches them under its "Query results" node.
    std::vector<vesk_ui::AccessNode> access_rows(const QueryResult& result) const;
};

/// The text a cell shows in the grid: its display text, cut to 57 characters and "…" when longer than 60.
std::string grid_cell_text(const Cell& cell);

}  // namespace db_client
