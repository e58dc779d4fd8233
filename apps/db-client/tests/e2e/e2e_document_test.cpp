// End-to-end: the document-backed workspace ("--empty") with the real test servers, restarts and two windows
// sharing one workspace file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "db/server_test_support.h"
#include "db/test_support.h"
#include "e2e/automation_client.h"

namespace db_client {
namespace {

using nlohmann::json;
using testing::AutomationClient;
using testing::TempDir;

// Lists saved connection names in tree order: each child group of "db.connections" carries the
// name as the label of its first child; with no list node the result is empty.
std::vector<std::string> connection_names(const json& tree) {
    std::vector<std::string> names;
    const json* list = AutomationClient::find_id(tree, "db.connections");
    if (list == nullptr) return names;
    for (const json& group : (*list)["children"]) names.push_back(group["children"][0]["label"]);
    return names;
}

// Fills the dialog for a server record and saves it.
void add_server(AutomationClient& client, const ConnectionRecord& record, const std::string& password) {
    // A failed ASSERT here only returns from this helper, so the calling test carries on with its
    // next step.
    ASSERT_TRUE(client.act("db.new-connection"));
    // The engine button's id is "db.modal.engine:" plus the engine name, e.g.
    // "db.modal.engine:sqlite" in the two-window test.
    ASSERT_TRUE(client.act(std::string("db.modal.engine:") + std::string(engine_name(record.engine))));
    ASSERT_TRUE(client.act("db.modal.field:name", "set_value", record.name));
    ASSERT_TRUE(client.act("db.modal.field:host", "set_value", record.host));
    // set_value takes text, so the port goes in as its decimal digits.
    ASSERT_TRUE(client.act("db.modal.field:port", "set_value", std::to_string(record.port)));
    ASSERT_TRUE(client.act("db.modal.field:database", "set_value", record.database));
    ASSERT_TRUE(client.act("db.modal.field:user", "set_value", record.user));
    ASSERT_TRUE(client.act("db.modal.field:password", "set_value", password));
    ASSERT_TRUE(client.act("db.modal.save"));
    ASSERT_TRUE(client.idle());
}

// The answer of a tracked Connect of the active record: "completed" or the failure message.
std::string connect_tracked(AutomationClient& client, const std::string& connection_id) {
    // Starts a Connect through the operation command with tracked set, so the answer carries an
    // invocation handle; the loop then polls its progress every 50 ms, at most 200 times (about 10
    // s plus request time).
    const json started = client.request({{"cmd", "operation"},
                                         {"payload", {{"Connect", {{"connection_id", connection_id}}}}},
                                         {"tracked", true}});
    // Without an invocation the whole answer is returned with a prefix, so the caller's
    // expectation prints why nothing started.
    if (!started.contains("invocation")) return "not started: " + started.dump();
    for (int i = 0; i < 200; ++i) {
        const json progress = client.request({{"cmd", "progress"}, {"invocation", started["invocation"]}});
        const json& answer = progress["progress"];
        if (answer.is_string() && answer == "completed") return "completed";
        if (answer.is_object() && answer.contains("failed")) return answer["failed"]["message"];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "no answer";
}

// Returns the connection id by dropping the "db.connection:" prefix from the action id of the
// group's first child, e.g. "db.connection:abc" gives "abc"; no matching name gives "".
std::string id_of(const json& tree, const std::string& name) {
    const json* list = AutomationClient::find_id(tree, "db.connections");
    if (list == nullptr) return "";
    for (const json& group : (*list)["children"]) {
        if (group["children"][0]["label"] == name) {
            return group["children"][0]["action_id"].get<std::string>().substr(
                std::string("db.connection:").size());
        }
    }
    return "";
}

// Reads the file as raw bytes so the password checks scan the whole SQLite file, binary parts
// included.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every test gets its own TempDir, and each start() opens the document-backed workspace in that
// same file, so clients started within one test share it.
class DocumentWorkspace : public ::testing::Test {
  protected:
    std::string workspace() const { return dir.file("workspace.sqlite"); }
    // AutomationClient cannot be copied, so returning it by value relies on guaranteed copy
    // elision of the prvalue.
    AutomationClient start() {
        return AutomationClient(DB_CLIENT_BINARY, {"--headless", "--empty", "--workspace", workspace()});
    }
    TempDir dir;
};

TEST_F(DocumentWorkspace, ServersFromTheDialogRestartWithoutPasswords) {
    const auto pg = testing::server_record(Engine::Postgres);
    const auto mysql = testing::server_record(Engine::Mysql);
    // The test needs both a Postgres and a MySQL record; if either is missing it is skipped, not
    // failed.
    if (!pg || !mysql) GTEST_SKIP() << "the test servers are not running (scripts/test-servers start)";
    const std::string table = testing::unique_name("e2e_notes");
    {
        AutomationClient client = start();
        ASSERT_TRUE(client.idle());
        EXPECT_TRUE(connection_names(client.tree()).empty());

        ConnectionRecord pg_record = *pg;
        pg_record.name = "PG test";
        add_server(client, pg_record, pg->password);
        json tree = client.tree();
        EXPECT_NE(AutomationClient::label_of(tree, "db.status").find("Connected to PG test"),
                  std::string::npos);
        ASSERT_TRUE(client.act("db.editor.sql", "set_value", "CREATE TABLE " + table + " (body text)"));
        ASSERT_TRUE(client.act("db.query.run"));
        client.key("Enter", {"ctrl"});
        ASSERT_TRUE(client.idle());
        // The tree describes the rows it shows: the filter brings the new table into view.
        ASSERT_TRUE(client.act("db.tree.filter", "set_value", table));
        ASSERT_TRUE(client.idle());
        tree = client.tree();
        EXPECT_NE(AutomationClient::find_id(tree, std::string("db.table:public") + '\0' + table), nullptr)
            << "the new table is in the schema tree";
        // The filter is cleared before the next query so later tree reads are not narrowed.
        ASSERT_TRUE(client.act("db.tree.filter", "set_value", ""));
        ASSERT_TRUE(client.act("db.editor.sql", "set_value", "SELECT 40 + 2 AS answer"));
        ASSERT_TRUE(client.act("db.query.run"));
        ASSERT_TRUE(client.idle());
        tree = client.tree();
        // The results node's value begins with the row count, "1 rows" for the single row of this
        // query.
        EXPECT_EQ(
            AutomationClient::find_id(tree, "db.query-results")->at("value").get<std::string>().substr(0, 6),
            "1 rows");

        ConnectionRecord wrong = *pg;
        wrong.name = "PG wrong password";
        // The record is saved with a wrong password so a tracked Connect returns the server's
        // authentication error text.
        add_server(client, wrong, "not-the-password");
        const std::string wrong_id = id_of(client.tree(), "PG wrong password");
        const std::string failure = connect_tracked(client, wrong_id);
        EXPECT_NE(failure.find("password authentication failed"), std::string::npos) << failure;

        ConnectionRecord my_record = *mysql;
        my_record.name = "MySQL test";
        add_server(client, my_record, mysql->password);
        ASSERT_TRUE(client.act("db.editor.sql", "set_value", "SELECT 6 * 7 AS answer"));
        ASSERT_TRUE(client.act("db.query.run"));
        ASSERT_TRUE(client.idle());
        tree = client.tree();
        // The status line names the engine and the record, separated by a middle dot with two
        // spaces on each side.
        EXPECT_NE(AutomationClient::label_of(tree, "db.status").find("MySQL  ·  MySQL test"),
                  std::string::npos)
            << AutomationClient::label_of(tree, "db.status");
        const json* results = AutomationClient::find_id(tree, "db.query-results");
        ASSERT_NE(results, nullptr);
        EXPECT_EQ((*results)["children"][0]["children"][0]["value"], "42");
        ASSERT_TRUE(client.act("db.editor.sql", "set_value", "SELECT 'kept' AS editor_text"));
    }
    // Only after the first client has ended must the file hold none of the three passwords typed
    // into the dialog.
    const std::string bytes = file_bytes(workspace());
    EXPECT_EQ(bytes.find(pg->password), std::string::npos) << "no password in the workspace file";
    EXPECT_EQ(bytes.find(mysql->password), std::string::npos);
    EXPECT_EQ(bytes.find("not-the-password"), std::string::npos);

    // A second client on the same file restores the three names in the order they were added and
    // the last editor text, but not the passwords.
    AutomationClient again = start();
    ASSERT_TRUE(again.idle());
    const json tree = again.tree();
    EXPECT_EQ(connection_names(tree),
              (std::vector<std::string>{"PG test", "PG wrong password", "MySQL test"}));
    const json* editor = AutomationClient::find_id(tree, "db.editor.sql");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ((*editor)["value"], "SELECT 'kept' AS editor_text");
    // Without its password (memory only) the server refuses the restarted client.
    EXPECT_NE(connect_tracked(again, id_of(tree, "PG test")), "completed");
}

// Two clients open one workspace file at once; each change made in one is polled for in the other.
TEST_F(DocumentWorkspace, TwoWindowsShareConnectionsAndTheEditorText) {
    AutomationClient first = start();
    AutomationClient second = start();
    ASSERT_TRUE(first.idle());
    ASSERT_TRUE(second.idle());
    ASSERT_TRUE(first.act("db.new-connection"));
    ASSERT_TRUE(first.act("db.modal.engine:sqlite"));
    ASSERT_TRUE(first.act("db.modal.field:name", "set_value", "Shared file"));
    ASSERT_TRUE(first.act("db.modal.field:file-path", "set_value", dir.file("shared.db")));
    ASSERT_TRUE(first.act("db.modal.create-file"));
    ASSERT_TRUE(first.act("db.modal.save"));
    ASSERT_TRUE(first.idle());

    // Polling goes on for up to 5 s, yet the change must arrive within 1 s; a slow arrival thus
    // fails on timing instead of on an empty list.
    const auto added = std::chrono::steady_clock::now();
    std::vector<std::string> seen;
    while (std::chrono::steady_clock::now() - added < std::chrono::seconds(5)) {
        seen = connection_names(second.tree());
        if (!seen.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen, std::vector<std::string>{"Shared file"});
    EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(1));

    ASSERT_TRUE(first.act("db.editor.sql", "set_value", "SELECT 'typed in the first window'"));
    std::string text;
    // Up to 100 tries 20 ms apart, about 2 s plus the time the tree requests take.
    for (int i = 0; i < 100; ++i) {
        const json tree = second.tree();
        const json* editor = AutomationClient::find_id(tree, "db.editor.sql");
        text = editor ? (*editor)["value"].get<std::string>() : "";
        if (text == "SELECT 'typed in the first window'") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(text, "SELECT 'typed in the first window'") << "the editor text is shared too";

    // The remove action's id is "db.connection.remove:" followed by the connection id read from
    // the second window's tree.
    ASSERT_TRUE(second.act("db.connection.remove:" + id_of(second.tree(), "Shared file")));
    ASSERT_TRUE(second.idle());
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = connection_names(first.tree()).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "a removal in one window reaches the other";
}

// Ten rounds of two processes that start together on a file that does not exist yet;
// EXPECT_NO_THROW turns a timeout or closed output into a failure of that round, and the later
// rounds still run.
TEST(WorkspaceFile, TwoProcessesCreatingOneFileBothOpenIt) {
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const std::vector<std::string> args{"--headless", "--empty", "--workspace", dir.file("fresh.sqlite")};
        AutomationClient first(DB_CLIENT_BINARY, args);
        AutomationClient second(DB_CLIENT_BINARY, args);
        EXPECT_NO_THROW(EXPECT_TRUE(first.idle())) << "round " << round;
        EXPECT_NO_THROW(EXPECT_TRUE(second.idle())) << "round " << round;
    }
}

}  // namespace
}  // namespace db_client
