// Input: routing priorities (dialog, resize menu, confirmation, editor), every shortcut, the Run path with
// its confirmation, the divider, sidebar and tab clicks, snippets, the wheel and the cancel control.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "document/doc.h"
#include "views/contrast.h"

namespace db_client {
namespace {

using testing::card_shown;
using testing::card_statement;
using testing::ctrl;
using testing::shows;
using testing::Window;
using vesk_ui::Key;
using vesk_ui::NamedKey;

/// Runs `sql` from the editor (confirming it when it asks) and waits for the answer.
void run_and_settle(Window& window, const std::string& sql) {
    // The second Ctrl+Enter is sent only when a confirmation card appeared; statements that run at
    // once need just one.
    window.set_editor_text(sql);
    window.key(NamedKey::Enter, ctrl());
    if (card_shown(window.app())) window.key(NamedKey::Enter, ctrl());
    window.settle();
}

/// A SQLite connection of its own (not a built-in sample), added to the list without connecting.
Uuid add_memory_connection(DbClientApp& app, std::string name = "Scratch") {
    // The ":memory:" file path keeps the database off disk. The record is pushed without
    // connecting, and its id is returned so tests can find it among the sample connections.
    ConnectionRecord record = new_record(Engine::Sqlite, std::move(name));
    record.file_path = ":memory:";
    const Uuid id = record.id;
    app.sessions.connections.push_back(std::move(record));
    return id;
}

TEST(Routing, TheOpenDialogTakesEveryEventFirst) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // The generation is recorded so the end of the test can show that no query ran.
    const std::uint64_t generation = app.sessions.query_generation;
    app.park(choice::Statement{"DELETE FROM tracks", 0});
    app.open_connection_dialog();
    window.frame();

    // Typed text goes to the dialog's focused field, not to the editor.
    const std::string editor_before = app.editor_sql();
    // A DELETE is parked behind the card and the dialog is opened over it, so two layers are up
    // and the dialog is on top.
    window.type("X");
    EXPECT_EQ(app.editor_sql(), editor_before);
    // Typed text is appended to the Name field's default value, "New connection".
    EXPECT_EQ(app.connection_dialog.input(FieldId::Name).text(), "New connectionX");

    // Escape closes the dialog and leaves the confirmation pending.
    window.key(NamedKey::Escape);
    // Escape closes only the dialog, the topmost layer; the card below it stays.
    EXPECT_FALSE(app.connection_dialog.open);
    EXPECT_TRUE(card_shown(app));

    // A press on the Run button while the dialog is open only closes the dialog (outside its card).
    app.cancel_pending();
    // The card is cleared first, so only the dialog lies over the Run button.
    window.frame();
    app.open_connection_dialog();
    window.frame();
    window.click(app.run_button_rect);
    EXPECT_FALSE(app.connection_dialog.open);
    EXPECT_FALSE(app.sessions.running_query.has_value());
    EXPECT_EQ(app.sessions.query_generation, generation);
}

TEST(Routing, TheOpenResizeMenuComesBeforeTheEditorAndNeverOpensUnderTheCard) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // The confirmation card is modal: a press on the divider behind it opens nothing.
    app.park(choice::Statement{"DELETE FROM tracks", 0});
    // The card is parked first, so the right click lands on the divider beneath it.
    window.frame();
    window.click(window.centre(app.divider_rect), vesk_ui::PointerButton::Right);
    EXPECT_FALSE(app.resize_menu.menu.is_open());
    window.key(NamedKey::Escape);
    EXPECT_FALSE(card_shown(app));

    window.click(window.centre(app.divider_rect), vesk_ui::PointerButton::Right);
    ASSERT_TRUE(app.resize_menu.menu.is_open());
    // value_or(true) counts an unknown focus as focused, so this passes only when the editor
    // explicitly lost focus.
    EXPECT_TRUE(app.divider.focused);
    EXPECT_FALSE(app.query_editor.focus().value_or(true));
    window.key(NamedKey::Escape);
    EXPECT_FALSE(app.resize_menu.menu.is_open()) << "the menu takes Escape";

