// Launch: the LaunchSpec handed to the framework, the root factory's flag order, the initial sidebar state
// from the window width, and the preview environment variables.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/launch.h"
#include "app/sample_entry.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using testing::FakeEnvironment;
using testing::TempDir;

// Builds launch arguments for a test. Flags are inserted with no position, so the order they are
// listed in carries no priority; priority comes only from the fixed order inside build_root.
vesk_ui::launch::LaunchArgs args_with(std::initializer_list<const char*> flags,
                                      std::optional<std::uint32_t> width = std::nullopt) {
    vesk_ui::launch::LaunchArgs args;
    for (const char* flag : flags) args.flags.insert(flag);
    args.width = width;
    return args;
}

// The flags are compared as an ordered vector, in the same order the root factory checks them in
// the next test. Each callable in the spec is asserted as set before it is called, so an unset one
// stops the test instead of being invoked.
TEST(LaunchSpec, CarriesIdentityFlagsSizeAndSetup) {
    vesk_ui::launch::LaunchSpec spec = launch_spec();
    EXPECT_EQ(spec.app_id, "so.vesk.db-client");
    EXPECT_EQ(spec.flags,
              (std::vector<std::string>{"--empty", "--sample", "--status", "--connect", "--confirm"}));
    ASSERT_TRUE(spec.default_window_size);
    EXPECT_EQ(spec.default_window_size().width, 1280);
    EXPECT_EQ(spec.default_window_size().height, 800);
    ASSERT_TRUE(spec.setup);
    vesk_ui::App app;
    // setup runs on a fresh App and must give it the window title.
    spec.setup(app);
    EXPECT_EQ(app.window_title(), "Database Client");
    ASSERT_TRUE(spec.blank_root);
    // blank_root is called with no flags or environment, and must still produce the app's root
    // widget type.
    auto blank = spec.blank_root();
    EXPECT_EQ(blank->type_name(), "DbClientApp");
}

// One row of the flag table: the flags passed and the state build_root must produce right after
// building.
struct FlagCase {
    const char* name;
    std::vector<const char*> flags;
    bool sample_mode;
    bool status_preview;
    bool dialog_open;
    std::optional<std::string> pending;
    std::size_t connections;  // listed right after building
    bool query_run;           // the sample query has run while building
};

