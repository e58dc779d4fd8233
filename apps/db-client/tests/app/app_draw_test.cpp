// Workspace drawing: the status strip's texts, colours and prefixes, the tabs and header, the tab contents
// and their hints, the sidebar rows, the empty workspace and the status bubble, read from the recorded scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/app_test_support.h"
#include "views/contrast.h"

namespace db_client {
namespace {

using testing::Window;

// The test is table-driven: each case sets a status, keeps or drops the query result, draws a
// frame and finds the strip's text by its exact shown string.
TEST(StatusStrip, TextColourAndPrefixFollowTheSessionStatus) {
    struct Case {
        const char* name;
        SessionStatus status;
        bool keep_result;
        std::string shown;
        // A pointer to a member of Colors names the expected theme colour, so the loop can read
        // colors.*colour from the live theme and not hard-code a value.
        vesk_ui::Color vesk_ui::Colors::*colour;
    };
    const std::vector<Case> cases = {
        {"none", SessionStatus::none(), true, "Ready", &vesk_ui::Colors::text_muted},
        {"busy", SessionStatus::busy("Running…"), true, "Running…", &vesk_ui::Colors::primary},
        {"info", SessionStatus::info("7 rows"), true, "7 rows", &vesk_ui::Colors::accent_2},
        {"error without result", SessionStatus::error("no such table: x"), false, "✕ no such table: x",
         &vesk_ui::Colors::accent_4},
        {"error over a result", SessionStatus::error("no such table: x"), true,
         "✕ Query failed — previous result remains visible: no such table: x", &vesk_ui::Colors::accent_4},
    };
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // The sample root's result is captured once, so each case can restore it or clear it; an error
    // with no result drops the "previous result remains visible" wording.
    const std::optional<QueryResult> result = app.sessions.query_result;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.sessions.status = c.status;
        app.sessions.query_result = c.keep_result ? result : std::nullopt;
        app.sessions.query_generation++;
        window.frame();
        const vesk_ui::cmd::Text* text = window.scene().find_text(c.shown);
        ASSERT_NE(text, nullptr);
        const vesk_ui::Colors& colors = window.theme().colors;
        // The expected ink is the case's theme colour passed through readable_ink against the
        // surface, with text as the fallback, and the next check holds it to kReadableContrast.
        EXPECT_EQ(text->color, readable_ink(colors.*c.colour, colors.surface, colors.text));
        EXPECT_GE(contrast_ratio(text->color, colors.surface), kReadableContrast) << "WCAG AA";
        // The text starts 12 px inside the main area's left edge and must fit vertically inside
        // the strip, with a half-pixel allowance at the bottom.
        EXPECT_DOUBLE_EQ(text->origin.x, app.main_rect.x0 + 12);
        EXPECT_GE(text->origin.y, app.status_strip.rect().y0);
        EXPECT_LE(text->origin.y + text->size.height, app.status_strip.rect().y1 + 0.5);
        EXPECT_DOUBLE_EQ(text->style.size, 12);
    }
}

TEST(StatusStrip, IsEmptyWhileAConfirmationIsPendingAndTheCardCoversTheWindow) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.sessions.status = SessionStatus::none();
    window.frame();
    ASSERT_NE(window.scene().find_text("Ready"), nullptr);
    // Parking a Statement raises the destructive-statement confirmation; while it is pending, the
    // strip's "Ready" text must not be drawn.
    app.park(choice::Statement{"DELETE FROM tracks", 0});
    window.frame();
    EXPECT_EQ(window.scene().find_text("Ready"), nullptr);
    EXPECT_NE(window.scene().find_text("Run destructive statement?"), nullptr);
    EXPECT_NE(window.scene().find_text("DELETE FROM tracks"), nullptr);
    // The card's scrim spans the whole window and comes after the workspace.
    bool scrim = false;
    // The scan looks for a FillRect that equals root_rect exactly and is filled with the theme's
    // scrim colour.
    for (const auto& command : window.scene().commands()) {
        if (const auto* fill = std::get_if<vesk_ui::cmd::FillRect>(&command)) {
            if (fill->rect == app.root_rect && fill->color == window.theme().colors.scrim) scrim = true;
        }
    }
    EXPECT_TRUE(scrim);
    // The expected right edge of the card's Run button works out to 880, that is 640 + 260 − 20.
    EXPECT_EQ(app.confirm_run_rect.x1, 640 + 260 - 20);
}