    // A shortcut still works while the menu is open.
    window.click(window.centre(app.divider_rect), vesk_ui::PointerButton::Right);
    // Ctrl+N is a shortcut, so it opens the connection dialog even while the menu is open.
    ASSERT_TRUE(app.resize_menu.menu.is_open());
    window.key(Key::character("n"), ctrl());
    EXPECT_TRUE(app.connection_dialog.open);
}

TEST(Routing, ConfirmationButtonsComeBeforeTheEditor) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // A tall editor reaches under the card, so the card's buttons lie over it.
    app.set_editor_height(true, 600);
    // With a manual editor height of 600, the editor reaches under the card.
    window.set_editor_text("DELETE FROM genres WHERE 0");
    window.key(NamedKey::Enter, ctrl());
    ASSERT_EQ(card_statement(app), std::optional<std::string>("DELETE FROM genres WHERE 0"));
    window.frame();
    // This precondition checks that the Cancel button really lies over the editor, so the test
    // exercises stacking.
    ASSERT_TRUE(app.editor_rect.contains(window.centre(app.confirm_cancel_rect)));
    // The editor is unfocused first, so any focus afterwards would show the press leaked through.
    app.query_editor.set_focus(false);
    window.click(app.confirm_cancel_rect);
    EXPECT_FALSE(card_shown(app));
    EXPECT_FALSE(app.query_editor.focus().value_or(true)) << "the press did not reach the editor";
    EXPECT_TRUE(app.confirm_cancel_rect.is_empty()) << "the card is gone, so are its buttons";

    // With nothing pending, a press in the same place focuses the editor.
    window.click(window.centre(app.editor_rect));
    // With no card left, the same area belongs to the editor again.
    EXPECT_TRUE(app.query_editor.focus().value_or(false));
}

TEST(Routing, PressesResolveTopmostFirstOverThePaintedHits) {
    // The destructive-statement card is a modal layer: a tab beneath it takes no press.
    {
        // tab_hits[1] is the Data tab, so a switch would show as current_tab changing.
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        app.park(choice::Statement{"DELETE FROM tracks", 0});
        window.frame();
        ASSERT_EQ(app.hits.modal_layer()->target, WorkspaceHit{hit::ConfirmationCard{}});
        window.click(app.tab_hits[1].second);
        EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
        EXPECT_TRUE(card_shown(app));
        window.click(app.confirm_cancel_rect);
        EXPECT_FALSE(card_shown(app));
    }
    // The overlay sidebar of a narrow window lies over the divider: a press there is the sidebar's.
    {
        // A 700×700 window lays the sidebar out as an overlay. finish_animation settles its
        // opening before the checks.
        Window window(testing::sample_root(), {700, 700});
        DbClientApp& app = window.app();
        window.finish_animation();
        window.click(app.toggle_rect);
        window.finish_animation();
        ASSERT_EQ(app.flap.progress, 1.0);
        // A point 100 px into the sidebar, at the divider's height, lies inside both rects.
        const vesk_ui::Point over_divider{app.sidebar_rect.x0 + 100, window.centre(app.divider_rect).y};
        ASSERT_TRUE(app.divider_rect.contains(over_divider));
        ASSERT_TRUE(app.sidebar_rect.contains(over_divider));
        // Only the press is sent first, so a drag that started would show before the release.
        window.button(over_divider, vesk_ui::KeyState::Pressed);
        EXPECT_FALSE(app.divider_drag.has_value()) << "the divider beneath the sidebar took the press";
        EXPECT_FALSE(app.divider.focused);
        window.button(over_divider, vesk_ui::KeyState::Released);
        EXPECT_EQ(app.sidebar_open, SidebarChoice::Open) << "a press on the sidebar is not a scrim press";
    }
}

TEST(Routing, UnconsumedKeysAndTextReachTheEditor) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.set_editor_text("SELECT 1");
    window.click(window.centre(app.editor_rect));
    // Ctrl+End moves the caret to the end of the text, so the typed text is appended.
    window.key(NamedKey::End, vesk_ui::Modifiers{.ctrl = true});
    window.type(" + 2");
    EXPECT_EQ(app.editor_sql(), "SELECT 1 + 2");
    window.key(NamedKey::Enter);
    EXPECT_EQ(app.editor_sql(), "SELECT 1 + 2\n") << "Enter without a modifier is the editor's";
    EXPECT_FALSE(card_shown(app));
    window.frame();
    EXPECT_EQ(doc::editor_text(window.document()), "SELECT 1 + 2\n") << "typing reaches the document";
}

