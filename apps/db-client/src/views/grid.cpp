// Index: cell helpers, GridView sizing/sorting/scrolling, geometry and hits, pointer and keys, selection,
// drawing, accessibility rows.
#include "views/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/utf8.h"
#include "db/result_order.h"
#include "vesk_ui/color.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/data_view_palette.h"
#include "views/scroll.h"

namespace db_client {

namespace {

constexpr double kTextSize = 13;
constexpr double kMinColumnWidth = 70;
constexpr double kMaxCellDrivenWidth = 360;
constexpr double kCellPadding = 10;
constexpr double kSortArrowRoom = 16;
// The first this many rows are always measured when sizing columns; beyond them only a spread
// sample is.
constexpr std::size_t kSizingRows = 60;
// Only this many leading characters of a cell are measured when sizing, so one long text costs no
// more than a short one.
constexpr std::size_t kSizingChars = 40;
constexpr std::size_t kSpreadRows = 16;  // rows measured beyond the first ones, spread evenly
constexpr double kGutterTextSize = 12;
constexpr double kGutterPadding = 8;
constexpr double kMinGutterWidth = 36;
// Thickness of the band along the right and bottom edges where a press counts as a scrollbar
// press, wider than the 3-pixel bar itself.
constexpr double kScrollbarGrab = 10;
// A thumb never shrinks below 8% of its track, however many rows or pixels there are to scroll.
constexpr double kMinThumbRatio = 0.08;

// ---- Cell helpers -----------------------------------------------------------------------------------

const Cell& cell_at(const Row& row, std::size_t column) {
    // Rows shorter than the column list read as Null past their end; the static cell keeps the
    // returned reference valid after the call.
    static const Cell null_cell = NullCell{};
    return column < row.size() ? row[column] : null_cell;
}

// About how many bytes a cell shows, without building the text for strings (the usual long values).
std::size_t shown_length(const Cell& cell) {
    // Strings are measured by byte size without copying, Null by a fixed 4, and only other kinds
    // build their display text.
    if (const auto* text = std::get_if<std::string>(&cell)) return text->size();
    if (std::holds_alternative<NullCell>(cell)) return 4;
    return display_text(cell).size();
}

// A cursor index moved by `delta` within [0, count).
std::size_t stepped(std::size_t index, int delta, std::size_t count) {
    // With no items there is nothing to step through, and index 0 is returned.
    if (count == 0) return 0;
    // A stale index past the end steps from the last item: index 10, delta -1, count 5 gives
    // min(10, 4) - 1 = 3; index 3, delta +3 gives 6, clamped to 4.
    const auto moved = static_cast<std::ptrdiff_t>(std::min(index, count - 1)) + delta;
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(moved, 0, static_cast<std::ptrdiff_t>(count) - 1));
}

double thumb_radius(const vesk_ui::Rect& r) {
    // Half the shorter side, but never more than 1.5, so thin bars get fully rounded ends and
    // thick ones only slightly rounded corners.
    return std::min(std::min(r.width(), r.height()) / 2, 1.5);
}

}  // namespace

// ---- Free helpers -----------------------------------------------------------------------------------

std::string grid_cell_text(const Cell& cell) {
    std::string text = display_text(cell);
    // Texts up to kCellCutLimit characters are shown whole; longer ones keep the bytes of their
    // first kCellCutKeep characters and end in an ellipsis.
    if (utf8_char_count(text) <= kCellCutLimit) return text;
    text.resize(utf8_prefix_bytes(text, kCellCutKeep));
    text += "…";
    return text;
}

// ---- Derived quantities -----------------------------------------------------------------------------

double GridView::content_width() const {
    double sum = 0;
    for (double width : column_widths) sum += width;
    return sum;
}

double GridView::column_left(std::size_t column) const {
    // Screen x of the column's left edge at the current scroll; a column index equal to the column
    // count gives the right edge of the last column.
    double left = columns_x0() - scroll_x;
    for (std::size_t i = 0; i < column && i < column_widths.size(); ++i) left += column_widths[i];
    return left;
}

double GridView::max_scroll_x() const {
    // Example: columns totalling 900 in a 600-wide column area can scroll 300; when everything
    // fits the maximum is 0.
    return std::max(content_width() - (rect.x1 - columns_x0()), 0.0);
}

std::size_t GridView::visible_row_count() const {
    // Whole rows only: a height of 330 with a 30 header and 26 rows gives 300 / 26 = 11.5, so 11
    // rows.
    return floor_to_index((rect.height() - header_height) / row_height);
}

// ---- Sizing and sorting -----------------------------------------------------------------------------

void GridView::update_metrics(const vesk_ui::TextRenderer& text) {
    // Row and header heights follow the font's line height with padding, but never drop below 26
    // and 30 pixels.
    const double h = text.measure("Ag", kTextSize).height;
    row_height = std::max(h + 8, 26.0);
    header_height = std::max(h + 12, 30.0);
}

