// The code editor: editing by keys and mouse, grapheme-correct moves, clipboard, undo grouping, tokens
// drawn in their colours, soft wrap and scrolling, big texts, and the binding to document text objects.
#include "vesk_ui/widget/code_editor.h"

#include <gmock/gmock.h>

#include <random>

#include "crdt/document.h"
#include "edit_test_support.h"
#include "vesk_ui/doc.h"

namespace vesk_ui::widget::code_editor {
namespace {

using namespace vesk_ui::edit_test;
using edit::Selection;

// The default editor rectangle, 800 by 400 at the origin. Tests that draw pass it to `draw` so the
// scene matches the laid-out area.
constexpr Rect kEditorRect{0, 0, 800, 400};

// An SQL editor at size 13.5 with soft wrap and indent width 2. The Tab cases show the 2: Tab at
// column 0 inserts two spaces, and after one character it inserts one space to reach column 2.
struct CodeEditorTest : EditFixture {
    CodeEditor editor =
        CodeEditor::local().with_language(Language::Sql, 13.5, WrapMode::Soft, 2).with_id("sql-editor");

    // The renderer is handed to the input before the rect is set, so layout, caret and hit-test
    // queries can measure text. Focus is on so the editor reports itself focused and a code
    // text-input kind.
    void SetUp() override {
        editor.input().set_renderer(&renderer);
        editor.set_rect(kEditorRect);
        editor.set_focus(true);
    }
    // The marked string uses "|" for the caret and "^" for the anchor, so "^ab|c" is the text
    // "abc" with anchor 0 and caret 2. The text is set before the selection so the offsets refer
    // to the new text.
    void load(const std::string& marked) {
        auto [text, selection] = parse(marked);
        editor.input().set_text(text);
        editor.input().set_selection(selection);
    }
    // This is the inverse of `load`: it renders the current text and selection in the same "|" and
    // "^" notation, so cases compare as strings.
    std::string shown() const { return show(editor.text(), editor.input().selection()); }
    /// The window point of the caret at `offset` (a little inside the line).
    Point point_at(std::size_t offset) {
        editor.input().set_selection(Selection::at(offset));
        const Rect r = editor.input().caret_rect();
        return {r.x0 + 0.5, (r.y0 + r.y1) / 2};
    }
};

// Each case loads a fresh text and selection, sends its steps in order, and compares the marked
// result.
TEST_F(CodeEditorTest, KeySequencesEditTheTextAndMoveTheCaret) {
    struct Case {
        std::string before;
        std::vector<Step> steps;
        std::string after;
    };
    // Some cases worth reading closely. With a selection, a plain ArrowLeft collapses to its start
    // and ArrowRight to its end. A second Home goes from the first non-space to column 0. ArrowUp
    // on the first line goes to offset 0, and ArrowDown on the last line goes to its end.
    // Ctrl+Enter leaves the text alone.
    const Case cases[] = {
        {"SELECT |", {T("1")}, "SELECT 1|"},
        {"ab|c", {K(NamedKey::Backspace)}, "a|c"},
        {"ab|c", {K(NamedKey::Delete)}, "ab|"},
        {"a|bc", {K(NamedKey::ArrowLeft), K(NamedKey::ArrowLeft)}, "|abc"},
        {"|abc", {K(NamedKey::ArrowRight, kShift), K(NamedKey::ArrowRight, kShift)}, "^ab|c"},
        {"^ab|c", {K(NamedKey::ArrowLeft)}, "|abc"},
        {"^ab|c", {K(NamedKey::ArrowRight)}, "ab|c"},
        {"SELECT name|", {K(NamedKey::Backspace, kCtrl)}, "SELECT |"},
        {"|SELECT name, unit_price FROM t",
         {K(NamedKey::ArrowRight, kCtrl), K(NamedKey::ArrowRight, kCtrl), K(NamedKey::ArrowRight, kCtrl)},
         "SELECT name, unit_price| FROM t"},
        {"SELECT name| FROM t", {K(NamedKey::ArrowLeft, kCtrl)}, "SELECT |name FROM t"},
        {"SELECT name| FROM t", {K(NamedKey::ArrowLeft, kCtrlShift)}, "SELECT |name^ FROM t"},
        {"  SELECT 1|", {K(NamedKey::Enter)}, "  SELECT 1\n  |"},
        {"|x", {K(NamedKey::Tab)}, "  |x"},
        {"a|x", {K(NamedKey::Tab)}, "a |x"},
        {"  SELECT 1|", {K(NamedKey::Home)}, "  |SELECT 1"},
        {"  SELECT 1|", {K(NamedKey::Home), K(NamedKey::Home)}, "|  SELECT 1"},
        {"ab|c\ndef", {K(NamedKey::End)}, "abc|\ndef"},
        {"ab|c", {K(NamedKey::Home, kShift)}, "|ab^c"},
        {"abc\nde|f", {K(NamedKey::ArrowUp)}, "ab|c\ndef"},
        {"a|bc\nd", {K(NamedKey::ArrowDown)}, "abc\nd|"},
        {"abc|\nd\nxyz", {K(NamedKey::ArrowDown), K(NamedKey::ArrowDown)}, "abc\nd\nxyz|"},
        {"ab|c\nx", {K(NamedKey::ArrowUp)}, "|abc\nx"},
        {"a|bc", {C('a', kCtrl)}, "^abc|"},
        {"a|bc\ndef", {K(NamedKey::End, kCtrl)}, "abc\ndef|"},
        {"abc\nd|ef", {K(NamedKey::Home, kCtrl)}, "|abc\ndef"},
        {"^abc|", {T("x")}, "x|"},
        {"a^bc|d", {K(NamedKey::Backspace)}, "a|d"},
        {"ab|\ncd", {K(NamedKey::Delete)}, "ab|cd"},
        {"ab\n|cd", {K(NamedKey::Backspace)}, "ab|cd"},
        {"ab|", {K(NamedKey::Enter, kCtrl)}, "ab|"},
    };
    // `send` feeds one key, chord or text step to the editor through the fixture's event context.
    for (const Case& c : cases) {
        load(c.before);
        for (const Step& step : c.steps) send(editor, step);
        EXPECT_EQ(shown(), c.after) << "from " << c.before;
    }
}

// `send` returns whether the editor consumed the event. Ctrl+Enter and Escape come back unconsumed
// so the application can act on them, while a plain Enter is consumed.
TEST_F(CodeEditorTest, ThePrimaryModifierWithEnterIsLeftToTheApplication) {
    load("SELECT 1|");
    EXPECT_FALSE(send(editor, K(NamedKey::Enter, kCtrl)));
    EXPECT_FALSE(send(editor, K(NamedKey::Escape)));
    EXPECT_TRUE(send(editor, K(NamedKey::Enter)));
}

// The stops are UTF-8 byte offsets. e plus U+0301 is 1+2=3 bytes. Thumbs up plus a skin tone is
// 4+4=8. The family is three 4-byte emoji plus two 3-byte ZWJs, 18 bytes. Each CJK character is 3
// bytes, and a flag is two 4-byte regional indicators.
TEST_F(CodeEditorTest, CaretMovesAndDeletesKeepGraphemesWhole) {
    struct Case {
        std::string text;
        std::vector<std::size_t> stops;  // every caret position moving right from 0
    };
    const Case cases[] = {
        {"e\u0301x", {3, 4}},                                       // e + combining acute
        {"\U0001F44D\U0001F3FDx", {8, 9}},                          // thumbs up + skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {18, 19}},  // family (ZWJ sequence)
        {"\u6F22\u5B57a", {3, 6, 7}},                               // CJK
        {"\U0001F1E9\U0001F1EA.", {8, 9}},                          // flag (regional indicators)
    };
    for (const Case& c : cases) {
        load("|" + c.text);
        for (std::size_t stop : c.stops) {
            send(editor, K(NamedKey::ArrowRight));
            EXPECT_EQ(editor.input().selection().caret, stop) << c.text;
        }
        // The walk back starts one before the last stop, because the caret already sits there. For
        // {3, 6, 7} it expects 6, then 3. The return to 0 is not checked.
        for (auto it = c.stops.rbegin() + 1; it != c.stops.rend(); ++it) {
            send(editor, K(NamedKey::ArrowLeft));
            EXPECT_EQ(editor.input().selection().caret, *it) << c.text;
        }
        // Backspace after the first grapheme removes all of it.
        load(c.text.substr(0, c.stops[0]) + "|" + c.text.substr(c.stops[0]));
        send(editor, K(NamedKey::Backspace));
        EXPECT_EQ(editor.text(), c.text.substr(c.stops[0])) << c.text;
    }
}

TEST_F(CodeEditorTest, ClicksNeverLandInsideAGrapheme) {
    // The byte layout is "a" at [0,1), the family at [1,19), e plus acute at [19,22) and the CJK
    // character at [22,25). That gives exactly the boundaries listed below.
    const std::string text = "a\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301\u6F22";
    load(text);
    const std::vector<std::size_t> boundaries{0, 1, 19, 22, 25};
    // The sweep clicks every 1.5 px from x=8 to x=126.5 on the first line. Each click may pick any
    // boundary, but never an offset inside a grapheme.
    for (double x = 0; x < 120; x += 1.5) {
        click(editor, {kEditorRect.x0 + 8 + x, 12});
        const std::size_t caret = editor.input().selection().caret;
        EXPECT_THAT(boundaries, ::testing::Contains(caret)) << "x " << x;
    }
}

// Selection is {anchor, caret}. A double-click at offset 9, inside "name", selects the word [7,
// 11).
TEST_F(CodeEditorTest, MouseSelectsByClickDoubleClickTripleClickAndDrag) {
    load("SELECT name FROM tracks\nWHERE id = 1");
    const Point on_name = point_at(9);
    click(editor, on_name, 2);
    EXPECT_EQ(editor.input().selection(), (Selection{7, 11}));
    load("SELECT unit_price FROM t");
    // Offset 12 lies inside "unit_price" at [7, 17). The underscore does not split the word.
    click(editor, point_at(12), 2);
    EXPECT_EQ(editor.input().selection(), (Selection{7, 17})) << "snake_case names are one word";
    load("SELECT name FROM tracks\nWHERE id = 1");
    // A triple-click selects the whole line including its line break: "SELECT name FROM tracks\n"
    // is 24 bytes.
    click(editor, on_name, 3);
    EXPECT_EQ(editor.input().selection(), (Selection{0, 24}));

    // Both points are taken before the press, because `point_at` moves the selection. The press
    // captures the pointer, the move drags the caret to offset 6, and the release frees the
    // capture.
    const Point from = point_at(0);
    const Point to = point_at(6);
    send(editor, PointerButtonEvent{from, 1, PointerButton::Left, KeyState::Pressed, 1, {}});
    EXPECT_TRUE(editor.captures_pointer());
    send(editor, PointerMoveEvent{to, 1, {}});
    send(editor, PointerButtonEvent{to, 1, PointerButton::Left, KeyState::Released, 1, {}});
    EXPECT_FALSE(editor.captures_pointer());
    EXPECT_EQ(editor.input().selection(), (Selection{0, 6}));

    // The anchor stays at 0 from the drag, so only the caret is expected to move.
    click(editor, point_at(11), 1, kShift);  // shift-click extends from the anchor
    EXPECT_EQ(editor.input().selection().caret, 11u);
}

// Ctrl+A then Ctrl+C copies everything, and Ctrl+X leaves the text empty. The paste turns both CR
// LF and a lone CR into LF.
TEST_F(CodeEditorTest, ClipboardCopiesCutsAndPastesWithNormalisedLineBreaks) {
    load("SELECT |1");
    send(editor, C('a', kCtrl));
    send(editor, C('c', kCtrl));
    EXPECT_EQ(clipboard.text(), "SELECT 1");
    send(editor, C('x', kCtrl));
    EXPECT_EQ(editor.text(), "");
    clipboard.set_text("SELECT 1\r\nFROM t\rWHERE x");
    send(editor, C('v', kCtrl));
    EXPECT_EQ(shown(), "SELECT 1\nFROM t\nWHERE x|");
    // The paste and the cut are one undo step each. The first undo empties the text again and the
    // second brings back "SELECT 1".
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "");
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "SELECT 1");
}

