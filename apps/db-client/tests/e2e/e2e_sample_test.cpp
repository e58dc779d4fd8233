// End-to-end: the real db-client binary in sample mode, driven headless through automation.

#include <gtest/gtest.h>

#include <thread>

#include "db/test_support.h"
#include "e2e/automation_client.h"

namespace db_client {
namespace {

using nlohmann::json;
using testing::AutomationClient;
using testing::TempDir;

class SampleWorkspace : public ::testing::Test {
  protected:
    SampleWorkspace()
        : client(DB_CLIENT_BINARY, {"--headless", "--workspace", dir.file("workspace.sqlite")}) {
        EXPECT_TRUE(client.idle());
    }

    std::string status() { return AutomationClient::label_of(client.tree(), "db.status"); }

    // The "Query results" node's summary, or "" when no result is shown.
    std::string results_summary() {
        const json tree = client.tree();
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        return results && (*results)["value"].is_string() ? (*results)["value"].get<std::string>() : "";
    }

    // The display texts of one column over the visible result rows.
    std::vector<std::string> column_values(std::size_t column) {
        const json tree = client.tree();
        std::vector<std::string> values;
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        if (results == nullptr) return values;
        for (const json& row : (*results)["children"]) values.push_back(row["children"][column]["value"]);
        return values;
    }

    // The label (display index + 1) of the topmost visible result row.
    std::string first_row_label() {
        const json tree = client.tree();
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        if (results == nullptr || (*results)["children"].empty()) return "";
        return (*results)["children"][0]["label"];
    }

    // A point on the header of result column `column`: above the middle of its first visible cell.
    std::pair<int, int> header_point(std::size_t column) {
        const json tree = client.tree();
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        if (results == nullptr || (*results)["children"].empty()) return {0, 0};
        const json& bounds = (*results)["children"][0]["children"][column]["bounds"];
        if (!bounds.is_array()) return {0, 0};
        const double x0 = bounds[0], y0 = bounds[1], x1 = bounds[2];
        return {static_cast<int>((x0 + x1) / 2), static_cast<int>(y0) - 15};
    }

    // Replaces the editor text and runs it (confirming when the client asks).
    void run(const std::string& sql, bool confirm = false) {
        ASSERT_TRUE(client.act("db.editor.sql", "set_value", sql));
        ASSERT_TRUE(client.act("db.query.run"));
        if (confirm) client.key("Enter", {"ctrl"});
        ASSERT_TRUE(client.idle());
    }

    TempDir dir;
    AutomationClient client;
};

TEST_F(SampleWorkspace, StartsWithTheDefaultQueryResult) {
    const json tree = client.tree();
    EXPECT_EQ(tree["label"], "Database Client");
    EXPECT_TRUE(results_summary().starts_with("8 rows · ")) << results_summary();
    const json* editor = AutomationClient::find_id(tree, "db.editor.sql");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE((*editor)["value"].get<std::string>().starts_with("SELECT al.title AS album"));
    EXPECT_EQ(column_values(0).front(), "Low Tide Sessions");
}

TEST_F(SampleWorkspace, RunsASnippetFromTheMenuThenSortsAndScrolls) {
    ASSERT_TRUE(client.act("db.query.snippets"));
    client.click(490, 90);  // the first row of the menu under the Snippets button: "Top tracks by price"
    ASSERT_TRUE(client.idle());
    const json tree = client.tree();
    const json* editor = AutomationClient::find_id(tree, "db.editor.sql");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE((*editor)["value"].get<std::string>().starts_with("SELECT name, unit_price, duration_ms"))
        << *editor;
    ASSERT_TRUE(client.act("db.query.run"));
    ASSERT_TRUE(client.idle());
    EXPECT_TRUE(results_summary().starts_with("15 rows · ")) << results_summary();

    // Clicking the first column's header (30 pixels tall, right above its first row) sorts by it.
    run("SELECT name, track_id FROM tracks ORDER BY track_id");
    EXPECT_EQ(column_values(0).front(), "Lantern Song");
    const auto [header_x, header_y] = header_point(0);
    client.click(header_x, header_y);
    ASSERT_TRUE(client.idle());
    std::vector<std::string> names = column_values(0);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.front();
    client.click(header_x, header_y);
    ASSERT_TRUE(client.idle());
    names = column_values(0);
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << names.front();

    run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200) SELECT x FROM c",
        true);
    EXPECT_TRUE(results_summary().starts_with("200 rows · ")) << results_summary();
    EXPECT_EQ(first_row_label(), "1");
    client.wheel(400, 400, 2);  // two lines towards the end: six rows
    ASSERT_TRUE(client.idle());
    EXPECT_EQ(first_row_label(), "7");
    // Other columns than the sorted result's: the new result starts in its own order.
    EXPECT_EQ(column_values(0).front(), "7");
}

