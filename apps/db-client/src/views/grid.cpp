// Index: cell helpers, GridView sizing/sorting/scrolling/hits, drawing, accessibility rows.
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
constexpr std::size_t kSizingRows = 60;
constexpr std::size_t kSizingChars = 40;

// ---- Cell helpers -----------------------------------------------------------------------------------

bool is_number_cell(const Cell& cell) {
    return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

const Cell& cell_at(const Row& row, std::size_t column) {
    static const Cell null_cell = NullCell{};
    return column < row.size() ? row[column] : null_cell;
}

}  // namespace

// ---- Free helpers -----------------------------------------------------------------------------------

std::string grid_cell_text(const Cell& cell) {
    std::string text = display_text(cell);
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

double GridView::max_scroll_x() const {
    return std::max(content_width() - rect.width(), 0.0);
}

std::size_t GridView::visible_row_count() const {
    return floor_to_index((rect.height() - header_height) / row_height);
}

// ---- Sizing and sorting -----------------------------------------------------------------------------

void GridView::update_metrics(const vesk_ui::TextRenderer& text) {
    const double h = text.measure("Ag", kTextSize).height;
    row_height = std::max(h + 8, 26.0);
    header_height = std::max(h + 12, 30.0);
}

void GridView::reset_for_result(const QueryResult& result, const vesk_ui::TextRenderer& text) {
    update_metrics(text);
    const std::size_t columns = result.columns.size();
    column_widths.assign(columns, kMinColumnWidth);
    for (std::size_t i = 0; i < columns; ++i) {
        const double w = text.measure(result.columns[i], kTextSize).width + 2 * kCellPadding + kSortArrowRoom;
        column_widths[i] = std::max(w, kMinColumnWidth);
    }
    const std::size_t sized_rows = std::min(result.rows.size(), kSizingRows);
    for (std::size_t r = 0; r < sized_rows; ++r) {
        const Row& row = result.rows[r];
        for (std::size_t j = 0; j < row.size() && j < columns; ++j) {
            const std::string shown = display_text(row[j]);
            const std::string_view sample =
                std::string_view(shown).substr(0, utf8_prefix_bytes(shown, kSizingChars));
            const double w =
                std::max(text.measure(sample, kTextSize).width + 2 * kCellPadding, kMinColumnWidth);
            // A wide header may shrink here: cell-driven widths are capped even below the header's width.
            if (w > column_widths[j]) column_widths[j] = std::min(w, kMaxCellDrivenWidth);
        }
    }
    first_row = 0;
    scroll_x = 0;
    rebuild_row_order(result);
}

void GridView::rebuild_row_order(const QueryResult& result) {
    row_order = sorted_row_order(result, sort_column,
                                 sort_ascending ? SortDirection::Ascending : SortDirection::Descending);
}

void GridView::toggle_sort(std::size_t column, const QueryResult& result) {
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
    if (std::isnan(delta)) return;
    scroll_x = std::clamp(scroll_x + delta, 0.0, max_scroll_x());
}

std::optional<std::size_t> GridView::header_hit(double x, double y) const {
    if (!(y >= rect.y0 && y < rect.y0 + header_height && x >= rect.x0 && x <= rect.x1)) return std::nullopt;
    double left = rect.x0 - scroll_x;
    for (std::size_t i = 0; i < column_widths.size(); ++i) {
        const double right = left + column_widths[i];
        if (x >= left && x < right) return i;
        left = right;
    }
    return std::nullopt;
}

std::optional<std::size_t> GridView::row_hit(double x, double y) const {
    if (!(y >= rect.y0 + header_height && x >= rect.x0 && x <= rect.x1)) return std::nullopt;
    const std::size_t r = floor_to_index((y - rect.y0 - header_height) / row_height);
    if (r >= visible_row_count()) return std::nullopt;
    const std::size_t display = first_row + r;
    if (display < first_row || display >= row_order.size()) return std::nullopt;
    return display;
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
    if (result.columns.empty()) {
        p.text(no_columns_text(result), {x0 + 16, y0 + 16}, 14, colors.text_muted);
        return;
    }

    p.push_clip(rect);
    p.fill_rect(Rect{x0, y0, x1, y0 + header_height}, palette.header);

    const std::size_t visible = visible_row_count();
    const double rows_bottom = std::min(y0 + header_height + row_height * static_cast<double>(visible), y1);
    const double content_right = std::min(x0 - scroll_x + content_width(), x1);
    const std::size_t columns = std::min(column_widths.size(), result.columns.size());

    // Calls `paint(column, left, right)` for every column that intersects the grid horizontally.
    auto for_each_visible_column = [&](auto&& paint) {
        double left = x0 - scroll_x;
        for (std::size_t i = 0; i < columns; ++i) {
            const double right = left + column_widths[i];
            if (left > x1) break;
            if (right >= x0) paint(i, left, right);
            left = right;
        }
    };

    for_each_visible_column([&](std::size_t i, double left, double right) {
        std::string label = result.columns[i];
        if (sort_column == i) label += sort_ascending ? " ▲" : " ▼";
        const double max_width = column_widths[i] - 2 * kCellPadding;
        const double h = text.measure(label, vesk_ui::TextStyle::sans(kTextSize), max_width).height;
        p.text(label, {left + kCellPadding, y0 + (header_height - h) / 2}, kTextSize, colors.text, max_width);
        p.line(Point{right, y0}, Point{right, rows_bottom}, palette.line, 1);
    });
    p.line(Point{x0, y0 + header_height}, Point{content_right, y0 + header_height},
           vesk_ui::surface::edge_on(palette.header), 1.5);

    for (std::size_t k = 0; k < visible; ++k) {
        const std::size_t display = first_row + k;
        if (display >= row_order.size()) break;
        const std::size_t r = row_order[display];
        if (r >= result.rows.size()) break;
        const Row& row = result.rows[r];
        const double top = y0 + header_height + static_cast<double>(k) * row_height;
        if (hovered_row == display) {
            p.fill_rect(Rect{x0, top, content_right, top + row_height}, palette.hover);
        } else if (display % 2 == 1) {
            p.fill_rect(Rect{x0, top, content_right, top + row_height}, palette.stripe);
        }
        for_each_visible_column([&](std::size_t j, double left, double right) {
            const Cell& cell = cell_at(row, j);
            const std::string shown = grid_cell_text(cell);
            const bool numeric = is_number_cell(cell);
            const vesk_ui::Color color = std::holds_alternative<NullCell>(cell) ? palette.null_text
                                         : numeric                              ? palette.number_text
                                                                                : colors.text;
            if (numeric) {
                const vesk_ui::Size size = text.measure(shown, kTextSize);
                const double x = std::max(right - kCellPadding - size.width, left + kCellPadding);
                p.text(shown, {x, top + (row_height - size.height) / 2}, kTextSize, color);
            } else {
                const double max_width = column_widths[j] - 2 * kCellPadding;
                const double h = text.measure(shown, vesk_ui::TextStyle::sans(kTextSize), max_width).height;
                p.text(shown, {left + kCellPadding, top + (row_height - h) / 2}, kTextSize, color, max_width);
            }
        });
    }
    p.pop();

    const double max_x = max_scroll_x();
    if (max_x > 0.5) {
        const double width = x1 - x0;
        const Rect track{x0, y1 - 4, x1, y1 - 1};
        auto radius = [](const Rect& r) { return std::min(std::min(r.width(), r.height()) / 2, 1.5); };
        p.fill_rounded_rect(track, radius(track), palette.stripe);
        const double ratio = std::clamp(width / content_width(), 0.08, 1.0);
        const double thumb_width = width * ratio;
        const double thumb_left = x0 + (scroll_x / max_x) * (width - thumb_width);
        const Rect thumb{thumb_left, y1 - 4, thumb_left + thumb_width, y1 - 1};
        p.fill_rounded_rect(thumb, radius(thumb), colors.text_muted);
    }
    p.stroke_rect(rect, colors.outline, 1);
}

// ---- Accessibility ----------------------------------------------------------------------------------

std::vector<vesk_ui::AccessNode> GridView::access_rows(const QueryResult& result) const {
    std::vector<vesk_ui::AccessNode> rows;
    if (result.columns.empty()) return rows;
    const std::size_t visible = visible_row_count();
    for (std::size_t k = 0; k < visible; ++k) {
        const std::size_t display = first_row + k;
        if (display >= row_order.size()) break;
        const std::size_t r = row_order[display];
        if (r >= result.rows.size()) break;
        std::vector<vesk_ui::AccessNode> cells;
        cells.reserve(result.columns.size());
        for (std::size_t j = 0; j < result.columns.size(); ++j) {
            vesk_ui::AccessNode cell;
            cell.role = kGridCellRole;
            cell.label = result.columns[j];
            cell.value = display_text(cell_at(result.rows[r], j));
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