TEST(StatusStrip, TheResultsGridNeverCoversIt) {
    // Each gap scale, from 0 up to 3, is tried in its own fresh window, so layout state from one
    // scale cannot carry over to the next.
    for (double gap_scale : {0.0, 0.5, 1.0, 3.0}) {
        SCOPED_TRACE(gap_scale);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        app.sessions.status = SessionStatus::error("no such table: x");
        // The frame hook takes the gap scale from the theme; the layout places the grid with it.
        app.metrics.gap_scale = gap_scale;
        // Laying out and drawing straight into a private scene, not through window.frame, keeps
        // the gap_scale set above from being replaced by the frame hook.
        vesk_ui::Scene scene;
        vesk_ui::DrawContext dc{scene, app.root_rect, window.loop().text_renderer(), window.theme()};
        app.layout_workspace();
        app.draw(dc);
        ASSERT_TRUE(app.sessions.query_result.has_value());
        EXPECT_GE(app.query_grid.rect.y0, app.status_strip.rect().y1);
        // The grid's top is the greater of the strip's bottom and the editor's bottom + 8 + 20 ×
        // gap_scale; for example, at scale 3 that is the editor's bottom + 68 when that lies below
        // the strip.
        EXPECT_DOUBLE_EQ(app.query_grid.rect.y0,
                         std::max(app.status_strip.rect().y1, app.editor_rect.y1 + 8 + 20 * gap_scale));
        // The error is drawn in its "Query failed" form because a result is kept, and that text's
        // bottom must not reach past the grid's top.
        const auto* strip = testing::text_starting_with(scene, "✕ Query failed");
        ASSERT_NE(strip, nullptr);
        EXPECT_LE(strip->origin.y + strip->size.height, app.query_grid.rect.y0);
    }
}

