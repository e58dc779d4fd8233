// The one-line text input and its masked password mode.
#include "vesk_ui/widget/text_input.h"

#include <gmock/gmock.h>

#include "edit_test_support.h"

namespace vesk_ui::widget::text_input {
namespace {

using namespace vesk_ui::edit_test;
using edit::Selection;

// A field 200 wide and 28 high starting at (20, 10); the clicks at y = 20 land inside it.
constexpr Rect kField{20, 10, 220, 38};

struct TextInputTest : EditFixture {
    TextInput input =
        TextInput::local().with_id("db_connection_host").with_text_size(13).with_initial_value("localhost");

    // The renderer is set before the layout is applied, and focus is given last so keys and text
    // reach the input from the start.
    void SetUp() override {
        input.set_renderer(&renderer);
        input.apply_layout_external(kField);
        input.set_focus(true);
    }
    // Renders the text with its selection, where "|" marks the caret and "^" the other end of a
    // selection.
    std::string shown() const { return show(input.text(), input.selection()); }
};

TEST_F(TextInputTest, StartsWithItsInitialValueAndEditsOneLine) {
    EXPECT_EQ(shown(), "localhost|");
    struct Case {
        std::string before;
        std::vector<Step> steps;
        std::string after;
        bool last_consumed;
    };
    // Typed line breaks become single spaces, with CR LF counting as one. Enter, Tab and Escape
    // are not consumed, so they can go on to other handlers. Up and Down jump to the ends, Shift
    // extending the selection, and Ctrl+Backspace removes the word before the caret.
    const Case cases[] = {
        {"local|", {T("host")}, "localhost|", true},
        {"a|b", {T("x\ny\r\nz")}, "ax y z|b", true},
        {"ab|", {K(NamedKey::Enter)}, "ab|", false},
        {"ab|", {K(NamedKey::Tab)}, "ab|", false},
        {"ab|", {K(NamedKey::Escape)}, "ab|", false},
        {"ab|c", {K(NamedKey::ArrowUp)}, "|abc", true},
        {"a|bc", {K(NamedKey::ArrowDown, kShift)}, "a^bc|", true},
        {"host|", {K(NamedKey::Backspace, kCtrl)}, "|", true},
        {"5432|", {K(NamedKey::Home), T("+")}, "+|5432", true},
    };
    for (const Case& c : cases) {
        auto [text, selection] = parse(c.before);
        input.set_text(text);
        input.set_selection(selection);
        bool consumed = false;
        // Only the last step's consumed flag is kept and compared.
        for (const Step& step : c.steps) consumed = send(input, step);
        EXPECT_EQ(shown(), c.after) << c.before;
        EXPECT_EQ(consumed, c.last_consumed) << c.before;
    }
}

TEST_F(TextInputTest, LosingFocusDropsSelectionAndComposition) {
    // Ctrl+A selects everything and the composition event leaves pre-edit text, so losing focus
    // has both a selection and a composition to drop.
    send(input, C('a', kCtrl));
    send(input, ImeCompositionEvent{"x", 1});
    input.set_focus(false);
    EXPECT_TRUE(input.selection().empty());
    EXPECT_EQ(input.composition(), "");
    EXPECT_EQ(input.ime_cursor_rect(), std::nullopt);
}

TEST_F(TextInputTest, SetTextStartsAFreshHistory) {
    // The typed "!" would be undoable, but set_text clears the history, so undo returns false.
    send(input, T("!"));
    input.set_text("5432");
    EXPECT_FALSE(input.undo());
    EXPECT_EQ(shown(), "5432|");
}

TEST_F(TextInputTest, KeysAndTextOnlyReachAFocusedInputAndAClickFocusesIt) {
    input.set_focus(false);
    // While unfocused the input consumes neither text nor keys and reports no text-input kind. A
    // click one pixel inside the left edge then focuses it with the caret at 0.
    EXPECT_FALSE(send(input, T("x")));
    EXPECT_FALSE(send(input, K(NamedKey::Backspace)));
    EXPECT_EQ(input.text(), "localhost");
    EXPECT_EQ(input.text_input_kind(), std::nullopt);
    click(input, {kField.x0 + 1, 20});
    EXPECT_EQ(input.focus(), true);
    EXPECT_EQ(input.selection(), Selection::at(0));
    EXPECT_EQ(input.text_input_kind(), TextInputKind::Plain);
}

TEST_F(TextInputTest, ASelectionBecomesThePrimarySelectionAndTheMiddleButtonPastesIt) {
    // Selecting by keys and by a double click publishes the selected text; typing over it keeps the last one.
    send(input, K(NamedKey::Home));
    send(input, K(NamedKey::ArrowRight, kShift));
    send(input, K(NamedKey::ArrowRight, kShift));
    send(input, K(NamedKey::ArrowRight, kShift));
    EXPECT_EQ(clipboard.primary_text(), "loc");
    // A double click at the right end selects the single word "localhost", and typing replaces the
    // selection while the primary selection keeps the last selected text.
    click(input, {kField.x1 - 5, 20}, 2);
    EXPECT_EQ(clipboard.primary_text(), "localhost");
    send(input, T("db"));
    EXPECT_EQ(input.text(), "db");
    EXPECT_EQ(clipboard.primary_text(), "localhost");
    EXPECT_EQ(clipboard.text(), std::nullopt) << "selecting leaves the clipboard alone";

    // The middle button pastes it where the pointer is, and the press is the field's.
    const auto middle = [](Point p, KeyState state) {
        return PointerButtonEvent{p, 1, PointerButton::Middle, state, 1, {}};
    };
    EXPECT_TRUE(send(input, middle({kField.x0 + 1, 20}, KeyState::Pressed)));
    send(input, middle({kField.x0 + 1, 20}, KeyState::Released));
    // With the text "db" the middle press at the left edge inserts "localhost" at offset 0 and
    // leaves the caret after it.
    EXPECT_EQ(shown(), "localhost|db");
    // Outside the field the press is not ours, and nothing is pasted.
    EXPECT_FALSE(send(input, middle({kField.x1 + 30, 20}, KeyState::Pressed)));
    EXPECT_EQ(input.text(), "localhostdb");
}

TEST_F(TextInputTest, ScrollsSidewaysToKeepTheCaretInTheField) {
    // In a field only 60 wide, setting the long text scrolls so the caret at its end stays inside
    // 0..60; Home scrolls back to 0.
    input.apply_layout_external({0, 0, 60, 28});
    input.set_text("a-rather-long-host-name.example.internal");
    EXPECT_GT(input.scroll_x(), 0);
    const Rect caret = input.caret_rect();
    EXPECT_GE(caret.x0, 0);
    EXPECT_LE(caret.x0, 60);
    send(input, K(NamedKey::Home));
    EXPECT_EQ(input.scroll_x(), 0);
    // The line is centred vertically in the field.
    const Scene scene = draw(input, {0, 0, 60, 28});
    ASSERT_EQ(scene.texts().size(), 1u);
    const cmd::Text& run = *scene.texts()[0];
    // The text run's vertical centre must sit at 14, half of the 28-pixel height.
    EXPECT_NEAR(run.origin.y + run.size.height / 2, 14, 0.5);
    EXPECT_NEAR(input.content_height(), input.line_height(), 1e-9);
}

TEST_F(TextInputTest, ShowsTheInputMethodCompositionAtTheCaretUntilCommitted) {
    input.set_text("");
    // Composition text is held apart from the value: it is drawn at the caret but not added to the
    // text. Committing by a text event clears it.
    send(input, ImeCompositionEvent{"\u304B\u306A", 3});
    EXPECT_EQ(input.composition(), "\u304B\u306A");
    EXPECT_EQ(input.text(), "");
    const Scene scene = draw(input, kField);
    const cmd::Text* pre = scene.find_text("\u304B\u306A");
    ASSERT_NE(pre, nullptr);
    EXPECT_NEAR(pre->origin.x, input.caret_rect().x0, 0.5);
    send(input, T("\u4EEE\u540D"));
    EXPECT_EQ(input.composition(), "");
    EXPECT_EQ(input.text(), "\u4EEE\u540D");
    EXPECT_EQ(draw(input, kField).find_text("\u304B\u306A"), nullptr);
}

TEST_F(TextInputTest, DescribesItselfAndTakesValuesBySemanticAction) {
    auto node = input.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, Role::TextField);
    EXPECT_EQ(node->id, "db_connection_host");
    EXPECT_EQ(node->value, "localhost");
    EventContext cx = context();
    EXPECT_TRUE(
        input.perform_semantic_action("db_connection_host", SemanticAction::set_value("db.local"), cx));
    EXPECT_EQ(input.text(), "db.local");
    EXPECT_FALSE(input.perform_semantic_action("other", SemanticAction::set_value("x"), cx));
}

struct PasswordInputTest : EditFixture {
    static constexpr const char* kSecret = "hunter2-s3cret";
    // The secret is typed in SetUp, so every test starts with it in the field.
    TextInput input = TextInput::local().with_id("db_connection_password").with_mode(InputMode::Password);

