// End-to-end: browsing tables, their structure and the navigator through automation.

#include <gtest/gtest.h>

#include "db/test_support.h"
#include "e2e/automation_client.h"

namespace db_client {
namespace {

using nlohmann::json;
using testing::AutomationClient;
using testing::TempDir;

// The id joins the schema "main" and the table name with one NUL byte; appending the char to a
// std::string keeps that byte, while a string literal holding it would end at the NUL when turned
// into a std::string.
const std::string kAlbums = std::string("db.table:main") + '\0' + "albums";
const std::string kGenres = std::string("db.table:main") + '\0' + "genres";

// Gives true only when a node with this id or action id exists and its "selected" field equals
// true, so a node that is missing from the tree also reads as not selected.
bool selected(const json& tree, const std::string& id) {
    const json* node = AutomationClient::find_id(tree, id);
    return node != nullptr && (*node)["selected"] == true;
}

// Each act is followed by idle before the tree is read, so the tree reflects the finished database
// requests and document changes rather than a half-updated state.
TEST(BrowseWorkspace, SelectsTablesSwitchesTabsAndReadsCells) {
    TempDir dir;
    AutomationClient client(DB_CLIENT_BINARY, {"--headless", "--workspace", dir.file("workspace.sqlite")});
    ASSERT_TRUE(client.idle());

    ASSERT_TRUE(client.act(kGenres));
    ASSERT_TRUE(client.idle());
    json tree = client.tree();
    EXPECT_TRUE(selected(tree, kGenres));
    EXPECT_FALSE(selected(tree, kAlbums));
    // The same schema and table name without the separator byte must match no node, and act
    // reports that as not handled.
    EXPECT_FALSE(client.act(std::string("db.table:mainalbums"))) << "without U+0000 the id names nothing";

    ASSERT_TRUE(client.act(kAlbums));
    ASSERT_TRUE(client.act("db.tab:data"));
    ASSERT_TRUE(client.idle());
    tree = client.tree();
    EXPECT_TRUE(selected(tree, kAlbums));
    EXPECT_TRUE(selected(tree, "db.tab:data"));
    // The label of the tab panel follows the selected tab, so after choosing "db.tab:data" it
    // reads "Data".
    EXPECT_EQ(AutomationClient::label_of(tree, "db.tab-panel"), "Data");
    ASSERT_TRUE(client.screenshot(dir.file("data.png")));

    ASSERT_TRUE(client.act("db.tab:structure"));
    ASSERT_TRUE(client.idle());
    EXPECT_TRUE(selected(client.tree(), "db.tab:structure"));
    ASSERT_TRUE(client.screenshot(dir.file("structure.png")));
    EXPECT_FALSE(client.act("db.tab:Data")) << "ids are compared byte for byte";

    ASSERT_TRUE(client.act("db.tab:query"));
    // set_value replaces the whole editor text; ORDER BY with LIMIT 2 fixes both which rows come
    // back and how many.
    ASSERT_TRUE(client.act("db.editor.sql", "set_value",
                           "SELECT genre_id, name FROM genres ORDER BY genre_id LIMIT 2"));
    ASSERT_TRUE(client.act("db.query.run"));
    ASSERT_TRUE(client.idle());
    tree = client.tree();
    const json* results = AutomationClient::find_id(tree, "db.query-results");
    ASSERT_NE(results, nullptr);
    // Each result row is a child of the results node, labelled with its 1-based row number, and
    // holds one child per column: the column name as label and the cell text as value, e.g. row
    // "1" has genre_id "1" and name "Rock".
    ASSERT_EQ((*results)["children"].size(), 2u);
    const json& first = (*results)["children"][0];
    EXPECT_EQ(first["label"], "1");
    EXPECT_EQ(first["children"][0]["label"], "genre_id");
    EXPECT_EQ(first["children"][0]["value"], "1");
    EXPECT_EQ(first["children"][1]["label"], "name");
    EXPECT_EQ(first["children"][1]["value"], "Rock");
}

TEST(BrowseWorkspace, NarrowWindowTogglesTheNavigator) {
    TempDir dir;
    // A width of 700 makes the window narrow, which the test expects to show the navigator toggle,
    // starting unchecked.
    AutomationClient client(DB_CLIENT_BINARY,
                            {"--headless", "--width", "700", "--workspace", dir.file("workspace.sqlite")});
    ASSERT_TRUE(client.idle());
    json tree = client.tree();
    const json* toggle = AutomationClient::find_id(tree, "db.sidebar.toggle");
    ASSERT_NE(toggle, nullptr) << "a narrow window shows the toggle";
    EXPECT_EQ((*toggle)["checked"], false);

    ASSERT_TRUE(client.act("db.sidebar.toggle", "toggle"));
    ASSERT_TRUE(client.idle());
    tree = client.tree();
    EXPECT_EQ((*AutomationClient::find_id(tree, "db.sidebar.toggle"))["checked"], true);
    ASSERT_TRUE(client.screenshot(dir.file("narrow-open.png")));

    // Choosing a table on a narrow window closes the overlay again.
    ASSERT_TRUE(client.act(kGenres));
    ASSERT_TRUE(client.idle());
    tree = client.tree();
    EXPECT_EQ((*AutomationClient::find_id(tree, "db.sidebar.toggle"))["checked"], false);
    EXPECT_TRUE(selected(tree, kGenres));
}

}  // namespace
}  // namespace db_client