void GridView::reset_for_result(const QueryResult& result, const vesk_ui::TextRenderer& text) {
    update_metrics(text);
    // A sort belongs to the columns it was chosen on: a different query starts in its own order.
    if (result.columns != column_names) {
        sort_column.reset();
        sort_ascending = true;
        column_names = result.columns;
    }
    const std::size_t columns = result.columns.size();
    // Flags each column that `is_decimal_column` reports, so its text cells are drawn as numbers
    // in `draw`.
    decimal_columns.assign(columns, false);
    for (std::size_t i = 0; i < columns; ++i) decimal_columns[i] = is_decimal_column(result, i);
    // The gutter fits the longest row number plus padding (12345 rows measure "12345"); an empty
    // result still measures "1", and the width never drops below 36.
    gutter_width = std::max(
        text.measure(std::to_string(std::max<std::size_t>(result.rows.size(), 1)), kGutterTextSize).width +
            2 * kGutterPadding,
        kMinGutterWidth);
    // Every column first fits its header plus room for the sort arrow, and is never narrower than
    // kMinColumnWidth.
    column_widths.assign(columns, kMinColumnWidth);
    for (std::size_t i = 0; i < columns; ++i) {
        const double w = text.measure(result.columns[i], kTextSize).width + 2 * kCellPadding + kSortArrowRoom;
        column_widths[i] = std::max(w, kMinColumnWidth);
    }
    // Widths come from every row held, cheaply: the first rows, a sample spread over the rest, and each
    // column's longest value (found by length alone, so only the rows measured cost a text layout).
    const auto size_by = [&](const Row& row, std::size_t j) {
        const std::string shown = display_text(row[j]);
        const std::string_view sample =
            std::string_view(shown).substr(0, utf8_prefix_bytes(shown, kSizingChars));
        const double w = std::max(text.measure(sample, kTextSize).width + 2 * kCellPadding, kMinColumnWidth);
        // A wide header may shrink here: cell-driven widths are capped even below the header's width.
        if (w > column_widths[j]) column_widths[j] = std::min(w, kMaxCellDrivenWidth);
    };
    const std::size_t held = result.rows.size();
    // Beyond the first 60 rows about 16 more are sampled: 1060 rows give a step of (1060 - 60) /
    // 16 = 62, so rows 60, 122, 184 and so on are measured.
    const std::size_t step =
        held > kSizingRows ? std::max<std::size_t>(1, (held - kSizingRows) / kSpreadRows) : 1;
    // The step is 1 until row 60, then the spread step, so short results are measured row by row.
    for (std::size_t r = 0; r < held; r = r < kSizingRows ? r + 1 : r + step) {
        const Row& row = result.rows[r];
        for (std::size_t j = 0; j < row.size() && j < columns; ++j) size_by(row, j);
    }
    // A longest row equal to `held` means no cell with a length above 0 was found; with the strict
    // comparison the first of equal lengths wins.
    std::vector<std::size_t> longest_row(columns, held);
    std::vector<std::size_t> longest_length(columns, 0);
    for (std::size_t r = 0; r < held; ++r) {
        const Row& row = result.rows[r];
        for (std::size_t j = 0; j < row.size() && j < columns; ++j) {
            const std::size_t length = shown_length(row[j]);
            if (length > longest_length[j]) {
                longest_length[j] = length;
                longest_row[j] = r;
            }
        }
    }
    for (std::size_t j = 0; j < columns; ++j) {
        // The longest value of each column is measured even when the sample missed it, so the
        // widest cell usually sets the width (still capped at 360).
        if (longest_row[j] < held) size_by(result.rows[longest_row[j]], j);
    }
    // A new result starts unscrolled with no selection or drag, and its row order is rebuilt with
    // whatever sort survived above.
    first_row = 0;
    scroll_x = 0;
    selection.reset();
    drag.reset();
    rebuild_row_order(result);
}

void GridView::auto_size_column(std::size_t column, const QueryResult& result,
                                const vesk_ui::TextRenderer& text) {
    // Columns unknown to either the widths or the result are ignored.
    if (column >= column_widths.size() || column >= result.columns.size()) return;
    // Unlike the sizing on reset, every row is measured in full through the cut cell text and the
    // width is not capped at 360.
    double width = text.measure(result.columns[column], kTextSize).width + 2 * kCellPadding + kSortArrowRoom;
    for (const Row& row : result.rows) {
        width = std::max(
            width, text.measure(grid_cell_text(cell_at(row, column)), kTextSize).width + 2 * kCellPadding);
    }
    column_widths[column] = std::max(width, kMinColumnWidth);
    // A zero scroll clamps scroll_x again, since the new width may have changed how far the grid
    // can scroll.
    scroll_horizontally(0);
}

