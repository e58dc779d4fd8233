// Completion in the SQL editor: opening on request and by itself, choosing and inserting, filtering while
// typing goes on, the keys it leaves to the editor, strings and comments, and its accessibility list.
#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace db_client {
namespace {

using testing::card_shown;
using testing::ctrl;
using testing::Window;
using vesk_ui::Key;
using vesk_ui::NamedKey;

// The sample workspace with `text` in the editor, the editor focused and the caret at byte `caret`.
void edit_at(Window& window, const std::string& text, std::size_t caret) {
    // Settling first lays out the workspace, so the editor rectangle clicked below is known.
    DbClientApp& app = window.app();
    window.settle();
    window.set_editor_text(text);
    // The click gives the editor the keyboard; the selection is set afterwards so the click's own
    // caret placement is replaced by `caret`.
    window.click(window.centre(app.editor_rect));
    app.query_editor.editor.input().set_selection(vesk_ui::edit::Selection::at(caret));
    // One frame lets the focus and the new caret take effect before the test types.
    window.frame();
}

// The labels of the popup's accessibility rows, empty when the list is not in the tree.
std::vector<std::string> listed_rows(Window& window) {
    std::vector<std::string> labels;
    const auto tree = window.tree();
    // No tree (nothing drawn yet) and no list node both give an empty result, which tests read as
    // the popup being closed.
    if (!tree) return labels;
    const vesk_ui::AccessNode* list = tree->find(kCompletionListId);
    if (list == nullptr) return labels;
    for (const vesk_ui::AccessNode& row : list->children) labels.push_back(row.label.value_or(""));
    return labels;
}

TEST(Completion, DotAfterAnAliasOffersItsColumnsAndArrowsAndEnterInsertOne) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Byte 7 is just after "SELECT ", on the empty first line before the FROM clause that names
    // alias t.
    edit_at(window, "SELECT \nFROM tracks t", 7);

    window.type("t");
    EXPECT_FALSE(app.completion.is_open()) << "one letter opens nothing";
    window.type(".");
    ASSERT_TRUE(app.completion.is_open()) << "a dot after a known alias opens the list";
    const std::vector<std::string> rows = listed_rows(window);
    // The rows come in alphabetical order, and the alias's table supplies them: the columns of
    // tracks.
    EXPECT_EQ(rows, (std::vector<std::string>{"album_id", "composer", "duration_ms", "explicit", "genre_id",
                                              "name", "track_id", "unit_price"}));
    const std::optional<vesk_ui::AccessNode> tree = window.tree();
    ASSERT_TRUE(tree.has_value());
    const vesk_ui::AccessNode* first = tree->find("db.completion.0");
    ASSERT_NE(first, nullptr);
    // The first row starts selected, and its description gives the kind and the type.
    EXPECT_TRUE(first->selected);
    EXPECT_EQ(first->description.value_or(""), "column · INTEGER");
    EXPECT_NE(window.scene().find_text("composer"), nullptr) << "the popup is drawn";

    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::ArrowUp);
    // Down, Down, Up leaves the choice on index 1, composer; the caret stays after "t.".
    EXPECT_EQ(app.completion.chosen(), 1u);
    EXPECT_EQ(app.editor_sql(), "SELECT t.\nFROM tracks t") << "the arrows moved the choice, not the caret";
    window.key(NamedKey::Enter);
    // Enter takes the chosen row, appends it after the dot and closes the popup; the accessibility
    // list leaves the tree with it.
    EXPECT_EQ(app.editor_sql(), "SELECT t.composer\nFROM tracks t");
    EXPECT_FALSE(app.completion.is_open());
    EXPECT_TRUE(listed_rows(window).empty());
    EXPECT_FALSE(card_shown(app)) << "Enter only inserted";

    // Typing goes on as before once the popup is gone.
    window.type(",");
    window.key(NamedKey::Enter);
    // With the popup closed, Enter is an ordinary newline at the caret, which sits before the
    // existing line break.
    EXPECT_EQ(app.editor_sql(), "SELECT t.composer,\n\nFROM tracks t");
}

