// The user's workspace as a plain launch opens it: the built-in sample entry first (never in the document),
// its query run only on a workspace never used before, and hidden (not removed) by its row's button, which
// this machine remembers.

#include "app/app_test_support.h"
#include "app/sample_entry.h"
#include "db/test_support.h"
#include "document/actions.h"
#include "document/doc.h"

namespace db_client {
namespace {

using testing::TempDir;
using testing::Window;

ConnectionRecord saved_sqlite(const TempDir& dir) {
    ConnectionRecord record = new_record(Engine::Sqlite, "Notes");
    record.file_path = dir.file("notes.db");
    return record;
}

// Each case builds its own workspace from `genesis_change()`, so the only thing the two cases
// share is the temporary directory `dir`.
TEST(SampleEntry, AWorkspaceOpensWithTheSampleFirstAndRunsItsQueryOnlyWhenNeverUsed) {
    TempDir dir;
    struct Case {
        const char* name;
        // When set, the document gets one saved connection and editor text before the window
        // opens, so the app sees a workspace that has been used before.
        bool used;  // the document already holds a connection and editor text
    };
    for (const Case& c : {Case{"first launch", false}, Case{"used workspace", true}}) {
        SCOPED_TRACE(c.name);
        auto workspace = std::make_unique<vesk_ui::persist::Workspace>(doc::genesis_change());
        const ConnectionRecord saved = saved_sqlite(dir);
        if (c.used) {
            // Both writes go straight into the document, not through the app. The `ASSERT`s stop
            // the case here if the document refuses either change.
            ASSERT_TRUE(doc::apply_db_action(workspace->document(), add_connection_action(saved)));
            ASSERT_TRUE(doc::replace_editor_text(workspace->document(), "SELECT 1;"));
        }
        // The reference is taken before `workspace` is moved into `Window`. Moving the
        // `unique_ptr` does not move the `Workspace` it points at, so `document` stays valid for
        // as long as `window` owns it.
        crdt::Document& document = workspace->document();
        // The empty argument here contrasts with the marker path that the next test passes to
        // `build_workspace_root`.
        Window window(build_workspace_root({}), std::move(workspace));
        window.settle();
        const DbClientApp& app = window.app();

        EXPECT_FALSE(app.sample_mode) << "connections belong to the document";
        // The sample always sits at index 0, ahead of the document's connections. That gives 1
        // entry on a first launch and 2 when the one saved connection exists.
        ASSERT_EQ(app.sessions.connections.size(), c.used ? 2u : 1u) << "no example servers are listed";
        EXPECT_TRUE(app.sessions.connections[0].is_sample);
        EXPECT_EQ(app.sessions.connections[0].name, kSampleConnectionName);
        if (c.used) EXPECT_EQ(app.sessions.connections[1].id, saved.id);
        EXPECT_EQ(app.sessions.active, 0u);
        EXPECT_TRUE(app.sessions.connected) << "the sample is connected and selected";
        // A result exists only on the first launch, because the sample's query runs only when the
        // workspace was never used.
        EXPECT_EQ(app.sessions.query_result.has_value(), !c.used);
        // On a first launch the sample query is written into the document's editor text. A used
        // workspace keeps the `"SELECT 1;"` set above.
        EXPECT_EQ(doc::editor_text(document), c.used ? "SELECT 1;" : std::string(kSampleQuery));
        // `read_connections` sees only what the document holds. The sample is absent in both
        // cases, so the counts are 0 and 1.
        EXPECT_EQ(doc::read_connections(document).size(), c.used ? 1u : 0u) << "the sample is never written";
        if (!c.used) {
            EXPECT_NE(window.scene().find_text("album"), nullptr) << "the sample query's result is shown";
        }
    }
}

TEST(SampleEntry, ItsButtonHidesItOnThisMachineAndTheCommandShowsItAgain) {
    TempDir dir;
    // The marker file's path under the temporary directory. Hiding the sample must create this
    // file, and showing it again must delete it.
    const std::filesystem::path marker = dir.path() / "state" / "db-client" / "sample-hidden";
    Window window(build_workspace_root(marker));
    window.settle();
    DbClientApp& app = window.app();
    ASSERT_TRUE(app.sessions.connected);
    // Kept as a string because the row's action ids are built as `"db.connection.remove:" + id`.
    const std::string sample_id = app.sessions.connections.at(0).id.to_string();

    // The sample's row uses the same remove action id as any connection, but its label reads
    // "Hide" plus the sample's name.
    const auto button = testing::shown_node(app, "db.connection.remove:" + sample_id);
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->label.value_or(""), "Hide " + std::string(kSampleConnectionName));
    ASSERT_TRUE(window.act("db.connection.remove:" + sample_id));
    window.settle();
    EXPECT_TRUE(app.sessions.connections.empty());
    EXPECT_FALSE(app.sessions.connected) << "its live connection went with it";
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Hiding touches only the marker file. The document still holds no connections.
    EXPECT_TRUE(doc::read_connections(window.document()).empty());

    // The next launch on this machine starts without it, and connects nothing.
    auto relaunched = build_workspace_root(marker);
    EXPECT_TRUE(relaunched->sessions.connections.empty());
    EXPECT_FALSE(relaunched->sessions.connected);

    app.open_palette();
    // The palette entry that restores the sample. Afterwards the test expects the marker gone and
    // the document still empty.
    window.type(">sample database");
    window.key(vesk_ui::NamedKey::Enter);
    window.settle();
    ASSERT_EQ(app.sessions.connections.size(), 1u);
    EXPECT_TRUE(app.sessions.connections[0].is_sample);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(doc::read_connections(window.document()).empty());
}

// `sample_root()` gives sample mode. Here the sample has no hide button, and two example servers
// are listed after it, three entries in all.
TEST(SampleEntry, SampleModeKeepsItsSampleWithoutAHideButton) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_TRUE(app.sessions.connections.at(0).is_sample);
    EXPECT_FALSE(testing::shows(app, "db.connection.remove:" + app.sessions.connections[0].id.to_string()));
    EXPECT_EQ(app.sessions.connections.size(), 3u) << "sample mode lists its example servers as before";
}

}  // namespace
}  // namespace db_client
