// The sidebar under the connections: typing in the tree filter, the "Saved queries" section fed by the
// workspace document (load, run, rename, remove), the "History" section (newest first, load, run again,
// destructive runs asking first) and collapsing the sections.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_test_support.h"
#include "document/doc.h"

namespace db_client {
namespace {

using testing::card_shown;
using testing::card_statement;
using testing::Window;
using vesk_ui::AccessNode;
using vesk_ui::NamedKey;
using vesk_ui::SemanticActionKind;

// Indices into both `sidebar_panel.sections` and `sidebar_panel.rects.sections`: 0 is "Saved
// queries" and 1 is "History".
constexpr std::size_t kSaved = 0;
constexpr std::size_t kHistory = 1;

// Table names in the order the tree currently shows them. Schema and other row kinds are skipped.
std::vector<std::string> table_rows(const DbClientApp& app) {
    std::vector<std::string> names;
    for (const TreeRow& row : app.schema_tree.rows) {
        if (const auto* table = std::get_if<TreeTableRow>(&row)) names.push_back(table->table);
    }
    return names;
}

// Writes straight into the document, bypassing the sidebar, then draws a frame so the panel picks
// the entry up. A failed `ASSERT` returns from this helper only.
void save_query(Window& window, const std::string& id, const std::string& name, const std::string& sql) {
    ASSERT_TRUE(doc::apply_db_action(window.document(), db_action::SaveQuery{id, name, sql}));
    window.frame();
}

// Laid-out rows carry their entry `index`, which can differ from their position in `rows`. A miss
// records a failure and falls back to the first row so the test can continue.
const SidebarRowRects& shown_row(const DbClientApp& app, std::size_t section, std::size_t index) {
    const auto& rows = app.sidebar_panel.rects.sections[section].rows;
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.index == index; });
    EXPECT_NE(it, rows.end());
    return it == rows.end() ? rows.front() : *it;
}

class SidebarTest : public ::testing::Test {
  protected:
    // `app` is initialised from `window`, so `window` must stay declared first.
    Window window{testing::sample_root()};
    DbClientApp& app = window.app();

    // Finishing the animation, settling and drawing a frame gives every rect its final place
    // before a test clicks on it.
    SidebarTest() {
        window.finish_animation();
        window.settle();
        window.frame();
    }
};

TEST_F(SidebarTest, TypingInTheFilterNarrowsTheTreeAndEscapeClearsIt) {
    const std::vector<std::string> all = table_rows(app);
    ASSERT_GT(all.size(), 3u);
    window.click(app.sidebar_panel.rects.filter);
    EXPECT_EQ(app.focused_region, std::optional(FocusRegion::TreeFilter));
    EXPECT_FALSE(app.query_editor.focus().value_or(false)) << "typing goes to the filter, not the editor";
    ASSERT_TRUE(app.text_input_kind().has_value()) << "the platform delivers text to the field";
    const std::string editor_before = app.editor_sql();
    // `"ALb"` is typed in two parts. The expected list is built from names containing lowercase
    // `"alb"`, so the filter must match these names regardless of case.
    window.type("AL");
    window.type("b");
    EXPECT_EQ(app.sidebar_panel.filter.text(), "ALb");
    EXPECT_EQ(app.editor_sql(), editor_before);
    std::vector<std::string> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                 [](const std::string& name) { return name.find("alb") != std::string::npos; });
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(table_rows(app), expected);

    window.key(NamedKey::Backspace);
    EXPECT_EQ(app.sidebar_panel.filter.text(), "AL");
    // The first Escape only empties the filter. The second hands focus to the schema tree, after
    // which typed text reaches no field.
    window.key(NamedKey::Escape);
    EXPECT_EQ(app.sidebar_panel.filter.text(), "");
    EXPECT_EQ(table_rows(app), all);
    EXPECT_EQ(app.focused_region, std::optional(FocusRegion::TreeFilter)) << "the first Escape only clears";
    window.key(NamedKey::Escape);
    EXPECT_EQ(app.focused_region, std::optional(FocusRegion::SchemaTree));
    window.type("x");
    EXPECT_EQ(app.sidebar_panel.filter.text(), "") << "without the keyboard the field takes no text";
}