// Each arrangement is drawn once by a frame, then drawn again into a fresh scene with the hits
// cleared; the second draw must leave drawn_state unchanged, repeat the same hits and include the
// case's own target.
TEST(DrawPhase, ChangesNothingButTheHitRectanglesItPainted) {
    struct Case {
        const char* name;
        vesk_ui::Size size;
        std::function<void(Window&, DbClientApp&)> arrange;
        // Each case names one hit target it is known to paint, for example the snippet row at
        // index 4 while the snippets menu is open.
        WorkspaceHit painted;
    };
    const std::vector<Case> cases = {
        {"query tab", {1280, 800}, [](Window&, DbClientApp&) {}, hit::RunButton{}},
        {"confirmation card",
         {1280, 800},
         [](Window&, DbClientApp& app) {
             app.park(choice::Statement{"DELETE FROM tracks", 0});
         },
         hit::ConfirmRun{}},
        {"snippets menu",
         {1280, 800},
         [](Window& window, DbClientApp&) { window.act("db.query.snippets"); },
         hit::SnippetRow{4}},
        {"data tab",
         {1280, 800},
         [](Window&, DbClientApp& app) { app.switch_tab(WorkspaceTab::Data); },
         hit::Tab{WorkspaceTab::Structure}},
        {"overlay sidebar",
         {700, 700},
         [](Window& window, DbClientApp& app) {
             // Animations are finished before and after the toggle, so the narrow 700×700 window
             // is drawn with the sidebar at rest, where its scrim is hit-tested.
             window.finish_animation();
             app.toggle_sidebar();
             window.finish_animation();
         },
         hit::Scrim{}},
        {"no connections",
         {1280, 800},
         [](Window&, DbClientApp& app) { app.sessions.connections.clear(); },
         hit::EmptyState{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root(), c.size);
        DbClientApp& app = window.app();
        c.arrange(window, app);
        window.frame();
        const auto before = app.drawn_state();
        const WorkspaceHits last_hits = app.hits;
        // Clearing the hits first means every entry found afterwards was recorded by this one
        // draw.
        app.hits.clear();

        vesk_ui::Scene scene;
        vesk_ui::DrawContext dc{scene, app.root_rect, window.loop().text_renderer(), window.theme()};
        app.draw(dc);
        EXPECT_TRUE(app.drawn_state() == before) << "drawing changed layout state";
        EXPECT_TRUE(app.hits == last_hits) << "the same state paints the same hits";
        const bool painted = std::any_of(app.hits.entries().begin(), app.hits.entries().end(),
                                         [&](const auto& entry) { return entry.target == c.painted; });
        EXPECT_TRUE(painted);
    }
}

TEST(Header, TabsAreMeasuredAndRecordedInOrder) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_EQ(app.tab_hits.size(), 3u);
    const vesk_ui::TextRenderer& text = window.loop().text_renderer();
    // The first tab starts 8 px into the main area, because the sidebar toggle is not shown on
    // this wide window.
    double x = app.main_rect.x0 + 8;  // the toggle is hidden on a wide window with the sidebar shown
    const std::array<std::pair<WorkspaceTab, const char*>, 3> labels = {
        {{WorkspaceTab::Query, "Query"},
         {WorkspaceTab::Data, "Data"},
         {WorkspaceTab::Structure, "Structure"}}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(labels[i].second);
        const auto& [tab, rect] = app.tab_hits[i];
        EXPECT_EQ(tab, labels[i].first);
        EXPECT_DOUBLE_EQ(rect.x0, x);
        // Each tab is its label's width at size 13 plus 28, with the label starting 14 px inside
        // it; the next tab begins 4 px after the previous one ends.
        EXPECT_DOUBLE_EQ(rect.width(), text.measure(labels[i].second, 13).width + 28);
        EXPECT_DOUBLE_EQ(rect.y0, app.main_rect.y0 + 6);
        // Tabs are inset 6 px from the top and from the bottom of the header band.
        EXPECT_DOUBLE_EQ(rect.y1, app.main_rect.y0 + app.header_band_height - 6);
        const auto* label = window.scene().find_text(labels[i].second);
        ASSERT_NE(label, nullptr);
        EXPECT_DOUBLE_EQ(label->origin.x, rect.x0 + 14);
        // Only the first tab, Query, is active in the sample root, so only it uses the full text
        // colour; the others are muted.
        EXPECT_EQ(label->color, i == 0 ? window.theme().colors.text : window.theme().colors.text_muted);
        x = rect.x1 + 4;
    }
    ASSERT_TRUE(app.sessions.selected_table.has_value());
    const std::string header =
        app.sessions.selected_table->schema + " · " + app.sessions.selected_table->table;
    const auto* label = window.scene().find_text(header);
    ASSERT_NE(label, nullptr);
    // The "schema · table" header is right-aligned so that it ends 14 px inside the main area's
    // right edge.
    EXPECT_NEAR(label->origin.x + label->size.width, app.main_rect.x1 - 14, 0.01);

    // With the toggle shown the tabs move right by the toggle and its gap.
    window.resize({800, 800});
    // At 800 px wide the toggle is shown, so the first tab moves right by tab_height + 14 from its
    // usual 8 px start.
    EXPECT_DOUBLE_EQ(app.tab_hits[0].second.x0, app.main_rect.x0 + 8 + app.tab_height + 14);
    EXPECT_FALSE(app.toggle_rect.is_empty());
}

TEST(Toolbar, RunAndSnippetsButtonsHaveTheirMinimumWidths) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    EXPECT_GE(app.run_button_rect.width(), 150);
    EXPECT_DOUBLE_EQ(app.run_button_rect.x0, app.toolbar_rect.x0 + 10);
    EXPECT_GE(app.snippets_button_rect.width(), 110);
    // The order left to right is Run, its menu arrow 2 px after it, then Snippets 8 px after the
    // arrow.
    EXPECT_DOUBLE_EQ(app.run_menu_button_rect.x0, app.run_button_rect.x1 + 2) << "the Run menu's arrow";
    EXPECT_DOUBLE_EQ(app.snippets_button_rect.x0, app.run_menu_button_rect.x1 + 8);
    const auto* run = window.scene().find_text("▶  Run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->color, vesk_ui::Color::white());
    // The shortcut hint is drawn with the key spelled "Ctrl+↵".
    EXPECT_NE(window.scene().find_text("Ctrl+↵"), nullptr) << "Linux names the key";
    EXPECT_NE(window.scene().find_text("Snippets ▾"), nullptr);
}