void GridView::rebuild_row_order(const QueryResult& result) {
    // row_order maps each display position to a result row index; every lookup of a row goes
    // through it.
    row_order = sorted_row_order(result, sort_column,
                                 sort_ascending ? SortDirection::Ascending : SortDirection::Descending);
}

void GridView::toggle_sort(std::size_t column, const QueryResult& result) {
    // Pressing the sorted column flips its direction; another column starts ascending. This path
    // never returns the grid to unsorted.
    if (sort_column == column) {
        sort_ascending = !sort_ascending;
    } else {
        sort_column = column;
        sort_ascending = true;
    }
    rebuild_row_order(result);
}

// ---- Scrolling and hits -----------------------------------------------------------------------------

void GridView::scroll_rows(std::int64_t delta, std::uint64_t total) {
    first_row = scrolled_first_row(first_row, delta, total, visible_row_count());
}

void GridView::scroll_horizontally(double delta) {
    // A NaN delta is dropped so it cannot poison scroll_x; any other delta is clamped into 0 to
    // max_scroll_x, and a delta of 0 only clamps.
    if (std::isnan(delta)) return;
    scroll_x = std::clamp(scroll_x + delta, 0.0, max_scroll_x());
}

std::optional<std::size_t> GridView::header_hit(double x, double y) const {
    // The negated test also rejects NaN coordinates; the header band counts only right of the
    // gutter and up to the right edge.
    if (!(y >= rect.y0 && y < rect.y0 + header_height && x >= columns_x0() && x <= rect.x1))
        return std::nullopt;
    double left = columns_x0() - scroll_x;
    for (std::size_t i = 0; i < column_widths.size(); ++i) {
        const double right = left + column_widths[i];
        // Half-open spans: a point on a shared edge belongs to the column on its right.
        if (x >= left && x < right) return i;
        left = right;
    }
    return std::nullopt;
}

std::optional<std::size_t> GridView::row_hit(double x, double y) const {
    // Returns a display position, not a result row; rows past the last visible whole row or past
    // the data miss.
    if (!(y >= rect.y0 + header_height && x >= rect.x0 && x <= rect.x1)) return std::nullopt;
    const std::size_t r = floor_to_index((y - rect.y0 - header_height) / row_height);
    if (r >= visible_row_count()) return std::nullopt;
    const std::size_t display = first_row + r;
    // The first test catches a sum that wrapped around the size_t range.
    if (display < first_row || display >= row_order.size()) return std::nullopt;
    return display;
}

// ---- Geometry and hits --------------------------------------------------------------------------------

std::optional<ScrollbarGeometry> GridView::horizontal_scrollbar() const {
    const double max_x = max_scroll_x();
    // The bar appears only when there is more than half a pixel to scroll.
    if (!(max_x > 0.5)) return std::nullopt;
    const vesk_ui::Rect track{columns_x0(), rect.y1 - 4, rect.x1, rect.y1 - 1};
    const double width = track.width();
    // The thumb's share of the track is the visible share of the content: a 600-wide track over
    // 1200 of content gives a 300-wide thumb.
    const double thumb_width = width * std::clamp(width / content_width(), kMinThumbRatio, 1.0);
    // Continuing that example, scroll_x 150 of a 600 maximum places the thumb 0.25 * (600 - 300) =
    // 75 pixels along the track.
    const double thumb_left = track.x0 + std::clamp(scroll_x / max_x, 0.0, 1.0) * (width - thumb_width);
    return ScrollbarGeometry{track,
                             {thumb_left, track.y0, thumb_left + thumb_width, track.y1},
                             {track.x0, rect.y1 - kScrollbarGrab, track.x1, rect.y1}};
}

std::optional<ScrollbarGeometry> GridView::vertical_scrollbar() const {
    const std::size_t visible = visible_row_count();
    const std::size_t total = row_order.size();
    if (total <= visible) return std::nullopt;
    // With both bars the vertical track stops 5 pixels from the bottom so it does not run into the
    // horizontal one.
    const double bottom = horizontal_scrollbar() ? rect.y1 - 5 : rect.y1 - 1;
    const vesk_ui::Rect track{rect.x1 - 4, rect.y0 + header_height, rect.x1 - 1, bottom};
    const double height = track.height();
    if (!(height > 0)) return std::nullopt;
    // Example: 20 of 100 rows visible on a 200-pixel track gives a 40-pixel thumb; first_row 40 of
    // the 80 possible puts it 0.5 * 160 = 80 pixels down.
    const double ratio =
        std::clamp(static_cast<double>(visible) / static_cast<double>(total), kMinThumbRatio, 1.0);
    const double thumb_height = height * ratio;
    // total exceeds visible here, so the divisor is never zero.
    const double position =
        std::clamp(static_cast<double>(first_row) / static_cast<double>(total - visible), 0.0, 1.0);
    const double thumb_top = track.y0 + position * (height - thumb_height);
    return ScrollbarGeometry{track,
                             {track.x0, thumb_top, track.x1, thumb_top + thumb_height},
                             {rect.x1 - kScrollbarGrab, track.y0, rect.x1, track.y1}};
}

