// The value viewer: what it shows for each kind of cell, and that its text can be selected and copied but
// not changed.
#include "views/value_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_ui/clipboard.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {
namespace {

// Each case pairs a cell with the exact string value_viewer_text must return; SCOPED_TRACE at the
// loop puts the case's name on any failure. Binary cells show their size, then UTF-8 text when the
// bytes decode, then a hex dump with '.' for unprintable bytes. JSON objects and arrays are
// pretty-printed with two-space indents and their key order kept. Anything else, including broken
// JSON and JSON scalars, comes back as stored.
TEST(ValueViewerText, ShowsNullBytesPrettyJsonAndOtherTextsUnchanged) {
    struct Case {
        const char* name;
        Cell cell;
        std::string shown;
    };
    // In the 70000 case, BlobCell's first field is the full size while the string holds only the
    // 17 bytes kept, so the header names both. The dump wraps after 16 bytes, so byte 17 starts a
    // row at offset 00000010. The first binary case uses the length constructor so the trailing
    // zero byte is kept and dumps as 00.
    const std::vector<Case> cases = {
        {"NULL", NullCell{}, "NULL"},
        {"binary: size and hex dump", BlobCell{3, std::string("\x89P\0", 3)},
         "3 bytes\n00000000  89 50 00                                          |.P.|"},
        {"binary that is UTF-8: its text, then the dump", BlobCell{5, "h\xc3\xa9\n!"},
         "5 bytes\n\nUTF-8 text\nh\xc3\xa9\n!\n\nHex\n"
         "00000000  68 c3 a9 0a 21                                    |h...!|"},
        {"binary cut by the bounds says how much it shows", BlobCell{70000, std::string(17, 'a')},
         "70000 bytes, the first 17 shown\n\nUTF-8 text\n" + std::string(17, 'a') + "\n\nHex\n" +
             "00000000  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
             "00000010  61                                                |a|"},
        {"empty binary", BlobCell{0, {}}, "0 bytes"},
        {"number", std::int64_t{42}, "42"},
        {"JSON object keeps its key order", std::string(R"({"z":1,"a":[true,null],"s":"x"})"),
         "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null\n  ],\n  \"s\": \"x\"\n}"},
        {"JSON array after white space", std::string(" [1, 2]"), "[\n  1,\n  2\n]"},
        {"broken JSON stays as stored", std::string(R"({"a": )"), R"({"a": )"},
        {"a JSON scalar is just text", std::string("\"quoted\""), "\"quoted\""},
        {"plain text with line breaks", std::string("line 1\nline 2"), "line 1\nline 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_viewer_text(c.cell), c.shown);
    }
}

// The fixture owns the renderer, theme and clipboard. Contexts built by context() hold raw
// pointers to them, so these members must outlive every event sent during a test.
class ValueViewerTest : public ::testing::Test {
  protected:
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();
    vesk_ui::MemoryClipboard clipboard;

    vesk_ui::EventContext context() {
        vesk_ui::EventContext cx;
        cx.clipboard = &clipboard;
        cx.text = &text;
        cx.theme = &theme;
        return cx;
    }
    // Sends only a Pressed event, with no matching release, and uses a fresh context for each key.
    void key(ValueViewer& viewer, vesk_ui::Key k, vesk_ui::Modifiers mods = {}) {
        vesk_ui::EventContext cx = context();
        viewer.handle_event(vesk_ui::KeyEvent{std::move(k), vesk_ui::KeyState::Pressed, mods, false}, cx);
    }
};

// Every editing path is tried: text input, Backspace, Enter, Ctrl+V and Ctrl+X. The shown text
// must survive all of them, while Ctrl+A followed by Ctrl+C still copies it whole.
TEST_F(ValueViewerTest, TheValueCanBeSelectedAndCopiedButNotChanged) {
    ValueViewer viewer;
    viewer.set_rect({0, 0, 400, 300});
    viewer.open("doc", std::string(R"({"k":"v"})"));
    viewer.set_focus(true);
    const std::string shown = "{\n  \"k\": \"v\"\n}";
    ASSERT_EQ(viewer.text(), shown);

    vesk_ui::EventContext cx = context();
    viewer.handle_event(vesk_ui::TextInputEvent{"typed"}, cx);
    key(viewer, vesk_ui::Key::named_key(vesk_ui::NamedKey::Backspace));
    key(viewer, vesk_ui::Key::named_key(vesk_ui::NamedKey::Enter));
    // The clipboard is filled first so that a paste would have text to insert, which makes the
    // unchanged result a real check.
    clipboard.set_text("pasted");
    key(viewer, vesk_ui::Key::character("v"), {.ctrl = true});
    key(viewer, vesk_ui::Key::character("x"), {.ctrl = true});
    EXPECT_EQ(viewer.text(), shown) << "typing, deleting, pasting and cutting change nothing";

    key(viewer, vesk_ui::Key::character("a"), {.ctrl = true});
    key(viewer, vesk_ui::Key::character("c"), {.ctrl = true});
    EXPECT_EQ(clipboard.text(), shown);

    // A whole value gives three children: text, save and close. A cut value adds a note child
    // first, which shifts save to index 2.
    const vesk_ui::AccessNode node = viewer.access_node();
    EXPECT_EQ(node.id, "db.value-viewer");
    ASSERT_EQ(node.children.size(), 3u);  // no note: the value is whole
    EXPECT_EQ(node.children[0].value, shown);
    EXPECT_EQ(node.children[1].action_id, "db.value-viewer.save");
    EXPECT_FALSE(node.children[1].disabled) << "a whole value can be saved";
    EXPECT_EQ(viewer.file_bytes(), std::optional<std::string>(R"({"k":"v"})"))
        << "the stored text, not the shown";
    EXPECT_EQ(node.children[2].action_id, "db.value-viewer.close");
    // The save button must sit entirely left of the close button and have a nonzero width.
    EXPECT_TRUE(viewer.save_rect().x1 <= viewer.close_rect().x0 && viewer.save_rect().width() > 0);
}

// limit_cell_text cuts the 20,000-character value, so the viewer shows a note above the text,
// disables save and offers no file bytes. Reopening with a short value clears cut(), and close()
// leaves nothing open.
TEST_F(ValueViewerTest, AValueCutByTheBoundsCarriesANote) {
    ValueViewer viewer;
    viewer.set_rect({0, 0, 400, 300});
    viewer.open("body", limit_cell_text(std::string(20'000, 'j')));
    EXPECT_TRUE(viewer.cut());
    EXPECT_GT(viewer.text_rect().y0, viewer.rect().y0 + 30) << "the note sits above the text";
    const vesk_ui::AccessNode node = viewer.access_node();
    ASSERT_EQ(node.children.size(), 4u);
    EXPECT_EQ(node.children[0].label, std::string(kValueCutNote));
    EXPECT_EQ(node.children[2].action_id, "db.value-viewer.save");
    EXPECT_TRUE(node.children[2].disabled) << "a cut value would save without its rest";
    EXPECT_FALSE(viewer.file_bytes());
    viewer.open("body", std::string("short"));
    EXPECT_FALSE(viewer.cut());
    viewer.close();
    EXPECT_FALSE(viewer.is_open());
}

}  // namespace
}  // namespace db_client