// Each case uses a fresh window. "runs" is read from whether query_generation changed. Super works
// like Ctrl for both Enter and N, and Ctrl+Shift+N with a capital N still opens the dialog.
// Alt+Enter and a plain n do neither.
TEST(Shortcuts, EveryShortcutDoesItsOneThing) {
    struct Case {
        const char* name;
        Key key;
        vesk_ui::Modifiers mods;
        bool runs;
        bool opens_dialog;
    };
    const std::vector<Case> cases = {
        {"control enter", Key::named_key(NamedKey::Enter), ctrl(), true, false},
        {"super enter", Key::named_key(NamedKey::Enter), testing::super(), true, false},
        {"alt enter", Key::named_key(NamedKey::Enter), vesk_ui::Modifiers{.alt = true}, false, false},
        {"control n", Key::character("n"), ctrl(), false, true},
        {"control shift N", Key::character("N"), vesk_ui::Modifiers{.ctrl = true, .shift = true}, false,
         true},
        {"super n", Key::character("n"), testing::super(), false, true},
        {"plain n", Key::character("n"), {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        window.set_editor_text("SELECT name FROM genres");
        const std::uint64_t generation = app.sessions.query_generation;
        window.key(c.key, c.mods);
        window.settle();
        EXPECT_EQ(app.sessions.query_generation != generation, c.runs);
        EXPECT_EQ(app.connection_dialog.open, c.opens_dialog);
        // A new connection dialog starts on Postgres with the Name field focused.
        if (c.opens_dialog) {
            EXPECT_EQ(app.connection_dialog.engine, Engine::Postgres);
            EXPECT_EQ(app.connection_dialog.focused, std::optional(FieldId::Name));
        }
    }
}

TEST(Shortcuts, ControlEnterConfirmsTheParkedStatementNotTheEditorText) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.set_editor_text("DELETE FROM genres WHERE genre_id = -1");
    window.key(NamedKey::Enter, ctrl());
    ASSERT_EQ(card_statement(app), std::optional<std::string>("DELETE FROM genres WHERE genre_id = -1"));
    EXPECT_FALSE(app.sessions.running_query.has_value()) << "a destructive statement waits";

    // The card is modal, so the editor's text changes only behind it, not through its semantic action.
    app.query_editor.editor.set_text("SELECT 42 AS answer");
    // Ctrl+Enter confirms the parked DELETE, so history's last entry is that DELETE, not the
    // SELECT now in the editor.
    window.key(NamedKey::Enter, ctrl());
    EXPECT_FALSE(card_shown(app));
    window.settle();
    ASSERT_FALSE(app.sessions.history.empty());
    EXPECT_EQ(app.sessions.history.back().sql, "DELETE FROM genres WHERE genre_id = -1");
}

TEST(Shortcuts, EscapeCancelsTheConfirmationThenClosesSnippets) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.click(app.snippets_button_rect);
    ASSERT_TRUE(shows(app, "db.query.snippets-menu"));
    // The statement is parked after the menu opens, so the card is above the menu.
    app.park(choice::Statement{"DROP TABLE albums;", 0});
    window.frame();
    const std::size_t history = app.sessions.history.size();

    // The first Escape takes the topmost layer, the card; the second closes the menu.
    window.key(NamedKey::Escape);
    EXPECT_FALSE(card_shown(app));
    EXPECT_TRUE(shows(app, "db.query.snippets-menu"));
    window.key(NamedKey::Escape);
    EXPECT_FALSE(shows(app, "db.query.snippets-menu"));
    window.settle();
    EXPECT_EQ(app.sessions.history.size(), history) << "nothing ran";
}

