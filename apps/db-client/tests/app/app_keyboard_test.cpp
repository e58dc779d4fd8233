// Keyboard reach and modal layers: what a modal layer blocks, the card's own keys, typed text following the
// focused text widget, shortcuts that never type, the F1 list, F6 regions with their arrows, and a snippet
// as one undoable edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "app/app_test_support.h"
#include "app/shortcut_list.h"
#include "document/doc.h"

namespace db_client {
namespace {

using testing::card_button_focused;
using testing::card_shown;
using testing::ctrl;
using testing::shows;
using testing::Window;
using vesk_ui::Key;
using vesk_ui::NamedKey;

// The recursive query yields the 200 rows 1 through 200, which gives the grid rows it could
// scroll. The wheel check below would then notice any scroll that got through a layer.
constexpr const char* kTwoHundredRows =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200) SELECT x FROM c";

// Returns modifiers with only Shift set. It serves Shift+Tab, Shift+F6 and the third modifier set
// of the F1 probe.
vesk_ui::Modifiers shift() {
    vesk_ui::Modifiers m;
    m.shift = true;
    return m;
}

/// Runs `sql` from the editor, confirming when it asks, and waits for the answer.
void run_and_settle(Window& window, const std::string& sql) {
    // Typing through the window puts the statement where Control+Enter reads it. The editor need
    // not have focus first.
    window.set_editor_text(sql);
    window.key(NamedKey::Enter, ctrl());
    // The second Control+Enter is sent only when the confirmation card came up. It answers the
    // card, and a statement that runs at once is not run twice.
    if (card_shown(window.app())) window.key(NamedKey::Enter, ctrl());
    window.settle();
}

TEST(ModalLayers, NothingBeneathATopLayerTakesAPressAWheelOrAKey) {
    // `open` brings the layer up from a workspace that already holds a result, and `layer` is what
    // top_modal() must then report.
    struct Case {
        const char* name;
        vesk_ui::Size size;
        std::function<void(Window&)> open;
        ModalLayer layer;
    };
    const std::vector<Case> cases = {
        {"dialog", {1280, 800}, [](Window& w) { w.key(Key::character("n"), ctrl()); }, ModalLayer::Dialog},
        {"card",
         {1280, 800},
         [](Window& w) {
             // A DELETE makes Control+Enter ask for confirmation, which is the card layer.
             w.app().query_editor.editor.set_text("DELETE FROM tracks");
             w.key(NamedKey::Enter, ctrl());
         },
         ModalLayer::Card},
        {"snippets menu",
         {1280, 800},
         [](Window& w) { w.click(w.app().snippets_button_rect); },
         ModalLayer::SnippetsMenu},
        {"overlay sidebar",
         {700, 800},
         [](Window& w) {
             // At 700 wide the sidebar toggle gives the overlay sidebar. An ASSERT here returns
             // only from the lambda, and the top_modal() check below then fails the case.
             ASSERT_TRUE(w.act("db.sidebar.toggle"));
             w.finish_animation();
         },
         ModalLayer::OverlaySidebar},
    };
    // Each case builds a fresh window, so one layer left open cannot affect the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root(), c.size);
        DbClientApp& app = window.app();
        run_and_settle(window, kTwoHundredRows);
        ASSERT_TRUE(app.sessions.query_result.has_value());
        // The editor is focused before the layer opens, so keys would reach it if the layer let
        // them through.
        window.click(window.centre(app.editor_rect));
        c.open(window);
        ASSERT_EQ(app.top_modal(), c.layer);
        const std::string sql = app.editor_sql();

        // Keys and text: the editor behind the layer keeps its text.
        window.type("x");
        // Typing x then Backspace leaves the text unchanged only when both are blocked or both
        // pass. If only one got through, the text would differ by a character.
        window.key(NamedKey::Backspace);
        EXPECT_EQ(app.editor_sql(), sql);
        // The dialog is skipped because its own fields take text input, as the TextInput test
        // shows with Control+N.
        if (c.layer != ModalLayer::Dialog) {
            EXPECT_EQ(window.text_input_kind(), std::nullopt);
        }

        // The wheel over the grid does not scroll it.
        window.wheel(window.centre(app.query_grid.rect), 5);
        // A wheel of 5 that reached the grid would move first_row off 0.
        EXPECT_EQ(app.query_grid.first_row, 0u);

        // The tree shows the layer in place of the workspace, whose actions are not carried out.
        const auto tree = window.tree();
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->find("db.tab:data"), nullptr);
        EXPECT_EQ(tree->find("db.editor.sql"), nullptr);
        EXPECT_EQ(tree->find("db.query-divider"), nullptr) << "nor the child widgets' nodes";
        // act() returns false because the workspace's nodes are absent from the tree while the
        // layer is on top.
        EXPECT_FALSE(window.act("db.tab:data"));

