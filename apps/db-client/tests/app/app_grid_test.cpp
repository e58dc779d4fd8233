// The results grids inside the workspace: keyboard focus by click and F6, the copy menu's output, and the
// value viewer opened by Enter, Space and a double click, on the Data tab's grid and the Query tab's.

#include <gtest/gtest.h>

#include "app_test_support.h"

namespace db_client {
namespace {

using testing::Window;
using vesk_ui::NamedKey;

// The sample's "genres" table on the Data tab; its first row is (1, "Rock").
class GridWorkspaceTest : public ::testing::Test {
  protected:
    // The tests index rows 0 and 1, so at least two rows must have arrived. settle lets the Data
    // tab's query for genres finish before the checks.
    void SetUp() override {
        app().sessions.select_table("main", "genres");
        app().switch_tab(WorkspaceTab::Data);
        window_.settle();
        ASSERT_TRUE(app().sessions.data_result.has_value());
        ASSERT_GE(app().sessions.data_result->rows.size(), 2u);
    }

    DbClientApp& app() { return window_.app(); }

    // Centre of a cell's rect as the data grid lays it out. Without a rect it records a failure
    // and returns a default Point, so the test can go on.
    vesk_ui::Point cell_centre(std::size_t row, std::size_t column) {
        const auto rect = app().data_grid.cell_rect(GridCell{row, column});
        EXPECT_TRUE(rect.has_value());
        return rect ? Window::centre(*rect) : vesk_ui::Point{};
    }

    // Reads the display text by result row and column. This is result order, which can differ from
    // the grid's row_order.
    std::string cell(std::size_t row, std::size_t column) {
        return display_text(app().sessions.data_result->rows.at(row).at(column));
    }

    // Each call replaces tree_, so a pointer returned earlier is invalid after the next call. That
    // is why the tests fetch nodes again instead of keeping them.
    const vesk_ui::AccessNode* node(std::string_view id) {
        tree_ = window_.tree();
        return tree_ ? tree_->find(id) : nullptr;
    }

    Window window_{testing::sample_root()};
    // Keeps the latest tree alive so the pointers node() returns stay valid until the next call.
    std::optional<vesk_ui::AccessNode> tree_;
};

TEST_F(GridWorkspaceTest, AClickOrF6GivesTheDataGridTheKeyboardAndItsNodeShowsIt) {
    const vesk_ui::AccessNode* grid = node("db.data-results");
    ASSERT_NE(grid, nullptr) << "the Data tab's grid has its accessibility node";
    EXPECT_FALSE(grid->focused);
    EXPECT_EQ(grid->children.size(), app().sessions.data_result->rows.size()) << "a row node per row";

    // The click on cell (1, 1) hands the keyboard to the grid; ArrowDown then moves the cursor
    // from row 1 to row 2.
    window_.click(cell_centre(1, 1));
    EXPECT_EQ(app().focused_region, FocusRegion::Grid);
    grid = node("db.data-results");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->focused);
    window_.key(NamedKey::ArrowDown);
    ASSERT_TRUE(app().data_grid.selection.has_value());
    EXPECT_EQ(app().data_grid.selection->cursor, (GridCell{2, 1})) << "the arrows move the grid's cursor";