TEST(Completion, TypingFiltersWhileOpenAndKeysItDoesNotUseReachTheEditor) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Byte 14 is the end of the text, where a relation name is expected after FROM.
    edit_at(window, "SELECT * FROM ", 14);

    window.type("t");
    EXPECT_FALSE(app.completion.is_open());
    window.type("r");
    ASSERT_TRUE(app.completion.is_open()) << "two letters where a relation is expected";
    // "tracks" leads for "tr"; after "trac" only the two relations starting with those letters
    // remain.
    EXPECT_EQ(listed_rows(window).front(), "tracks");
    window.type("a");
    window.type("c");
    EXPECT_EQ(app.editor_sql(), "SELECT * FROM trac") << "every letter reached the editor";
    ASSERT_TRUE(app.completion.is_open());
    EXPECT_EQ(listed_rows(window), (std::vector<std::string>{"tracks", "track_catalog"}));

    // Left moves the caret (inside the word the list stays), Escape closes, and Tab then indents.
    window.key(NamedKey::ArrowLeft);
    // The caret was at 18 after "trac"; Left moves it to 17, still inside the word, so the list
    // stays open.
    EXPECT_EQ(app.query_editor.editor.input().selection().caret, 17u);
    EXPECT_TRUE(app.completion.is_open());
    window.key(NamedKey::Escape);
    EXPECT_FALSE(app.completion.is_open());
    window.key(NamedKey::End);
    window.type(" ");
    // After "trac " an alias would follow, and aliases are invented, so the popup does not open by
    // itself.
    EXPECT_FALSE(app.completion.is_open()) << "an alias is made up, nothing to offer";

    // Tab inserts, quoted as the engine needs; a word that matches nothing closes the list.
    window.key(NamedKey::Space, ctrl());
    EXPECT_TRUE(app.completion.is_open()) << "after a relation, keywords when asked";
    window.key(NamedKey::Escape);
    window.type("wh");
    // Keywords never open the list unprompted, even when the typed letters match one; Ctrl+Space
    // is needed.
    EXPECT_FALSE(app.completion.is_open()) << "keywords alone never open by themselves";
    window.type("er");
    window.key(NamedKey::Space, ctrl());
    ASSERT_TRUE(app.completion.is_open()) << "asked for, keywords are offered";
    EXPECT_EQ(listed_rows(window).front(), "WHERE");
    window.key(NamedKey::Tab);
    // Tab replaces the typed "wher" with the candidate in its own case, WHERE.
    EXPECT_EQ(app.editor_sql(), "SELECT * FROM trac WHERE");
    window.type(" zq");
    // Once no candidate matches the typed word, the list closes, and the letters stay as typed.
    EXPECT_FALSE(app.completion.is_open()) << "no column, keyword or function has z then q";
    EXPECT_EQ(app.editor_sql(), "SELECT * FROM trac WHERE zq");
}

TEST(Completion, NeverInAStringOrACommentAndTheShortcutsNeverType) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Byte 14 falls inside the quoted 'from tr', so Ctrl+Space opens nothing there.
    edit_at(window, "SELECT 'from tr' -- t.\nFROM tracks t", 14);
    window.key(NamedKey::Space, ctrl());
    EXPECT_FALSE(app.completion.is_open()) << "inside a string";
    // Byte 22 is just after "t." inside the -- comment; a dot after an alias there opens nothing.
    app.query_editor.editor.input().set_selection(vesk_ui::edit::Selection::at(22));
    window.type("c");
    window.type("o");
    EXPECT_FALSE(app.completion.is_open()) << "inside a comment";
    EXPECT_EQ(app.editor_sql(), "SELECT 'from tr' -- t.co\nFROM tracks t");

    // Alt+/ as the platform reports it: the key press, then the text it types, which must not be typed.
    app.query_editor.editor.input().set_selection(vesk_ui::edit::Selection::at(7));
    window.frame();
    const vesk_ui::Modifiers alt{.alt = true};
    window.deliver(vesk_ui::KeyEvent{Key::character("/"), vesk_ui::KeyState::Pressed, alt, false});
    window.deliver(vesk_ui::TextInputEvent{"/"});
    // Press, then text, then release, as the platform delivers them: the "/" text event follows a
    // shortcut and must not reach the editor.
    window.deliver(vesk_ui::KeyEvent{Key::character("/"), vesk_ui::KeyState::Released, alt, false});
    window.frame();
    ASSERT_TRUE(app.completion.is_open()) << "asked for in the SELECT list";
    EXPECT_EQ(app.editor_sql(), "SELECT 'from tr' -- t.co\nFROM tracks t");
    // No alias is typed before the caret, so the columns of the FROM relation lead the list.
    EXPECT_EQ(listed_rows(window).front(), "album_id") << "the FROM relation's columns come first";

    // The accessibility row inserts its candidate.
    EXPECT_TRUE(window.act("db.completion.1"));
    // Acting on row 1 inserts "composer" at byte 7, directly before the quote, and closes the
    // list.
    EXPECT_EQ(app.editor_sql(), "SELECT composer'from tr' -- t.co\nFROM tracks t");
    EXPECT_FALSE(app.completion.is_open());
    // With the list closed, its rows are gone, so acting on one reports failure.
    EXPECT_FALSE(window.act("db.completion.1")) << "no list, no row";
}