TEST_F(SampleWorkspace, DestructiveStatementWaitsForConfirmation) {
    ASSERT_TRUE(client.act("db.editor.sql", "set_value", "DELETE FROM tracks WHERE track_id = 1"));
    ASSERT_TRUE(client.act("db.query.run"));
    ASSERT_TRUE(client.idle());
    // The card is modal: its own nodes stand in for the workspace until it is answered.
    const json card = client.tree();
    EXPECT_EQ(card["label"], "Run destructive statement?");
    EXPECT_EQ(card["children"][0]["value"], "DELETE FROM tracks WHERE track_id = 1");
    EXPECT_NE(AutomationClient::find_id(card, "db.confirm.run"), nullptr);
    EXPECT_EQ(AutomationClient::find_id(card, "db.query-results"), nullptr);
    ASSERT_TRUE(client.screenshot(dir.file("confirm.png")));

    client.key("Enter", {"ctrl"});
    ASSERT_TRUE(client.idle());
    EXPECT_NE(status().find("1 rows affected"), std::string::npos) << status();
    EXPECT_TRUE(results_summary().starts_with("1 rows affected")) << results_summary();

    run("SELECT count(*) FROM tracks");
    EXPECT_EQ(column_values(0).front(), "14");
}

TEST_F(SampleWorkspace, CancelsALongQuery) {
    ASSERT_TRUE(client.act("db.editor.sql", "set_value", testing::kEndlessSqliteQuery));
    ASSERT_TRUE(client.act("db.query.run"));
    client.key("Enter", {"ctrl"});  // it starts with WITH, so it asks first
    const json* cancel = nullptr;
    json tree;
    for (int i = 0; i < 100 && cancel == nullptr; ++i) {
        tree = client.tree();
        cancel = AutomationClient::find_id(tree, "db.query.cancel");
        if (cancel == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(cancel, nullptr) << "a running query offers Cancel";
    EXPECT_EQ((*cancel)["label"], "Cancel query");
    // A cancel lands once the worker has started the statement; until then it is refused, so try again.
    bool cancelled = false;
    for (int i = 0; i < 100 && !cancelled; ++i) {
        cancelled = client.act("db.query.cancel");
        if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(client.idle(10000));
    tree = client.tree();
    EXPECT_EQ(AutomationClient::find_id(tree, "db.query.cancel"), nullptr);
    EXPECT_NE(status().find("Query cancelled"), std::string::npos) << status();
    EXPECT_TRUE(results_summary().starts_with("8 rows · ")) << "the previous result stays";
}

TEST_F(SampleWorkspace, BadSqlShowsTheErrorAndKeepsTheResult) {
    // A read that fails (a misspelt head would ask first: only what provably reads runs unasked).
    run("SELECT * FROM no_such_table");
    EXPECT_NE(status().find("error"), std::string::npos) << status();
    EXPECT_TRUE(results_summary().starts_with("8 rows · ")) << results_summary();
}

TEST_F(SampleWorkspace, AddsASqliteFileThroughTheDialogAndQueriesIt) {
    ASSERT_TRUE(client.act("db.new-connection"));
    EXPECT_EQ(client.tree()["label"], "New database connection");
    ASSERT_TRUE(client.act("db.modal.engine:sqlite"));
    ASSERT_TRUE(client.act("db.modal.field:name", "set_value", "Local file"));
    ASSERT_TRUE(client.act("db.modal.field:file-path", "set_value", dir.file("local.db")));
    ASSERT_TRUE(client.act("db.modal.create-file")) << "a new file, so the dialog creates it";
    ASSERT_TRUE(client.act("db.modal.save"));
    ASSERT_TRUE(client.idle());
    EXPECT_NE(status().find("Local file"), std::string::npos) << status();

    run("CREATE TABLE notes (body TEXT)", true);
    run("INSERT INTO notes VALUES ('first'), ('second')", true);
    run("SELECT body FROM notes ORDER BY body DESC");
    EXPECT_EQ(column_values(0), (std::vector<std::string>{"second", "first"}));
    EXPECT_NE(status().find("SQLite  ·  Local file  ·  1 tables"), std::string::npos) << status();
}

}  // namespace
}  // namespace db_client
