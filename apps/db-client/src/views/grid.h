#pragma once
// The results grid: the state behind one read-only table of a QueryResult (column widths, sort, scroll,
// hover) and its drawing into a frame's scene. The root widget owns two of them (query and data grid),
// lays them out, feeds them events and draws them; the grid never owns the result it shows.
//
// Per frame the root widget calls, in this order:
//   update_metrics                      every frame, on both grids
//   reset_for_result                    when the slot's result generation changed and the slot holds a result
//   rect = results_rect/data_grid_rect  before drawing
//   draw                                only while the slot holds a result
// Events: pointer move -> hovered_row = row_hit(pointer); left press -> header_hit then toggle_sort;
// wheel inside rect -> scroll_rows(wheel_row_delta(v), rows) and scroll_horizontally.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    friend bool operator==(const GridView&, const GridView&) = default;

    /// Sum of the column widths.
    double content_width() const;
    /// How far the content can scroll horizontally (0 when it fits).
    double max_scroll_x() const;
    /// Number of whole row bands that fit below the header.
    std::size_t visible_row_count() const;

    /// Sets the row and header heights from the measured height of "Ag" at 13 px. Every frame.
    void update_metrics(const vesk_ui::TextRenderer& text);
    /// Auto-sizes the columns for a new result, scrolls back to the top-left and re-sorts. Sort settings
    /// and the hovered row survive.
    void reset_for_result(const QueryResult& result, const vesk_ui::TextRenderer& text);
    /// Recomputes `row_order` from the result and the sort settings (`sorted_row_order`: stable; NULL and
    /// missing cells first when ascending; numbers numerically; everything else by lower-cased display text).
    void rebuild_row_order(const QueryResult& result);
    /// Records the grid into `scene`, each coordinate moved by `transform`.
    void draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
              const vesk_ui::Theme& theme, const QueryResult& result) const;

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
    /// one cell node per column with the cell's display text before the 60-character cut. The root widget
    /// attaches them under its "Query results" node.
    std::vector<vesk_ui::AccessNode> access_rows(const QueryResult& result) const;
};

/// The text a cell shows in the grid: its display text, cut to 57 characters and "…" when longer than 60.
std::string grid_cell_text(const Cell& cell);

}  // namespace db_client
