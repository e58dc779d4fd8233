// End-to-end: a plain launch opens the user's workspace with the built-in sample entry first; what the user
// adds there survives a restart, and a hidden sample entry stays hidden on this machine.

#include <gtest/gtest.h>

#include "db/test_support.h"
#include "e2e/automation_client.h"

namespace db_client {
namespace {

using nlohmann::json;
using testing::AutomationClient;
using testing::TempDir;

// Each group under db.connections contributes the label of its first child, in tree order; a tree
// without the list yields an empty vector.
std::vector<std::string> connection_names(const json& tree) {
    std::vector<std::string> names;
    const json* list = AutomationClient::find_id(tree, "db.connections");
    if (list == nullptr) return names;
    for (const json& group : (*list)["children"]) names.push_back(group["children"][0]["label"]);
    return names;
}

// Returns the action_id of the first group whose first child carries name, or "" when neither the
// list nor a matching entry exists.
std::string connect_id(const json& tree, const std::string& name) {
    const json* list = AutomationClient::find_id(tree, "db.connections");
    if (list == nullptr) return "";
    for (const json& group : (*list)["children"]) {
        if (group["children"][0]["label"] == name) return group["children"][0]["action_id"];
    }
    return "";
}

// Yields "" when the editor node is missing or its value is not a string.
std::string editor_text(const json& tree) {
    const json* editor = AutomationClient::find_id(tree, "db.editor.sql");
    return editor != nullptr && (*editor)["value"].is_string() ? (*editor)["value"].get<std::string>() : "";
}

TEST(WorkspaceLaunch, AddedConnectionsSurviveARestartAndTheHiddenSampleStaysHidden) {
    TempDir home;
    // Only the data and state folders are redirected; all four launches share them, so each one
    // reopens the workspace left by the one before.
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                          "XDG_STATE_HOME=" + (home.path() / "state").string()};
    const std::string sample = "Sample · chinook";
    std::string first_text;
    {
        AutomationClient client(DB_CLIENT_BINARY, {"--headless"}, env);
        ASSERT_TRUE(client.idle());
        json tree = client.tree();
        // A fresh data folder gives exactly one entry, the sample.
        EXPECT_EQ(connection_names(tree), std::vector<std::string>{sample}) << "no example servers";
        first_text = editor_text(tree);
        EXPECT_NE(first_text.find("FROM albums al"), std::string::npos)
            << "the sample query is in the editor";
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        ASSERT_NE(results, nullptr);
        // A results summary containing "rows" shows the sample query ran on launch.
        EXPECT_NE(results->at("value").get<std::string>().find("rows"), std::string::npos) << "and has run";

        ASSERT_TRUE(client.act("db.new-connection"));
        ASSERT_TRUE(client.act("db.modal.engine:sqlite"));
        ASSERT_TRUE(client.act("db.modal.field:name", "set_value", "Notes"));
        ASSERT_TRUE(client.act("db.modal.field:file-path", "set_value", home.file("notes.db")));
        ASSERT_TRUE(client.act("db.modal.create-file"));
        ASSERT_TRUE(client.act("db.modal.save"));
        ASSERT_TRUE(client.idle());
        EXPECT_EQ(connection_names(client.tree()), (std::vector<std::string>{sample, "Notes"}));
    }
    // The workspace file is expected at data/db-client/workspace.sqlite under the redirected
    // folder.
    ASSERT_TRUE(std::filesystem::exists(home.path() / "data" / "db-client" / "workspace.sqlite"))
        << "the default workspace lives under XDG_DATA_HOME";
    {
        AutomationClient client(DB_CLIENT_BINARY, {"--headless"}, env);
        ASSERT_TRUE(client.idle());
        json tree = client.tree();
        EXPECT_EQ(connection_names(tree), (std::vector<std::string>{sample, "Notes"}));
        // The editor text written at the first launch is restored unchanged.
        EXPECT_EQ(editor_text(tree), first_text);
        // The connect action id has the form "db.connection:<id>"; stripping the prefix leaves the
        // id used to build the remove action.
        const std::string sample_id = connect_id(tree, sample).substr(std::string("db.connection:").size());
        ASSERT_TRUE(client.act("db.connection.remove:" + sample_id));
        ASSERT_TRUE(client.idle());
        EXPECT_EQ(connection_names(client.tree()), std::vector<std::string>{"Notes"});
    }
    {
        AutomationClient client(DB_CLIENT_BINARY, {"--headless"}, env);
        ASSERT_TRUE(client.idle());
        // Removing the sample entry persists: the third launch lists only the user's entry.
        EXPECT_EQ(connection_names(client.tree()), std::vector<std::string>{"Notes"})
            << "the sample entry stays hidden on this machine";
    }
    {
        AutomationClient client(DB_CLIENT_BINARY, {"--headless", "--sample"}, env);
        ASSERT_TRUE(client.idle());
        // --sample opens a workspace with three entries whatever the user workspace holds.
        EXPECT_EQ(connection_names(client.tree()).size(), 3u) << "--sample is the sample workspace as before";
    }
}

}  // namespace
}  // namespace db_client
