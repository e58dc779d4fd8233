// The command palette in a headless window: real key and text events through the frame loop, whose control
// invocations run through the launcher's handler as in the program.

#include <algorithm>

#include "app/launch.h"
#include "app_test_support.h"

namespace db_client {
namespace {

using testing::ctrl;
using testing::Window;
using vesk_ui::Key;
using vesk_ui::NamedKey;

/// A sample window whose frame loop runs control invocations as the launched program's does.
struct PaletteWindow {
    // The window starts from the sample workspace.
    Window window{testing::sample_root()};
    // Installs the launcher's control-invocation handler before the first settle. Palette actions
    // then run as they do in the launched program, and the sample connection is open before any
    // typing.
    PaletteWindow() {
        window.loop().set_control_invocation_handler(launch_spec().control_invocation_handler);
        window.settle();
    }
    DbClientApp& app() { return window.app(); }
    void open() { window.key(Key::character("k"), ctrl()); }
    // Copies the palette's row titles in the order they are shown, so tests compare the ranking as
    // a plain list.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const PaletteRow& row : app().palette.rows()) out.push_back(row.title);
        return out;
    }
};

// Typing "trk" finds "tracks" because the letters appear in order, not as a contiguous substring.
// The top row is also the selected hit in the accessibility tree. Enter closes the palette and
// browses the table, and after settling the Data tab shows its rows.
TEST(PaletteTest, CtrlKFindsATableBySubsequenceAndEnterBrowsesItsRows) {
    PaletteWindow w;
    w.open();
    ASSERT_EQ(w.app().top_modal(), ModalLayer::Palette);
    EXPECT_EQ(w.window.text_input_kind(), vesk_ui::TextInputKind::Plain) << "the field takes typed text";
    w.window.type("trk");
    ASSERT_FALSE(w.titles().empty());
    EXPECT_EQ(w.titles().front(), "tracks");
    const PaletteRow& first = w.app().palette.rows().front();
    EXPECT_EQ(first.action_label, "Browse rows");
    EXPECT_EQ(first.provider, "Database");
    EXPECT_EQ(first.kind, "database.table");

    const auto tree = w.window.tree();
    ASSERT_TRUE(tree.has_value());
    ASSERT_NE(tree->find("db.palette"), nullptr);
    ASSERT_NE(tree->find("db.palette.field"), nullptr);
    EXPECT_EQ(tree->find("db.palette.field")->value, "trk");
    ASSERT_NE(tree->find("db.palette.hit.0"), nullptr);
    EXPECT_EQ(tree->find("db.palette.hit.0")->label, "tracks");
    EXPECT_TRUE(tree->find("db.palette.hit.0")->selected);

    w.window.key(NamedKey::Enter);
    w.window.settle();
    EXPECT_EQ(w.app().top_modal(), ModalLayer::None);
    EXPECT_EQ(w.app().current_tab, WorkspaceTab::Data);
    ASSERT_TRUE(w.app().sessions.selected_table.has_value());
    EXPECT_EQ(w.app().sessions.selected_table->table, "tracks");
    ASSERT_TRUE(w.app().sessions.data_result.has_value());
    EXPECT_GT(w.app().sessions.data_result->rows.size(), 0u);
}

// ArrowDown moves the selection to the second row. Two ArrowUp presses stop at 0 rather than
// wrapping to the end. Escape closes the palette without running the selected row, so the tab
// stays Query.
TEST(PaletteTest, ArrowsChooseAndEscapeCloses) {
    PaletteWindow w;
    w.open();
    w.window.type("album");
    ASSERT_GE(w.app().palette.rows().size(), 2u);
    w.window.key(NamedKey::ArrowDown);
    EXPECT_EQ(w.app().palette.selected(), 1u);
    w.window.key(NamedKey::ArrowUp);
    w.window.key(NamedKey::ArrowUp);
    EXPECT_EQ(w.app().palette.selected(), 0u);
    w.window.key(NamedKey::Escape);
    EXPECT_EQ(w.app().top_modal(), ModalLayer::None);
    EXPECT_EQ(w.app().current_tab, WorkspaceTab::Query) << "Escape runs nothing";
}

// With no open connection, a leading ">" lists commands, and "Run SQL" still ranks first. Enter on
// it keeps the palette open and shows the reason as its message and its accessibility description.
// It asks for no parameter and adds nothing to history.
TEST(PaletteTest, AnUnavailableActionShowsItsReasonAndDoesNotRun) {
    PaletteWindow w;
    w.app().sessions.connected = false;
    const std::size_t history = w.app().sessions.history.size();
    w.open();
    w.window.type(">run");
    ASSERT_FALSE(w.titles().empty());
    EXPECT_EQ(w.titles().front(), "Run SQL");
    w.window.key(NamedKey::Enter);
    EXPECT_EQ(w.app().top_modal(), ModalLayer::Palette);
    EXPECT_EQ(w.app().palette.message, "Open a saved connection before running SQL");
    EXPECT_FALSE(w.app().palette.parameter().has_value())
        << "no parameter is asked for an action that cannot run";
    w.window.settle();
    EXPECT_EQ(w.app().sessions.history.size(), history);
    EXPECT_EQ(w.window.tree()->find("db.palette")->description, "Open a saved connection before running SQL");
}

TEST(PaletteTest, ADestructiveActionWaitsForTheCardAndRunsOnlyAfterRun) {
    PaletteWindow w;
    const std::size_t history = w.app().sessions.history.size();
    // Opens the palette and picks "Run SQL", which asks for a "SQL query" parameter. It then types
    // the SQL and presses Enter again, which parks the action behind a confirmation card instead
    // of running it.
    const auto run_sql_through_palette = [&](const std::string& sql) {
        w.open();
        w.window.type(">run sql");
        ASSERT_EQ(w.titles().front(), "Run SQL");
        w.window.key(NamedKey::Enter);
        ASSERT_TRUE(w.app().palette.parameter().has_value());
        EXPECT_EQ(w.app().palette.parameter()->label, "SQL query");
        EXPECT_EQ(w.app().palette.parameter()->placeholder, "SELECT …");
        w.window.type(sql);
        w.window.key(NamedKey::Enter);
    };
    run_sql_through_palette("SELECT 41 + 1");
    ASSERT_EQ(w.app().top_modal(), ModalLayer::Card);
    const CardText card = w.app().card_text();
    EXPECT_EQ(card.title, "Run SQL?");
    EXPECT_NE(card.body.find("Database"), std::string::npos) << card.body;
    EXPECT_NE(card.body.find("SELECT 41 + 1"), std::string::npos) << card.body;
    // Escape on the card is the cancel answer: after settling, history has not grown.
    w.window.key(NamedKey::Escape);
    w.window.settle();
    EXPECT_EQ(w.app().sessions.history.size(), history) << "Cancel runs nothing";

    const std::string editor_before = w.app().editor_sql();
    run_sql_through_palette("SELECT 41 + 1");
    ASSERT_EQ(w.app().top_modal(), ModalLayer::Card);
    // Clicking the card's run button runs the parked SQL: history grows by exactly that statement.
    // The editor keeps its earlier text, because the action carried its own SQL.
    w.window.click(w.app().confirm_run_rect);
    w.window.settle();
    ASSERT_EQ(w.app().sessions.history.size(), history + 1);
    EXPECT_EQ(w.app().sessions.history.back().sql, "SELECT 41 + 1");
    EXPECT_EQ(w.app().editor_sql(), editor_before) << "the parked action ran, not the editor's text";
}

// The name field starts with "Saved query" selected, so typing replaces it rather than appending.
// The frame after Enter writes the query into the document, where read_saved_queries finds it with
// the editor's SQL. A further frame lets the palette's catalogue pick it up, and it is then listed
// as "Run saved query".
TEST(PaletteTest, SaveCurrentQueryAsksForANameWithItsDefaultAndSavesToTheDocument) {
    PaletteWindow w;
    w.window.set_editor_text("SELECT name FROM artists");
    w.open();
    w.window.type("> save");
    ASSERT_FALSE(w.titles().empty());
    EXPECT_EQ(w.titles().front(), "Save current query");
    w.window.key(NamedKey::Enter);
    ASSERT_TRUE(w.app().palette.parameter().has_value());
    EXPECT_EQ(w.app().palette.parameter()->label, "Query name");
    EXPECT_EQ(w.app().palette.field.text(), "Saved query");
    w.window.type("Artist names");  // replaces the selected default
    w.window.key(NamedKey::Enter);
    w.window.frame();
    const std::vector<doc::SavedQuery> saved = doc::read_saved_queries(w.window.document());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Artist names");
    EXPECT_EQ(saved[0].sql, "SELECT name FROM artists");

    // The saved query is searchable once the catalogue caught up.
    w.window.frame();
    w.open();
    w.window.type("artist names");
    ASSERT_FALSE(w.titles().empty());
    EXPECT_EQ(w.titles().front(), "Artist names");
    EXPECT_EQ(w.app().palette.rows().front().action_label, "Run saved query");
}

TEST(PaletteTest, WindowCommandsAreListedAfterTheCommandSign) {
    PaletteWindow w;
    w.open();
    // A lone ">" lists every window command, and each one named here must be present. The next
    // typing is appended, giving ">shortcuts", which ranks "Show keyboard shortcuts" first; Enter
    // on it opens the shortcuts layer.
    w.window.type(">");
    const std::vector<std::string> titles = w.titles();
    for (const char* command : {"Run SQL", "Save current query", "New connection", "Export CSV",
                                "Toggle sidebar", "Switch tab", "Show keyboard shortcuts"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), command), titles.end()) << command;
    }
    w.window.type("shortcuts");
    ASSERT_EQ(w.titles().front(), "Show keyboard shortcuts");
    w.window.key(NamedKey::Enter);
    EXPECT_EQ(w.app().top_modal(), ModalLayer::Shortcuts);
}

