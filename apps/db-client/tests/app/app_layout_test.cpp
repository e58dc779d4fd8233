// Workspace layout: the schema tree's top, the editor's automatic and clamped heights, tiny windows, the
// sidebar flap crossing the breakpoint both ways, the wrap-width threshold and measure.
#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace db_client {
namespace {

using testing::Window;

std::unique_ptr<DbClientApp> sample_with_connections(std::size_t count) {
    auto app = testing::sample_root();
    auto& connections = app->sessions.connections;  // the sample connection is first and active
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(count), connections.end());
    return app;
}

// Under the connections: the tree's filter field, the tree, then the "Saved queries" and "History"
// sections down to the sidebar's bottom.
TEST(Layout, FilterTreeAndSectionsFollowTheConnectionCount) {
    struct Case {
        std::size_t connections;
        double top;
    };
    for (const Case& c : {Case{1, 122}, Case{2, 166}, Case{3, 210}}) {
        SCOPED_TRACE(c.connections);
        Window window(sample_with_connections(c.connections));
        const DbClientApp& app = window.app();
        const SidebarPanelRects& panel = app.sidebar_panel.rects;
        EXPECT_DOUBLE_EQ(panel.filter.y0 - app.sidebar_rect.y0, c.top);
        EXPECT_DOUBLE_EQ(app.schema_tree.rect.y0, panel.filter.y1 + 6);
        EXPECT_DOUBLE_EQ(app.schema_tree.rect.y1, panel.sections[0].header.y0);
        EXPECT_DOUBLE_EQ(panel.sections[0].body.y1, panel.sections[1].header.y0);
        EXPECT_DOUBLE_EQ(panel.sections[1].body.y1, app.sidebar_rect.y1);
        EXPECT_GE(app.schema_tree.rect.height(), kSidebarTreeMinHeight);
    }
    Window blank(build_blank_root());
    EXPECT_DOUBLE_EQ(blank.app().sidebar_panel.rects.filter.y0 - blank.app().sidebar_rect.y0, 130);
}

TEST(Layout, WideWindowPlacesSidebarBesideTheContent) {
    Window window(testing::sample_root());
    const DbClientApp& app = window.app();
    EXPECT_EQ(app.sidebar_rect, (vesk_ui::Rect{0, 0, 268, 800}));
    EXPECT_EQ(app.main_rect, (vesk_ui::Rect{268, 0, 1280, 800}));
    EXPECT_TRUE(app.scrim_rect.is_empty());
    const double content_top = app.header_band_height;
    EXPECT_EQ(app.toolbar_rect,
              (vesk_ui::Rect{268, content_top, 1280, content_top + app.toolbar_band_height}));
    EXPECT_DOUBLE_EQ(app.editor_rect.x0, 276);
    EXPECT_DOUBLE_EQ(app.editor_rect.x1, 1272);
    EXPECT_DOUBLE_EQ(app.editor_rect.y0, app.toolbar_rect.y1);
    EXPECT_EQ(app.divider_rect, (vesk_ui::Rect{276, app.editor_rect.y1, 1272, app.editor_rect.y1 + 10}));
    EXPECT_DOUBLE_EQ(app.status_strip.rect().y0, app.divider_rect.y1);
    EXPECT_DOUBLE_EQ(app.status_strip.rect().height(), app.status_strip.height());
    // The grid ends above the status bubble at the window's bottom edge, never under it.
    EXPECT_FALSE(app.status_strip.pill().is_empty());
    EXPECT_DOUBLE_EQ(app.query_grid.rect.y1, app.status_strip.pill().y0 - 6);
    EXPECT_GT(app.query_grid.rect.y1, 792 - 50) << "only the bubble's band is given up";
    // With a result shown the grid's top is lowered under the editor by the gap.
    ASSERT_TRUE(app.sessions.query_result.has_value());
    EXPECT_DOUBLE_EQ(
        app.query_grid.rect.y0,
        std::max(app.status_strip.rect().y1,
                 std::min(app.editor_rect.y1 + 8 + 20 * window.theme().gap_scale, app.query_grid.rect.y1)));
    EXPECT_EQ(app.divider.rect, app.divider_rect);
    EXPECT_DOUBLE_EQ(app.divider.height, app.editor_rect.height());
}

TEST(Layout, EditorHeightIsClampedBetweenThreeLinesAndTheRoomLeft) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    EXPECT_DOUBLE_EQ(app.query_editor.line_height(), 16.875);

    // Automatic: the content height plus two lines; one line of text gives the three-line minimum.
    window.set_editor_text("SELECT 1");
    EXPECT_DOUBLE_EQ(app.editor_rect.height(), 50.625);
    window.set_editor_text("SELECT 1\nFROM t\nWHERE x\nAND y\nAND z");
    EXPECT_DOUBLE_EQ(app.editor_rect.height(), app.query_editor.content_height() + 2 * 16.875);
    EXPECT_GT(app.editor_rect.height(), 50.625);

    struct Case {
        double requested;
        double laid_out;
    };
    const double room = app.main_rect.y1 - app.toolbar_rect.y1 - 100;
    for (const Case& c : {Case{-30, 50.625}, Case{0, 50.625}, Case{200, 200}, Case{5000, room}}) {
        SCOPED_TRACE(c.requested);
        app.set_editor_height(true, c.requested);
        window.frame();
        EXPECT_GE(app.editor_height, 0.0) << "a negative request stores 0";
        EXPECT_DOUBLE_EQ(app.editor_rect.height(), c.laid_out);
    }
}

