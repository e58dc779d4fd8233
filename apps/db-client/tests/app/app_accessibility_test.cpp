// The accessibility tree of the workspace and of the open dialog, and every row of the semantic action table
// with its unhandled cases.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "document/doc.h"

namespace db_client {
namespace {

using testing::shows;
using testing::Window;
using vesk_ui::AccessNode;
using vesk_ui::Role;
using Kind = vesk_ui::SemanticActionKind;

std::vector<std::string> labels_of(const AccessNode& node) {
    std::vector<std::string> out;
    for (const AccessNode& child : node.children) out.push_back(child.label.value_or("<none>"));
    return out;
}

// Appending the char '\0' puts a real NUL byte between schema and table. The "table without
// separator" case below drops it and expects the id to be refused.
std::string table_id(const std::string& schema, const std::string& table) {
    return "db.table:" + schema + '\0' + table;
}

// Checks the sample root on the default window size: an application root with the navigator and
// the workspace as its only children.
TEST(AccessTree, DescribesTheWorkspace) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::optional<AccessNode> root = app.accessibility();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->role, Role::Application);
    EXPECT_EQ(root->label, std::optional<std::string>("Database Client"));
    EXPECT_EQ(root->description,
              std::optional<std::string>("Collaborative database connections and SQL workspace"));
    EXPECT_EQ(root->bounds, std::optional(app.root_rect));
    ASSERT_EQ(root->children.size(), 2u) << "no toggle on a wide window with the sidebar shown";

    const AccessNode& navigator = root->children[0];
    EXPECT_EQ(navigator.role, Role::Group);
    EXPECT_EQ(navigator.id, std::optional<std::string>("db.sidebar"));
    EXPECT_EQ(labels_of(navigator),
              (std::vector<std::string>{"Connections", "New connection", "Filter tables", "Schema",
                                        "Saved queries", "History"}));
    const AccessNode& list = navigator.children[0];
    EXPECT_EQ(list.role, Role::List);
    ASSERT_EQ(list.children.size(), 3u);
    // The sample root holds three connections, and position_in_set counts from 1, so child i
    // reports i+1 of 3.
    for (std::size_t i = 0; i < 3; ++i) {
        const AccessNode& group = list.children[i];
        const ConnectionRecord& record = app.sessions.connections[i];
        EXPECT_EQ(group.role, Role::ListItem);
        EXPECT_EQ(group.position_in_set, std::optional<std::uint32_t>(i + 1));
        EXPECT_EQ(group.set_size, std::optional<std::uint32_t>(3));
        EXPECT_FALSE(group.focusable);
        // A sample record's group holds only its connect button; a user's record adds a remove
        // button whose action id carries its uuid.
        ASSERT_EQ(group.children.size(), record.is_sample ? 1u : 2u)
            << "built-in samples have no remove button";
        if (!record.is_sample) {
            EXPECT_EQ(group.children[1].label, std::optional("Remove " + record.name));
            EXPECT_EQ(group.children[1].action_id,
                      std::optional("db.connection.remove:" + record.id.to_string()));
        }
        const AccessNode& connect = group.children[0];
        EXPECT_EQ(connect.role, Role::Button);
        EXPECT_EQ(connect.label, std::optional(record.name));
        EXPECT_EQ(connect.action_id, std::optional("db.connection:" + record.id.to_string()));
        EXPECT_EQ(connect.description, std::optional(connection_summary(record)));
        EXPECT_TRUE(connect.focusable);
        // Only the first connection, the active and connected one, is marked selected.
        EXPECT_EQ(connect.selected, i == 0) << "the active, connected one";
    }
    const AccessNode& new_connection = navigator.children[1];
    EXPECT_EQ(new_connection.action_id, std::optional<std::string>("db.new-connection"));
    EXPECT_EQ(new_connection.description, std::optional<std::string>("Shortcut: Control N"));

    const AccessNode& filter = navigator.children[2];
    EXPECT_EQ(filter.role, Role::TextField);
    EXPECT_EQ(filter.id, std::optional<std::string>("db.tree.filter"));
    const AccessNode& tree = navigator.children[3];
    EXPECT_EQ(tree.role, Role::Tree);
    ASSERT_EQ(tree.children.size(), app.sessions.catalog.size());
    const SchemaInfo& schema = app.sessions.catalog.front();
    const AccessNode& schema_node = tree.children.front();
    EXPECT_EQ(schema_node.action_id, std::optional("db.schema:" + schema.name));
    // The first schema starts expanded, so its node lists every table of that schema.
    EXPECT_EQ(schema_node.expanded, std::optional(true));
    ASSERT_EQ(schema_node.children.size(), schema.tables.size());
    for (std::size_t i = 0; i < schema.tables.size(); ++i) {
        const AccessNode& table = schema_node.children[i];
        EXPECT_EQ(table.role, Role::TreeItem);
        EXPECT_EQ(table.action_id, std::optional(table_id(schema.name, schema.tables[i].name)));
        EXPECT_EQ(table.description, std::optional<std::string>(schema.tables[i].is_view ? "View" : "Table"));
        // Exactly the table equal to sessions.selected_table is marked selected.
        EXPECT_EQ(table.selected,
                  (app.sessions.selected_table == TableRef{schema.name, schema.tables[i].name}));
    }