TEST(TabContent, HintsAndTitles) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();

    app.switch_tab(WorkspaceTab::Data);
    window.settle();
    ASSERT_TRUE(app.sessions.data_result.has_value());
    const TableRef table = *app.sessions.selected_table;
    const TableInfo* info = find_table(app.sessions.catalog, table.schema, table.table);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->row_count.has_value());
    const std::uint64_t total = static_cast<std::uint64_t>(*info->row_count);
    // The title reads "schema.table   ·   rows 1–N of T", where N is the fetched row count capped
    // at the table's row count; for example, 50 fetched rows against a count of 20 give "rows 1–20
    // of 20".
    const std::string title =
        table.schema + "." + table.table + "   ·   rows 1–" +
        std::to_string(std::min<std::uint64_t>(app.sessions.data_result->rows.size(), total)) + " of " +
        std::to_string(total);
    EXPECT_NE(window.scene().find_text(title), nullptr) << title;

    // No result in the data slot: the hint instead.
    app.sessions.data_result.reset();
    window.frame();
    EXPECT_NE(window.scene().find_text("Select a table in the schema browser to view its rows."), nullptr);

    app.switch_tab(WorkspaceTab::Structure);
    window.frame();
    // The Structure tab shows no hint while a table is selected; only clearing selected_table
    // brings the hint up.
    EXPECT_EQ(window.scene().find_text("Select a table to inspect its structure."), nullptr);
    app.sessions.selected_table.reset();
    window.frame();
    EXPECT_NE(window.scene().find_text("Select a table to inspect its structure."), nullptr);
}

TEST(TabContent, EmptyTablePageIsTitledOneToZeroOfZero) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.switch_tab(WorkspaceTab::Data);
    window.settle();
    ASSERT_TRUE(app.sessions.data_result.has_value());
    // The page of an empty table: no rows, a row count of 0.
    const TableRef table = *app.sessions.selected_table;
    // Only the catalog entry for the selected table gets a row count of 0, so the title's cap
    // yields "1–0" and not a count taken from the fetched rows.
    for (SchemaInfo& schema : app.sessions.catalog) {
        for (TableInfo& info : schema.tables) {
            if (schema.name == table.schema && info.name == table.table) info.row_count = 0;
        }
    }
    app.sessions.data_result->rows.clear();
    window.frame();
    EXPECT_NE(window.scene().find_text(table.schema + "." + table.table + "   ·   rows 1–0 of 0"), nullptr);
}

TEST(Sidebar, RowsBadgesAndTheNewConnectionButton) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const auto& colors = window.theme().colors;
    EXPECT_NE(window.scene().find_text("CONNECTIONS"), nullptr);
    ASSERT_EQ(app.connection_row_hits.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Rows span x 8–260, start at y 32 and are 44 px apart and 40 px tall; for example, row 2
        // runs from y 120 to 160, and its name sits at x 54, y 126.
        EXPECT_EQ(
            app.connection_row_hits[i].second,
            (vesk_ui::Rect{8, 32 + 44.0 * static_cast<double>(i), 260, 72 + 44.0 * static_cast<double>(i)}));
        const auto* name = window.scene().find_text(app.sessions.connections[i].name);
        ASSERT_NE(name, nullptr);
        EXPECT_DOUBLE_EQ(name->origin.x, 8 + 46);
        EXPECT_DOUBLE_EQ(name->origin.y, 32 + 44.0 * static_cast<double>(i) + 6);
    }
    // Each engine badge is drawn in white.
    for (const char* badge : {"lite", "pg", "sql"}) {
        const auto* text = window.scene().find_text(badge);
        ASSERT_NE(text, nullptr) << badge;
        EXPECT_EQ(text->color, vesk_ui::Color::white());
    }
    // The New connection button follows the third row, at y 32 + 3 × 44 = 164, and is 30 px tall.
    EXPECT_EQ(app.new_connection_button_rect, (vesk_ui::Rect{8, 32 + 3 * 44, 260, 32 + 3 * 44 + 30}));
    EXPECT_NE(window.scene().find_text("+  New connection"), nullptr);
    (void)colors;
}