TEST(PaletteTest, WholeWordsAndPrefixesComeBeforeScatteredLettersAndNothingFoundSaysSo) {
    struct Case {
        const char* typed;
        std::vector<std::string> expected;  // every title listed, in order
    };
    // The expected lists give the full ranking. A title that begins with the typed text comes
    // before one that matches a word start further in, which comes before scattered letters. Text
    // with no match lists nothing, whether or not it starts with ">".
    const std::vector<Case> cases = {
        // "Switch tab" has s…h scattered; "Show keyboard shortcuts" starts with it.
        {">sh",
         {"Show keyboard shortcuts", "Show or hide the sample database", "Share workspace…",
          "Stop sharing workspace…", "Switch tab"}},
        // A whole word before a word's start before the inside of a word, whatever the list's own order.
        {">s",
         {"Run SQL", "Save current query", "Toggle sidebar", "Switch tab", "Show keyboard shortcuts",
          "Show or hide the sample database", "Share workspace…", "Stop sharing workspace…", "Export CSV",
          "Members"}},
        {">tab", {"Switch tab", "Show or hide the sample database"}},
        // Each typed word starting a word of the label, in order.
        {">sh ke", {"Show keyboard shortcuts", "Share workspace…", "Stop sharing workspace…"}},
        {">ex cs", {"Export CSV"}},
        {">zzqx", {}},
        {"zzqxw", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case opens a fresh palette so earlier typing does not carry over. When nothing
        // matches, the palette's description is "No matches" and the scene draws it; otherwise the
        // description is empty.
        PaletteWindow w;
        w.open();
        w.window.type(c.typed);
        EXPECT_EQ(w.titles(), c.expected);
        const auto tree = w.window.tree();
        ASSERT_TRUE(tree.has_value());
        const vesk_ui::AccessNode* palette = tree->find("db.palette");
        ASSERT_NE(palette, nullptr);
        const bool none = c.expected.empty();
        EXPECT_EQ(palette->description.value_or(""), none ? "No matches" : "");
        EXPECT_EQ(w.window.scene().find_text("No matches") != nullptr, none);
    }
}

}  // namespace
}  // namespace db_client