TEST(RootFactory, FirstFlagInFixedOrderWins) {
    // Each "beats" case lists the winning flag last, so a pass shows that the fixed order decides,
    // not the order given. Every flag other than --empty yields the three-connection sample
    // workspace with its query already run. The flags differ only in the preview they add on top.
    const std::vector<FlagCase> cases = {
        {"no flag: the user's workspace with the sample entry",
         {},
         false,
         false,
         false,
         std::nullopt,
         1,
         false},
        {"empty beats status", {"--status", "--empty"}, false, false, false, std::nullopt, 0, false},
        {"empty beats sample", {"--sample", "--empty"}, false, false, false, std::nullopt, 0, false},
        {"sample", {"--sample"}, true, false, false, std::nullopt, 3, true},
        {"status", {"--status"}, true, true, false, std::nullopt, 3, true},
        {"status beats connect", {"--connect", "--status"}, true, true, false, std::nullopt, 3, true},
        {"connect", {"--connect"}, true, false, true, std::nullopt, 3, true},
        {"connect beats confirm", {"--confirm", "--connect"}, true, false, true, std::nullopt, 3, true},
        {"confirm", {"--confirm"}, true, false, false, "DROP TABLE albums;", 3, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_ui::launch::LaunchArgs args;
        for (const char* flag : c.flags) args.flags.insert(flag);
        FakeEnvironment environment;
        // build_root takes the environment as a lookup function; FakeEnvironment records every
        // name that lookup is asked for in `asked`, in order, which the --empty check below
        // depends on.
        auto app = build_root(args, environment.lookup());
        EXPECT_EQ(app->sample_mode, c.sample_mode);
        EXPECT_EQ(app->status_strip.previewing(), c.status_preview);
        EXPECT_EQ(app->connection_dialog.open, c.dialog_open);
        EXPECT_EQ(testing::card_statement(*app), c.pending);
        EXPECT_EQ(app->sessions.connections.size(), c.connections);
        // `connected` must mirror whether any connection exists, and when one does, the first must
        // be the sample.
        EXPECT_EQ(app->sessions.connected, c.connections > 0);
        if (c.connections > 0) EXPECT_TRUE(app->sessions.connections[0].is_sample);
        EXPECT_EQ(app->sessions.query_result.has_value(), c.query_run);
        // With no connections (only the --empty cases here), the factory must not read a single
        // environment variable.
        if (c.connections == 0)
            EXPECT_TRUE(environment.asked.empty()) << "--empty reads no environment variable";
        // The connect preview opens the dialog preset to Postgres with a default connection name.
        if (c.dialog_open) {
            EXPECT_EQ(app->connection_dialog.engine, Engine::Postgres);
            EXPECT_EQ(app->connection_dialog.input(FieldId::Name).text(), "New connection");
        }
    }
}

// Each name in kPreviewVariables, set on its own, switches a launch without flags to the sample
// workspace.
TEST(RootFactory, AnyPreviewVariableBuildsTheSampleWorkspace) {
    for (std::string_view name : kPreviewVariables) {
        SCOPED_TRACE(std::string(name));
        FakeEnvironment environment;
        environment.values = {{std::string(name), "structure"}};
        auto app = build_root(args_with({}), environment.lookup());
        EXPECT_TRUE(app->sample_mode);
        EXPECT_EQ(app->sessions.connections.size(), 3u);
    }
    // Second half: XDG_STATE_HOME points at a temporary directory holding a recorded hidden
    // marker. A plain launch must then list no connections and keep the marker's path.
    FakeEnvironment hidden;
    TempDir dir;
    hidden.values = {{"XDG_STATE_HOME", dir.path().string()}};
    // The marker path must match what build_root derives from XDG_STATE_HOME:
    // <state>/db-client/sample-hidden. The write's result is asserted so that a failed write stops
    // the test.
    ASSERT_TRUE(record_sample_entry_hidden(dir.path() / "db-client" / "sample-hidden", true));
    auto app = build_root(args_with({}), hidden.lookup());
    EXPECT_FALSE(app->sample_mode);
    EXPECT_TRUE(app->sessions.connections.empty()) << "this machine hides the sample entry";
    EXPECT_EQ(app->sample_hidden_marker, dir.path() / "db-client" / "sample-hidden");
}

// With --status the bubble must already have alpha above zero at the current time, with no frames
// run, and the db.status label must be drawn. A missing label falls back to "?" rather than
// dereferencing an empty optional.
TEST(RootFactory, StatusPreviewShowsTheBubbleAtOnce) {
    FakeEnvironment environment;
    testing::Window window(build_root(args_with({"--status"}), environment.lookup()));
    EXPECT_GT(window.app().status_strip.bubble_alpha(vesk_ui::Clock::now()), 0.0);
    EXPECT_NE(window.scene().find_text(testing::shown_node(window.app(), "db.status")->label.value_or("?")),
              nullptr);
}

// 819 px starts with the sidebar closed and marked narrow, while 820 px or an unknown width starts
// it open. Each width is tried with and without --empty, so the blank workspace follows the same
// rule.
TEST(RootFactory, InitialWidthChoosesTheSidebarState) {
    struct Case {
        std::optional<std::uint32_t> width;
        double progress;
        LastNarrow last_narrow;
    };
    for (const Case& c : {Case{std::nullopt, 1.0, LastNarrow::No}, Case{819, 0.0, LastNarrow::Yes},
                          Case{820, 1.0, LastNarrow::No}}) {
        SCOPED_TRACE(c.width ? std::to_string(*c.width) : "no width");
        for (auto flags :
             {std::initializer_list<const char*>{}, std::initializer_list<const char*>{"--empty"}}) {
            FakeEnvironment environment;
            auto app = build_root(args_with(flags, c.width), environment.lookup());
            EXPECT_EQ(app->flap.progress, c.progress);
            EXPECT_EQ(app->last_narrow, c.last_narrow);
        }
    }
}

// At 700 px the sidebar starts at progress 0. The second check fails only if a frame is pending
// while progress is off zero, that is, if the sidebar opened and then began animating shut.
TEST(RootFactory, NarrowLaunchDoesNotAnimateTheSidebarAway) {
    FakeEnvironment environment;
    testing::Window window(build_root(args_with({}, 700), environment.lookup()), {700, 600});
    EXPECT_EQ(window.app().flap.progress, 0.0);
    EXPECT_FALSE(window.app().needs_frame() && window.app().flap.progress != 0.0);
}

// `asked` keeps call order, so this pins the exact sequence in which the --sample build reads its
// variables.
TEST(PreviewEnvironment, VariablesAreReadInOrder) {
    FakeEnvironment environment;
    build_root(args_with({"--sample"}), environment.lookup());
    EXPECT_EQ(environment.asked,
              (std::vector<std::string>{"DB_CLIENT_TABLE", "DB_CLIENT_TAB", "DB_CLIENT_MODAL",
                                        "DB_CLIENT_ERROR", "DB_CLIENT_CONFIRM"}));
}

TEST(PreviewEnvironment, TableAndTabChooseTheStartState) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        WorkspaceTab tab;
        std::optional<std::string>
            table;  // the selected table after the variables; nullopt keeps the default
    };
    // DB_CLIENT_TAB matches lower-case words only: "Data" and unknown words keep the Query tab. An
    // unknown table name keeps the sample's default selection.
    const std::vector<Case> cases = {
        {"tab data", {{"DB_CLIENT_TAB", "data"}}, WorkspaceTab::Data, std::nullopt},
        {"tab structure", {{"DB_CLIENT_TAB", "structure"}}, WorkspaceTab::Structure, std::nullopt},
        {"capitalised word", {{"DB_CLIENT_TAB", "Data"}}, WorkspaceTab::Query, std::nullopt},
        {"other word", {{"DB_CLIENT_TAB", "grid"}}, WorkspaceTab::Query, std::nullopt},
        {"table", {{"DB_CLIENT_TABLE", "tracks"}}, WorkspaceTab::Query, "tracks"},
        {"table and data",
         {{"DB_CLIENT_TABLE", "genres"}, {"DB_CLIENT_TAB", "data"}},
         WorkspaceTab::Data,
         "genres"},
        {"unknown table", {{"DB_CLIENT_TABLE", "no_such_table"}}, WorkspaceTab::Query, std::nullopt},
    };
    // The default comes from a fresh sample session, so rows with a nullopt table compare against
    // it.
    const auto default_selection = SessionState::new_sample().selected_table;
    ASSERT_TRUE(default_selection.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment environment;
        environment.values = c.values;
        auto app = build_preview_root(environment.lookup());
        EXPECT_EQ(app->current_tab, c.tab);
        ASSERT_TRUE(app->sessions.selected_table.has_value());
        EXPECT_EQ(app->sessions.selected_table->table, c.table.value_or(default_selection->table));
        EXPECT_FALSE(app->connection_dialog.open);
        EXPECT_FALSE(testing::card_shown(*app));
        // Only the Data tab sends a page request. settle runs frames until its rows arrive, after
        // which the grid title "schema.table · rows 1–" must be drawn.
        if (c.tab == WorkspaceTab::Data) {
            // The page request was sent; the first frames bring its rows.
            testing::Window window(std::move(app));
            window.settle();
            ASSERT_TRUE(window.app().sessions.data_result.has_value());
            const std::string title = window.app().sessions.selected_table->schema + "." +
                                      window.app().sessions.selected_table->table + "   ·   rows 1–";
            EXPECT_NE(testing::text_starting_with(window.scene(), title), nullptr);
        }
    }
}

