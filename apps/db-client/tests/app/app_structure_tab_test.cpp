// The Structure tab on its own terms: its presses answer with intents, its node says how far it is
// scrolled, and a foreign key's press selects the referenced table through the root.

#include "app/structure_tab.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace db_client {
namespace {

using testing::Window;

// The window is only 420 high, so the structure of "tracks" is taller than its area and the
// scrollbar case has room to scroll.
TEST(StructureTab, PressesOnItsHitsAnswerWithIntents) {
    Window window(testing::sample_root(), {1280, 420});
    DbClientApp& app = window.app();
    app.sessions.select_table("main", "tracks");
    ASSERT_TRUE(window.act("db.tab:structure"));
    window.settle();
    const vesk_ui::Rect area = testing::shown_bounds(app, "db.structure");
    ASSERT_FALSE(area.is_empty());
    // This precondition keeps the scrollbar case meaningful: if the content fitted, pressing the
    // scrollbar could not move the offset above 0.
    ASSERT_GT(app.structure_tab.structure_content(), area.height());

    struct Case {
        const char* name;
        WorkspaceHit hit;
        vesk_ui::Point at;
        std::optional<Intent> expected;
        bool scrolls;
    };
    // Only the scrollbar hit, pressed at its bottom end (x1 - 2, y1), is expected to scroll, and
    // it answers with Repaint. A foreign key answers with SelectTable for its target without
    // scrolling. The area and a tab hit answer with nothing, because the wheel belongs to the root
    // and tabs are not the structure's.
    const std::vector<Case> cases = {
        {"foreign key",
         hit::ForeignKeyTarget{"main", "albums"},
         {},
         intent::SelectTable{"main", "albums"},
         false},
        {"scrollbar at its end", hit::StructureScrollbar{}, {area.x1 - 2, area.y1}, intent::Repaint{}, true},
        {"the area itself is the root's wheel", hit::StructureArea{}, {}, std::nullopt, false},
        {"a tab is not the structure's", hit::Tab{WorkspaceTab::Query}, {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from offset 0, so a scroll left by an earlier case cannot make a later
        // case look as if it scrolled.
        app.structure_tab.scroll_structure_to(0, app.sessions);
        EXPECT_EQ(app.structure_tab.press(c.hit, c.at, app.sessions), c.expected);
        EXPECT_EQ(app.structure_tab.structure_offset(app.sessions) > 0, c.scrolls);
    }
}

TEST(StructureTab, ItsNodeNamesTheTableAndOnlyShowsWithOne) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // With no table selected, the structure node must be absent and the placeholder text drawn
    // instead.
    app.sessions.selected_table.reset();
    ASSERT_TRUE(window.act("db.tab:structure"));
    window.frame();
    EXPECT_FALSE(testing::shows(app, "db.structure")) << "no table selected";
    EXPECT_NE(window.scene().find_text("Select a table to inspect its structure."), nullptr);

    app.sessions.select_table("main", "albums");
    // settle runs frames until the worker has answered, so the structure of "albums" has arrived
    // before the node is read.
    window.settle();
    const auto node = testing::shown_node(app, "db.structure");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, vesk_ui::Role::Region);
    ASSERT_TRUE(node->label);
    EXPECT_NE(node->label->find("albums"), std::string::npos) << *node->label;
    // A freshly selected table starts unscrolled, so the node's value begins "scrolled 0 of "
    // followed by the total.
    EXPECT_TRUE(node->value.value_or("").starts_with("scrolled 0 of ")) << node->value.value_or("");
    ASSERT_TRUE(node->bounds);
    // The node's bounds must be the same rectangle the tab reports as its structure area.
    EXPECT_EQ(*node->bounds, app.structure_tab.structure_area());
    EXPECT_EQ(window.scene().find_text("Select a table to inspect its structure."), nullptr);
}

TEST(StructureTab, ApplyingItsSelectTableKeepsTheTabAndRefusesUnknownTables) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.sessions.select_table("main", "tracks");
    ASSERT_TRUE(window.act("db.tab:structure"));
    window.settle();
    // A bare Context is enough here; the test inspects only the selection and the current tab
    // afterwards.
    vesk_ui::Context cx;
    // An unknown table is refused, so the selection stays on "tracks".
    app.apply(intent::SelectTable{"main", "no_such_table"}, cx);
    ASSERT_TRUE(app.sessions.selected_table);
    EXPECT_EQ(app.sessions.selected_table->table, "tracks") << "an unknown table changes nothing";
    app.apply(intent::SelectTable{"main", "albums"}, cx);
    window.settle();
    ASSERT_TRUE(app.sessions.selected_table);
    EXPECT_EQ(app.sessions.selected_table->table, "albums");
    // Selecting a table through the intent leaves the Structure tab open, as a foreign-key press
    // needs.
    EXPECT_EQ(app.current_tab, WorkspaceTab::Structure);
    const auto node = testing::shown_node(app, "db.structure");
    ASSERT_TRUE(node);
    EXPECT_NE(node->label.value_or("").find("albums"), std::string::npos);
}

}  // namespace
}  // namespace db_client