std::optional<vesk_ui::Rect> GridView::cell_rect(GridCell cell) const {
    // Only cells in a whole visible row and a known column have a rectangle; the row test
    // subtracts only after first_row is known to be smaller.
    if (cell.column >= column_widths.size() || cell.row < first_row ||
        cell.row - first_row >= visible_row_count()) {
        return std::nullopt;
    }
    const double left = column_left(cell.column);
    const double top = rect.y0 + header_height + static_cast<double>(cell.row - first_row) * row_height;
    // Clipped to the column area, so a cell half under the gutter reports only its shown part, and
    // one scrolled fully out reports nothing.
    const vesk_ui::Rect clipped =
        vesk_ui::Rect{left, top, left + column_widths[cell.column], top + row_height}.intersect(
            vesk_ui::Rect{columns_x0(), rect.y0, rect.x1, rect.y1});
    if (clipped.is_empty()) return std::nullopt;
    return clipped;
}

std::optional<GridHit> GridView::hit(vesk_ui::Point p) const {
    if (!rect.contains(p)) return std::nullopt;
    // Scrollbar bands take precedence over cells and headers; the vertical one is tested first, so
    // the shared bottom-right corner goes to it.
    if (const auto bar = vertical_scrollbar(); bar && bar->grab.contains(p))
        return grid_hit::VerticalScrollbar{};
    if (const auto bar = horizontal_scrollbar(); bar && bar->grab.contains(p))
        return grid_hit::HorizontalScrollbar{};
    if (p.y < rect.y0 + header_height) {
        // Left of the columns in the header band is the corner that selects everything.
        if (p.x < columns_x0()) return grid_hit::Corner{};
        double right = columns_x0() - scroll_x;
        for (std::size_t i = 0; i < column_widths.size(); ++i) {
            right += column_widths[i];
            // Borders are tested before headers so a press within kColumnBorderGrab of an edge
            // resizes rather than sorts; borders under the gutter do not count.
            if (std::abs(p.x - right) <= kColumnBorderGrab && right >= columns_x0() &&
                right <= rect.x1 + kColumnBorderGrab)
                return grid_hit::ColumnBorder{i};
        }
        if (auto column = header_hit(p.x, p.y)) return grid_hit::Header{*column};
        return std::nullopt;
    }
    const std::optional<std::size_t> row = row_hit(p.x, p.y);
    if (!row) return std::nullopt;
    // Presses on a row's gutter select whole rows; the row number comes from row_hit, so it is a
    // display position.
    if (p.x < columns_x0()) return grid_hit::Gutter{*row};
    double left = columns_x0() - scroll_x;
    for (std::size_t i = 0; i < column_widths.size(); ++i) {
        const double right = left + column_widths[i];
        if (p.x >= left && p.x < right) return grid_hit::Cell{{*row, i}};
        left = right;
    }
    return std::nullopt;
}

// ---- Pointer and keys ---------------------------------------------------------------------------------

namespace {

// The display row nearest to y among the visible rows (for drags that leave the rows).
std::size_t nearest_row(const GridView& grid, double y) {
    // The offset is clamped to the last visible row and then to the last row held, so a pointer
    // below the rows picks the nearest one shown.
    const std::size_t visible = std::max<std::size_t>(grid.visible_row_count(), 1);
    const std::size_t offset =
        std::min(floor_to_index((y - grid.rect.y0 - grid.header_height) / grid.row_height), visible - 1);
    return std::min(grid.first_row + offset, grid.row_order.empty() ? 0 : grid.row_order.size() - 1);
}

// The column nearest to x (for drags that leave the columns).
std::size_t nearest_column(const GridView& grid, double x) {
    // Returns the first column whose right edge lies past x, so a point left of all columns gives
    // 0 and one past them the last column.
    double left = grid.columns_x0() - grid.scroll_x;
    for (std::size_t i = 0; i < grid.column_widths.size(); ++i) {
        left += grid.column_widths[i];
        if (x < left) return i;
    }
    return grid.column_widths.empty() ? 0 : grid.column_widths.size() - 1;
}

// Scrolls by one row or a few pixels while a selection drag holds the pointer beyond an edge.
void follow_pointer(GridView& grid, vesk_ui::Point p) {
    // Each drag event beyond an edge scrolls one row or one row height of pixels, so the speed
    // follows how often the pointer reports motion.
    const double rows_top = grid.rect.y0 + grid.header_height;
    const double rows_bottom = rows_top + static_cast<double>(grid.visible_row_count()) * grid.row_height;
    if (p.y < rows_top) grid.scroll_rows(-1, grid.row_order.size());
    if (p.y >= rows_bottom) grid.scroll_rows(1, grid.row_order.size());
    if (p.x < grid.columns_x0()) grid.scroll_horizontally(-grid.row_height);
    if (p.x >= grid.rect.x1) grid.scroll_horizontally(grid.row_height);
}

}  // namespace