// Undo groups a run of typed characters and keeps Enter and Backspace as steps of their own. Undo
// goes from "SEL\n1" to "SEL\n12", then "SEL\n", then "SEL", then "". Redo works with both
// Ctrl+Shift+Z and Ctrl+Y and puts the caret after the text it restores.
TEST_F(CodeEditorTest, UndoAndRedoFollowTypingRunsThroughTheKeys) {
    load("|");
    send(editor, T("S"));
    send(editor, T("E"));
    send(editor, T("L"));
    send(editor, K(NamedKey::Enter));
    send(editor, T("1"));
    send(editor, T("2"));
    send(editor, K(NamedKey::Backspace));
    EXPECT_EQ(editor.text(), "SEL\n1");
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "SEL\n12");
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "SEL\n");
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "SEL");
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "");
    send(editor, C('z', kCtrlShift));
    EXPECT_EQ(shown(), "SEL|");
    send(editor, C('y', kCtrl));
    EXPECT_EQ(shown(), "SEL\n|");
}

// Named actions reach the same commands as keys. select-all gives {0, 8}, and delete-backward
// removes the selection. `take_dirty` reports the change once and then resets. An unknown action
// name returns false.
TEST_F(CodeEditorTest, SemanticKeyActionsRunTheSameCommands) {
    load("SELECT |1");
    EventContext cx = context();
    EXPECT_TRUE(editor.perform_semantic_action("vesk.key-action:select-all", SemanticAction::activate(), cx));
    EXPECT_EQ(editor.input().selection(), (Selection{0, 8}));
    EXPECT_TRUE(
        editor.perform_semantic_action("vesk.key-action:delete-backward", SemanticAction::activate(), cx));
    EXPECT_EQ(editor.text(), "");
    EXPECT_TRUE(editor.take_dirty());
    EXPECT_FALSE(editor.take_dirty());
    EXPECT_FALSE(
        editor.perform_semantic_action("vesk.key-action:no-such-thing", SemanticAction::activate(), cx));
}