TEST(Layout, TinyWindowGivesAnEditorOfHeightZero) {
    for (double height : {150.0, 60.0, 10.0}) {
        SCOPED_TRACE(height);
        Window window(testing::sample_root(), {1280, height});
        DbClientApp& app = window.app();
        app.layout_workspace();  // the geometry alone, before drawing adjusts the grid's top
        EXPECT_DOUBLE_EQ(app.editor_rect.height(), 0);
        EXPECT_DOUBLE_EQ(app.divider_rect.y0, app.toolbar_rect.y1);
        EXPECT_DOUBLE_EQ(app.query_grid.rect.y0, app.status_strip.rect().y1)
            << "results start right under the status strip";
    }
}

TEST(Layout, FlapCrossesTheBreakpointBothWays) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_EQ(app.flap.progress, 1.0);

    window.resize({800, 800});
    EXPECT_EQ(app.last_narrow, LastNarrow::Yes);
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Automatic);
    EXPECT_GT(app.flap.progress, 0.0) << "the sidebar animates closed instead of jumping";
    EXPECT_TRUE(app.needs_frame());
    EXPECT_EQ(app.main_rect, (vesk_ui::Rect{0, 0, 800, 800})) << "narrow: the sidebar overlays the content";
    EXPECT_FALSE(app.scrim_rect.is_empty());
    window.finish_animation();
    EXPECT_EQ(app.flap.progress, 0.0);
    EXPECT_TRUE(app.scrim_rect.is_empty());
    EXPECT_DOUBLE_EQ(app.sidebar_rect.x1, 0) << "hidden off the left edge";

    // Open explicitly on the narrow window, then widen: the choice resets to automatic and the sidebar shows.
    window.click(app.toggle_rect);
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Open);
    window.finish_animation();
    EXPECT_EQ(app.flap.progress, 1.0);
    EXPECT_EQ(app.scrim_rect, app.root_rect);
    EXPECT_EQ(app.sidebar_rect, (vesk_ui::Rect{0, 0, 268, 800}));

    window.resize({1000, 800});
    EXPECT_EQ(app.last_narrow, LastNarrow::No);
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Automatic);
    window.finish_animation();
    EXPECT_EQ(app.flap.progress, 1.0);
    EXPECT_DOUBLE_EQ(app.main_rect.x0, 268);

    // Crossing from wide to narrow with the sidebar shown animates it away again.
    window.resize({819, 800});
    EXPECT_LT(app.flap.progress, 1.0);
    window.finish_animation();
    EXPECT_EQ(app.flap.progress, 0.0);
    EXPECT_FALSE(app.needs_frame());
}

TEST(Layout, WideWindowClosedSidebarGivesTheContentTheWholeWidth) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.toggle_sidebar();
    window.finish_animation();
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed);
    EXPECT_EQ(app.flap.progress, 0.0);
    EXPECT_EQ(app.main_rect, app.root_rect);
    EXPECT_TRUE(app.scrim_rect.is_empty());
}

TEST(Layout, SmallWidthChangesDoNotRewrapTheEditor) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const float wrap = app.query_editor.wrap_width;
    EXPECT_FLOAT_EQ(wrap, static_cast<float>(app.editor_rect.width()));
    window.resize({1280.4, 800});
    EXPECT_FLOAT_EQ(app.query_editor.wrap_width, wrap) << "less than half a pixel keeps the layout";
    window.resize({1290, 800});
    EXPECT_FLOAT_EQ(app.query_editor.wrap_width, wrap + 10);
}

TEST(Layout, MeasurePrefersKnownThenAvailableThenDefault) {
    auto app = testing::sample_root();
    using C = vesk_ui::SizeConstraint;
    EXPECT_EQ(app->measure(C{100.0, 50.0}, C{300.0, 200.0}), (vesk_ui::Size{100, 50}));
    EXPECT_EQ(app->measure(C{}, C{300.0, 200.0}), (vesk_ui::Size{300, 200}));
    EXPECT_EQ(app->measure(C{}, C{}), (vesk_ui::Size{1280, 800}));
}

TEST(Layout, DataTabGridFillsTheAreaUnderTheBand) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.switch_tab(WorkspaceTab::Data);
    window.settle();
    // The sample selects a table, so the filter row sits between the band and the grid.
    const double band_bottom = app.main_rect.y0 + app.header_band_height + app.toolbar_band_height;
    ASSERT_FALSE(app.data_filter_rect.is_empty());
    EXPECT_GE(app.data_filter_rect.y0, band_bottom);
    const double top = app.data_grid.rect.y0;
    EXPECT_GE(top, app.data_filter_rect.y1);
    EXPECT_LE(top, app.data_filter_rect.y1 + 8);
    // Down to the status bubble's band at the window's bottom edge.
    EXPECT_EQ(app.data_grid.rect, (vesk_ui::Rect{app.main_rect.x0 + 8, top, app.main_rect.x1 - 8,
                                                 app.status_strip.pill().y0 - 6}));
}

}  // namespace
}  // namespace db_client