TEST(EmptyWorkspace, ShowsThePlaceholderAndTheSidebarMessage) {
    Window window(build_blank_root());
    DbClientApp& app = window.app();
    EXPECT_NE(window.scene().find_text("No connections yet"), nullptr);
    EXPECT_NE(window.scene().find_text("Add one to get started."), nullptr);
    EXPECT_NE(window.scene().find_text("No connection yet"), nullptr);
    // With no connection rows, the button sits at y 84, that is 52 px below where rows would
    // start.
    EXPECT_DOUBLE_EQ(app.new_connection_button_rect.y0, 32 + 52);
    // The empty-state area covers the main area from the header band's height down to its bottom.
    EXPECT_EQ(app.empty_state_rect,
              (vesk_ui::Rect{app.main_rect.x0, app.header_band_height, app.main_rect.x1, app.main_rect.y1}));
    EXPECT_FALSE(app.accessibility().has_value()) << "the placeholder describes itself";
}

TEST(StatusBubble, PokesOnlyWhenTheSummaryChanges) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.sessions.status = SessionStatus::none();
    window.frame();
    const std::string text = testing::shown_node(app, "db.status")->label.value_or("");
    EXPECT_EQ(app.status_strip.last_status_text(), std::optional(text));
    // The summary is built as engine · connection name · database, then the table count and the
    // word ready, joined by double-spaced dots.
    EXPECT_TRUE(text.starts_with("SQLite  ·  Sample · chinook  ·  ")) << text;
    EXPECT_TRUE(text.ends_with(" tables  ·  ready")) << text;

    // Pretend the bubble faded long ago: the same text does not bring it back.
    app.status_strip = StatusStrip(app.sessions);
    window.frame();
    EXPECT_EQ(window.scene().find_text(text), nullptr);
    app.sessions.status = SessionStatus::info("3 rows");
    window.frame();  // poked: the bubble fades in from here
    // Frames 30 ms apart let the poked bubble fade in before its new text is looked for in the
    // scene.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    window.frame();
    const std::string popped = testing::shown_node(app, "db.status")->label.value_or("");
    EXPECT_NE(popped, text);
    EXPECT_NE(window.scene().find_text(popped), nullptr) << "a new summary pops the bubble";
}

TEST(StatusBubble, PreviewKeepsItVisible) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // A bubble popped long ago has faded; the preview keeps it up all the same.
    app.status_strip = StatusStrip(app.sessions);
    // The preview's start time lies a minute in the past, yet after two frames the bubble's text
    // is still drawn.
    app.status_strip.show_preview(vesk_ui::Clock::now() - std::chrono::seconds(60));
    window.frame();
    window.frame();
    EXPECT_NE(window.scene().find_text(testing::shown_node(app, "db.status")->label.value_or("?")), nullptr);
}

TEST(StatusBubble, NeverCoversAGridsRows) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.status_strip.show_preview(vesk_ui::Clock::now());
    for (const WorkspaceTab tab : {WorkspaceTab::Query, WorkspaceTab::Data}) {
        SCOPED_TRACE(tab == WorkspaceTab::Query ? "query" : "data");
        // Only the Data tab needs a table selected; tracks is chosen so the grid has more than
        // three visible rows.
        if (tab == WorkspaceTab::Data) app.sessions.select_table("main", "tracks");
        app.switch_tab(tab);
        window.settle();
        window.frame();
        const GridView& grid = tab == WorkspaceTab::Query ? app.query_grid : app.data_grid;
        const vesk_ui::cmd::Text* bubble =
            window.scene().find_text(app.status_strip.status_bubble_text(app.sessions));
        ASSERT_NE(bubble, nullptr) << "the bubble is shown";
        const std::size_t visible = grid.visible_row_count();
        ASSERT_GT(visible, 3u);
        // Each visible row's first cell must end above the bubble's pill; rows for which cell_rect
        // gives nothing are skipped.
        for (std::size_t row = grid.first_row; row < grid.first_row + visible; ++row) {
            const std::optional<vesk_ui::Rect> cell = grid.cell_rect(GridCell{row, 0});
            if (!cell) continue;
            EXPECT_LE(cell->y1, app.status_strip.pill().y0) << "row " << row;
        }
        EXPECT_LE(grid.rect.y1, app.status_strip.pill().y0);
        EXPECT_LE(bubble->origin.y + bubble->size.height, app.root_rect.y1);
        // The bubble's text must lie between the grid's bottom and the window's bottom.
        EXPECT_GE(bubble->origin.y, grid.rect.y1) << "the bubble's text lies below the grid";
    }
}

}  // namespace
}  // namespace db_client
