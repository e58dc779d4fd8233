// Index: titles, placing the panel, scrolling a section, drawing a section and the saved query menu.
#include "views/sidebar_sections.h"

#include <algorithm>
#include <cstdint>

#include "vesk_ui/chrome.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

using vesk_ui::Rect;

constexpr double kInset = 8;
constexpr double kButtonSide = 24;
constexpr double kMenuWidth = 120;
constexpr double kMenuItemHeight = 28;

// Top at which something `height` tall sits centred in `band`; anything taller than the band gets
// a top above it.
double centred_top(const Rect& band, double height) {
    return band.y0 + (band.height() - height) / 2;
}

}  // namespace

std::string_view sidebar_section_title(SidebarSectionKind kind) {
    return kind == SidebarSectionKind::SavedQueries ? "Saved queries" : "History";
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Only these four characters count as whitespace; any other, such as a form feed, is kept.
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space) {
            // A space is added only after a non-space, so leading whitespace is dropped and each
            // run becomes one space.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    // At most one trailing space can remain, so one pop trims it: "  a\tb \n" gives "a b".
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---- Placing ----------------------------------------------------------------------------------------

SidebarPanelRects sidebar_panel_rects(const Rect& area, std::array<SidebarSectionState, 2>& states,
                                      std::array<std::size_t, 2> row_counts) {
    SidebarPanelRects out;
    const double x0 = area.x0, x1 = area.x1;
    // The filter sits at the top of the area and is cut short when the area is less tall than
    // kSidebarFilterHeight.
    out.filter = {x0 + kInset, area.y0, x1 - kInset, std::min(area.y1, area.y0 + kSidebarFilterHeight)};
    const double tree_top = std::min(area.y1, out.filter.y1 + 6);

    // Rows each expanded section may show: as many as it has (one for the placeholder when empty), at
    // most kSidebarSectionRowsShown, fewer when the tree would fall below its minimum height.
    const double headers = 2 * kSidebarSectionHeaderHeight;
    // Height left for section rows after the filter, the 6 gap, the tree's minimum and both
    // headers, which stay even when collapsed; an area 400 tall from y0 = 0 leaves 400 − 34 − 98 −
    // 56 = 212.
    const double room = std::max(0.0, area.y1 - tree_top - kSidebarTreeMinHeight - headers);
    std::array<std::size_t, 2> shown{};
    for (std::size_t s = 0; s < 2; ++s) {
        shown[s] =
            states[s].collapsed ? 0 : std::clamp<std::size_t>(row_counts[s], 1, kSidebarSectionRowsShown);
    }
    // Take rows away from the longer section first until they fit.
    while (static_cast<double>(shown[0] + shown[1]) * kSidebarSectionRowHeight > room &&
           shown[0] + shown[1] > 0) {
        // Ties take from the first section: with 212 of room and 5 + 5 rows (360) wanted, the
        // steps are 4+5, 4+4, 3+4, 3+3, then 2+3 = 180 fits.
        --shown[shown[0] >= shown[1] ? 0 : 1];
    }

    // Sections stack upward from the area's bottom, History first; each header's top becomes the
    // bottom for the section above it.
    double bottom = area.y1;
    for (std::size_t s = 2; s-- > 0;) {
        SidebarSectionRects& section = out.sections[s];
        const double body_height = static_cast<double>(shown[s]) * kSidebarSectionRowHeight;
        // Clamped to the tree's top, so when even the headers do not fit they pile up there rather
        // than climb over the filter.
        const double header_top = std::max(tree_top, bottom - body_height - kSidebarSectionHeaderHeight);
        section.header = {x0 + 4, header_top, x1 - 4, header_top + kSidebarSectionHeaderHeight};
        const double body_top = section.header.y1;
        // A section showing no rows gets an empty body, which draw_sidebar_section treats as
        // nothing to draw below the header.
        section.body = shown[s] > 0 ? Rect{x0, body_top, x1, body_top + body_height} : Rect{};
        SidebarSectionState& state = states[s];
        const std::size_t count = row_counts[s];
        // Keeps the last shown row inside the list: 12 rows, 5 shown and first_row 10 becomes 7; a
        // list that fits starts at 0.
        state.first_row = count > shown[s] ? std::min(state.first_row, count - shown[s]) : 0;
        // For an expanded empty list `shown` is 1 but no row rects are made, leaving the body to
        // the placeholder.
        for (std::size_t k = 0; k < shown[s] && state.first_row + k < count; ++k) {
            const double top = body_top + static_cast<double>(k) * kSidebarSectionRowHeight;
            SidebarRowRects row;
            row.index = state.first_row + k;
            row.row = {x0 + 4, top, x1 - 4, top + kSidebarSectionRowHeight};
            const double button_top = centred_top(row.row, kButtonSide);
            row.run = {row.row.x1 - 4 - kButtonSide, button_top, row.row.x1 - 4, button_top + kButtonSide};
            if (static_cast<SidebarSectionKind>(s) == SidebarSectionKind::SavedQueries) {
                // Only saved query rows get a menu button, 2 left of the run button; History rows
                // keep an empty `menu`.
                row.menu = {row.run.x0 - 2 - kButtonSide, button_top, row.run.x0 - 2,
                            button_top + kButtonSide};
            }
            section.rows.push_back(row);
        }
        bottom = section.header.y0;
    }
    // The tree takes what is left between its top and the highest header, and never gets a
    // negative height.
    out.tree = {x0, tree_top, x1, std::max(tree_top, bottom)};
    return out;
}

void scroll_sidebar_section(SidebarSectionState& state, std::int64_t delta, std::size_t row_count,
                            std::size_t rows_shown) {
    const std::size_t max_first = row_count > rows_shown ? row_count - rows_shown : 0;
    // Signed sum so that scrolling back past the top can go below zero before clamping: first_row
    // 2 and delta −5 give −3, hence 0.
    const auto moved = static_cast<std::int64_t>(state.first_row) + delta;
    state.first_row = moved < 0 ? 0 : std::min(static_cast<std::size_t>(moved), max_first);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void draw_sidebar_section(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                          const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme,
                          SidebarSectionKind kind, const SidebarSectionState& state,
                          const SidebarSectionRects& rects, const std::vector<SidebarSectionRow>& rows,
                          vesk_ui::Point pointer, std::string_view empty_text) {
    vesk_ui::Painter p(scene, text, transform);
    const vesk_ui::Colors& colors = theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    const Rect& header = rects.header;
    if (header.is_empty()) return;

    // A one-unit divider marks the section's top, reaching 4 past the header on each side to span
    // the panel.
    p.fill_rect({header.x0 - 4, header.y0, header.x1 + 4, header.y0 + 1},
                vesk_ui::surface::edge_on(palette.sunken));
    if (header.contains(pointer)) p.fill_rounded_rect(header, corner_radius(header, 5), palette.hover);
    const std::string title(sidebar_section_title(kind));
    const double h = text.measure(title, 11).height;
    p.text(state.collapsed ? "▸" : "▾", {header.x0 + 6, centred_top(header, text.measure("▸", 11).height)},
           11, colors.text_muted);
    p.text(title, {header.x0 + 22, centred_top(header, h)}, 11, colors.text_muted);
    // The count is of the whole list, not only the rows shown, and is right-aligned 8 in from the
    // header's end.
    const std::string count = std::to_string(rows.size());
    const vesk_ui::Size count_size = text.measure(count, 10.5);
    p.text(count, {header.x1 - 8 - count_size.width, centred_top(header, count_size.height)}, 10.5,
           colors.text_muted);
    // Collapsed, or given no body by the placement, the section stops after its header.
    if (state.collapsed || rects.body.is_empty()) return;

    if (rows.empty()) {
        const double eh = text.measure(empty_text, 11.5).height;
        p.text(empty_text, {rects.body.x0 + 14, rects.body.y0 + (kSidebarSectionRowHeight - eh) / 2}, 11.5,
               colors.text_muted, rects.body.width() - 28);
        return;
    }
    for (const SidebarRowRects& r : rects.rows) {
        // Skips any row rect whose index lies beyond the list passed in.
        if (r.index >= rows.size()) continue;
        const SidebarSectionRow& row = rows[r.index];
        if (r.row.contains(pointer)) p.fill_rounded_rect(r.row, corner_radius(r.row, 5), palette.hover);
        // Texts end 6 left of the leftmost button: the menu button when there is one, otherwise
        // the run button.
        const double right = (r.menu.is_empty() ? r.run.x0 : r.menu.x0) - 6;
        const double width = std::max(24.0, right - (r.row.x0 + 10));
        p.text(row.title, {r.row.x0 + 10, r.row.y0 + 3}, 12.5, colors.text, width);
        p.text(row.subtitle, {r.row.x0 + 10, r.row.y0 + 19}, 10.5, colors.text_muted, width);
        for (const auto& [button, glyph] :
             {std::pair{r.run, std::string_view("▶")}, std::pair{r.menu, std::string_view("⋯")}}) {
            if (button.is_empty()) continue;
            if (button.contains(pointer))
                p.fill_rounded_rect(button, corner_radius(button, 5), palette.selection);
            const vesk_ui::Size g = text.measure(glyph, 11);
            p.text(glyph, {button.x0 + (button.width() - g.width) / 2, centred_top(button, g.height)}, 11,
                   glyph == "▶" ? colors.primary : colors.text_muted);
        }
    }
}

std::array<Rect, 2> saved_query_menu_items(const Rect& menu_button, const Rect& bounds) {
    // Right-aligns the menu with its button, then keeps it at least 4 inside each side of
    // `bounds`, the left side winning when the bounds are narrower than the menu.
    const double x0 =
        std::max(bounds.x0 + 4, std::min(menu_button.x1 - kMenuWidth, bounds.x1 - kMenuWidth - 4));
    double y0 = menu_button.y1 + 2;
    // When the two items would pass the bottom of `bounds`, the menu opens above the button
    // instead, with the same 2 gap.
    if (y0 + 2 * kMenuItemHeight > bounds.y1) y0 = menu_button.y0 - 2 - 2 * kMenuItemHeight;
    return {Rect{x0, y0, x0 + kMenuWidth, y0 + kMenuItemHeight},
            Rect{x0, y0 + kMenuItemHeight, x0 + kMenuWidth, y0 + 2 * kMenuItemHeight}};
}

void draw_saved_query_menu(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                           const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme,
                           const std::array<Rect, 2>& items, vesk_ui::Point pointer) {
    vesk_ui::Painter p(scene, text, transform);
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    const Rect menu{items[0].x0, items[0].y0, items[1].x1, items[1].y1};
    p.fill_rounded_rect(menu, corner_radius(menu, 8), vesk_ui::chrome::shell::panel_ground(theme));
    // The outline is drawn straight into the scene, so the menu rectangle is mapped to scene
    // coordinates first.
    vesk_ui::surface::edge_outline(scene, p.to_scene(menu), 8, vesk_ui::chrome::shell::panel_border(theme));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].contains(pointer)) p.fill_rect(items[i], palette.hover);
        const double h = text.measure(kSavedQueryMenuLabels[i], 12).height;
        p.text(kSavedQueryMenuLabels[i], {items[i].x0 + 12, centred_top(items[i], h)}, 12,
               i == 1 ? theme.colors.accent_4 : theme.colors.text);
    }
}

}  // namespace db_client