TEST(RunPath, ConfirmRunsTheParkedTextAndCancelDiscardsIt) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // "WHERE 0" matches no rows, yet the UPDATE still asks for confirmation first.
    window.set_editor_text("UPDATE genres SET name = name WHERE 0");
    window.click(app.run_button_rect);
    ASSERT_TRUE(card_shown(app));
    const std::size_t history = app.sessions.history.size();

    // Cancel discards the parked statement: history does not grow.
    window.click(app.confirm_cancel_rect);
    EXPECT_FALSE(card_shown(app));
    window.settle();
    EXPECT_EQ(app.sessions.history.size(), history);

    window.click(app.run_button_rect);
    ASSERT_TRUE(card_shown(app));
    // The editor text is changed behind the card; confirming still runs the parked UPDATE.
    app.query_editor.editor.set_text("SELECT 1");
    window.click(app.confirm_run_rect);
    EXPECT_FALSE(card_shown(app));
    window.settle();
    ASSERT_EQ(app.sessions.history.size(), history + 1);
    EXPECT_EQ(app.sessions.history.back().sql, "UPDATE genres SET name = name WHERE 0");
}

// A blank root has no connection, so run_sql only sets an error status.
TEST(RunPath, RunningWithoutAConnectionSaysSo) {
    Window window(build_blank_root());
    DbClientApp& app = window.app();
    app.run_sql("SELECT 1");
    EXPECT_EQ(app.sessions.status, SessionStatus::error("Connect to a database before running SQL"));
}

TEST(Divider, DragKeysAndMenuResizeTheEditor) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // automatic is the editor's height before any manual sizing; every expected height below is
    // relative to it.
    const double automatic = app.editor_rect.height();

    // Drag.
    const vesk_ui::Point grip = window.centre(app.divider_rect);
    // The press focuses the divider and captures the pointer. Dragging 40 px down grows the editor
    // by exactly 40 and marks the height manual.
    window.move(grip);
    window.button(grip, vesk_ui::KeyState::Pressed);
    EXPECT_TRUE(app.divider.focused);
    EXPECT_TRUE(app.captures_pointer());
    window.move({grip.x, grip.y + 40});
    window.button({grip.x, grip.y + 40}, vesk_ui::KeyState::Released);
    window.frame();
    EXPECT_FALSE(app.divider_drag.has_value());
    EXPECT_TRUE(app.manual_editor_height);
    EXPECT_DOUBLE_EQ(app.editor_rect.height(), automatic + 40);

    // Keys while the divider has focus.
    struct Step {
        // Arrow keys step by 24: ArrowDown goes from +40 to +64 and ArrowUp back to +40. Home
        // resets to the automatic height and clears the manual flag.
        NamedKey key;
        bool manual;
        double height;
    };
    for (const Step& step :
         {Step{NamedKey::ArrowDown, true, automatic + 64}, Step{NamedKey::ArrowUp, true, automatic + 40},
          Step{NamedKey::Home, false, automatic}}) {
        window.key(step.key);
        EXPECT_EQ(app.manual_editor_height, step.manual);
        EXPECT_DOUBLE_EQ(app.editor_rect.height(), step.height);
    }
    for (NamedKey opener : {NamedKey::Enter, NamedKey::Space, NamedKey::ContextMenu}) {
        window.key(opener);
        EXPECT_TRUE(app.resize_menu.menu.is_open());
        window.key(NamedKey::Escape);
        EXPECT_FALSE(app.resize_menu.menu.is_open());
    }

    // The menu's items, through their semantic ids.
    window.key(NamedKey::Enter);
    // After the reset, the increase item adds one 24 px step, the same step as ArrowDown.
    ASSERT_TRUE(app.resize_menu.menu.is_open());
    EXPECT_TRUE(window.act("db.increase-query-height"));
    EXPECT_DOUBLE_EQ(app.editor_rect.height(), automatic + 24);
    window.key(NamedKey::Enter);
    EXPECT_TRUE(window.act("db.reset-query-height"));
    EXPECT_FALSE(app.manual_editor_height);

    // Losing window focus ends a drag.
    window.button(grip, vesk_ui::KeyState::Pressed);
    // The press starts a new drag, and losing window focus must end it even without a release.
    ASSERT_TRUE(app.divider_drag.has_value());
    window.deliver(vesk_ui::FocusEvent{false});
    EXPECT_FALSE(app.divider_drag.has_value());
}