// Colour of the first drawn run whose text starts with `prefix`.
std::optional<Color> colour_of(const Scene& scene, std::string_view prefix) {
    // Runs are scanned in draw order and matched by prefix, so a short prefix such as "y" finds
    // the first run that merely begins with it. The result is nullopt when no run matches.
    for (const cmd::Text* t : scene.texts()) {
        if (std::string_view(t->text).starts_with(prefix)) return t->color;
    }
    return std::nullopt;
}

// A tokenizer of a toy language: upper-case words are keywords, digits numbers, <…> strings that may run over
// lines, and "#" starts a comment to the end of the line. Enough to see that the editor draws the tokens it
// is handed and carries the open state from line to line.
class ToyTokenizer final : public Tokenizer {
  public:
    // Token offsets are relative to `block`. Characters that are not covered, such as spaces and
    // lower-case letters, get no token. The return value is the state for the next block: 0 means
    // nothing is open, 1 means inside an unclosed <…> string, and 2 means a comment ran to the end
    // of a block that does not end its line.
    std::uint32_t tokenize(std::string_view block, std::uint32_t state, bool ends_line,
                           std::vector<CodeToken>& out) const override {
        // This counts calls so a test can see whether the editor tokenized again. It is `mutable`
        // because `tokenize` is const.
        ++calls;
        std::size_t i = 0;
        // In state 1 the block opens inside a string. For "y> FROM t" the close is at 1, so [0, 2)
        // becomes a String token and scanning goes on from 2. Without a '>' the whole block is
        // string and state 1 carries on.
        if (state == 1) {
            const std::size_t close = block.find('>');
            const std::size_t end = close == std::string_view::npos ? block.size() : close + 1;
            out.push_back({0, end, TokenKind::String});
            if (close == std::string_view::npos) return 1;
            i = end;
        }
        while (i < block.size()) {
            const char c = block[i];
            std::size_t end = i + 1;
            // An unclosed '<' returns 1 straight away, because the rest of the block belongs to
            // the string.
            if (c == '<') {
                const std::size_t close = block.find('>', i);
                end = close == std::string_view::npos ? block.size() : close + 1;
                out.push_back({i, end, TokenKind::String});
                if (close == std::string_view::npos) return 1;
            } else if (c == '#') {
                out.push_back({i, block.size(), TokenKind::Comment});
                return ends_line ? 0 : 2;
            } else if (c >= 'A' && c <= 'Z') {
                while (end < block.size() && block[end] >= 'A' && block[end] <= 'Z') ++end;
                out.push_back({i, end, TokenKind::Keyword});
            } else if (c >= '0' && c <= '9') {
                while (end < block.size() && block[end] >= '0' && block[end] <= '9') ++end;
                out.push_back({i, end, TokenKind::Number});
            }
            // Keywords and numbers have already pushed `end` past their run. Any other character
            // advances by one.
            i = end;
        }
        return 0;
    }
    // This holds the number of `tokenize` calls, read by the test below.
    mutable int calls = 0;
};