GridPress GridView::press(vesk_ui::Point p, bool extend, int clicks, const QueryResult& result,
                          const vesk_ui::TextRenderer& text) {
    const std::optional<GridHit> target = hit(p);
    // Presses outside the grid report Missed so the caller can route them elsewhere.
    if (!target) return GridPress::Missed;
    GridPress outcome = GridPress::Handled;
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, grid_hit::VerticalScrollbar>) {
                // The hit test returned this case only because the bar exists, so dereferencing it
                // here is backed by the same state.
                const ScrollbarGeometry bar = *vertical_scrollbar();
                // On the thumb the grab offset is kept so the thumb does not jump; on the track
                // the thumb centres on the pointer, and drag_to moves it there at once.
                const bool on_thumb = p.y >= bar.thumb.y0 && p.y < bar.thumb.y1;
                drag = GridDrag{GridDrag::Kind::VerticalThumb, 0,
                                on_thumb ? p.y - bar.thumb.y0 : bar.thumb.height() / 2, 0};
                drag_to(p);
            } else if constexpr (std::is_same_v<T, grid_hit::HorizontalScrollbar>) {
                const ScrollbarGeometry bar = *horizontal_scrollbar();
                const bool on_thumb = p.x >= bar.thumb.x0 && p.x < bar.thumb.x1;
                drag = GridDrag{GridDrag::Kind::HorizontalThumb, 0,
                                on_thumb ? p.x - bar.thumb.x0 : bar.thumb.width() / 2, 0};
                drag_to(p);
            } else if constexpr (std::is_same_v<T, grid_hit::ColumnBorder>) {
                // A double press on a border fits the column to its content; a single press starts
                // a width drag remembering the start x and width.
                if (clicks >= 2) {
                    auto_size_column(t.column, result, text);
                } else {
                    drag = GridDrag{GridDrag::Kind::ColumnWidth, t.column, p.x, column_widths[t.column]};
                }
            } else if constexpr (std::is_same_v<T, grid_hit::Header>) {
                // A header press sorts without starting a drag.
                toggle_sort(t.column, result);
            } else if constexpr (std::is_same_v<T, grid_hit::Corner>) {
                select_all();
            } else if constexpr (std::is_same_v<T, grid_hit::Gutter>) {
                // With extend and an existing selection only the cursor row moves; otherwise a new
                // whole-row selection starts on that row, column 0.
                if (extend && selection) {
                    selection->cursor.row = t.row;
                } else {
                    selection = GridSelection{{t.row, 0}, {t.row, 0}, true};
                }
                selection->whole_rows = true;
                drag = GridDrag{GridDrag::Kind::Rows};
            } else if constexpr (std::is_same_v<T, grid_hit::Cell>) {
                // Extending from a cell leaves whole-row mode, so the range shrinks to the columns
                // between anchor and cursor.
                if (extend && selection) {
                    selection->cursor = t.cell;
                    selection->whole_rows = false;
                } else {
                    selection = GridSelection{t.cell, t.cell, false};
                }
                drag = GridDrag{GridDrag::Kind::Cells};
                // A double press selects the cell, drops the drag and asks the caller to open its
                // value; with extend it only extends.
                if (clicks >= 2 && !extend) {
                    drag.reset();
                    outcome = GridPress::OpenValue;
                }
            }
        },
        *target);
    return outcome;
}

bool GridView::drag_to(vesk_ui::Point p) {
    if (!drag) return false;
    // A copy of the whole view is compared afterwards, so the return value reports any change,
    // including a scroll from following the pointer.
    const GridView before = *this;
    switch (drag->kind) {
        case GridDrag::Kind::Cells:
            // Selection drags need a selection and rows; the pointer first scrolls the view, then
            // the cursor snaps to the nearest row and column.
            if (!selection || row_order.empty()) break;
            follow_pointer(*this, p);
            selection->cursor = {nearest_row(*this, p.y), nearest_column(*this, p.x)};
            break;
        case GridDrag::Kind::Rows:
            if (!selection || row_order.empty()) break;
            follow_pointer(*this, p);
            selection->cursor.row = nearest_row(*this, p.y);
            break;
        case GridDrag::Kind::ColumnWidth:
            if (drag->column < column_widths.size()) {
                // The width follows the pointer's travel since the press, never below
                // kMinDraggedColumnWidth, and the scroll is clamped to the new content.
                column_widths[drag->column] =
                    std::max(drag->start_width + (p.x - drag->grab), kMinDraggedColumnWidth);
                scroll_horizontally(0);
            }
            break;
        case GridDrag::Kind::VerticalThumb:
            if (const auto bar = vertical_scrollbar()) {
                // Maps the thumb's top to first_row: room 160, a pointer halfway along it and 80
                // possible first rows give first_row 40.
                const double room = bar->track.height() - bar->thumb.height();
                const double position =
                    room > 0 ? std::clamp((p.y - drag->grab - bar->track.y0) / room, 0.0, 1.0) : 0;
                // The bar exists only when there are more rows than visible, so this subtraction
                // does not underflow.
                const std::size_t max_first = row_order.size() - visible_row_count();
                first_row = static_cast<std::size_t>(std::llround(position * static_cast<double>(max_first)));
            }
            break;
        case GridDrag::Kind::HorizontalThumb:
            if (const auto bar = horizontal_scrollbar()) {
                const double room = bar->track.width() - bar->thumb.width();
                const double position =
                    room > 0 ? std::clamp((p.x - drag->grab - bar->track.x0) / room, 0.0, 1.0) : 0;
                // Same mapping for the horizontal thumb, straight to a pixel scroll without
                // clamping through scroll_horizontally.
                scroll_x = position * max_scroll_x();
            }
            break;
    }
    return !(before == *this);
}

