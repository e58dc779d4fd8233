// The pure editing core: text diffs and position mapping, the edit buffer's undo grouping and its history
// across external changes.
#include <gtest/gtest.h>

#include <string>

#include "vesk_ui/edit/edit_buffer.h"
#include "vesk_ui/edit/text_diff.h"

namespace vesk_ui::edit {
namespace {

TEST(TextDiff, FindsTheSingleChangedSpanOnCodePointBoundaries) {
    struct Case {
        std::string old_text, new_text;
        std::size_t start, old_end, new_end;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 12", 8, 8, 9},
        {"SELECT 1", "ELECT 1", 0, 1, 0},
        {"abc", "abc", 3, 3, 3},
        {"a\u00e9b", "a\u00e8b", 1, 3, 3},  // é -> è share their first byte: the whole character changes
        {"", "x", 0, 0, 1},
        {"FROM t", "FROM users", 5, 6, 10},
    };
    for (const Case& c : cases) {
        const TextChange change = diff_texts(c.old_text, c.new_text);
        EXPECT_EQ(change.start, c.start) << c.old_text << " -> " << c.new_text;
        EXPECT_EQ(change.old_end, c.old_end) << c.old_text << " -> " << c.new_text;
        EXPECT_EQ(change.new_end, c.new_end) << c.old_text << " -> " << c.new_text;
    }
}

TEST(TextDiff, MapsPositionsBeforeInsideAndAfterAChange) {
    // "SELECT name FROM t" -> "SELECT id, name FROM t": insertion of "id, " at 7.
    const TextChange insert = diff_texts("SELECT name FROM t", "SELECT id, name FROM t");
    EXPECT_EQ(map_position(insert, 3), 3u);
    EXPECT_EQ(map_position(insert, 12), 16u);  // before "FROM" stays before it
    // A replacement swallowing the position puts it after the replacement.
    const TextChange replace = diff_texts("abcdef", "abXYef");
    EXPECT_EQ(map_position(replace, 3), 4u);
    EXPECT_EQ(map_position(replace, 5), 5u);
    // An insertion of repeated text right before the position keeps the text that followed it.
    const TextChange repeat = diff_texts("abc", "abbc");
    EXPECT_EQ(map_position(repeat, 2), 3u);  // caret was before 'c' and stays before it
    EXPECT_EQ(map_position(repeat, 1), 2u);  // 'b' could have been inserted here too
    EXPECT_EQ(map_position(repeat, 0), 0u);
    EXPECT_EQ(map_position(insert, 7), 11u);  // at the insertion: stays before "name"
}

TEST(TextDiff, ComposesSuccessiveChanges) {
    const std::string a = "hello world", b = "hello big world", c = "hi big world";
    const TextChange total = compose_changes(diff_texts(a, b), diff_texts(b, c));
    EXPECT_EQ(a.substr(0, total.start) + c.substr(total.start, total.new_end - total.start) +
                  a.substr(total.old_end),
              c);
}

TEST(TextDiff, CountsAndFindsCodePoints) {
    const std::string s = "a\u00e9\U0001F600z";
    EXPECT_EQ(code_point_count(s), 4u);
    EXPECT_EQ(byte_offset_of_code_point(s, 2), 3u);
    EXPECT_EQ(byte_offset_of_code_point(s, 3), 7u);
    EXPECT_EQ(byte_offset_of_code_point(s, 9), s.size());
    EXPECT_EQ(floor_to_code_point(s, 5), 3u);
}

struct EditBufferTest : ::testing::Test {
    EditBuffer buffer;
    void type(std::string_view text) {
        for (char c : text) buffer.replace_selection(std::string(1, c), EditKind::Typing);
    }
    void backspace() {
        const std::size_t caret = buffer.selection().caret;
        buffer.replace(caret - 1, caret, {}, EditKind::DeleteBackward);
    }
};

TEST_F(EditBufferTest, TypingRunsUndoTogetherAndBreakOnMovesAndLineBreaks) {
    type("SELECT 1");
    buffer.set_selection(Selection::at(6));
    type("X");
    buffer.replace_selection("\n", EditKind::Typing);
    type("ab");
    EXPECT_EQ(buffer.text(), "SELECTX\nab 1");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "SELECTX\n 1");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "SELECTX 1");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "SELECT 1");
    EXPECT_EQ(buffer.selection(), Selection::at(6));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "");
    EXPECT_FALSE(buffer.undo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.text(), "SELECT 1");
    EXPECT_EQ(buffer.selection(), Selection::at(8));
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.text(), "SELECTX 1");
}

TEST_F(EditBufferTest, BackspaceRunsUndoTogetherAndANewEditClearsRedo) {
    type("abcdef");
    backspace();
    backspace();
    backspace();
    EXPECT_EQ(buffer.text(), "abc");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "abcdef");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "");
    ASSERT_TRUE(buffer.redo());
    type("!");
    EXPECT_FALSE(buffer.can_redo());
    EXPECT_EQ(buffer.text(), "abcdef!");
}

TEST_F(EditBufferTest, ExternalChangesKeepTheSelectionAndTheHistoryUsable) {
    type("SELECT name FROM t");
    buffer.set_selection({7, 11});  // "name"
    buffer.replace_selection("id", EditKind::Other);
    // A collaborator prepends a comment, then appends a clause.
    buffer.adopt_external("-- q\nSELECT id FROM t");
    buffer.adopt_external("-- q\nSELECT id FROM t WHERE 1");
    EXPECT_EQ(buffer.selection(), Selection::at(14));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "-- q\nSELECT name FROM t WHERE 1");
    EXPECT_EQ(buffer.selection(), (Selection{12, 16}));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "-- q\n WHERE 1");
    ASSERT_TRUE(buffer.redo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.text(), "-- q\nSELECT id FROM t WHERE 1");
}

TEST_F(EditBufferTest, EditsAtBothEndsAtOnceStillKeepTheCaretOnItsCharacter) {
    type("SELECT id FROM tracks");
    buffer.set_selection(Selection::at(9));  // after "id"
    buffer.adopt_external("-- q\nSELECT id FROM tracks WHERE 1");
    EXPECT_EQ(buffer.selection(), Selection::at(14));
}

TEST_F(EditBufferTest, AnExternalChangeOverlappingTheHistoryDropsItInsteadOfCorruptingText) {
    type("abc");
    buffer.adopt_external("aZc");
    EXPECT_FALSE(buffer.undo());
    EXPECT_EQ(buffer.text(), "aZc");
}

}  // namespace
}  // namespace vesk_ui::edit