        // A press on the Data tab does not switch tabs.
        for (const auto& [tab, rect] : app.tab_hits) {
            if (tab == WorkspaceTab::Data) window.click(rect);
        }
        EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
        // No stray key, click or action may have started a query behind the layer.
        EXPECT_FALSE(app.sessions.running_query.has_value());
    }
}

TEST(ModalLayers, TheCardOwnsTheKeyboardAndWorksOnEveryTab) {
    for (WorkspaceTab tab : {WorkspaceTab::Query, WorkspaceTab::Data, WorkspaceTab::Structure}) {
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        window.set_editor_text("DELETE FROM genres WHERE genre_id = -1");
        // The tab is switched after the text is set, so Control+Enter is sent while another tab
        // may be showing.
        app.switch_tab(tab);
        window.key(NamedKey::Enter, ctrl());
        ASSERT_TRUE(card_shown(app));
        EXPECT_TRUE(card_button_focused(app, "db.confirm.cancel")) << "focus starts on Cancel";
        // The history length counts completed runs. The checks below compare against it to see
        // whether Run happened.
        const std::size_t history = app.sessions.history.size();

        // Tab moves focus from Cancel to Run, and Shift+Tab moves it back.
        window.key(NamedKey::Tab);
        EXPECT_TRUE(card_button_focused(app, "db.confirm.run"));
        window.key(NamedKey::Tab, shift());
        EXPECT_TRUE(card_button_focused(app, "db.confirm.cancel"));
        // Space activates the focused Cancel. The card closes and, after settling, no run has been
        // added to the history.
        window.key(NamedKey::Space);
        EXPECT_FALSE(card_shown(app)) << "Space on Cancel";
        window.settle();
        EXPECT_EQ(app.sessions.history.size(), history);

        // The card's nodes carry their bounds; a click on Run runs on any tab.
        window.key(NamedKey::Enter, ctrl());
        const auto tree = window.tree();
        ASSERT_TRUE(tree.has_value());
        // The tree's root is the card itself, labelled with its question. Its first child carries
        // the statement as its value.
        EXPECT_EQ(tree->label, std::optional<std::string>("Run destructive statement?"));
        ASSERT_NE(tree->find("db.confirm.run"), nullptr);
        EXPECT_EQ(tree->find("db.confirm.run")->bounds, std::optional(app.confirm_run_rect));
        EXPECT_EQ(tree->children.at(0).value,
                  std::optional<std::string>("DELETE FROM genres WHERE genre_id = -1"));
        // A click on Run closes the card and keeps the current tab. The run shows up in the
        // history once the window settles.
        window.click(app.confirm_run_rect);
        EXPECT_FALSE(card_shown(app));
        EXPECT_EQ(app.current_tab, tab);
        window.settle();
        EXPECT_EQ(app.sessions.history.size(), history + 1);

        // Enter on a focused Run runs too.
        window.key(NamedKey::Enter, ctrl());
        // The card reopens with focus on Cancel, so one Tab reaches Run and Enter activates it.
        window.key(NamedKey::Tab);
        window.key(NamedKey::Enter);
        window.settle();
        EXPECT_EQ(app.sessions.history.size(), history + 2);
    }
}

TEST(TextInput, FollowsTheFocusedTextWidgetOnEveryTab) {
    for (WorkspaceTab tab : {WorkspaceTab::Query, WorkspaceTab::Data, WorkspaceTab::Structure}) {
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        app.switch_tab(tab);
        window.frame();
        // Control+N opens the connection dialog with the Name field focused, which asks for plain
        // text input.
        window.key(Key::character("n"), ctrl());
        EXPECT_EQ(window.text_input_kind(), std::optional(vesk_ui::TextInputKind::Plain));
        window.type("!");
        // The field starts as "New connection", and typed text is appended at its end.
        EXPECT_EQ(app.connection_dialog.input(FieldId::Name).text(), "New connection!");
        // Moving focus to Password switches the input kind to Password after a frame.
        app.connection_dialog.set_focus(FieldId::Password);
        window.frame();
        EXPECT_EQ(window.text_input_kind(), std::optional(vesk_ui::TextInputKind::Password));
        window.key(NamedKey::Escape);
        // After Escape closes the dialog, text input may stay on only on the Query tab when
        // app.focus() is true. On the other tabs, or without that focus, it must be off.
        EXPECT_EQ(window.text_input_kind() == std::nullopt,
                  tab != WorkspaceTab::Query || !app.focus().value_or(false));
    }
    // Without any connection, too.
    Window blank(build_blank_root());
    blank.key(Key::character("n"), ctrl());
    EXPECT_EQ(blank.text_input_kind(), std::optional(vesk_ui::TextInputKind::Plain));
    blank.type("abc");
    EXPECT_EQ(blank.app().connection_dialog.input(FieldId::Name).text(), "New connectionabc");
}