// With the divider unfocused its keys do nothing. The pointer over it still shows the row-resize
// cursor.
TEST(Divider, KeysDoNothingWhileTheDividerIsNotFocused) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_FALSE(app.divider.focused);
    const double height = app.editor_rect.height();
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::Home);
    EXPECT_FALSE(app.manual_editor_height);
    EXPECT_DOUBLE_EQ(app.editor_rect.height(), height);
    EXPECT_FALSE(app.resize_menu.menu.is_open());
    EXPECT_EQ(app.cursor_shape(window.centre(app.divider_rect)), vesk_ui::CursorShape::RowResize);
}

// tab_hits holds Query, Data and Structure in that order.
TEST(Clicks, TabsSwitchAndCloseTheMenu) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_EQ(app.tab_hits.size(), 3u);
    window.click(window.centre(app.divider_rect), vesk_ui::PointerButton::Right);
    ASSERT_TRUE(app.resize_menu.menu.is_open());
    const std::uint64_t data_generation = app.sessions.data_generation;
    // The open menu takes the press that dismisses it; the next press on the tab switches.
    window.click(app.tab_hits[1].second);
    // The first press on the tab only dismisses the menu; the tab does not switch yet.
    EXPECT_FALSE(app.resize_menu.menu.is_open());
    window.click(app.tab_hits[1].second);
    EXPECT_EQ(app.current_tab, WorkspaceTab::Data);
    EXPECT_FALSE(app.divider.focused);
    window.settle();
    EXPECT_GT(app.sessions.data_generation, data_generation) << "entering Data asks for the rows again";
    window.click(app.tab_hits[2].second);
    EXPECT_EQ(app.current_tab, WorkspaceTab::Structure);
    window.click(app.tab_hits[0].second);
    EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
}

// The sample root has three connections, so the added one sits at index 3.
TEST(Clicks, SidebarButtonsAndRows) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const Uuid scratch = add_memory_connection(app);
    window.frame();
    ASSERT_EQ(app.connection_row_hits.size(), 4u);

    window.click(app.connection_row_hits[3].second);
    EXPECT_EQ(app.sessions.active, 3u);
    EXPECT_EQ(app.sessions.connections[3].id, scratch);
    window.settle();
    EXPECT_TRUE(app.sessions.connected);

    // Hovering a connection of one's own shows its remove button; sample connections never show one.
    window.move(window.centre(app.connection_row_hits[0].second));
    // The sample row at index 0 shows no remove button; the added row at index 3 shows exactly
    // one.
    window.frame();
    EXPECT_TRUE(app.connection_remove_hits.empty());
    window.move(window.centre(app.connection_row_hits[3].second));
    window.frame();
    ASSERT_EQ(app.connection_remove_hits.size(), 1u);
    window.click(app.connection_remove_hits[0].second);
    // Removing the added connection leaves the three samples.
    EXPECT_EQ(app.sessions.connections.size(), 3u);

    window.click(app.new_connection_button_rect);
    EXPECT_TRUE(app.connection_dialog.open);
}

TEST(Clicks, NarrowWindowIgnoresHiddenRowsAndClosesTheOverlayOnTheScrim) {
    Window window(testing::sample_root(), {700, 700});
    DbClientApp& app = window.app();
    window.finish_animation();
    add_memory_connection(app);
    window.frame();
    ASSERT_EQ(app.flap.progress, 0.0);
    // The rows of the hidden sidebar were recorded on an earlier frame; clicks there do nothing now.
    app.connection_row_hits = {{3, vesk_ui::Rect{8, 32, 260, 72}}};
    // A stale hit is planted by hand. The click at (100, 50) lies inside it, yet nothing is
    // activated because the sidebar is hidden now.
    window.click(vesk_ui::Point{100, 50});
    EXPECT_EQ(app.sessions.active, 0u);

    window.click(app.toggle_rect);
    window.finish_animation();
    ASSERT_EQ(app.sidebar_open, SidebarChoice::Open);
    ASSERT_FALSE(app.scrim_rect.is_empty());
    window.click(vesk_ui::Point{100, 600});  // inside the sidebar: not a scrim click
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Open);
    // The point (600, 600) lies outside the sidebar, on the scrim, so the press closes the
    // overlay.
    window.click(vesk_ui::Point{600, 600});
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed);

    // Escape closes an explicitly opened overlay too.
    window.click(app.toggle_rect);
    // The toggle reopens the overlay so that Escape can be shown to close it.
    ASSERT_EQ(app.sidebar_open, SidebarChoice::Open);
    window.key(NamedKey::Escape);
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Closed);
}

