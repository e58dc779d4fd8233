/*
 * Tests splice_text_diffed, which rewrites a CRDT text object to match a new string by editing
 * only the span that differs. Each case seeds the text and commits, applies the diff and commits
 * again, then adds up the removed and inserted code points in the last change's ops. Equal text
 * must leave no pending change, and a non-text object or malformed UTF-8 must fail without
 * changing the text.
 */
#include <gtest/gtest.h>

#include "vesk_ui/doc.h"

namespace vesk_ui::doc {
namespace {

struct SpliceCase {
    const char* before;
    const char* after;
    std::size_t removed;   // code points removed
    std::size_t inserted;  // code points inserted
};

// Counts are in code points, not bytes. For example, "abcabc" → "abc" removes 3, and "x😀y" → "x😁y"
// replaces exactly one character even though the two emoji encodings share leading bytes.
TEST(SpliceTextDiffedTest, EditsOnlyTheDifferingSpan) {
    const SpliceCase cases[] = {
        {"SELECT 1 FROM t", "SELECT 2 FROM t", 1, 1},
        {"SELECT 1", "SELECT 1;", 0, 1},
        {"", "SELECT", 0, 6},
        {"SELECT", "", 6, 0},
        {"abcabc", "abc", 3, 0},
        // "ñ" and "é" share their first byte: the split must not cut a character in half.
        {"añb", "aéb", 1, 1},
        {"x😀y", "x😁y", 1, 1},
        {"ää", "äää", 0, 1},
        {"aaa", "aXa", 1, 1},
    };
    for (const SpliceCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        crdt::Document document;
        const crdt::ObjId text = *document.put_object(crdt::kRoot, "t", crdt::ObjType::Text);
        ASSERT_TRUE(document.splice_text(text, 0, 0, c.before));
        ASSERT_TRUE(document.commit());

        ASSERT_TRUE(splice_text_diffed(document, text, c.after));
        EXPECT_EQ(document.text(text), c.after);
        auto committed = document.commit();
        ASSERT_TRUE(committed);
        std::size_t removed = 0;
        std::size_t inserted = 0;
        // The commit result can hold no change, in which case both counts stay zero.
        if (committed->has_value()) {
            for (const crdt::Op& op : document.changes().back().ops) {
                if (op.action == crdt::OpAction::Remove) removed += op.count;
                if (op.action == crdt::OpAction::InsertText) inserted += op.id_count();
            }
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(inserted, c.inserted);
    }
}

TEST(SpliceTextDiffedTest, EqualTextWritesNothingAndNonTextFails) {
    crdt::Document document;
    const crdt::ObjId text = *document.put_object(crdt::kRoot, "t", crdt::ObjType::Text);
    document.splice_text(text, 0, 0, "same");
    document.commit();
    ASSERT_TRUE(splice_text_diffed(document, text, "same"));
    EXPECT_FALSE(document.has_pending_changes());

    const crdt::ObjId list = *document.put_object(crdt::kRoot, "l", crdt::ObjType::List);
    EXPECT_FALSE(splice_text_diffed(document, list, "x"));
    // A string ending in a lone lead byte is not valid UTF-8. The call fails and the text stays
    // "same".
    EXPECT_FALSE(splice_text_diffed(document, text, std::string("bad \xC3")));
    EXPECT_EQ(document.text(text), "same");
}

}  // namespace
}  // namespace vesk_ui::doc