    const AccessNode& workspace = root->children[1];
    EXPECT_EQ(workspace.id, std::optional<std::string>("db.workspace"));
    const AccessNode& tabs = workspace.children[0];
    EXPECT_EQ(tabs.role, Role::TabList);
    EXPECT_EQ(labels_of(tabs), (std::vector<std::string>{"Query", "Data", "Structure"}));
    EXPECT_EQ(tabs.children[1].action_id, std::optional<std::string>("db.tab:data"));
    EXPECT_TRUE(tabs.children[0].selected);
    const AccessNode& panel = workspace.children[1];
    EXPECT_EQ(panel.role, Role::TabPanel);
    EXPECT_EQ(panel.label, std::optional<std::string>("Query"));
    // On the Query tab the panel holds the toolbar, the editor, the results table and the status
    // line.
    ASSERT_EQ(panel.children.size(), 4u);
    const AccessNode& toolbar = panel.children[0];
    EXPECT_EQ(toolbar.role, Role::Toolbar);
    EXPECT_EQ(labels_of(toolbar),
              (std::vector<std::string>{"Run query", "Run options", "SQL snippets", "Export CSV"}));
    EXPECT_FALSE(toolbar.children[0].disabled);
    EXPECT_EQ(toolbar.children[0].description, std::optional<std::string>("Shortcut: Control Enter"));
    const AccessNode& editor = panel.children[1];
    EXPECT_EQ(editor.role, Role::MultilineTextField);
    EXPECT_EQ(editor.value, std::optional(app.editor_sql()));
    // The editor's value is the sample query placed there on the first frame.
    EXPECT_EQ(editor.value, std::optional<std::string>(std::string(kSampleQuery)))
        << "seeded on the first frame";
    EXPECT_TRUE(editor.focused);
    const AccessNode& results = panel.children[2];
    EXPECT_EQ(results.role, Role::Table);
    EXPECT_EQ(results.value, std::optional(summary_text(*app.sessions.query_result)));
    const AccessNode& status = panel.children[3];
    EXPECT_EQ(status.role, Role::Status);
    EXPECT_EQ(status.label, std::optional(app.status_strip.status_bubble_text(app.sessions)));
    EXPECT_EQ(status.id, "db.status");
}

// Switching to Structure keeps the query toolbar and results nodes in the tree; the results node
// goes away only when no query result exists.
TEST(AccessTree, PanelKeepsTheQueryNodesOnOtherTabsAndResultsOnlyWithAResult) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_TRUE(window.act("db.tab:structure"));
    auto root = app.accessibility();
    const AccessNode* panel = root->find("db.tab-panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->label, std::optional<std::string>("Structure"));
    EXPECT_NE(root->find("db.query.run"), nullptr);
    EXPECT_NE(root->find("db.query-results"), nullptr);
    // With the result cleared the panel still has four children, the structure view now standing
    // where the results were.
    app.sessions.query_result.reset();
    root = app.accessibility();
    EXPECT_EQ(root->find("db.query-results"), nullptr);
    EXPECT_EQ(root->find("db.tab-panel")->children.size(), 4u) << "toolbar, editor, structure, status";
}

// A 700 by 700 window counts as narrow, adding the sidebar toggle as a third, unchecked child of
// the root.
TEST(AccessTree, ToggleAppearsOnNarrowWindowsWithItsCheckedState) {
    Window window(testing::sample_root(), {700, 700});
    DbClientApp& app = window.app();
    auto root = app.accessibility();
    ASSERT_EQ(root->children.size(), 3u);
    const AccessNode& toggle = root->children[2];
    EXPECT_EQ(toggle.role, Role::ToggleButton);
    EXPECT_EQ(toggle.label, std::optional<std::string>("Toggle database navigator"));
    EXPECT_EQ(toggle.checked, std::optional(false));
    EXPECT_NE(app.accessibility()->find("db.sidebar"), nullptr)
        << "the navigator is described even when hidden";
    // Once the overlay is open the workspace drops out of the tree, and its tab action is no
    // longer handled.
    ASSERT_TRUE(window.act("db.sidebar.toggle", Kind::Toggle));
    // The open overlay is modal: the navigator and the toggle stand in for the workspace it covers.
    root = app.accessibility();
    ASSERT_NE(root->find("db.sidebar.toggle"), nullptr);
    EXPECT_EQ(root->find("db.sidebar.toggle")->checked, std::optional(true));
    EXPECT_NE(root->find("db.sidebar"), nullptr);
    EXPECT_EQ(root->find("db.workspace"), nullptr);
    EXPECT_FALSE(window.act("db.tab:data"));
}