TEST(Clicks, SnippetsMenuInsertsTheChosenSnippet) {
    Window window(testing::sample_root(), {1280, 800}, 2.0);
    DbClientApp& app = window.app();
    window.click(app.snippets_button_rect);
    ASSERT_TRUE(shows(app, "db.query.snippets-menu"));
    EXPECT_NE(window.scene().find_text("Revenue by customer"), nullptr);
    const vesk_ui::Rect menu = snippets_menu_rect(app.snippets_button_rect);
    // Items are 28 px tall, so y0 + 2 × 28 + 14 is the middle of the third item (index 2), 20 px
    // in from the menu's left edge.
    window.click(vesk_ui::Point{menu.x0 + 20, menu.y0 + 2 * 28 + 14});
    EXPECT_FALSE(shows(app, "db.query.snippets-menu"));
    EXPECT_EQ(app.editor_sql(), kSnippets[2].sql);
    EXPECT_EQ(doc::editor_text(window.document()), kSnippets[2].sql);

    // The menu is modal: a press elsewhere only closes it.
    window.click(app.snippets_button_rect);
    // The menu reopens; the editor is unfocused so that a press leaking past the menu would show
    // as focus.
    ASSERT_TRUE(shows(app, "db.query.snippets-menu"));
    app.query_editor.set_focus(false);
    window.click(window.centre(app.editor_rect));
    EXPECT_FALSE(shows(app, "db.query.snippets-menu"));
    EXPECT_FALSE(app.query_editor.focus().value_or(false));
}

TEST(Wheel, ScrollsTheGridUnderThePointer) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // A cross join of tracks with itself gives more than 100 rows, enough to scroll.
    run_and_settle(window, "SELECT a.track_id, b.track_id FROM tracks a, tracks b");
    ASSERT_TRUE(app.sessions.query_result.has_value());
    ASSERT_GT(app.sessions.query_result->rows.size(), 100u);
    ASSERT_EQ(app.query_grid.first_row, 0u);
    // Three wheel steps over the grid scroll it down. A wheel of −100 scrolls back and stops at
    // row 0.
    window.wheel(window.centre(app.query_grid.rect), 3);
    EXPECT_GT(app.query_grid.first_row, 0u) << "positive dy scrolls towards the end";
    const std::size_t scrolled = app.query_grid.first_row;
    window.wheel(window.centre(app.editor_rect), 3);
    EXPECT_EQ(app.query_grid.first_row, scrolled) << "outside the grid the grid stays";
    window.wheel(window.centre(app.query_grid.rect), -100);
    EXPECT_EQ(app.query_grid.first_row, 0u);
}

