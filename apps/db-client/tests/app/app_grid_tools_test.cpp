// The grid tools on their own terms: action ids name copy commands, a copy answers with the clipboard's
// text as an intent, and the viewer and the menu show through their accessibility nodes.

#include "app/grid_tools.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace db_client {
namespace {

using testing::Window;

// copy_command maps only these exact ids. A similar id such as copy-everything, or the viewer's
// own close id, gives nullopt.
TEST(GridTools, ActionIdsNameTheCopyCommands) {
    struct Case {
        std::string_view id;
        std::optional<GridCopy> expected;
    };
    const std::vector<Case> cases = {
        {"db.grid.copy", GridCopy::Tsv},         {"db.grid.copy-with-headers", GridCopy::TsvWithHeaders},
        {"db.grid.copy-csv", GridCopy::Csv},     {"db.grid.copy-insert", GridCopy::Insert},
        {"db.grid.copy-value", GridCopy::Value}, {"db.grid.copy-everything", std::nullopt},
        {"db.value-viewer.close", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GridTools::copy_command(c.id), c.expected);
    }
}

TEST(GridTools, ACopyAnswersWithTheClipboardsText) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.settle();
    ASSERT_TRUE(app.sessions.query_result.has_value());
    const QueryResult& result = *app.sessions.query_result;
    ASSERT_FALSE(result.rows.empty());
    // The target bundles the slot, the grid's selection state and the result it shows.
    const GridTarget target{GridSlot::Query, app.query_grid, result};
    // With no selection, a copy gives no intent at all rather than an empty text.
    EXPECT_EQ(GridTools::copy_grid_selection(GridCopy::Tsv, target, {}), std::nullopt) << "nothing selected";

    app.query_grid.select_all();
    const std::optional<Intent> tsv = GridTools::copy_grid_selection(GridCopy::TsvWithHeaders, target, {});
    ASSERT_TRUE(tsv);
    const auto* text = std::get_if<intent::CopyText>(&*tsv);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text.starts_with(result.columns[0])) << text->text;

    // With the schema and table names of an InsertTarget, the INSERT statement quotes both with
    // double quotes, keeping the space in "my table".
    InsertTarget browsed{Engine::Postgres, "public", "my table"};
    const std::optional<Intent> insert = GridTools::copy_grid_selection(GridCopy::Insert, target, browsed);
    ASSERT_TRUE(insert);
    const auto* sql = std::get_if<intent::CopyText>(&*insert);
    ASSERT_NE(sql, nullptr);
    EXPECT_NE(sql->text.find("INSERT INTO \"public\".\"my table\""), std::string::npos) << sql->text;

    // The root applies the answer: the clipboard holds the text.
    vesk_ui::Context cx;
    app.apply(*tsv, cx);  // no clipboard: nothing to write, nothing breaks
    // Through the window the same action reaches a real clipboard, and the text equals the intent
    // computed above.
    ASSERT_TRUE(window.act("db.grid.copy-with-headers"));
    EXPECT_EQ(window.clipboard_text(), text->text);
}

TEST(GridTools, TheViewerAndMenuShowThroughTheirNodes) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.settle();
    EXPECT_FALSE(testing::shows(app, "db.grid-menu"));
    EXPECT_FALSE(testing::shows(app, "db.value-viewer.text"));
    // The menu is opened directly, with the root rect and the grid rect; it has 5 items, one per
    // GridCopy.
    app.grid_tools.open_grid_menu(app.root_rect, app.query_grid.rect);
    window.frame();
    const auto menu = testing::shown_node(app, "db.grid-menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->children.size(), 5u);
    window.key(vesk_ui::NamedKey::Escape);
    EXPECT_FALSE(testing::shows(app, "db.grid-menu"));

    app.query_grid.select_all();
    ASSERT_TRUE(
        app.grid_tools.open_value_viewer({GridSlot::Query, app.query_grid, *app.sessions.query_result}));
    // Laying out the workspace before the frame gives the viewer its rect beside the grid.
    app.layout_workspace();
    window.frame();
    EXPECT_TRUE(testing::shows(app, "db.value-viewer.text"));
    const vesk_ui::Rect viewer = testing::shown_bounds(app, "db.value-viewer");
    // The position is checked only when the viewer got bounds.
    if (!viewer.is_empty()) EXPECT_GE(viewer.x0, app.query_grid.rect.x1) << "beside the grid, not over it";
    // A result replaced in the other slot leaves the viewer open; replacing its own slot's result
    // closes it.
    app.grid_tools.result_replaced(GridSlot::Data);
    window.frame();
    EXPECT_TRUE(testing::shows(app, "db.value-viewer.text")) << "another grid's result leaves it";
    app.grid_tools.result_replaced(GridSlot::Query);
    window.frame();
    EXPECT_FALSE(testing::shows(app, "db.value-viewer.text")) << "its own grid's new result closes it";
}

}  // namespace
}  // namespace db_client