    // F6 leaves and comes back: the filter field comes before the grid.
    window_.key(NamedKey::F6);
    // F6 cycles through regions. The loop below is bounded at 8 presses to reach the filter field,
    // and one more press must land on the grid.
    EXPECT_NE(app().focused_region, FocusRegion::Grid);
    for (int i = 0; i < 8 && app().focused_region != FocusRegion::DataFilter; ++i) window_.key(NamedKey::F6);
    ASSERT_EQ(app().focused_region, FocusRegion::DataFilter);
    window_.key(NamedKey::F6);
    EXPECT_EQ(app().focused_region, FocusRegion::Grid);
    EXPECT_TRUE(node("db.data-results")->focused);
}

TEST_F(GridWorkspaceTest, TheCopyMenuWritesEachFormatToTheClipboard) {
    // A click and Shift+arrows select the first two rows' two cells.
    window_.click(cell_centre(0, 0));
    // With the click at (0, 0), Shift+Down and Shift+Right extend the selection to (1, 1): a 2×2
    // block with cells a, b on the first row and c, d on the second.
    window_.key(NamedKey::ArrowDown, vesk_ui::Modifiers{.shift = true});
    window_.key(NamedKey::ArrowRight, vesk_ui::Modifiers{.shift = true});
    struct Case {
        std::size_t item;
        std::string expected;
    };
    const std::string a = cell(0, 0), b = cell(0, 1), c = cell(1, 0), d = cell(1, 1);
    // Item 0 copies tab-separated rows joined by '\n'. Item 1 adds the header line
    // "genre_id\tname". Item 4 copies only the cursor's cell, which is d at (1, 1) after the Shift
    // moves.
    const std::vector<Case> cases{
        {0, a + "\t" + b + "\n" + c + "\t" + d},
        {1, "genre_id\tname\n" + a + "\t" + b + "\n" + c + "\t" + d},
        {4, d},
    };
    for (const Case& k : cases) {
        // The menu is opened again each round because choosing an item closes it.
        window_.click(cell_centre(1, 1), vesk_ui::PointerButton::Right);
        const vesk_ui::AccessNode* menu = node("db.grid-menu");
        ASSERT_NE(menu, nullptr);
        // A right click on a selected cell keeps the selection; Copy value copies the cursor's cell.
        ASSERT_LT(k.item, menu->children.size());
        const std::optional<vesk_ui::Rect> item = menu->children[k.item].bounds;
        ASSERT_TRUE(item.has_value());
        window_.click(Window::centre(*item));
        EXPECT_EQ(node("db.grid-menu"), nullptr);
        EXPECT_EQ(window_.clipboard_text(), k.expected) << "menu item " << k.item;
    }
}

TEST_F(GridWorkspaceTest, EnterSpaceAndADoubleClickOpenTheValueViewerOnTheCursorsCell) {
    window_.click(cell_centre(0, 1));
    // Enter and Space each open the viewer on the cursor's cell (0, 1). Escape must close it and
    // give the grid the keyboard back, so the next key reaches the grid again.
    for (const NamedKey key : {NamedKey::Enter, NamedKey::Space}) {
        window_.key(key);
        ASSERT_NE(node("db.value-viewer.text"), nullptr);
        const vesk_ui::AccessNode* viewer = node("db.value-viewer.text");
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->value, cell(0, 1));
        window_.key(NamedKey::Escape);
        EXPECT_EQ(node("db.value-viewer.text"), nullptr);
        EXPECT_EQ(app().focused_region, FocusRegion::Grid) << "closing gives the grid the keyboard back";
    }
    // The double click is built by hand so that clicks is 2. The move comes first so the pointer
    // is over cell (1, 1) when the press arrives.
    const vesk_ui::Point p = cell_centre(1, 1);
    window_.move(p);
    vesk_ui::PointerButtonEvent press;
    press.position = p;
    press.scale = 1;
    press.button = vesk_ui::PointerButton::Left;
    press.state = vesk_ui::KeyState::Pressed;
    press.clicks = 2;
    window_.deliver(press);
    press.state = vesk_ui::KeyState::Released;
    window_.deliver(press);
    window_.frame();
    ASSERT_NE(node("db.value-viewer.text"), nullptr) << "a double click opens the viewer";
    const vesk_ui::AccessNode* viewer = node("db.value-viewer.text");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->value, cell(1, 1));
}

TEST_F(GridWorkspaceTest, HomeEndAndCtrlHomeEndMoveAmongTheLoadedRowsAndTheOpenViewerFollows) {
    // The last row comes from row_order, the loaded rows in display order. The last column comes
    // from column_widths.
    const std::size_t last_row = app().data_grid.row_order.size() - 1;
    const std::size_t last_column = app().data_grid.column_widths.size() - 1;
    ASSERT_GE(last_row, 2u);
    window_.click(cell_centre(1, 0));
    window_.key(NamedKey::Enter);
    ASSERT_TRUE(app().grid_tools.value_viewer().is_open());
    const vesk_ui::Modifiers ctrl = testing::ctrl();
    const vesk_ui::Modifiers ctrl_shift{.ctrl = true, .shift = true};
    struct Case {
        NamedKey key;
        vesk_ui::Modifiers mods;
        GridCell cursor;
        GridCell anchor;
    };
    // Traced from (1, 0) in order: End goes to (1, last); Home back to (1, 0); Ctrl+End to (last,
    // last); ArrowUp one row up; Ctrl+Home to (0, 0); ArrowDown to (1, 0). Plain moves put the
    // anchor on the cursor. Ctrl+Shift+End moves only the cursor, so the anchor stays at (1, 0).
    const std::vector<Case> cases = {
        {NamedKey::End, {}, {1, last_column}, {1, last_column}},
        {NamedKey::Home, {}, {1, 0}, {1, 0}},
        {NamedKey::End, ctrl, {last_row, last_column}, {last_row, last_column}},
        {NamedKey::ArrowUp, {}, {last_row - 1, last_column}, {last_row - 1, last_column}},
        {NamedKey::Home, ctrl, {0, 0}, {0, 0}},
        {NamedKey::ArrowDown, {}, {1, 0}, {1, 0}},
        {NamedKey::End, ctrl_shift, {last_row, last_column}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "to " << c.cursor.row << "," << c.cursor.column);
        window_.key(c.key, c.mods);
        ASSERT_TRUE(app().data_grid.selection.has_value());
        EXPECT_EQ(app().data_grid.selection->cursor, c.cursor);
        EXPECT_EQ(app().data_grid.selection->anchor, c.anchor);
        const vesk_ui::AccessNode* viewer = node("db.value-viewer.text");
        ASSERT_NE(viewer, nullptr) << "the viewer stays open";
        // row_order maps a display row to a result row, so the expected text is read through it.
        const std::size_t row = app().data_grid.row_order.at(c.cursor.row);
        EXPECT_EQ(viewer->value, cell(row, c.cursor.column)) << "the viewer shows the cursor's cell";
    }
    // A click on another cell moves the viewer along too.
    window_.click(cell_centre(0, 1));
    const vesk_ui::AccessNode* viewer = node("db.value-viewer.text");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->value, cell(app().data_grid.row_order.at(0), 1));
}

}  // namespace
}  // namespace db_client