TEST_F(SidebarTest, SavedQueriesFromTheDocumentLoadRunRenameAndRemove) {
    const std::string id = "6f1c2a9e-3b7d-4c1e-9a55-0d2b8e7f4a10";
    save_query(window, id, "Top albums", "SELECT title FROM albums ORDER BY rating DESC LIMIT 3");
    save_query(window, "0b5e7c1d-2a3f-4e6b-8c9d-1f2a3b4c5d6e", "Wipe", "DELETE FROM albums");
    ASSERT_EQ(app.sidebar_panel.saved_queries.size(), 2u);

    std::optional<AccessNode> tree = window.tree();
    ASSERT_TRUE(tree.has_value());
    const AccessNode* section = tree->find("db.saved-queries");
    ASSERT_NE(section, nullptr);
    // Saved-query rows are exposed as `"db.saved-query."` plus the entry's index.
    const AccessNode* row = tree->find("db.saved-query.0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, std::optional<std::string>("Top albums"));

    window.click(shown_row(app, kSaved, 0).row);
    EXPECT_EQ(app.editor_sql(), "SELECT title FROM albums ORDER BY rating DESC LIMIT 3");

    const std::uint64_t generation = app.sessions.query_generation;
    // A rise in `query_generation` shows a query was sent. The `LIMIT 3` gives 3 rows.
    window.click(shown_row(app, kSaved, 0).run);
    window.settle();
    EXPECT_GT(app.sessions.query_generation, generation);
    ASSERT_TRUE(app.sessions.query_result.has_value());
    EXPECT_EQ(app.sessions.query_result->rows.size(), 3u);

    // A destructive saved query waits on the card; dismissing it runs nothing.
    window.click(shown_row(app, kSaved, 1).run);
    EXPECT_EQ(card_statement(app), std::optional<std::string>("DELETE FROM albums"));
    window.key(NamedKey::Escape);
    EXPECT_FALSE(card_shown(app));

    // Rename through the menu: the field takes the typed name, Enter saves it to the document.
    window.click(shown_row(app, kSaved, 0).menu);
    ASSERT_EQ(app.sidebar_panel.menu_for, std::optional<std::size_t>(0));
    const auto items = saved_query_menu_items(shown_row(app, kSaved, 0).menu, app.sidebar_rect);
    // Item 0 of the menu renames and item 1, used at the end, removes.
    window.click(items[0]);
    ASSERT_TRUE(app.sidebar_panel.renaming.has_value());
    window.type("Best albums");
    window.key(NamedKey::Enter);
    EXPECT_FALSE(app.sidebar_panel.renaming.has_value());
    auto saved = doc::read_saved_queries(window.document());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].name, "Best albums");
    EXPECT_EQ(saved[0].sql, "SELECT title FROM albums ORDER BY rating DESC LIMIT 3") << "the SQL stays";
    // The entry keeps its id and SQL, and only its name changes.
    EXPECT_EQ(saved[0].id.to_string(), id) << "the same entry, renamed";

    // Escape abandons a rename.
    window.click(Window::centre(shown_row(app, kSaved, 0).row), vesk_ui::PointerButton::Right);
    ASSERT_EQ(app.sidebar_panel.menu_for, std::optional<std::size_t>(0)) << "a right press opens the menu";
    window.click(saved_query_menu_items(shown_row(app, kSaved, 0).menu, app.sidebar_rect)[0]);
    window.type("Nope");
    window.key(NamedKey::Escape);
    EXPECT_EQ(doc::read_saved_queries(window.document())[0].name, "Best albums");

    window.click(shown_row(app, kSaved, 1).menu);
    // Removing entry 1 leaves only the renamed entry, in both the document and the panel.
    window.click(saved_query_menu_items(shown_row(app, kSaved, 1).menu, app.sidebar_rect)[1]);
    saved = doc::read_saved_queries(window.document());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Best albums");
    EXPECT_EQ(app.sidebar_panel.saved_queries.size(), 1u);
}