// Opening the connection dialog makes the dialog the root of the tree, and workspace ids stop
// being handled.
TEST(AccessTree, DialogReplacesTheWorkspace) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_TRUE(window.act("db.new-connection"));
    auto root = app.accessibility();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->role, Role::Dialog);
    EXPECT_EQ(root->label, std::optional<std::string>("New database connection"));
    EXPECT_EQ(root->find("db.workspace"), nullptr);
    EXPECT_FALSE(window.act("db.query.run")) << "workspace ids are not handled while the dialog is open";
    EXPECT_FALSE(app.sessions.running_query.has_value());

    ASSERT_TRUE(window.act("db.modal.engine:sqlite"));
    ASSERT_TRUE(window.act("db.modal.field:name", Kind::SetValue, "Scratch"));
    ASSERT_TRUE(window.act("db.modal.field:file-path", Kind::SetValue, ":memory:"));
    // An unknown id under the db.modal. prefix still returns true while the dialog is open.
    EXPECT_TRUE(window.act("db.modal.nonsense")) << "every db.modal. id is the dialog's";
    // Saving closes the dialog, appends the new connection as the fourth, and makes it active at
    // index 3.
    ASSERT_TRUE(window.act("db.modal.save"));
    EXPECT_FALSE(app.connection_dialog.open);
    ASSERT_EQ(app.sessions.connections.size(), 4u);
    EXPECT_EQ(app.sessions.connections.back().name, "Scratch");
    EXPECT_EQ(app.sessions.active, 3u);
}

// With no connection the app gives no tree of its own, yet the window's tree still carries the
// placeholder's new-connection action.
TEST(AccessTree, NoConnectionMeansNoTreeOfItsOwn) {
    Window window(build_blank_root());
    EXPECT_FALSE(window.app().accessibility().has_value());
    auto tree = window.tree();
    ASSERT_TRUE(tree.has_value());
    EXPECT_NE(tree->find("db.new-connection"), nullptr) << "the placeholder's action";
}

// The control bindings' ids match the tree's action ids, so the sidebar toggle, absent from the
// tree on a wide window, has no binding either.
TEST(AccessTree, ControlBindingsAreTheTreesActionIds) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const auto bindings = app.control_action_bindings();
    std::vector<std::string> ids;
    for (const auto& binding : bindings) ids.push_back(binding.action_id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "db.query.run"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "db.tab:structure"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), table_id("main", "albums")), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "db.sidebar.toggle"), ids.end())
        << "not in the tree when wide";
    // A default action with no target id is not handled.
    EXPECT_FALSE(app.perform_action(vesk_ui::AccessAction::Default, std::nullopt));
}

// The divider's value reads "Automatic, N pixels" from the editor height. One Increment adds 24
// and switches it to Manual, which shows after the next frame; Expand is refused.
TEST(AccessTree, DividerDescribesItsHeight) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    auto node = app.divider.accessibility();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, Role::Splitter);
    EXPECT_EQ(node->label, std::optional<std::string>("Query editor height"));
    const long long automatic = std::llround(app.editor_rect.height());
    EXPECT_EQ(node->value, std::optional("Automatic, " + std::to_string(automatic) + " pixels"));
    EXPECT_TRUE(app.divider.perform_action(vesk_ui::AccessAction::Increment, std::nullopt));
    window.frame();
    EXPECT_EQ(app.divider.accessibility()->value,
              std::optional("Manual, " + std::to_string(automatic + 24) + " pixels"));
    EXPECT_FALSE(app.divider.perform_action(vesk_ui::AccessAction::Expand, std::nullopt));
}

// The id is computed from the app because each window's own connection gets a fresh uuid.
struct ActionCase {
    const char* name;
    std::function<std::string(DbClientApp&)> id;
    Kind kind;
    std::string value;
    bool handled;
    std::function<void(DbClientApp&, Window&)> check;  // runs after the action, handled or not
};