TEST(Shortcuts, AHandledShortcutNeverAlsoTypes) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.set_editor_text("SELECT 1");
    // The click focuses the editor, so any text not swallowed would land in it.
    window.click(window.centre(app.editor_rect));
    // The platform sends the key, then the text it types.
    window.key(Key::character("."), ctrl());
    window.type(".");
    EXPECT_EQ(app.editor_sql(), "SELECT 1") << "while idle";

    window.set_editor_text(testing::kEndlessQuery);
    window.key(NamedKey::Enter, ctrl());
    window.key(NamedKey::Enter, ctrl());
    // Waits until the running query can be cancelled, so Control+. below acts on a live query.
    testing::wait_until_cancellable(app);
    window.key(Key::character("."), ctrl());
    window.type(".");
    EXPECT_EQ(app.editor_sql(), testing::kEndlessQuery) << "while running";
    window.settle();
    // Control+. cancels the query, and settling clears running_query.
    EXPECT_FALSE(app.sessions.running_query.has_value()) << "and the query was cancelled";

    // A key the window does not take still types.
    window.key(Key::character("#"));
    window.type("#");
    const std::string typed = app.editor_sql();
    EXPECT_EQ(std::count(typed.begin(), typed.end(), '#'), 1);
}

TEST(Snippets, PickingOneIsOneUndoableEdit) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.set_editor_text("SELECT 'mine'");
    window.click(app.snippets_button_rect);
    // The menu's highlight starts on the first snippet, so one Down and Enter pick index 1 and
    // close the menu.
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::Enter);
    EXPECT_FALSE(shows(app, "db.query.snippets-menu"));
    EXPECT_EQ(app.editor_sql(), kSnippets[1].sql);
    // The document view is checked against the same snippet text as the app's editor.
    EXPECT_EQ(doc::editor_text(window.document()), kSnippets[1].sql);
    // The click gives the editor focus so Control+Z reaches it. One undo restoring "SELECT 'mine'"
    // shows that the replacement was a single edit.
    window.click(window.centre(app.editor_rect));
    window.key(Key::character("z"), ctrl());
    EXPECT_EQ(app.editor_sql(), "SELECT 'mine'");
    // The app's text changes at once, while the document is read only after a frame.
    window.frame();
    EXPECT_EQ(doc::editor_text(window.document()), "SELECT 'mine'");

    // The menu's accessibility: one node per snippet.
    window.click(app.snippets_button_rect);
    const auto tree = window.tree();
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->role, vesk_ui::Role::Menu);
    EXPECT_EQ(tree->children.size(), kSnippets.size());
    // Acting on the node for snippet 3 inserts that snippet's text without using the arrows.
    EXPECT_TRUE(window.act("db.snippet:3"));
    EXPECT_EQ(app.editor_sql(), kSnippets[3].sql);
}

