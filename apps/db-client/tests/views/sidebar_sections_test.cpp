// The sidebar panel: placing the filter, the tree and the two sections, scrolling a section, drawing a
// section's header, rows and placeholder, the saved query menu's place, and row texts on one line.
#include "views/sidebar_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db_client {
namespace {

using vesk_ui::Rect;

// Collects every drawn text in drawing order, so one comparison can check a section's whole
// output, arrows and counts included.
std::vector<std::string> texts(const vesk_ui::Scene& scene) {
    std::vector<std::string> out;
    for (const vesk_ui::cmd::Text* t : scene.texts()) out.push_back(t->text);
    return out;
}

// Each case lays out a 268-wide area whose top is at y 100, then checks the fixed filter and tree
// tops and each section's rows and body. shown counts rows of body height, so an empty open
// section has one placeholder row of height but no row rects.
TEST(SidebarPanelRects, SectionsTakeTheirRowsFromTheBottomAndLeaveTheTreeItsMinimum) {
    struct Case {
        const char* name;
        double height;
        std::array<bool, 2> collapsed;
        std::array<std::size_t, 2> counts;
        std::array<std::size_t, 2> shown;
    };
    const std::vector<Case> cases = {
        {"both empty show a placeholder row", 600, {false, false}, {0, 0}, {1, 1}},
        {"capped at five rows each", 800, {false, false}, {9, 20}, {5, 5}},
        {"collapsed shows none", 600, {true, false}, {3, 2}, {0, 2}},
        {"both collapsed", 600, {true, true}, {3, 2}, {0, 0}},
        // 400 high: 34 for the filter, 98 for the tree and 56 for the headers leave 212, room for five rows
        // of 36; the longer section gives up rows first (the first one on a tie).
        {"a short sidebar shrinks the longer section first", 400, {false, false}, {5, 3}, {2, 3}},
        {"no room at all", 150, {false, false}, {5, 5}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<SidebarSectionState, 2> states{};
        states[0].collapsed = c.collapsed[0];
        states[1].collapsed = c.collapsed[1];
        const Rect area{0, 100, 268, 100 + c.height};
        const SidebarPanelRects rects = sidebar_panel_rects(area, states, c.counts);
        EXPECT_EQ(rects.filter, (Rect{8, 100, 260, 128}));
        EXPECT_EQ(rects.tree.y0, 134);
        EXPECT_EQ(rects.tree.y1, rects.sections[0].header.y0);
        EXPECT_EQ(rects.sections[0].header.height(), kSidebarSectionHeaderHeight);
        for (std::size_t s = 0; s < 2; ++s) {
            // An empty section reserves the placeholder row's height but produces no row rect,
            // hence the min with the count.
            const std::size_t rows_drawn = std::min(c.shown[s], c.counts[s]);
            EXPECT_EQ(rects.sections[s].rows.size(), rows_drawn) << s;
            EXPECT_EQ(rects.sections[s].body.height(),
                      static_cast<double>(c.shown[s]) * kSidebarSectionRowHeight)
                << s;
        }
        // The sections stack header, body, header, body down to the area's bottom. The 150-high
        // case, with nothing shown, is left out of this check.
        if (c.shown[0] + c.shown[1] > 0 || c.height >= 300) {
            EXPECT_EQ(rects.sections[1].header.y0,
                      rects.sections[0].header.y1 + rects.sections[0].body.height());
            EXPECT_EQ(rects.sections[1].header.y1 + rects.sections[1].body.height(), area.y1);
        }
        // Only from 300 high up is the tree promised its minimum; in the 150 case it may be
        // squeezed below it.
        EXPECT_GE(rects.tree.height(), c.height >= 300 ? kSidebarTreeMinHeight : 0.0);
    }
}

TEST(SidebarPanelRects, RowsCarryTheirIndexAndButtonsAndScrollingIsClamped) {
    std::array<SidebarSectionState, 2> states{};
    states[1].first_row = 40;  // past the end: clamped by the layout
    // The layout clamps first_row inside the states it is passed, so 40 becomes 12 - 5 = 7 and the
    // rows shown carry indices 7 to 11.
    const SidebarPanelRects rects = sidebar_panel_rects({0, 0, 268, 900}, states, {2, 12});
    EXPECT_EQ(states[1].first_row, 7u) << "the last five of twelve";
    ASSERT_EQ(rects.sections[1].rows.size(), 5u);
    EXPECT_EQ(rects.sections[1].rows.front().index, 7u);
    EXPECT_EQ(rects.sections[1].rows.back().index, 11u);
    // A saved-query row has a menu button left of its run button, a history row an empty menu
    // rect. The run button's centre lies inside the row rect.
    const SidebarRowRects& saved = rects.sections[0].rows[0];
    EXPECT_FALSE(saved.menu.is_empty()) << "saved queries have a menu button";
    EXPECT_LT(saved.menu.x1, saved.run.x0);
    EXPECT_TRUE(rects.sections[1].rows[0].menu.is_empty()) << "history rows only run";
    EXPECT_TRUE(saved.row.contains({(saved.run.x0 + saved.run.x1) / 2, (saved.run.y0 + saved.run.y1) / 2}));

    // scroll_sidebar_section clamps first_row + delta into [0, count - visible]. 3 stays 3, 30
    // stops at 12 - 5 = 7, -30 stops at 0, and 4 rows in 5 slots leave only 0.
    SidebarSectionState state;
    scroll_sidebar_section(state, 3, 12, 5);
    EXPECT_EQ(state.first_row, 3u);
    scroll_sidebar_section(state, 30, 12, 5);
    EXPECT_EQ(state.first_row, 7u);
    scroll_sidebar_section(state, -30, 12, 5);
    EXPECT_EQ(state.first_row, 0u);
    scroll_sidebar_section(state, 2, 4, 5);
    EXPECT_EQ(state.first_row, 0u) << "fewer rows than fit never scroll";
}

TEST(SidebarSectionDrawing, HeaderRowsAndPlaceholder) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    std::array<SidebarSectionState, 2> states{};
    const SidebarPanelRects rects = sidebar_panel_rects({0, 0, 268, 800}, states, {2, 0});
    const std::vector<SidebarSectionRow> saved = {{"Top albums", "SELECT title FROM albums"},
                                                  {"Artists", "SELECT name FROM artists"}};
    vesk_ui::Scene scene;
    // An open section draws the arrow ▾, its title and row count, then per row its name, its SQL,
    // the run ▶ and the menu ⋯.
    draw_sidebar_section(scene, {}, text, theme, SidebarSectionKind::SavedQueries, states[0],
                         rects.sections[0], saved, {-1, -1}, "No saved queries");
    EXPECT_EQ(texts(scene),
              (std::vector<std::string>{"▾", "Saved queries", "2", "Top albums", "SELECT title FROM albums",
                                        "▶", "⋯", "Artists", "SELECT name FROM artists", "▶", "⋯"}));
    vesk_ui::Scene empty;
    // An empty open section shows its header and then only the placeholder text it is given.
    draw_sidebar_section(empty, {}, text, theme, SidebarSectionKind::History, states[1], rects.sections[1],
                         {}, {-1, -1}, "No runs yet");
    EXPECT_EQ(texts(empty), (std::vector<std::string>{"▾", "History", "0", "No runs yet"}));

    // Collapsed, the header turns to ▸ and still shows the count of 3, but no row is drawn.
    states[1].collapsed = true;
    const SidebarPanelRects collapsed = sidebar_panel_rects({0, 0, 268, 800}, states, {2, 3});
    vesk_ui::Scene header_only;
    draw_sidebar_section(header_only, {}, text, theme, SidebarSectionKind::History, states[1],
                         collapsed.sections[1], {{"a", "b"}, {"c", "d"}, {"e", "f"}}, {-1, -1},
                         "No runs yet");
    EXPECT_EQ(texts(header_only), (std::vector<std::string>{"▸", "History", "3"}));
}

// Below the button, the first item starts 2 under its bottom (324 to 326), the items stack without
// gaps and stay at least 4 inside the right bound. A button at 770 to 794 of 800 leaves no room
// below, so the menu ends 2 above the button's top, at 768.
TEST(SidebarSectionMenu, OpensUnderItsButtonOrAboveItNearTheBottom) {
    const Rect bounds{0, 0, 268, 800};
    const auto below = saved_query_menu_items({200, 300, 224, 324}, bounds);
    EXPECT_EQ(below[0].y0, 326);
    EXPECT_EQ(below[1].y0, below[0].y1);
    EXPECT_LE(below[0].x1, 264);
    const auto above = saved_query_menu_items({200, 770, 224, 794}, bounds);
    EXPECT_EQ(above[1].y1, 768);
}

// one_line turns each run of spaces, tabs, CR and LF into one space and trims both ends, so text
// made only of whitespace gives an empty string.
TEST(SidebarRowText, OneLine) {
    EXPECT_EQ(one_line("SELECT *\n  FROM t\tWHERE x = 1\n"), "SELECT * FROM t WHERE x = 1");
    EXPECT_EQ(one_line("  \n "), "");
    EXPECT_EQ(one_line("a\r\nb"), "a b");
}

}  // namespace
}  // namespace db_client
