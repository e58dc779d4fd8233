// The workspace-sync item of the status strip: shown only for a workspace shared through a server, with the
// status text, where the workspace lives, and an accessibility node of its own beside the query status.

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/launch.h"

namespace db_client {
namespace {

using testing::Window;

// A workspace document that reports a sync status, like one opened on a server.
class SharedWorkspace final : public vesk_ui::WorkspaceDocument {
  public:
    // A nullopt status makes this document behave like a file workspace, which shows no sync item.
    std::optional<std::string> status;
    std::optional<std::string> sync_status() const override { return status; }
    std::string location() const override { return "postgresql://ann@db.example/team?workspace=main"; }
};

// follow_workspace_sync is called directly with its own Context, so the shared document and a text
// renderer for measuring replace the window's own document.
TEST(WorkspaceSyncItem, FollowsTheDocumentsStatusAndStaysInsideTheStrip) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    vesk_ui::TextRenderer text;
    SharedWorkspace shared;
    vesk_ui::Context cx;
    cx.document = &shared;
    cx.text = &text;

    struct Case {
        std::optional<std::string> status;
        bool failed;
    };
    // Only the status beginning "Sync failed:" expects the failed flag. The nullopt case comes
    // last, so the item is first shown and then must disappear.
    const std::vector<Case> cases = {
        {"Synced", false},
        {"Offline — 3 changes waiting", false},
        {"Sync failed: certificate verify failed", true},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or("(file workspace)"));
        shared.status = c.status;
        const StatusStrip& strip = app.status_strip;
        // The return value is kept before the node is read. It says whether the new status asks
        // for a frame.
        const bool changed = app.status_strip.follow_workspace_sync(cx);
        auto node = strip.workspace_sync_node();
        // Without a status, the strip has no node and gives the item a zero-width rectangle.
        if (!c.status) {
            EXPECT_FALSE(node);
            EXPECT_EQ(strip.workspace_sync_rect().width(), 0);
            continue;
        }
        // Each case's status differs from the one before, so every shown case must report a
        // change.
        EXPECT_TRUE(changed) << "a new status asks for a frame";
        ASSERT_TRUE(node);
        EXPECT_EQ(node->id, "db.workspace-sync");
        EXPECT_EQ(node->value, c.status);
        EXPECT_EQ(node->description, "Workspace at postgresql://ann@db.example/team?workspace=main");
        EXPECT_EQ(strip.workspace_sync().failed, c.failed);
        // The item must lie within the strip horizontally and share its top edge.
        const vesk_ui::Rect area = strip.workspace_sync_rect();
        EXPECT_EQ(node->bounds, std::optional(area));
        EXPECT_GT(area.width(), 0);
        EXPECT_GE(area.x0, strip.rect().x0);
        EXPECT_LE(area.x1, strip.rect().x1);
        EXPECT_EQ(area.y0, strip.rect().y0);

        // The same status again changes nothing.
        EXPECT_FALSE(app.status_strip.follow_workspace_sync(cx));
    }
}

// The default window runs on an in-memory workspace with no sync status, so neither the strip nor
// the tree has the item.
TEST(WorkspaceSyncItem, AFileWorkspaceShowsNoItem) {
    Window window(testing::sample_root());
    auto tree = window.tree();
    ASSERT_TRUE(tree);
    EXPECT_FALSE(window.app().status_strip.workspace_sync_node());
    EXPECT_FALSE(tree->find("db.workspace-sync"));
    EXPECT_EQ(window.app().status_strip.workspace_sync().text, std::nullopt);
}

// workspace_choice prefers the flag. Without a flag, it takes a non-empty DB_CLIENT_WORKSPACE
// value as a path, and otherwise it chooses nothing.
TEST(WorkspaceChoice, TheFlagWinsThenTheVariable) {
    struct Case {
        std::optional<std::filesystem::path> flag;
        std::optional<std::string> variable;
        std::optional<std::filesystem::path> chosen;
    };
    const std::string uri = "postgresql://ann@db/team?workspace=main";
    // An empty variable counts as unset. A URI is passed through unchanged as a path.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, uri, std::filesystem::path(uri)},
        {std::filesystem::path("/tmp/own.sqlite"), uri, std::filesystem::path("/tmp/own.sqlite")},
    };
    for (const Case& c : cases) {
        testing::FakeEnvironment environment;
        // The variable is set only when the case gives one, so "unset" and "set but empty" are
        // tested separately.
        if (c.variable) environment.values["DB_CLIENT_WORKSPACE"] = *c.variable;
        EXPECT_EQ(workspace_choice(c.flag, environment.lookup()), c.chosen);
    }
}

}  // namespace
}  // namespace db_client