// Returns false and leaves the selection alone unless the point is on a cell.
bool GridView::select_for_context_menu(vesk_ui::Point p) {
    const std::optional<GridHit> target = hit(p);
    const auto* cell = target ? std::get_if<grid_hit::Cell>(&*target) : nullptr;
    if (cell == nullptr) return false;
    // A cell already inside the selection keeps the whole selection for the menu; any other cell
    // becomes the only one selected.
    if (!is_selected(cell->cell.row, cell->cell.column))
        selection = GridSelection{cell->cell, cell->cell, false};
    return true;
}

void GridView::select_all() {
    if (row_order.empty() || column_widths.empty()) return;
    // Selects from the top-left to the last row and column in whole-row mode; with no rows or
    // columns nothing changes.
    selection = GridSelection{{0, 0}, {row_order.size() - 1, column_widths.size() - 1}, true};
}

bool GridView::move_cursor(int down, int right, bool extend) {
    if (row_order.empty() || column_widths.empty()) return false;
    if (!selection) selection = GridSelection{};  // the cursor starts at the top-left cell
    // Both axes step within bounds, so arrows at an edge stay put.
    selection->cursor = {stepped(selection->cursor.row, down, row_order.size()),
                         stepped(selection->cursor.column, right, column_widths.size())};
    // Without extend the anchor follows the cursor, collapsing the range to one cell.
    if (!extend) selection->anchor = selection->cursor;
    selection->whole_rows = false;
    scroll_to_cursor();
    return true;
}

void GridView::scroll_to_cursor() {
    if (!selection) return;
    const GridCell cursor = selection->cursor;
    // At least one row is treated as visible, so the cursor row still becomes first_row when no
    // whole row fits.
    const std::size_t visible = std::max<std::size_t>(1, visible_row_count());
    if (cursor.row < first_row) {
        first_row = cursor.row;
    } else if (cursor.row >= first_row + visible) {
        // Scrolls the least needed: 10 visible rows, first_row 0 and a cursor on row 15 give
        // first_row 15 + 1 - 10 = 6.
        first_row = cursor.row + 1 - visible;
    }
    if (cursor.column >= column_widths.size()) return;
    // Adding back the scroll and the gutter turns the screen edge into an offset within the
    // content.
    const double left = column_left(cursor.column) + scroll_x - columns_x0();
    const double right = left + column_widths[cursor.column];
    const double view = rect.x1 - columns_x0();
    // The right edge is brought in first and the left after, so a column wider than the view ends
    // with its left edge shown.
    if (right > scroll_x + view) scroll_horizontally(right - view - scroll_x);
    if (left < scroll_x) scroll_horizontally(left - scroll_x);
}

// ---- Selection ----------------------------------------------------------------------------------------

std::optional<GridRange> GridView::selected_range() const {
    // The range is normalised so anchor and cursor may lie either way round, and clamped to the
    // current counts since a selection can outlast a smaller result.
    if (!selection || row_order.empty() || column_widths.empty()) return std::nullopt;
    const std::size_t last_row = row_order.size() - 1;
    const std::size_t last_column = column_widths.size() - 1;
    const GridSelection& s = *selection;
    GridRange range{std::min(std::min(s.anchor.row, s.cursor.row), last_row),
                    std::min(std::max(s.anchor.row, s.cursor.row), last_row),
                    std::min(std::min(s.anchor.column, s.cursor.column), last_column),
                    std::min(std::max(s.anchor.column, s.cursor.column), last_column)};
    // Whole-row mode ignores the stored columns and spans every column.
    if (s.whole_rows) {
        range.first_column = 0;
        range.last_column = last_column;
    }
    return range;
}

bool GridView::is_selected(std::size_t row, std::size_t column) const {
    const std::optional<GridRange> range = selected_range();
    return range && row >= range->first_row && row <= range->last_row && column >= range->first_column &&
           column <= range->last_column;
}