    void SetUp() override {
        input.set_renderer(&renderer);
        input.apply_layout_external(kField);
        input.set_focus(true);
        send(input, T(kSecret));
    }
};

TEST_F(PasswordInputTest, TheTextAppearsNowhereOutsideTheWidget) {
    EXPECT_EQ(input.text(), kSecret);  // the owner reads it
    send(input, C('a', kCtrl));
    const Scene scene = draw(input, kField);
    ASSERT_FALSE(scene.texts().empty());
    // Each character is drawn as one bullet: the secret has 14 single-byte characters, so each
    // text run must be exactly 14 bullets.
    for (const cmd::Text* t : scene.texts()) {
        EXPECT_THAT(t->text, ::testing::Not(::testing::HasSubstr("hunter")));
        std::string bullets;
        for (std::size_t i = 0; i < std::string_view(kSecret).size(); ++i) bullets += "\u2022";
        EXPECT_EQ(t->text, bullets);
    }
    const auto node = input.accessibility();
    ASSERT_TRUE(node);
    // The accessibility value is absent, and neither its JSON, the text review nor the saved state
    // carries the secret.
    EXPECT_EQ(node->value, std::nullopt);
    EXPECT_THAT(access_node_to_json(*node).dump(), ::testing::Not(::testing::HasSubstr("hunter")));
    EXPECT_EQ(input.text_review(), std::nullopt);
    EXPECT_THAT(input.get_state()->dump(), ::testing::Not(::testing::HasSubstr("hunter")));
    EXPECT_EQ(input.text_input_kind(), TextInputKind::Password);

    // Copy and cut leave the clipboard alone; composition (pre-edit in the clear) is refused.
    send(input, C('c', kCtrl));
    send(input, C('x', kCtrl));
    EXPECT_EQ(clipboard.text(), std::nullopt);
    EXPECT_EQ(clipboard.primary_text(), std::nullopt) << "a masked selection is never the primary selection";
    EXPECT_EQ(input.text(), kSecret);
    // A composition is refused outright, so no pre-edit text is held.
    send(input, ImeCompositionEvent{"hunter", 6});
    EXPECT_EQ(input.composition(), "");
}

TEST_F(PasswordInputTest, EditsByCharacterAndJumpsWordsToTheEnds) {
    input.set_text("p\u00e4ss w\u00f6rd");
    // Ctrl+Left jumps to the start, because words are not revealed. Plain arrows step by
    // character: after "p" and the two-byte "ä" the caret is at byte 3, and Backspace removes "ä"
    // whole.
    send(input, K(NamedKey::ArrowLeft, kCtrl));
    EXPECT_EQ(input.selection().caret, 0u);  // no word structure to reveal
    send(input, K(NamedKey::ArrowRight));
    send(input, K(NamedKey::ArrowRight));
    EXPECT_EQ(input.selection().caret, 3u);  // "p" + "ä" (two bytes)
    send(input, K(NamedKey::Backspace));
    EXPECT_EQ(input.text(), "pss w\u00f6rd");
    // A click lands on a character boundary of the real text.
    click(input, {kField.x0 + 190, 20});
    EXPECT_EQ(input.selection().caret, input.text().size());
}

}  // namespace
}  // namespace vesk_ui::widget::text_input