// The name of a key chord as the F1 list writes it.
std::string chord_label(const Key& key, const vesk_ui::Modifiers& mods) {
    std::string name;
    switch (key.named) {
        case NamedKey::Enter:
            name = "↵";
            break;
        case NamedKey::PageDown:
            name = "PgDn";
            break;
        case NamedKey::PageUp:
            name = "PgUp";
            break;
        case NamedKey::None:
            // A key with no name is a character key, and its text is uppercased. The cast to
            // unsigned char keeps std::toupper defined for bytes above 127.
            for (char ch : key.text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            break;
        default:
            // Other named keys take the library's name for the key, such as the F keys.
            name = std::string(vesk_ui::named_key_name(key.named));
    }
    return std::string(mods.ctrl ? "Ctrl+" : "") + (mods.shift ? "Shift+" : "") + name;
}

TEST(Shortcuts, F1ListsEveryShortcutTheWindowHandles) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // F1 opens the shortcut list as its own modal layer.
    window.key(NamedKey::F1);
    ASSERT_EQ(app.top_modal(), ModalLayer::Shortcuts);
    // Each entry's chord text and action text must both be drawn in the scene.
    for (const ShortcutEntry& entry : shortcut_entries()) {
        EXPECT_NE(window.scene().find_text(std::string(entry.keys)), nullptr) << entry.keys;
        EXPECT_NE(window.scene().find_text(std::string(entry.action)), nullptr) << entry.action;
    }
    window.key(NamedKey::Escape);
    EXPECT_FALSE(shows(app, "db.shortcuts"));

    // Every chord the window's shortcut handler takes is on the list.
    std::vector<Key> keys;
    // There are 42 character keys and 11 named keys, each tried with no modifier, Control and
    // Shift. That makes 159 probes in all.
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789.,;/-="))
        keys.push_back(Key::character({c}));
    for (NamedKey named :
         {NamedKey::Enter, NamedKey::Tab, NamedKey::PageUp, NamedKey::PageDown, NamedKey::Home, NamedKey::End,
          NamedKey::F1, NamedKey::F2, NamedKey::F5, NamedKey::F6, NamedKey::F10}) {
        keys.push_back(Key::named_key(named));
    }
    std::size_t taken = 0;
    for (const Key& key : keys) {
        for (const vesk_ui::Modifiers& mods : {vesk_ui::Modifiers{}, ctrl(), shift()}) {
            // The event goes straight to handle_shortcut, which returns whether the window took
            // the chord. Chords it does not take are skipped.
            if (!app.handle_shortcut(vesk_ui::KeyEvent{key, vesk_ui::KeyState::Pressed, mods, false}))
                continue;
            ++taken;
            const std::string label = chord_label(key, mods);
            const auto entries = shortcut_entries();
            const bool listed = std::any_of(entries.begin(), entries.end(), [&](const ShortcutEntry& e) {
                // A substring match lets one entry list several chords in its keys text.
                return e.keys.find(label) != std::string_view::npos;
            });
            EXPECT_TRUE(listed) << label << " is handled but not listed";
            // Each taken chord may have opened a dialog, the palette, a pending confirmation, the
            // shortcut list or another tab. All of these are undone so the next probe starts from
            // the same state.
            app.connection_dialog.close();
            app.palette.close();
            app.cancel_pending();
            if (app.top_modal() == ModalLayer::Shortcuts) window.key(NamedKey::Escape);
            app.current_tab = WorkspaceTab::Query;
            window.settle();
        }
    }
    // Requiring at least 8 taken chords keeps the test from passing when no probe ever reaches the
    // handler.
    EXPECT_GE(taken, 8u) << "the probe reached the handler";
}