CopyBlock GridView::selected_block() const {
    CopyBlock block;
    const std::optional<GridRange> range = selected_range();
    if (!range) return block;
    // Block rows are result row indices in display order, taken through row_order, so a copy
    // follows the sorted order the user sees.
    for (std::size_t d = range->first_row; d <= range->last_row; ++d) block.rows.push_back(row_order[d]);
    for (std::size_t c = range->first_column; c <= range->last_column; ++c) block.columns.push_back(c);
    return block;
}

const Cell* GridView::cursor_value(const QueryResult& result) const {
    // The cursor's display row goes through row_order; out-of-range rows or columns give nullptr,
    // and a short row yields the shared Null cell.
    if (!selection || selection->cursor.row >= row_order.size()) return nullptr;
    const std::size_t r = row_order[selection->cursor.row];
    if (r >= result.rows.size() || selection->cursor.column >= result.columns.size()) return nullptr;
    return &cell_at(result.rows[r], selection->cursor.column);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void GridView::draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
                    const vesk_ui::Theme& theme, const QueryResult& result) const {
    using vesk_ui::Point;
    using vesk_ui::Rect;
    vesk_ui::Painter p(scene, text, transform);
    const vesk_ui::Colors& colors = theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    const auto [x0, y0, x1, y1] = rect;

    p.fill_rect(rect, palette.surface);
    // A result without columns shows only the no-columns text, with no header, gutter or bars.
    if (result.columns.empty()) {
        p.text(no_columns_text(result), {x0 + 16, y0 + 16}, 14, colors.text_muted);
        return;
    }

    p.push_clip(rect);
    p.fill_rect(Rect{x0, y0, x1, y0 + header_height}, palette.header);

    const std::size_t visible = visible_row_count();
    // Row lines and the gutter stop at the last visible whole row or the grid bottom, whichever is
    // higher.
    const double rows_bottom = std::min(y0 + header_height + row_height * static_cast<double>(visible), y1);
    const double cx0 = columns_x0();
    // Stripes, hover and the header underline end where the columns end, not at the grid's right
    // edge.
    const double content_right = std::min(cx0 - scroll_x + content_width(), x1);
    // Only columns known both to the widths and to the result are drawn.
    const std::size_t columns = std::min(column_widths.size(), result.columns.size());
    const std::optional<GridRange> range = selected_range();

    // Calls `paint(column, left, right)` for every column that intersects the column area.
    auto for_each_visible_column = [&](auto&& paint) {
        double left = cx0 - scroll_x;
        for (std::size_t i = 0; i < columns; ++i) {
            const double right = left + column_widths[i];
            // Columns are walked from the scrolled left edge; the walk stops at the first one
            // starting past the right edge, and ones ending left of the gutter are skipped.
            if (left > x1) break;
            if (right >= cx0) paint(i, left, right);
            left = right;
        }
    };

    // Headers and cells scroll under the gutter, so they are clipped to the column area.
    p.push_clip(Rect{cx0, y0, x1, y1});
    for_each_visible_column([&](std::size_t i, double left, double right) {
        std::string label = result.columns[i];
        // The sorted column's label carries an up or down triangle for its direction.
        if (sort_column == i) label += sort_ascending ? " ▲" : " ▼";
        // The label's room shrinks to 0 for a column narrower than its padding; text is then
        // limited to that width.
        const double max_width = std::max(column_widths[i] - 2 * kCellPadding, 0.0);
        const double h = text.measure(label, vesk_ui::TextStyle::sans(kTextSize), max_width).height;
        p.text(label, {left + kCellPadding, y0 + (header_height - h) / 2}, kTextSize, colors.text, max_width);
        p.line(Point{right, y0}, Point{right, rows_bottom}, palette.line, 1);
    });

    for (std::size_t k = 0; k < visible; ++k) {
        const std::size_t display = first_row + k;
        if (display >= row_order.size()) break;
        const std::size_t r = row_order[display];
        if (r >= result.rows.size()) break;
        const Row& row = result.rows[r];
        const double top = y0 + header_height + static_cast<double>(k) * row_height;
        // Hover takes the place of the stripe; odd display rows are striped, so stripes follow the
        // sorted order.
        if (hovered_row == display) {
            p.fill_rect(Rect{cx0, top, content_right, top + row_height}, palette.hover);
        } else if (display % 2 == 1) {
            p.fill_rect(Rect{cx0, top, content_right, top + row_height}, palette.stripe);
        }
        if (range && display >= range->first_row && display <= range->last_row) {
            // The selection band covers the selected columns in this row, cut to the column area
            // so it never paints under the gutter.
            const double left = column_left(range->first_column);
            const double right = column_left(range->last_column) + column_widths[range->last_column];
            p.fill_rect(Rect{std::max(left, cx0), top, std::min(right, x1), top + row_height},
                        palette.selection);
        }
        for_each_visible_column([&](std::size_t j, double left, double right) {
            const Cell& cell = cell_at(row, j);
            const std::string shown = grid_cell_text(cell);
            // Number cells, and text cells in a decimal column, get the number colour and right
            // alignment; Null takes its own colour before either.
            const bool numeric = is_number_cell(cell) || (j < decimal_columns.size() && decimal_columns[j] &&
                                                          std::holds_alternative<std::string>(cell));
            const vesk_ui::Color color = std::holds_alternative<NullCell>(cell) ? palette.null_text
                                         : numeric                              ? palette.number_text
                                                                                : colors.text;
            // Every text stays inside its cell: what does not fit ends in "…".
            const double max_width = std::max(column_widths[j] - 2 * kCellPadding, 0.0);
            const vesk_ui::Size size = text.measure(shown, vesk_ui::TextStyle::sans(kTextSize), max_width);
            // Right-aligned text never starts left of the cell's padding, so a value too wide for
            // the cell keeps its start visible.
            const double x = numeric ? std::max(right - kCellPadding - size.width, left + kCellPadding)
                                     : left + kCellPadding;
            p.text(shown, {x, top + (row_height - size.height) / 2}, kTextSize, color, max_width);
        });
    }
    if (selection && selection->cursor.column < columns) {
        // The cursor outline is drawn only when its cell is on screen, 1 pixel inside the cell.
        if (const auto cursor = cell_rect(selection->cursor))
            p.stroke_rect(cursor->inflate(-1, -1), colors.primary, 1.5);
    }
    // Pops the column-area clip; the gutter is drawn afterwards so it covers cells scrolled
    // beneath it.
    p.pop();

    // The row-number gutter, fixed at the left.
    p.fill_rect(Rect{x0, y0, cx0, rows_bottom}, palette.header);
    for (std::size_t k = 0; k < visible; ++k) {
        const std::size_t display = first_row + k;
        if (display >= row_order.size()) break;
        const double top = y0 + header_height + static_cast<double>(k) * row_height;
        if (range && display >= range->first_row && display <= range->last_row) {
            p.fill_rect(Rect{x0, top, cx0, top + row_height}, palette.selection);
        }
        // Gutter numbers are 1-based display positions, so they count rows in the shown order, not
        // the result's.
        const std::string number = std::to_string(display + 1);
        const vesk_ui::Size size = text.measure(number, kGutterTextSize);
        p.text(number, {cx0 - kGutterPadding - size.width, top + (row_height - size.height) / 2},
               kGutterTextSize, colors.text_muted);
    }
    p.line(Point{cx0, y0}, Point{cx0, rows_bottom}, palette.line, 1);
    // The header's bottom edge uses an edge colour derived from the header fill and stops where
    // the columns end.
    p.line(Point{x0, y0 + header_height}, Point{content_right, y0 + header_height},
           vesk_ui::surface::edge_on(palette.header), 1.5);
    // Pops the grid clip; scrollbars and the outline are drawn after it, on top of everything
    // else.
    p.pop();

    for (const auto& bar : {horizontal_scrollbar(), vertical_scrollbar()}) {
        if (!bar) continue;
        p.fill_rounded_rect(bar->track, thumb_radius(bar->track), palette.stripe);
        p.fill_rounded_rect(bar->thumb, thumb_radius(bar->thumb), colors.text_muted);
    }
    p.stroke_rect(rect, colors.outline, 1);
}

