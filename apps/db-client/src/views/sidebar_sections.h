#pragma once
// The navigator sidebar under the connections: a filter field over the schema tree, the tree, then the
// collapsible "Saved queries" and "History" sections at the bottom. One routine places all of it, so the
// layout, the drawing and the press handling agree; the sections draw themselves from plain row texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_ui/geometry.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {

/// The two sections, top to bottom.
enum class SidebarSectionKind { SavedQueries, History };

/// A section's title: "Saved queries" or "History".
std::string_view sidebar_section_title(SidebarSectionKind kind);

/// What one section row shows.
struct SidebarSectionRow {
    /// The first line: a saved query's name, or a run's SQL on one line.
    std::string title;
    /// The second, muted line: the saved query's SQL on one line, or the run's summary.
    std::string subtitle;
    friend bool operator==(const SidebarSectionRow&, const SidebarSectionRow&) = default;
};

/// The rectangles of one shown row.
struct SidebarRowRects {
    /// Index of the row in the section's list.
    std::size_t index = 0;
    vesk_ui::Rect row;
    /// The run button at the row's right.
    vesk_ui::Rect run;
    /// The "⋯" menu button left of it (saved queries only; empty otherwise).
    vesk_ui::Rect menu;
    friend bool operator==(const SidebarRowRects&, const SidebarRowRects&) = default;
};

/// A section's state kept for the session: collapsed or not, and the first row shown.
struct SidebarSectionState {
    bool collapsed = false;
    std::size_t first_row = 0;
    friend bool operator==(const SidebarSectionState&, const SidebarSectionState&) = default;
};

/// The rectangles of one section.
struct SidebarSectionRects {
    /// The header button that collapses and expands the section.
    vesk_ui::Rect header;
    /// The area of the rows (empty while collapsed).
    vesk_ui::Rect body;
    /// The rows shown, top to bottom.
    std::vector<SidebarRowRects> rows;
    friend bool operator==(const SidebarSectionRects&, const SidebarSectionRects&) = default;
};

/// Where everything below the connections goes.
struct SidebarPanelRects {
    /// The tree's filter field.
    vesk_ui::Rect filter;
    /// The schema tree.
    vesk_ui::Rect tree;
    /// The sections, in `SidebarSectionKind` order.
    std::array<SidebarSectionRects, 2> sections;
    friend bool operator==(const SidebarPanelRects&, const SidebarPanelRects&) = default;
};

/// Heights of the panel's parts.
inline constexpr double kSidebarFilterHeight = 28;
inline constexpr double kSidebarSectionHeaderHeight = 28;
inline constexpr double kSidebarSectionRowHeight = 36;
/// A section shows at most this many rows at once; the wheel scrolls through the rest.
inline constexpr std::size_t kSidebarSectionRowsShown = 5;
/// The tree keeps at least this height; the sections give up rows for it.
inline constexpr double kSidebarTreeMinHeight = 98;

/// Places the filter, the tree and the sections inside `area` (the sidebar below the "+  New connection"
/// button). `row_counts` are the sections' list lengths; an expanded empty section keeps one row for its
/// placeholder text. A section's `first_row` is clamped here for the rows it can show.
SidebarPanelRects sidebar_panel_rects(const vesk_ui::Rect& area, std::array<SidebarSectionState, 2>& states,
                                      std::array<std::size_t, 2> row_counts);

/// Scrolls a section by `delta` rows, clamped to its list.
void scroll_sidebar_section(SidebarSectionState& state, std::int64_t delta, std::size_t row_count,
                            std::size_t rows_shown);

/// Draws a section: its header button (hovered when `pointer` is on it) and, when expanded, its rows with
/// their buttons, or `empty_text` when it has none.
void draw_sidebar_section(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                          const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme,
                          SidebarSectionKind kind, const SidebarSectionState& state,
                          const SidebarSectionRects& rects, const std::vector<SidebarSectionRow>& rows,
                          vesk_ui::Point pointer, std::string_view empty_text);

/// The rectangles of the "Rename" and "Remove" items of a saved query's menu opened at `menu_button`,
/// kept inside `bounds`.
std::array<vesk_ui::Rect, 2> saved_query_menu_items(const vesk_ui::Rect& menu_button,
                                                    const vesk_ui::Rect& bounds);
/// The menu's item labels.
inline constexpr std::array<std::string_view, 2> kSavedQueryMenuLabels = {"Rename", "Remove"};

/// Draws the saved query menu.
void draw_saved_query_menu(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                           const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme,
                           const std::array<vesk_ui::Rect, 2>& items, vesk_ui::Point pointer);

/// Text on one line for a row: line breaks and tabs become spaces, runs of spaces one space, trimmed.
std::string one_line(std::string_view text);

}  // namespace db_client