TEST(Regions, F6CyclesWithAFocusRingAndArrowsMoveInside) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Animation, settling and a frame come first, so the regions and their rectangles exist before
    // F6 is pressed.
    window.finish_animation();
    window.settle();
    window.frame();
    const std::vector<FocusRegion> order = {
        FocusRegion::Connections, FocusRegion::TreeFilter, FocusRegion::SchemaTree, FocusRegion::SavedQueries,
        FocusRegion::History,     FocusRegion::Tabs,       FocusRegion::Editor,     FocusRegion::Grid};
    ASSERT_EQ(app.focus_regions(), order);
    // The editor starts unfocused. Editor focus is then expected only while the Editor region
    // holds F6 focus.
    app.query_editor.set_focus(false);
    for (FocusRegion expected : order) {
        window.key(NamedKey::F6);
        EXPECT_EQ(app.focused_region, std::optional(expected));
        EXPECT_EQ(app.query_editor.focus().value_or(false), expected == FocusRegion::Editor);
        const auto ring = app.focus_ring_rect();
        ASSERT_TRUE(ring.has_value());
        bool drawn = false;
        // The ring counts as visible only if the scene strokes a rounded rectangle with exactly
        // the ring's rectangle and the light theme's focus-ring colour.
        for (const auto& command : window.scene().commands()) {
            if (const auto* stroke = std::get_if<vesk_ui::cmd::StrokeRoundedRect>(&command)) {
                drawn = drawn ||
                        (stroke->rect == *ring && stroke->color == vesk_ui::Theme::light().colors.focus_ring);
            }
        }
        EXPECT_TRUE(drawn) << "a visible focus ring";
    }
    window.key(NamedKey::F6);
    EXPECT_EQ(app.focused_region, std::optional(FocusRegion::Connections)) << "wraps";
    window.key(NamedKey::F6, shift());
    EXPECT_EQ(app.focused_region, std::optional(FocusRegion::Grid)) << "Shift+F6 goes back";

    // The grid: arrows move the keyboard's cell.
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::ArrowRight);
    ASSERT_TRUE(app.query_grid.selection.has_value());
    // One Down and one Right land the keyboard's cell on {1, 1}.
    EXPECT_EQ(app.query_grid.selection->cursor, (GridCell{1, 1}));

    // The schema tree: Right expands a table's columns, Left collapses, Enter opens it.
    app.set_focus_region(FocusRegion::SchemaTree);
    // From row 0, one Down must reach a table row. The assert stops the test if that row is of
    // another kind.
    app.tree_cursor = 0;
    window.key(NamedKey::ArrowDown);
    ASSERT_LT(app.tree_cursor, app.schema_tree.rows.size());
    const auto* table = std::get_if<TreeTableRow>(&app.schema_tree.rows[app.tree_cursor]);
    ASSERT_NE(table, nullptr);
    // The schema and table pair is the key that expanded_tables uses for that table.
    const std::pair<std::string, std::string> key{table->schema, table->table};
    window.key(NamedKey::ArrowRight);
    EXPECT_TRUE(app.schema_tree.expanded_tables.contains(key));
    window.key(NamedKey::ArrowLeft);
    EXPECT_FALSE(app.schema_tree.expanded_tables.contains(key));
    // Switching to Query first means the change to Data can only come from Enter on the table.
    app.switch_tab(WorkspaceTab::Query);
    window.key(NamedKey::Enter);
    EXPECT_EQ(app.sessions.selected_table, (TableRef{key.first, key.second}));
    EXPECT_EQ(app.current_tab, WorkspaceTab::Data) << "Enter on a table shows its rows";
    window.settle();
    ASSERT_TRUE(app.sessions.data_result.has_value());
    app.switch_tab(WorkspaceTab::Query);

    // The tabs: arrows switch; Control+Page Down and Up switch from anywhere, wrapping.
    app.set_focus_region(FocusRegion::Tabs);
    // Right moves from Query to Data. Control+Page Down then goes Data, Structure, Query, and
    // Control+Page Up wraps from Query back to Structure.
    window.key(NamedKey::ArrowRight);
    EXPECT_EQ(app.current_tab, WorkspaceTab::Data);
    window.key(NamedKey::PageDown, ctrl());
    EXPECT_EQ(app.current_tab, WorkspaceTab::Structure);
    window.key(NamedKey::PageDown, ctrl());
    EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
    window.key(NamedKey::PageUp, ctrl());
    EXPECT_EQ(app.current_tab, WorkspaceTab::Structure);

    // The connection list: Down, then Enter connects.
    app.set_focus_region(FocusRegion::Connections);
    // Down moves from the first connection to the second, and Enter makes index 1 the active
    // session.
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::Enter);
    EXPECT_EQ(app.sessions.active, 1u);
    window.settle();
}

TEST(RunButton, IsDrawnDisabledWhileAQueryRuns) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    // Returns the fill colour drawn at the Run button's rectangle. ADD_FAILURE is used because
    // ASSERT cannot be used in a lambda that returns a value.
    const auto run_fill = [&] {
        for (const auto& command : window.scene().commands()) {
            if (const auto* fill = std::get_if<vesk_ui::cmd::FillRoundedRect>(&command)) {
                if (fill->rect == app.run_button_rect) return fill->color;
            }
        }
        ADD_FAILURE() << "no Run fill";
        return vesk_ui::Color{};
    };
    window.frame();
    EXPECT_EQ(run_fill(), theme.colors.primary);
    window.set_editor_text(testing::kEndlessQuery);
    window.key(NamedKey::Enter, ctrl());
    window.key(NamedKey::Enter, ctrl());
    testing::wait_until_cancellable(app);
    window.frame();
    // While a query runs, the fill is neither the primary colour nor its hover colour, and the run
    // shortcut hint is drawn.
    EXPECT_NE(run_fill(), theme.colors.primary);
    EXPECT_NE(run_fill(), theme.colors.primary_hover);
    EXPECT_NE(window.scene().find_text(std::string(kRunShortcutHint)), nullptr);
    // After cancelling, settling and a frame, the button is drawn in the primary colour again.
    app.cancel_running_query();
    window.settle();
    window.frame();
    EXPECT_EQ(run_fill(), theme.colors.primary);
}

}  // namespace
}  // namespace db_client