TEST(Completion, ClosesWhenTheEditorLosesTheKeyboardAndAClickOutsideIsNotTaken) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Byte 31 is the end, just after "t.", so Ctrl+Space offers the alias's columns.
    edit_at(window, "SELECT * FROM tracks t WHERE t.", 31);
    window.key(NamedKey::Space, ctrl());
    ASSERT_TRUE(app.completion.is_open());
    // A press on a row inserts it.
    const auto row = app.completion.row_rect(1);
    ASSERT_TRUE(row.has_value());
    // Clicking a row takes it like Enter; row 1 is composer.
    window.click(window.centre(*row));
    EXPECT_EQ(app.editor_sql(), "SELECT * FROM tracks t WHERE t.composer");

    window.key(NamedKey::Space, ctrl());
    ASSERT_TRUE(app.completion.is_open());
    window.key(NamedKey::F1);
    // F1 opens a layer above the editor, so the editor loses the keyboard and the list closes;
    // Escape then dismisses that layer.
    EXPECT_FALSE(app.completion.is_open()) << "a modal layer closes it";
    window.key(NamedKey::Escape);
    window.key(NamedKey::Space, ctrl());
    ASSERT_TRUE(app.completion.is_open());
    window.click(window.centre(app.tab_hits.at(1).second));
    // The click on the second tab both switches to Data and closes the list; the popup does not
    // swallow a click outside it.
    EXPECT_EQ(app.current_tab, WorkspaceTab::Data) << "the click outside acted";
    EXPECT_FALSE(app.completion.is_open());
}

TEST(Completion, EnterIsANewLineUnlessTheListWasAskedForOrMovedInAndTheWordIsNotTypedOut) {
    struct Case {
        const char* name;
        const char* typed;
        bool ask;   // Ctrl+Space after typing
        int downs;  // Down presses before the key
        NamedKey key;
        const char* expected;
    };
    // Enter takes a candidate only when the list was asked for with Ctrl+Space or moved in with
    // Down. The typed word must also differ from the candidate, compared without regard to case.
    // Otherwise Enter inserts a newline. Tab always takes the chosen candidate.
    const Case cases[] = {
        {"opened by itself, not moved in", "t.al", false, 0, NamedKey::Enter,
         "SELECT * FROM tracks t WHERE t.al\n"},
        {"opened by itself, Tab takes it", "t.al", false, 0, NamedKey::Tab,
         "SELECT * FROM tracks t WHERE t.album_id"},
        {"opened by itself, moved in", "t.", false, 1, NamedKey::Enter,
         "SELECT * FROM tracks t WHERE t.composer"},
        {"asked for, the word not typed out", "t.compo", true, 0, NamedKey::Enter,
         "SELECT * FROM tracks t WHERE t.composer"},
        {"asked for, the word typed out", "t.composer", true, 0, NamedKey::Enter,
         "SELECT * FROM tracks t WHERE t.composer\n"},
        {"typed out in another case", "t.COMPOSER", true, 0, NamedKey::Enter,
         "SELECT * FROM tracks t WHERE t.COMPOSER\n"},
        {"typed out, Tab still takes it", "t.composer", true, 0, NamedKey::Tab,
         "SELECT * FROM tracks t WHERE t.composer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        edit_at(window, "SELECT * FROM tracks t WHERE ", 29);
        // One type call per character, so the list reacts to each keystroke as it would while
        // someone types.
        for (const char ch : std::string_view(c.typed)) window.type(std::string(1, ch));
        if (c.ask) window.key(NamedKey::Space, ctrl());
        ASSERT_TRUE(app.completion.is_open());
        for (int i = 0; i < c.downs; ++i) window.key(NamedKey::ArrowDown);
        window.key(c.key);
        EXPECT_EQ(app.editor_sql(), c.expected);
        EXPECT_FALSE(app.completion.is_open());
        // Whatever Enter did, it never ran the editor's text, since no confirmation card appeared.
        EXPECT_FALSE(card_shown(app)) << "Enter never ran the text";
    }
}

}  // namespace
}  // namespace db_client