TEST_F(CodeEditorTest, DrawsTheTokensItsTokenizerHandsItAndCarriesOpenStateAcrossLines) {
    const Colors& c = theme.colors;
    // The logical lines are "SELECT 42 <a b> # note", "<x" and "y> FROM t". The second opens a
    // string that the third closes.
    load("SELECT 42 <a b> # note\n<x\ny> FROM t");
    // With no tokenizer set, each line is drawn as plain text in the theme's text colour.
    EXPECT_EQ(colour_of(draw(editor, kEditorRect), "SELECT"), c.text) << "no tokenizer: plain text";

    auto tokenizer = std::make_shared<ToyTokenizer>();
    editor.set_tokenizer(tokenizer);
    const Scene scene = draw(editor, kEditorRect);
    // As checked here, Keyword draws in primary, Number in accent_3, String in accent_2 and
    // Comment in text_muted.
    EXPECT_EQ(colour_of(scene, "SELECT"), c.primary);
    EXPECT_EQ(colour_of(scene, "42"), c.accent_3);
    EXPECT_EQ(colour_of(scene, "<a b>"), c.accent_2);
    EXPECT_EQ(colour_of(scene, "# note"), c.text_muted);
    EXPECT_EQ(colour_of(scene, "<x"), c.accent_2);
    // "y>" is a string only because the state 1 returned for "<x" is passed into the tokenizing of
    // the next line.
    EXPECT_EQ(colour_of(scene, "y>"), c.accent_2) << "the open string goes on in the next line";
    EXPECT_EQ(colour_of(scene, "FROM"), c.primary);

    // Setting the same tokenizer again keeps what was tokenized.
    const int calls = tokenizer->calls;
    // Passing the same shared tokenizer again must not drop cached tokens, so a redraw makes no
    // new calls.
    editor.set_tokenizer(tokenizer);
    draw(editor, kEditorRect);
    EXPECT_EQ(tokenizer->calls, calls);

    // Removing the string's opening re-tokenizes the next line, whose own text did not change.
    editor.input().set_selection({23, 24});
    send(editor, K(NamedKey::Delete));
    ASSERT_EQ(editor.text(), "SELECT 42 <a b> # note\nx\ny> FROM t");
    const Scene after = draw(editor, kEditorRect);
    EXPECT_EQ(colour_of(after, "y"), c.text);
    EXPECT_EQ(colour_of(after, "FROM"), c.primary);

    // Passing nullptr removes the tokenizer, and drawing returns to plain text.
    editor.set_tokenizer(nullptr);
    EXPECT_EQ(colour_of(draw(editor, kEditorRect), "SELECT"), c.text);
}

// The 160 px width makes the 74-byte line (word0 to word9 are 6 bytes each, word10 and word11 are
// 7) wrap into more than three visual lines.
TEST_F(CodeEditorTest, SoftWrapsAtItsWidthAndMovesByVisualLines) {
    editor.set_rect({0, 0, 160, 400});
    std::string line;
    for (int i = 0; i < 12; ++i) line += "word" + std::to_string(i) + " ";
    load("|" + line);
    const double lh = editor.input().line_height();
    EXPECT_GT(editor.content_height(), 3 * lh);
    const double y0 = editor.input().caret_rect().y0;
    // End goes to the end of the visual line, not the logical line. The y stays the same and the
    // caret ends before the line's last byte.
    send(editor, K(NamedKey::End));
    EXPECT_DOUBLE_EQ(editor.input().caret_rect().y0, y0) << "End stays on the first visual line";
    EXPECT_LT(editor.input().selection().caret, line.size());
    send(editor, K(NamedKey::Home));
    // Home returns to offset 0. ArrowDown then moves one visual line down while staying inside the
    // same logical line, so the caret is past 0.
    send(editor, K(NamedKey::ArrowDown));
    EXPECT_NEAR(editor.input().caret_rect().y0, y0 + lh, 0.5);
    EXPECT_GT(editor.input().selection().caret, 0u);
    // Every drawn run fits in the editor's width.
    const Scene scene = draw(editor, {0, 0, 160, 400});
    // The extra half pixel allows for rounding in the measured run widths.
    for (const cmd::Text* t : scene.texts()) EXPECT_LE(t->origin.x + t->size.width, 160.5) << t->text;
}

TEST_F(CodeEditorTest, WithoutWrapALongLineScrollsSideways) {
    // This editor is built on its own, so it needs its own renderer, rect and focus. It uses no
    // wrap and plain language.
    CodeEditor plain = CodeEditor::local().with_language(Language::Plain, 13, WrapMode::None);
    plain.input().set_renderer(&renderer);
    plain.set_rect({0, 0, 200, 100});
    plain.set_focus(true);
    // End on the 200-character first line moves the caret past the 200 px width. The view scrolls
    // sideways to keep the caret inside, and the content is still two lines tall.
    plain.input().set_text(std::string(200, 'x') + "\nshort");
    plain.input().set_selection(edit::Selection::at(0));
    EXPECT_EQ(plain.input().scroll_x(), 0);
    send(plain, K(NamedKey::End));
    EXPECT_GT(plain.input().scroll_x(), 0);
    const Rect caret = plain.input().caret_rect();
    EXPECT_LE(caret.x0, 200);
    EXPECT_NEAR(plain.content_height(), 2 * plain.input().line_height(), 0.5);
}