TEST(PreviewEnvironment, WidgetVariablesApplyToTheBuiltWorkspace) {
    FakeEnvironment environment;
    // DB_CLIENT_MODAL is empty on purpose, showing that presence alone opens the dialog.
    environment.values = {{"DB_CLIENT_MODAL", ""}, {"DB_CLIENT_ERROR", "1"}, {"DB_CLIENT_CONFIRM", "yes"}};
    auto app = build_preview_root(environment.lookup());
    EXPECT_TRUE(app->connection_dialog.open) << "an empty value still counts as present";
    EXPECT_EQ(app->sessions.status,
              SessionStatus::error("Connection refused — retry when the server is reachable"));
    // The card waits under the dialog: closing the dialog shows it.
    testing::Window window(std::move(app));
    // Escape closes the dialog, uncovering the card that DB_CLIENT_CONFIRM queued beneath it.
    window.key(vesk_ui::NamedKey::Escape);
    EXPECT_EQ(testing::card_statement(window.app()), std::optional<std::string>("DELETE FROM tracks"));
}

// process_environment reads the real process environment. An empty value comes back as an empty
// string, while bytes that are not valid text come back as nullopt, the same as an unset variable.
// The final unset also keeps the variable from reaching later tests.
TEST(PreviewEnvironment, ProcessEnvironmentTreatsInvalidTextAsAbsent) {
    ::setenv("DB_CLIENT_SHELL_TEST_VALUE", "", 1);
    EXPECT_EQ(process_environment("DB_CLIENT_SHELL_TEST_VALUE"), std::optional<std::string>(""));
    ::setenv("DB_CLIENT_SHELL_TEST_VALUE", "\xff\xfe", 1);
    EXPECT_EQ(process_environment("DB_CLIENT_SHELL_TEST_VALUE"), std::nullopt);
    ::unsetenv("DB_CLIENT_SHELL_TEST_VALUE");
    EXPECT_EQ(process_environment("DB_CLIENT_SHELL_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace db_client