TEST(SemanticActions, EveryRowAndItsUnhandledCases) {
    // The returned lambda reads the i-th connection's uuid when the case runs, not when the table
    // is built.
    const auto connection_id = [](std::size_t i) {
        return [i](DbClientApp& app) { return app.sessions.connections[i].id.to_string(); };
    };
    const auto fixed = [](std::string id) { return [id](DbClientApp&) { return id; }; };
    // Describes the untouched fresh window: Query tab, four connections (three samples plus the
    // added one), the first active, no dialog and no snippets menu.
    const auto nothing_changed = [](DbClientApp& app, Window&) {
        EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
        EXPECT_EQ(app.sessions.connections.size(), 4u);
        EXPECT_EQ(app.sessions.active, 0u);
        EXPECT_FALSE(app.connection_dialog.open);
        EXPECT_FALSE(shows(app, "db.query.snippets-menu"));
    };
    const std::vector<ActionCase> cases = {
        {"remove own connection",
         [&](DbClientApp& app) { return "db.connection.remove:" + connection_id(3)(app); }, Kind::Activate,
         "", true, [](DbClientApp& app, Window&) { EXPECT_EQ(app.sessions.connections.size(), 3u); }},
        {"remove with focus",
         [&](DbClientApp& app) { return "db.connection.remove:" + connection_id(3)(app); }, Kind::Focus, "",
         false, nothing_changed},
        {"remove bad uuid", fixed("db.connection.remove:not-a-uuid"), Kind::Activate, "", false,
         nothing_changed},
        {"remove unknown uuid", fixed("db.connection.remove:" + Uuid::random_v4().to_string()),
         Kind::Activate, "", false, nothing_changed},
        {"connect", [&](DbClientApp& app) { return "db.connection:" + connection_id(3)(app); },
         Kind::Activate, "", true,
         [](DbClientApp& app, Window& window) {
             // The active index changes at once, while the connection is established only after
             // the window settles.
             EXPECT_EQ(app.sessions.active, 3u);
             window.settle();
             EXPECT_TRUE(app.sessions.connected);
         }},
        {"connect by focus", [&](DbClientApp& app) { return "db.connection:" + connection_id(3)(app); },
         Kind::Focus, "", true,
         [](DbClientApp& app, Window& window) {
             EXPECT_EQ(app.sessions.active, 3u);
             window.settle();
         }},
        {"connect toggled", [&](DbClientApp& app) { return "db.connection:" + connection_id(3)(app); },
         Kind::Toggle, "", false, nothing_changed},
        {"connect unknown", fixed("db.connection:" + Uuid::random_v4().to_string()), Kind::Activate, "",
         false, nothing_changed},
        {"connect bad uuid", fixed("db.connection:xyz"), Kind::Activate, "", false, nothing_changed},
        {"schema", fixed("db.schema:main"), Kind::Activate, "", true, nullptr},
        {"schema focus", fixed("db.schema:main"), Kind::Focus, "", false, nothing_changed},
        {"schema unknown", fixed("db.schema:nope"), Kind::Activate, "", false, nothing_changed},
        {"table", fixed(table_id("main", "albums")), Kind::Activate, "", true,
         [](DbClientApp& app, Window& window) {
             // Selecting a table on a wide window leaves the sidebar automatic; once settled, the
             // table's first data page has arrived.
             EXPECT_EQ(app.sessions.selected_table, (TableRef{"main", "albums"}));
             EXPECT_EQ(app.sidebar_open, SidebarChoice::Automatic) << "wide: the sidebar stays";
             window.settle();
             ASSERT_TRUE(app.sessions.data_result.has_value()) << "its first page was requested";
         }},
        {"table by focus", fixed(table_id("main", "genres")), Kind::Focus, "", true,
         [](DbClientApp& app, Window&) {
             EXPECT_EQ(app.sessions.selected_table, (TableRef{"main", "genres"}));
         }},
        {"table without separator", fixed("db.table:mainalbums"), Kind::Activate, "", false, nothing_changed},
        {"table unknown", fixed(table_id("main", "nope")), Kind::Activate, "", false, nothing_changed},
        {"table in unknown schema", fixed(table_id("other", "albums")), Kind::Activate, "", false,
         nothing_changed},
        {"new connection", fixed("db.new-connection"), Kind::Activate, "", true,
         [](DbClientApp& app, Window&) { EXPECT_TRUE(app.connection_dialog.open); }},
        {"new connection by focus", fixed("db.new-connection"), Kind::Focus, "", true,
         [](DbClientApp& app, Window&) { EXPECT_TRUE(app.connection_dialog.open); }},
        {"new connection toggled", fixed("db.new-connection"), Kind::Toggle, "", false, nothing_changed},
        {"sidebar toggle", fixed("db.sidebar.toggle"), Kind::Activate, "", true,
         [](DbClientApp& app, Window&) { EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed); }},
        {"sidebar toggle by toggle", fixed("db.sidebar.toggle"), Kind::Toggle, "", true,
         [](DbClientApp& app, Window&) { EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed); }},
        {"sidebar focus", fixed("db.sidebar.toggle"), Kind::Focus, "", false, nothing_changed},
        {"run", fixed("db.query.run"), Kind::Activate, "", true,
         [](DbClientApp& app, Window& window) {
             // History starts with one entry from the default query's first run; activating Run
             // makes it two.
             window.settle();
             EXPECT_EQ(app.sessions.history.size(), 2u) << "the default query ran once more";
         }},
        {"run by focus", fixed("db.query.run"), Kind::Focus, "", false,
         [](DbClientApp& app, Window& window) {
             // Focusing Run is not handled and runs nothing, so history keeps its single entry.
             window.settle();
             EXPECT_EQ(app.sessions.history.size(), 1u);
         }},
        {"snippets", fixed("db.query.snippets"), Kind::Activate, "", true,
         [](DbClientApp& app, Window&) { EXPECT_TRUE(shows(app, "db.query.snippets-menu")); }},
        {"snippets toggled", fixed("db.query.snippets"), Kind::Toggle, "", false, nothing_changed},
        {"editor focus", fixed("db.editor.sql"), Kind::Focus, "", true,
         [](DbClientApp& app, Window&) {
             EXPECT_TRUE(app.query_editor.focus().value_or(false));
             EXPECT_FALSE(app.divider.focused);
         }},
        {"editor value", fixed("db.editor.sql"), Kind::SetValue, "SELECT 7", true,
         [](DbClientApp& app, Window& window) {
             // SetValue updates both the editor and the window's document.
             EXPECT_EQ(app.editor_sql(), "SELECT 7");
             EXPECT_EQ(doc::editor_text(window.document()), "SELECT 7");
         }},
        {"editor toggled", fixed("db.editor.sql"), Kind::Toggle, "", false, nothing_changed},
        {"tab data", fixed("db.tab:data"), Kind::Activate, "", true,
         [](DbClientApp& app, Window&) { EXPECT_EQ(app.current_tab, WorkspaceTab::Data); }},
        {"tab structure", fixed("db.tab:structure"), Kind::Activate, "", true,
         [](DbClientApp& app, Window&) { EXPECT_EQ(app.current_tab, WorkspaceTab::Structure); }},
        {"tab capitalised", fixed("db.tab:Data"), Kind::Activate, "", false, nothing_changed},
        {"tab by focus", fixed("db.tab:data"), Kind::Focus, "", false, nothing_changed},
        {"unknown id", fixed("db.nothing"), Kind::Activate, "", false, nothing_changed},
    };
    // Every case gets its own window with an added sqlite connection at index 3. This is why
    // "remove own connection" expects three connections afterwards and the connect cases expect
    // active index 3.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        ConnectionRecord own = new_record(Engine::Sqlite, "Scratch");
        own.file_path = ":memory:";
        app.sessions.connections.push_back(own);
        // The frame puts the added connection into the tree, and the redraw flag is reset
        // afterwards.
        window.frame();
        app.redraw_requested = false;
        const std::string id = c.id(app);
        const bool result = window.act(id, c.kind, c.value);
        EXPECT_EQ(result, c.handled);
        if (c.check) c.check(app, window);
    }
}

// On a narrow window, picking a table closes a sidebar the user opened, returning the view to the
// data.
TEST(SemanticActions, TableOnANarrowWindowClosesTheSidebar) {
    Window window(testing::sample_root(), {700, 700});
    DbClientApp& app = window.app();
    ASSERT_TRUE(window.act("db.sidebar.toggle"));
    ASSERT_EQ(app.sidebar_open, SidebarChoice::Open);
    ASSERT_TRUE(window.act(table_id("main", "tracks")));
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed);
}

// Switching to Data with no table selected changes the tab but queues no work on the worker.
TEST(SemanticActions, DataTabWithoutASelectedTableRequestsNothing) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.sessions.selected_table.reset();
    ASSERT_TRUE(window.act("db.tab:data"));
    EXPECT_EQ(app.current_tab, WorkspaceTab::Data);
    EXPECT_EQ(app.sessions.worker.pending(), 0u);
}

}  // namespace
}  // namespace db_client