// There are 100 lines "SELECT i;\n" in a 120 px high editor. The trailing LF adds an empty last
// line.
TEST_F(CodeEditorTest, ScrollsToKeepTheCaretVisibleAndByTheWheel) {
    editor.set_rect({0, 0, 400, 120});
    std::string text;
    for (int i = 0; i < 100; ++i) text += "SELECT " + std::to_string(i) + ";\n";
    load("|" + text);
    EXPECT_EQ(editor.input().scroll_y(), 0);
    // Ctrl+End scrolls just enough to show the caret, within 0.01 px. At the end, scroll_y equals
    // content height minus the text-area height, which is the largest scroll.
    send(editor, K(NamedKey::End, kCtrl));
    const Rect area = editor.input().text_area();
    const Rect caret = editor.input().caret_rect();
    EXPECT_GT(editor.input().scroll_y(), 0);
    EXPECT_GE(caret.y0, area.y0 - 0.01);
    EXPECT_LE(caret.y1, area.y1 + 0.01);
    const double bottom = editor.input().scroll_y();
    EXPECT_NEAR(bottom, editor.content_height() - area.height(), 0.01);

    // Page keys move the caret a screen at a time and the view follows.
    send(editor, K(NamedKey::Home, kCtrl));
    send(editor, K(NamedKey::PageDown));
    const std::size_t paged = editor.input().selection().caret;
    EXPECT_GT(paged, 0u);
    send(editor, K(NamedKey::PageDown));
    EXPECT_GT(editor.input().selection().caret, paged);
    EXPECT_GT(editor.input().scroll_y(), 0);
    EXPECT_LE(editor.input().caret_rect().y1, area.y1 + 0.01);
    // This returns to the bottom so the wheel tests below start from the largest scroll.
    send(editor, K(NamedKey::End, kCtrl));

    // A negative line amount scrolls up. A huge one clamps to 0, and a huge positive pixel amount
    // clamps back to the largest scroll.
    send(editor, WheelEvent{{50, 50}, 1, 0, -5, WheelUnit::Lines, {}});
    EXPECT_LT(editor.input().scroll_y(), bottom);
    send(editor, WheelEvent{{50, 50}, 1, 0, -1000, WheelUnit::Lines, {}});
    EXPECT_EQ(editor.input().scroll_y(), 0);
    send(editor, WheelEvent{{50, 50}, 1, 0, 1e6, WheelUnit::Pixels, {}});
    EXPECT_NEAR(editor.input().scroll_y(), bottom, 0.01);
    // Only the visible lines are drawn (each line is one run: this editor has no tokenizer).
    const Scene scene = draw(editor, {0, 0, 400, 120});
    EXPECT_LT(scene.texts().size(), 40u);
    EXPECT_NE(scene.find_text("SELECT 99;"), nullptr);
    EXPECT_EQ(scene.find_text("SELECT 5;"), nullptr);
}

// The test takes the line height to be 1.25 times the size, 16.875 here. Adding 2*lh to both
// sides, the first check says one line's content height is below one line height and the second
// says two lines are above it.
TEST_F(CodeEditorTest, ContentHeightSizesOneLineBelowOneLineHeightAtSize13_5) {
    load("SELECT 1");
    const double lh = 13.5 * 1.25;
    EXPECT_GT(editor.content_height(), 0);
    EXPECT_LT(editor.content_height() + 2 * lh, 3 * lh);
    load("SELECT 1\nFROM t");
    EXPECT_GT(editor.content_height() + 2 * lh, 3 * lh);
    EXPECT_EQ(editor.font_size(), 13.5);
}

// More than 1 MiB of SQL lines are pasted at once. The editor must keep every byte, yet shape only
// the blocks it draws, fewer than 100.
TEST_F(CodeEditorTest, PastingAMegabyteLosesNothingAndShapesOnlyWhatIsShown) {
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) {
        big += "SELECT col_" + std::to_string(i) + " FROM table_" + std::to_string(i % 97) +
               " WHERE id = " + std::to_string(i) + ";\n";
    }
    load("|");
    clipboard.set_text(big);
    send(editor, C('v', kCtrl));
    ASSERT_EQ(editor.text(), big);
    draw(editor, kEditorRect);
    EXPECT_LT(editor.input().layout().shaped_block_count(), 100u);
    // Typing at the end and then at the start must keep the text exact. The shaped count stays
    // bounded after drawing at the top.
    send(editor, T("x"));
    EXPECT_EQ(editor.text(), big + "x");
    send(editor, K(NamedKey::Home, kCtrl));
    send(editor, T("y"));
    draw(editor, kEditorRect);
    EXPECT_EQ(editor.text(), "y" + big + "x");
    EXPECT_LT(editor.input().layout().shaped_block_count(), 200u);
    // "y", "x" and the whole paste are one undo step each, so three undos empty the text.
    send(editor, C('z', kCtrl));
    send(editor, C('z', kCtrl));
    send(editor, C('z', kCtrl));
    EXPECT_EQ(editor.text(), "");
}