TEST(CancelControl, StatusStripButtonShortcutAndAccessibility) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Counts the toolbar node's children, or 0 when the node is absent. It is 4 while idle and 5
    // while a Cancel control is shown.
    const auto toolbar_children = [&] {
        auto tree = window.tree();
        const vesk_ui::AccessNode* toolbar = tree ? tree->find("db.query-toolbar") : nullptr;
        return toolbar ? toolbar->children.size() : 0u;
    };
    EXPECT_EQ(toolbar_children(), 4u);

    for (bool by_button : {true, false}) {
        SCOPED_TRACE(by_button ? "Cancel button" : "control period");
        // The endless query keeps running until it is cancelled, so the Cancel control stays up
        // for the checks.
        window.set_editor_text(testing::kEndlessQuery);
        window.key(NamedKey::Enter, ctrl());
        window.key(NamedKey::Enter, ctrl());  // it starts with WITH, so it asks first
        ASSERT_TRUE(app.sessions.running_query.has_value());
        // The helper waits until the query can be cancelled before the Cancel control is looked
        // for.
        testing::wait_until_cancellable(app);
        window.frame();
        const vesk_ui::Rect cancel_rect = testing::shown_bounds(app, "db.query.cancel");
        ASSERT_FALSE(cancel_rect.is_empty());
        // The Cancel rect is the strip's own and sits at the strip's right end.
        EXPECT_EQ(cancel_rect, app.status_strip.cancel_rect());
        EXPECT_DOUBLE_EQ(cancel_rect.x1, app.status_strip.rect().x1) << "at the strip's right end";
        EXPECT_NE(window.scene().find_text("Cancel"), nullptr);
        ASSERT_EQ(toolbar_children(), 5u);
        auto tree = window.tree();
        const vesk_ui::AccessNode* cancel = tree->find("db.query.cancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->role, vesk_ui::Role::Button);
        EXPECT_EQ(cancel->label, std::optional<std::string>("Cancel query"));

        if (by_button) {
            window.click(cancel_rect);
        } else {
            window.key(Key::character("."), ctrl());
        }
        EXPECT_EQ(app.sessions.status, SessionStatus::busy("Cancelling query…"));
        const auto* strip = window.scene().find_text("Cancelling query…");
        ASSERT_NE(strip, nullptr);
        const vesk_ui::Colors& colors = window.theme().colors;
        // The busy text's colour comes from readable_ink over the primary colour, the surface and
        // the text colour.
        EXPECT_EQ(strip->color, readable_ink(colors.primary, colors.surface, colors.text));
        window.settle();
        EXPECT_FALSE(app.sessions.running_query.has_value());
        // The endless query only read, so the strip says no more than that it stopped.
        EXPECT_EQ(app.sessions.status, SessionStatus::info("Query cancelled"));
        EXPECT_NE(window.scene().find_text(app.sessions.status.text), nullptr);
        EXPECT_TRUE(app.status_strip.cancel_rect().is_empty());
        EXPECT_FALSE(testing::shows(app, "db.query.cancel"));
        EXPECT_EQ(toolbar_children(), 4u);
    }
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

// A foreign key's target selects the referenced table and the tab stays on Structure; a table taller than
// its area scrolls with the wheel and with End/Home.
TEST(StructureTab, ForeignKeyTargetsSelectTheirTableAndTallContentScrolls) {
    // A window only 420 px tall makes the tracks structure taller than its area.
    testing::Window window(testing::sample_root(), {1280, 420});
    DbClientApp& app = window.app();
    app.sessions.select_table("main", "tracks");
    app.switch_tab(WorkspaceTab::Structure);
    window.settle();
    // The region's value says how far it is scrolled out of how far it can be: "scrolled 120 of 840".
    const auto scrolled = [&]() -> std::pair<long, long> {
        // sscanf leaves both values at −1 when the node or its value is missing or the text does
        // not match the pattern.
        const auto node = testing::shown_node(app, "db.structure");
        long offset = -1, end = -1;
        if (node && node->value) std::sscanf(node->value->c_str(), "scrolled %ld of %ld", &offset, &end);
        return {offset, end};
    };
    ASSERT_GT(app.structure_tab.structure_content(), testing::shown_bounds(app, "db.structure").height())
        << "tracks is taller than a short window";
    ASSERT_GT(scrolled().second, 0);
    EXPECT_EQ(scrolled().first, 0);

    // Three wheel steps at (400, 200) over the structure scroll it down from 0.
    window.wheel(vesk_ui::Point{400, 200}, 3);
    EXPECT_GT(scrolled().first, 0) << "the wheel scrolls the structure";
    // End scrolls to the end: the offset equals the content height minus the visible height.
    window.key(vesk_ui::NamedKey::End);
    EXPECT_EQ(scrolled().first, scrolled().second);
    EXPECT_DOUBLE_EQ(
        app.structure_tab.structure_offset(app.sessions),
        app.structure_tab.structure_content() - testing::shown_bounds(app, "db.structure").height());
    const vesk_ui::cmd::Text* target = window.scene().find_text("albums.album_id");
    ASSERT_NE(target, nullptr) << "at the end the KEYS section shows";
    // The click lands 4 px into the foreign key's target text, halfway down it.
    window.click(vesk_ui::Point{target->origin.x + 4, target->origin.y + target->size.height / 2});
    window.settle();
    ASSERT_TRUE(app.sessions.selected_table.has_value());
    EXPECT_EQ(app.sessions.selected_table->table, "albums");
    EXPECT_EQ(app.current_tab, WorkspaceTab::Structure);
    // Selecting another table starts it at its top, and Home at the top leaves it there.
    EXPECT_EQ(scrolled().first, 0) << "another table starts at its top";
    window.key(vesk_ui::NamedKey::Home);
    EXPECT_EQ(scrolled().first, 0);
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

TEST(DataPaging, TitlesNameTheRowsOfThePageAndTheCountOrItsEstimate) {
    const TableRef table{"public", "t"};
    TableInfo counted;
    counted.row_count = 250;
    TableInfo estimated;
    estimated.row_estimate = 9800;
    const TableInfo unknown;
    struct Case {
        std::uint64_t offset;
        std::size_t rows;
        const TableInfo* info;
        std::string expected;
    };
    // The row range is offset + 1 to offset + rows, so offset 100 with 100 rows gives "101–200".
    // An estimate is shown with "≈". With no count, or with no info at all, the "of" part is left
    // out.
    const std::vector<Case> cases{
        {100, 100, &counted, "public.t   ·   rows 101–200 of 250"},
        {200, 50, &counted, "public.t   ·   rows 201–250 of 250"},
        {0, 100, &estimated, "public.t   ·   rows 1–100 of ≈9800"},
        {0, 10, &unknown, "public.t   ·   rows 1–10"},
        {0, 10, nullptr, "public.t   ·   rows 1–10"},
    };
    for (const Case& c : cases) EXPECT_EQ(data_page_title(table, c.offset, c.rows, c.info), c.expected);
}

// Alt+PgDn / Alt+PgUp page while the data grid has the keyboard; the title follows.
TEST(DataPaging, AltPageKeysMoveThroughTheTableWhileTheGridHasTheKeyboard) {
    testing::Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // A page size of 2 makes the tracks table span many pages.
    app.sessions.page_size = 2;
    app.sessions.select_table("main", "tracks");
    app.switch_tab(WorkspaceTab::Data);
    window.settle();
    const TableInfo* info = find_table(app.sessions.catalog, "main", "tracks");
    // More than 4 rows guarantees at least a third page, so paging forward has somewhere to go.
    ASSERT_TRUE(info != nullptr && info->row_count && *info->row_count > 4);
    const std::string total = std::to_string(*info->row_count);

    // The grid does not have the keyboard yet, so Alt+PgDn must not move the page.
    window.key(vesk_ui::NamedKey::PageDown, vesk_ui::Modifiers{.alt = true});
    window.settle();
    EXPECT_EQ(app.sessions.page_offset, 0u) << "only while the grid has the keyboard";
    app.set_focus_region(FocusRegion::Grid);
    window.key(vesk_ui::NamedKey::PageDown, vesk_ui::Modifiers{.alt = true});
    window.settle();
    // Offset 2 with a page of 2 shows rows 3–4.
    EXPECT_EQ(app.sessions.page_offset, 2u);
    EXPECT_NE(window.scene().find_text("main.tracks   ·   rows 3–4 of " + total), nullptr);
    // Two presses of Alt+PgUp from offset 2 go to 0, and the second stays at 0.
    window.key(vesk_ui::NamedKey::PageUp, vesk_ui::Modifiers{.alt = true});
    window.key(vesk_ui::NamedKey::PageUp, vesk_ui::Modifiers{.alt = true});
    window.settle();
    EXPECT_EQ(app.sessions.page_offset, 0u) << "the first page is the end";
    EXPECT_NE(window.scene().find_text("main.tracks   ·   rows 1–2 of " + total), nullptr);
}

}  // namespace
}  // namespace db_client