// ---- Accessibility ----------------------------------------------------------------------------------

std::vector<vesk_ui::AccessNode> GridView::access_rows(const QueryResult& result) const {
    std::vector<vesk_ui::AccessNode> rows;
    // A result without columns has no rows to expose.
    if (result.columns.empty()) return rows;
    const std::size_t visible = visible_row_count();
    // Only rows currently on screen are exposed, in display order, each labelled with its 1-based
    // display number.
    for (std::size_t k = 0; k < visible; ++k) {
        const std::size_t display = first_row + k;
        if (display >= row_order.size()) break;
        const std::size_t r = row_order[display];
        if (r >= result.rows.size()) break;
        std::vector<vesk_ui::AccessNode> cells;
        cells.reserve(result.columns.size());
        // Every column gets a cell node, including columns scrolled out of view, whose bounds are
        // then empty because cell_rect returns nothing for them.
        for (std::size_t j = 0; j < result.columns.size(); ++j) {
            vesk_ui::AccessNode cell;
            cell.role = kGridCellRole;
            cell.label = result.columns[j];
            cell.value = display_text(cell_at(result.rows[r], j));
            cell.selected = is_selected(display, j);
            cell.bounds = cell_rect({display, j});
            cells.push_back(std::move(cell));
        }
        vesk_ui::AccessNode row;
        row.role = kGridRowRole;
        row.label = std::to_string(display + 1);
        rows.push_back(std::move(row).with_children(std::move(cells)));
    }
    return rows;
}

}  // namespace db_client