TEST_F(CodeEditorTest, AVeryLongLineIsCutIntoBlocksButEditsAsOneLine) {
    // Each repeat is 15 bytes and 13 code points, since each é is 2 bytes. The loop builds a
    // single line of about 1 MiB with no line break.
    std::string line;
    while (line.size() < (1u << 20)) line += "abc def, \u00e9t\u00e9 ";
    load("|");
    clipboard.set_text(line);
    send(editor, C('v', kCtrl));
    ASSERT_EQ(editor.text(), line);
    // The layout cuts the one logical line into more than 400 blocks, yet a draw shapes fewer than
    // 20 of them.
    EXPECT_GT(editor.input().layout().block_count(), 400u);
    draw(editor, kEditorRect);
    EXPECT_LT(editor.input().layout().shaped_block_count(), 20u);
    // Moving across a block boundary steps one grapheme, and the logical line is still the whole text.
    send(editor, K(NamedKey::Home, kCtrl));
    // Every character here is a grapheme of one code point. So 2100 ArrowRight presses must land
    // after exactly 2100 code points, with no step skipped or doubled wherever a block ends.
    for (int i = 0; i < 2100; ++i) send(editor, K(NamedKey::ArrowRight));
    const std::size_t caret = editor.input().selection().caret;
    EXPECT_EQ(edit::code_point_count(std::string_view(line).substr(0, caret)), 2100u);
    send(editor, T("Z"));
    EXPECT_EQ(editor.text().size(), line.size() + 1);
    EXPECT_EQ(editor.input().layout().line_at(editor.text(), 5),
              (std::pair<std::size_t, std::size_t>{0, line.size() + 1}));
    send(editor, K(NamedKey::End, kCtrl));
    send(editor, T("!"));
    EXPECT_EQ(editor.text().back(), '!');
}

// The saved state carries the selection and scroll. The second editor receives the same text
// through `set_text` before `set_state` restores them.
TEST_F(CodeEditorTest, StateKeepsCaretSelectionAndScroll) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
    editor.set_rect({0, 0, 400, 120});
    load(text);
    editor.input().set_selection({100, 120});
    editor.input().set_scroll_y(200);
    const auto state = editor.get_state();
    ASSERT_TRUE(state);

    CodeEditor other = CodeEditor::local().with_language(Language::Sql, 13.5);
    other.input().set_renderer(&renderer);
    other.set_rect({0, 0, 400, 120});
    other.input().set_text(text);
    other.set_state(*state);
    EXPECT_EQ(other.input().selection(), (Selection{100, 120}));
    EXPECT_DOUBLE_EQ(other.input().scroll_y(), 200);
    const auto review = other.text_review();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->caret, 120u);
    EXPECT_EQ(review->selection_anchor, 100u);
    // Out-of-range values are clamped: a caret of 1e12 becomes the text size and an anchor of -4
    // becomes 0, giving {0, size}.
    other.set_state(nlohmann::json{{"caret", 1e12}, {"anchor", -4}});  // nonsense is clamped
    EXPECT_EQ(other.input().selection(), (Selection{0, text.size()}));
}