TEST_F(SidebarTest, HistoryListsTheSelectedConnectionsRunsNewestFirstAndRunsThemAgain) {
    for (const char* sql : {"SELECT 1 AS one", "SELECT name FROM artists LIMIT 2"}) {
        window.set_editor_text(sql);
        app.run_editor_query();
        window.settle();
        window.frame();
    }
    const auto& panel = app.sidebar_panel;
    ASSERT_GE(panel.history.size(), 2u);
    // `panel.history` holds indices into `sessions.history`, which grows at the back. Index 0 of
    // the panel is the newest run.
    const HistoryEntry& newest = app.sessions.history[panel.history[0]];
    EXPECT_EQ(newest.sql, "SELECT name FROM artists LIMIT 2");
    EXPECT_EQ(app.sessions.history[panel.history[1]].sql, "SELECT 1 AS one");
    std::optional<AccessNode> tree = window.tree();
    ASSERT_TRUE(tree.has_value());
    const AccessNode* row = tree->find("db.history.0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, std::optional<std::string>("SELECT name FROM artists LIMIT 2"));
    EXPECT_EQ(row->description, std::optional(newest.summary));

    window.click(shown_row(app, kHistory, 1).row);
    EXPECT_EQ(app.editor_sql(), "SELECT 1 AS one");

    // The run button re-runs the entry (not the editor's text) and adds a run to the history.
    window.set_editor_text("SELECT 99");
    const std::size_t runs = app.sessions.history.size();
    window.click(shown_row(app, kHistory, 1).run);
    window.settle();
    window.frame();
    // History is capped at `kHistoryLimit`, so the rerun adds an entry only while below the cap.
    EXPECT_EQ(app.sessions.history.size(), std::min(runs + 1, kHistoryLimit));
    EXPECT_EQ(app.sessions.history.back().sql, "SELECT 1 AS one");
    EXPECT_EQ(app.sessions.history[panel.history[0]].sql, "SELECT 1 AS one") << "the newest on top";
    // The rerun sends the entry's own SQL and leaves the editor's text untouched.
    EXPECT_EQ(app.editor_sql(), "SELECT 99");
}

TEST_F(SidebarTest, ADestructiveHistoryEntryAsksOnTheCardFirst) {
    window.set_editor_text("CREATE TABLE scratch (x INTEGER)");
    app.run_editor_query();
    ASSERT_TRUE(card_shown(app));
    // Confirming the card is what runs the `CREATE` and records it in history.
    app.confirm_pending();
    window.settle();
    window.frame();
    ASSERT_EQ(app.sessions.history[app.sidebar_panel.history[0]].sql, "CREATE TABLE scratch (x INTEGER)");
    window.set_editor_text("SELECT 2");
    const std::uint64_t generation = app.sessions.query_generation;
    window.click(shown_row(app, kHistory, 0).run);
    EXPECT_EQ(card_statement(app), std::optional<std::string>("CREATE TABLE scratch (x INTEGER)"));
    // No query was sent while the card waits, so the generation is unchanged.
    EXPECT_EQ(app.sessions.query_generation, generation) << "nothing sent before the answer";
    window.key(NamedKey::Escape);
    EXPECT_FALSE(card_shown(app));
    EXPECT_EQ(app.sessions.query_generation, generation);
}

TEST_F(SidebarTest, SectionHeadersCollapseForTheSessionAndGiveTheTreeTheRoom) {
    // The tree's bottom edge before collapsing. Collapsing a section frees its rows' space for the
    // tree, so `y1` grows.
    const double tree_bottom = app.schema_tree.rect.y1;
    window.click(app.sidebar_panel.rects.sections[kHistory].header);
    EXPECT_TRUE(app.sidebar_panel.sections[kHistory].collapsed);
    EXPECT_TRUE(app.sidebar_panel.rects.sections[kHistory].rows.empty());
    EXPECT_GT(app.schema_tree.rect.y1, tree_bottom);
    ASSERT_TRUE(window.act("db.saved-queries.toggle"));
    EXPECT_TRUE(app.sidebar_panel.sections[kSaved].collapsed);
    // A resize and new layout keep both collapsed flags, because they live in `sections` rather
    // than in the rects.
    window.resize({1000, 700});
    window.frame();
    EXPECT_TRUE(app.sidebar_panel.sections[kSaved].collapsed &&
                app.sidebar_panel.sections[kHistory].collapsed)
        << "kept across layouts";
    window.click(app.sidebar_panel.rects.sections[kSaved].header);
    EXPECT_FALSE(app.sidebar_panel.sections[kSaved].collapsed);
}

}  // namespace
}  // namespace db_client