// The node's value is the editor text and its id comes from `with_id`. The code text-input kind is
// reported only while the editor has focus.
TEST_F(CodeEditorTest, AccessibilityDescribesTheEditorWithItsText) {
    load("SELECT 1");
    const auto node = editor.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, Role::MultilineTextField);
    EXPECT_EQ(node->value, "SELECT 1");
    EXPECT_EQ(node->id, "sql-editor");
    EXPECT_TRUE(node->focused);
    EXPECT_EQ(editor.text_input_kind(), TextInputKind::Code);
    editor.set_focus(false);
    EXPECT_EQ(editor.text_input_kind(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------------
// Binding to document text
// ---------------------------------------------------------------------------------------------------------------

struct BoundEditorTest : CodeEditorTest {
    // The document owns the text object under the root key "sql". `sql` is its id, which the
    // editor binds to.
    crdt::Document doc;
    crdt::ObjId sql;

    // The text is seeded before `bind_text`, so the bound editor starts out showing it.
    void SetUp() override {
        CodeEditorTest::SetUp();
        auto made = doc.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
        ASSERT_TRUE(made);
        sql = *made;
        ASSERT_TRUE(doc.splice_text(sql, 0, 0, "SELECT name FROM tracks"));
        editor.bind_text(doc, sql);
    }
    // Commit runs only when the editor holds local edits not yet written to the document.
    void commit() {
        EventContext cx = context();
        if (editor.needs_commit()) editor.commit(cx);
    }
};

// Typing marks the editor as needing a commit. One commit writes the insertion into the document,
// and a later pull finds no change, because the write was its own.
TEST_F(BoundEditorTest, ShowsTheDocumentTextAndCommitsLocalEditsAsOneSplice) {
    EXPECT_EQ(editor.text(), "SELECT name FROM tracks");
    EXPECT_FALSE(editor.needs_commit());
    editor.input().set_selection(Selection::at(11));
    send(editor, T(", id"));
    EXPECT_TRUE(editor.needs_commit());
    commit();
    EXPECT_FALSE(editor.needs_commit());
    EXPECT_EQ(doc.text(sql), "SELECT name, id FROM tracks");
    EXPECT_FALSE(editor.pull());  // its own write is no remote change
}

// Document text keeps its CR LF bytes exactly, unlike a paste, which normalises them. The bytes
// are "SELECT 1" [0,8), CR 8, LF 9, "FROM t" [10,16), CR 16, LF 17, "WHERE x" [18,25).
TEST_F(BoundEditorTest, CrLfTextFromTheDocumentIsOneLineBreakAndStaysByteExact) {
    const std::string crlf = "SELECT 1\r\nFROM t\r\nWHERE x";
    ASSERT_TRUE(doc.splice_text(sql, 0, doc.length(sql), crlf));
    ASSERT_TRUE(editor.pull());
    EXPECT_EQ(editor.text(), crlf);
    const double line = editor.input().line_height();
    editor.input().set_selection(Selection::at(crlf.size()));
    EXPECT_NEAR(editor.input().caret_rect().y0 - point_at(0).y, 2 * line, line)
        << "three lines, no blank ones";

    // Arrows step over CR LF as one break: the caret never stops between CR and LF.
    std::vector<std::size_t> stops;
    editor.input().set_selection(Selection::at(0));
    for (std::size_t i = 0; i < crlf.size(); ++i) {
        send(editor, K(NamedKey::ArrowRight));
        stops.push_back(editor.input().selection().caret);
    }
    // 9 and 17 fall between a CR and its LF, so the caret never stops there. 10 is the start of
    // "FROM t".
    EXPECT_THAT(stops, ::testing::Not(::testing::Contains(9u)));
    EXPECT_THAT(stops, ::testing::Not(::testing::Contains(17u)));
    EXPECT_THAT(stops, ::testing::Contains(10u));
    editor.input().set_selection(Selection::at(10));
    send(editor, K(NamedKey::ArrowLeft));
    // Left from 10 skips both CR and LF and lands at 8.
    EXPECT_EQ(editor.input().selection().caret, 8u);
    editor.input().set_selection(Selection::at(3));
    send(editor, K(NamedKey::ArrowDown));
    EXPECT_EQ(editor.input().selection().caret, 13u) << "the column is kept across the CR LF";

    // Typing at the end of a line, then Backspace at the start of the next one, keep the other breaks.
    editor.input().set_selection(Selection::at(8));
    // After "0" is typed at 8, the CR sits at 9 and the LF at 10. Backspace at 11 removes both
    // bytes, leaving the second CR LF untouched.
    send(editor, T("0"));
    editor.input().set_selection(Selection::at(11));
    send(editor, K(NamedKey::Backspace));
    commit();
    EXPECT_EQ(doc.text(sql), "SELECT 10FROM t\r\nWHERE x") << "Backspace takes the whole CR LF";
    EXPECT_EQ(editor.text(), *doc.text(sql));
}

// Each case first brings the document back to the starting text and pulls. It then applies a
// remote splice and checks where the selection moved. All text is ASCII, so positions equal byte
// offsets.
TEST_F(BoundEditorTest, RemoteSplicesBeforeInsideAndAfterTheCaretKeepItOnItsCharacter) {
    struct Case {
        const char* what;
        std::size_t pos, remove;
        std::string insert;
        Selection expected;
    };
    // Selection "name " [7, 12): the caret sits before "FROM".
    const Case cases[] = {
        {"insert before", 0, 0, "-- top\n", {14, 19}},
        {"delete before", 0, 7, "", {0, 5}},
        {"insert inside the selection", 9, 0, "XX", {7, 14}},
        {"insert at the caret", 12, 0, "DISTINCT ", {7, 21}},
        {"insert after", 23, 0, " t", {7, 12}},
        {"replace after", 17, 6, "albums", {7, 12}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vesk_ui::doc::splice_text_diffed(doc, sql, "SELECT name FROM tracks"));
        editor.pull();
        editor.input().set_selection({7, 12});
        ASSERT_TRUE(doc.splice_text(sql, c.pos, c.remove, c.insert)) << c.what;
        EXPECT_TRUE(editor.pull()) << c.what;
        EXPECT_EQ(editor.text(), *doc.text(sql)) << c.what;
        EXPECT_EQ(editor.input().selection(), c.expected) << c.what;
    }
    // The character after the caret is "F" of FROM in every case where it survived.
    EXPECT_EQ(editor.text().substr(editor.input().selection().caret, 4), "FROM");
}

// Document positions count code points while editor offsets count bytes. Code point 10 is 8 ASCII
// characters, plus é, plus the emoji, which is byte 14. The 3-byte CJK character moves the caret
// from "FROM" by 3 bytes.
TEST_F(BoundEditorTest, RemoteChangesUseCodePointPositions) {
    ASSERT_TRUE(vesk_ui::doc::splice_text_diffed(doc, sql, "SELECT '\u00e9\U0001F600' FROM t"));
    editor.pull();
    editor.input().set_selection(Selection::at(editor.text().find("FROM")));
    ASSERT_TRUE(doc.splice_text(sql, 10, 0, "\u6F22"));  // after the emoji (code points: 8 + é + emoji)
    editor.pull();
    EXPECT_EQ(editor.text(), "SELECT '\u00e9\U0001F600\u6F22' FROM t");
    EXPECT_EQ(editor.text().substr(editor.input().selection().caret), "FROM t");
}

TEST_F(BoundEditorTest, UncommittedLocalTypingMergesWithARemoteChange) {
    // Offset 23 is the end of "SELECT name FROM tracks".
    editor.input().set_selection(Selection::at(23));
    send(editor, T(" LIMIT 5"));  // not committed yet
    ASSERT_TRUE(doc.splice_text(sql, 0, 0, "-- hi\n"));
    // The pull merges the uncommitted local typing with the remote insertion at the start. After
    // it, the document holds both edits, nothing is left to commit, and the caret stays at the
    // end.
    EXPECT_TRUE(editor.pull());
    EXPECT_EQ(editor.text(), "-- hi\nSELECT name FROM tracks LIMIT 5");
    EXPECT_EQ(*doc.text(sql), editor.text());
    EXPECT_EQ(editor.input().selection(), Selection::at(editor.text().size()));
    EXPECT_FALSE(editor.needs_commit());
}

// Both editors share one document. The first types at the start and the second at the end. Each
// round, the first commits, the second pulls and commits, and the first pulls, so ten rounds give
// ten a's before and ten b's after.
TEST_F(BoundEditorTest, TwoEditorsOnOneDocumentConvergeWhileBothType) {
    CodeEditor second = CodeEditor::local().with_language(Language::Sql, 13.5);
    second.input().set_renderer(&renderer);
    second.set_rect(kEditorRect);
    second.set_focus(true);
    second.bind_text(doc, sql);
    editor.input().set_selection(Selection::at(0));
    second.input().set_selection(Selection::at(23));
    for (int round = 0; round < 10; ++round) {
        send(editor, T("a"));
        send(second, T("b"));
        commit();
        second.pull();
        EventContext cx = context();
        if (second.needs_commit()) second.commit(cx);
        editor.pull();
    }
    EXPECT_EQ(editor.text(), "aaaaaaaaaaSELECT name FROM tracksbbbbbbbbbb");
    EXPECT_EQ(second.text(), editor.text());
    EXPECT_EQ(*doc.text(sql), editor.text());
}

// Two replicas start from the same committed "SELECT 1", and each gets its own bound editor. The
// fixed seed makes the random edits the same on every run.
TEST(BoundEditorReplicas, EditorsOnTwoReplicasConvergeWhileBothTypeConcurrently) {
    TextRenderer renderer;
    MemoryClipboard clipboard;
    crdt::Document a, b;
    const crdt::ObjId sql = *a.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
    ASSERT_TRUE(a.splice_text(sql, 0, 0, "SELECT 1"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(b.apply_changes(a.changes()));

    auto make = [&](crdt::Document& d) {
        CodeEditor e = CodeEditor::local().with_language(Language::Sql, 13.5);
        e.input().set_renderer(&renderer);
        e.set_rect(kEditorRect);
        e.set_focus(true);
        e.bind_text(d, sql);
        return e;
    };
    CodeEditor ea = make(a), eb = make(b);
    std::mt19937 rng(7);
    // The text is ASCII only, so any byte offset in [0, size] is a valid caret. Roughly one edit
    // in four is a Backspace on a non-empty text, and every edit is committed into its replica at
    // once.
    auto type_somewhere = [&](CodeEditor& e, char c) {
        EventContext cx;
        cx.text = &renderer;
        cx.clipboard = &clipboard;
        const std::size_t size = e.text().size();
        e.input().set_selection(Selection::at(std::uniform_int_distribution<std::size_t>(0, size)(rng)));
        if (rng() % 4 == 0 && size > 0) {
            e.handle_event(KeyEvent{Key::named_key(NamedKey::Backspace), KeyState::Pressed, {}, false}, cx);
        } else {
            e.handle_event(TextInputEvent{std::string(1, c)}, cx);
        }
        if (e.needs_commit()) e.commit(cx);
    };
    // Changes are exchanged only in rounds 2, 5, 8 and so on. Between exchanges, each replica
    // piles up edits the other has not seen.
    for (int round = 0; round < 40; ++round) {
        type_somewhere(ea, static_cast<char>('a' + round % 26));
        type_somewhere(eb, static_cast<char>('A' + round % 26));
        ASSERT_TRUE(a.commit());
        ASSERT_TRUE(b.commit());
        // Exchange every few rounds, so edits pile up concurrently.
        if (round % 3 == 2) {
            ASSERT_TRUE(a.apply_changes(b.changes()));
            ASSERT_TRUE(b.apply_changes(a.changes()));
            ea.pull();
            eb.pull();
        }
    }
    // A final exchange and pull must leave both documents and both editors with the same text.
    ASSERT_TRUE(a.apply_changes(b.changes()));
    ASSERT_TRUE(b.apply_changes(a.changes()));
    ea.pull();
    eb.pull();
    EXPECT_EQ(*a.text(sql), *b.text(sql));
    EXPECT_EQ(ea.text(), *a.text(sql));
    EXPECT_EQ(eb.text(), ea.text());
}

TEST(BoundEditorReplicas, TypingPushedBeforeARemoteChangeAtTwoPlacesStaysInPlaceAndUndoes) {
    TextRenderer renderer;
    crdt::Document mine, theirs;
    const crdt::ObjId sql = *mine.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
    ASSERT_TRUE(mine.splice_text(sql, 0, 0, "SELECT name, title FROM tracks"));
    ASSERT_TRUE(mine.commit());
    ASSERT_TRUE(theirs.apply_changes(mine.changes()));
    CodeEditor editor = CodeEditor::local().with_language(Language::Sql, 13.5);
    editor.input().set_renderer(&renderer);
    editor.set_rect(kEditorRect);
    editor.set_focus(true);
    editor.bind_text(mine, sql);

    // Local: ", id" typed after "name" and ", title" deleted; remote: one change at the start and the end.
    EventContext cx;
    cx.text = &renderer;
    // {11, 18} is ", title" in "SELECT name, title FROM tracks". Backspace deletes it and ", id"
    // is typed in its place, while the other replica edits the start and the end.
    editor.input().set_selection({11, 18});
    editor.handle_event(KeyEvent{Key::named_key(NamedKey::Backspace), KeyState::Pressed, {}, false}, cx);
    editor.handle_event(TextInputEvent{", id"}, cx);
    ASSERT_TRUE(theirs.splice_text(sql, 0, 0, "-- q\n"));
    ASSERT_TRUE(theirs.splice_text(sql, theirs.length(sql), 0, " LIMIT 5"));
    ASSERT_TRUE(theirs.commit());

    // The frame: push the local edits, then pull the collaborator's change, then replay its patches.
    ASSERT_TRUE(editor.needs_commit());
    editor.commit(cx);
    ASSERT_TRUE(mine.apply_changes(theirs.changes()));
    EXPECT_TRUE(editor.pull());
    const std::string expected = "-- q\nSELECT name, id FROM tracks LIMIT 5";
    EXPECT_EQ(*mine.text(sql), expected);
    EXPECT_EQ(editor.text(), expected);
    EXPECT_EQ(editor.input().selection(), Selection::at(expected.find(" FROM")));

    // Undo of one's own typing survives the collaborator's edits on both sides of it.
    ASSERT_TRUE(editor.input().undo());
    EXPECT_EQ(editor.text(), "-- q\nSELECT name FROM tracks LIMIT 5");
    ASSERT_TRUE(editor.input().undo());
    EXPECT_EQ(editor.text(), "-- q\nSELECT name, title FROM tracks LIMIT 5");
}

}  // namespace
}  // namespace vesk_ui::widget::code_editor
