/*
 * Tests a Document end to end: scalar, list and text writes read back, and writes to the wrong
 * object type or an out-of-range position fail. Writes stay pending until commit bundles them into
 * one Change whose deps are the previous heads. Replicas exchange changes through changes_since
 * and apply_changes; a change whose dependencies are absent waits in a queue until they arrive.
 * Further tests cover save/load and snapshot round trips, decoding of damaged change bytes,
 * rollback of pending writes, and the text patches a tracked text reports.
 */
#include "crdt/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "vesk_base/utf8.h"

namespace crdt {
namespace {

std::string string_at(const Document& doc, const ObjId& map, const char* key) {
    const auto value = doc.get(map, key);
    const std::string* text = value ? as_string(*value) : nullptr;
    return text ? *text : "<none>";
}

TEST(DocumentTest, MapsListsAndTextsReadBackWhatWasWritten) {
    Document doc;
    ASSERT_TRUE(doc.put(kRoot, "name", std::string("workspace")));
    ASSERT_TRUE(doc.put(kRoot, "count", std::int64_t{-3}));
    ASSERT_TRUE(doc.put(kRoot, "port", std::uint64_t{5432}));
    ASSERT_TRUE(doc.put(kRoot, "flag", true));
    ASSERT_TRUE(doc.put(kRoot, "nothing", Null{}));
    auto list = doc.put_object(kRoot, "items", ObjType::List);
    ASSERT_TRUE(list);
    ASSERT_TRUE(doc.insert(*list, 0, std::string("b")));
    ASSERT_TRUE(doc.insert(*list, 0, std::string("a")));
    // The list goes [b], then [a, b], then inserting at index 2 (equal to the length) appends: [a,
    // b, c].
    ASSERT_TRUE(doc.insert(*list, 2, std::string("c")));
    auto text = doc.put_object(kRoot, "sql", ObjType::Text);
    ASSERT_TRUE(text);
    ASSERT_TRUE(doc.splice_text(*text, 0, 0, "SELECT 1;"));
    // Removes the "1" at position 7 of "SELECT 1;" and puts the three code points in its place,
    // giving 7 + 3 + 1 = 11 positions.
    ASSERT_TRUE(doc.splice_text(*text, 7, 1, "ä€😀"));

    EXPECT_EQ(string_at(doc, kRoot, "name"), "workspace");
    EXPECT_EQ(doc.get(kRoot, "count"), Value(Scalar(std::int64_t{-3})));
    EXPECT_EQ(doc.get(kRoot, "port"), Value(Scalar(std::uint64_t{5432})));
    EXPECT_EQ(doc.get(kRoot, "flag"), Value(Scalar(true)));
    EXPECT_EQ(doc.get(kRoot, "nothing"), Value(Scalar(Null{})));
    EXPECT_EQ(doc.length(*list), 3u);
    EXPECT_EQ(string_at(doc, kRoot, "missing"), "<none>");
    EXPECT_EQ(*as_string(*doc.get(*list, 0)), "a");
    EXPECT_EQ(*as_string(*doc.get(*list, 2)), "c");
    // Positions count code points: "ä€😀" is three positions however many bytes it takes.
    EXPECT_EQ(doc.text(*text), "SELECT ä€😀;");
    EXPECT_EQ(doc.length(*text), 11u);
    // Keys come back in sorted order, not in the order they were written.
    EXPECT_EQ(doc.keys(kRoot),
              (std::vector<std::string>{"count", "flag", "items", "name", "nothing", "port", "sql"}));

    // [a, b, c] loses "b" to become [a, c], and the Set then overwrites "c", leaving [a, 7].
    ASSERT_TRUE(doc.remove(*list, 1));
    ASSERT_TRUE(doc.set(*list, 1, std::int64_t{7}));
    EXPECT_EQ(doc.length(*list), 2u);
    EXPECT_EQ(doc.get(*list, 1), Value(Scalar(std::int64_t{7})));
    ASSERT_TRUE(doc.delete_key(kRoot, "flag"));
    // A deleted key reads back as empty, just like a key that was never written.
    EXPECT_FALSE(doc.get(kRoot, "flag"));
}

TEST(DocumentTest, IndexLookupsAgreeWithTheTextInAnyOrder) {
    Document doc;
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    doc.splice_text(text, 0, 0, "abcdefghijklmnopqrstuvwxyz");
    doc.splice_text(text, 3, 5, "");  // tombstones the walk must skip in both directions
    doc.splice_text(text, 10, 2, "");
    // After both removals the 26 letters become "abcijklmnorstuvwxyz": "defgh" goes first, then
    // "pq" at the new positions 10 and 11, leaving 19.
    const std::string expected = *doc.text(text);
    std::mt19937 rng(5);
    for (int i = 0; i < 500; ++i) {
        // Random indexes (fixed seed 5) make consecutive lookups jump both forward and backward
        // over the tombstones.
        const std::size_t index = rng() % expected.size();
        EXPECT_EQ(*as_string(*doc.get(text, index)), expected.substr(index, 1)) << index;
    }
    // The `index-- > 0` form visits size-1 down to 0 without wrapping the unsigned counter.
    for (std::size_t index = expected.size(); index-- > 0;) {
        EXPECT_EQ(*as_string(*doc.get(text, index)), expected.substr(index, 1)) << index;
    }
    // One past the last position reads as empty, not as the final character.
    EXPECT_FALSE(doc.get(text, expected.size()));
}

TEST(DocumentTest, WritesToTheWrongObjectOrPositionFail) {
    Document doc;
    auto list = doc.put_object(kRoot, "list", ObjType::List);
    auto text = doc.put_object(kRoot, "text", ObjType::Text);
    ASSERT_TRUE(list && text);
    EXPECT_FALSE(doc.put(*list, "key", true));
    EXPECT_FALSE(doc.insert(*text, 0, true));
    EXPECT_FALSE(doc.splice_text(*list, 0, 0, "x"));
    // The list is empty, so index 1 lies past its length; the same holds for the remove at 0 and
    // the one-position text removal below.
    EXPECT_FALSE(doc.insert(*list, 1, true));
    EXPECT_FALSE(doc.remove(*list, 0));
    EXPECT_FALSE(doc.splice_text(*text, 0, 1, ""));
    // A lone 0xff byte is not valid UTF-8, so the splice is rejected.
    EXPECT_FALSE(doc.splice_text(*text, 0, 0, std::string("\xff")));
    // No write in this document created this object id.
    EXPECT_FALSE(doc.put(ObjId{99, doc.actor()}, "k", true));
}

TEST(DocumentTest, CommitMakesOneChangeAndMovesTheHeads) {
    Document doc;
    EXPECT_TRUE(doc.heads().empty());
    // A commit with nothing pending still succeeds but yields no change id, and the seq check
    // below shows it consumed no sequence number.
    auto nothing = doc.commit();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());

    doc.put(kRoot, "a", true);
    doc.put(kRoot, "b", false);
    EXPECT_TRUE(doc.has_pending_changes());
    auto first = doc.commit("two puts");
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(doc.heads(), std::vector<ChangeId>{**first});
    ASSERT_EQ(doc.changes().size(), 1u);
    EXPECT_EQ(doc.changes()[0].ops.size(), 2u);
    EXPECT_EQ(doc.changes()[0].message, "two puts");

    doc.put(kRoot, "a", false);
    auto second = doc.commit();
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(doc.heads(), std::vector<ChangeId>{**second});
    // The second change depends on exactly the heads that existed when it was committed.
    EXPECT_EQ(doc.changes()[1].deps, std::vector<ChangeId>{**first});
    EXPECT_EQ((**second).seq, 2u);
}

TEST(DocumentTest, ConcurrentMapWritesResolveToTheHigherOpIdEverywhere) {
    Document base;
    base.put(kRoot, "k", std::string("base"));
    base.commit();
    // Both replicas start from the same committed base, so the edits below are concurrent with
    // each other.
    auto a = Document::load(base.save());
    auto b = Document::load(base.save());
    ASSERT_TRUE(a && b);
    a->put(kRoot, "k", std::string("from a"));
    a->commit();
    b->delete_key(kRoot, "k");
    b->commit();
    // Each side takes only what the other made after base, and afterwards both hold the same value
    // and the same two tips as heads.
    ASSERT_TRUE(a->apply_changes(b->changes_since(base.heads())));
    ASSERT_TRUE(b->apply_changes(a->changes_since(base.heads())));
    EXPECT_EQ(a->get(kRoot, "k"), b->get(kRoot, "k"));
    EXPECT_EQ(a->heads(), b->heads());
    EXPECT_EQ(a->heads().size(), 2u);
}

TEST(DocumentTest, ChangesWaitForTheirDependencies) {
    Document author;
    auto text = author.put_object(kRoot, "t", ObjType::Text);
    author.commit();
    author.splice_text(*text, 0, 0, "abc");
    author.commit();
    author.splice_text(*text, 1, 1, "X");
    author.commit();

    Document reader;
    std::vector<Change> log = author.changes();
    // log[2] replaces the "b" that log[1] typed, so the reader has to hold it until its
    // dependencies arrive.
    ASSERT_TRUE(reader.apply_changes({log[2]}));
    EXPECT_EQ(reader.queued_change_count(), 1u);
    EXPECT_FALSE(reader.get(kRoot, "t"));
    // The missing changes arrive in reverse order; once log[0] lands, log[1] and then the queued
    // log[2] can apply.
    ASSERT_TRUE(reader.apply_changes({log[1], log[0]}));
    EXPECT_EQ(reader.queued_change_count(), 0u);
    EXPECT_EQ(reader.text(*text), "aXc");
    EXPECT_EQ(reader.heads(), author.heads());
}

TEST(DocumentTest, SaveAndLoadRestoreDocumentAndHeads) {
    Document doc;
    auto list = doc.put_object(kRoot, "connections", ObjType::List);
    auto entry = doc.insert_object(*list, 0, ObjType::Map);
    doc.put(*entry, "name", std::string("prod"));
    doc.put(*entry, "port", std::uint64_t{5432});
    auto text = doc.put_object(kRoot, "sql", ObjType::Text);
    doc.splice_text(*text, 0, 0, "select 1");
    doc.commit("first");
    doc.splice_text(*text, 0, 6, "SELECT");
    doc.commit();

    auto loaded = Document::load(doc.save());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->heads(), doc.heads());
    EXPECT_EQ(loaded->text(*text), "SELECT 1");
    EXPECT_EQ(string_at(*loaded, *entry, "name"), "prod");
    EXPECT_NE(loaded->actor(), doc.actor());
    // The loaded replica's own writes continue the Lamport clock instead of reusing ids.
    loaded->put(kRoot, "x", true);
    loaded->commit();
    // end_op() - 1 is the last op number of the source's final change, so the loaded replica's
    // first new op must lie strictly beyond it.
    EXPECT_GT(loaded->changes().back().start_op, doc.changes().back().end_op() - 1);
}

// Lists in a snapshot: a typed-in stretch of elements costs a header and its values, a removed stretch only
// its header, and a collaborator's insert in the middle or a later Set survive the round trip.
TEST(DocumentTest, SnapshotsWriteListElementsAsRunsAndLoadThemBack) {
    constexpr std::int64_t kElements = 10'000;
    Document doc;
    auto list = doc.put_object(kRoot, "queries", ObjType::List);
    ASSERT_TRUE(list);
    // The values 0..9999 are typed in order, which is the stretch a snapshot can write as a single
    // run.
    for (std::int64_t i = 0; i < kElements; ++i) ASSERT_TRUE(doc.insert(*list, i, i));
    ASSERT_TRUE(doc.commit());
    Document other;
    ASSERT_TRUE(other.apply_changes(doc.changes()));
    ASSERT_TRUE(other.insert(*list, 500, std::string("theirs")));
    ASSERT_TRUE(other.commit());
    ASSERT_TRUE(doc.apply_changes(other.changes()));
    ASSERT_TRUE(doc.put(kRoot, "later", true));  // gives the Set below a greater id than the other's
    ASSERT_TRUE(doc.set(*list, 7000, std::string("set")));
    // Removing at the same index 1000 times deletes the contiguous elements that stood at
    // 2000..2999.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(doc.remove(*list, 2000));
    ASSERT_TRUE(doc.commit());

    const auto bytes = doc.snapshot();
    ASSERT_TRUE(bytes);
    // One element apiece would be a dozen bytes: ids, the id of the value's writer, the state, the value.
    EXPECT_LT(bytes->size(), static_cast<std::size_t>(kElements) * 5);
    auto loaded = Document::from_snapshot(*bytes);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->heads(), doc.heads());
    ASSERT_EQ(loaded->length(*list), doc.length(*list));
    for (std::size_t i = 0; i < doc.length(*list); ++i)
        ASSERT_EQ(loaded->get(*list, i), doc.get(*list, i)) << i;
    EXPECT_EQ(loaded->get(*list, 500), Value(Scalar(std::string("theirs"))));
    // The Set hit index 7000 before the 1000 removals shifted everything after index 2000 down by
    // 1000, so it now sits at 6000.
    EXPECT_EQ(loaded->get(*list, 6000), Value(Scalar(std::string("set"))));
    // The loaded list takes edits by the ids it was written with: a Set older than the loaded one loses.
    ASSERT_TRUE(other.set(*list, 7000, std::string("older")));
    ASSERT_TRUE(other.commit());
    ASSERT_TRUE(loaded->apply_changes({other.changes().back()}));
    // The older Set goes to the loaded replica and to the source alike, and both keep "set".
    ASSERT_TRUE(doc.apply_changes({other.changes().back()}));
    EXPECT_EQ(loaded->get(*list, 6000), Value(Scalar(std::string("set"))));
    EXPECT_EQ(doc.get(*list, 6000), Value(Scalar(std::string("set"))));

    // Removing the front element repeatedly empties the list while leaving every element as a
    // tombstone.
    for (std::size_t left = doc.length(*list); left > 0; --left) ASSERT_TRUE(doc.remove(*list, 0));
    ASSERT_TRUE(doc.commit());
    const auto emptied = doc.snapshot();
    ASSERT_TRUE(emptied);
    EXPECT_LT(emptied->size(), 200u) << "removed stretches are written by their length";
    auto loaded_empty = Document::from_snapshot(*emptied);
    ASSERT_TRUE(loaded_empty);
    EXPECT_EQ(loaded_empty->length(*list), 0u);
}

TEST(DocumentTest, DecodingDamagedBytesFailsWithoutCrashing) {
    Document doc;
    auto text = doc.put_object(kRoot, "t", ObjType::Text);
    doc.splice_text(*text, 0, 0, "hello wörld");
    doc.put(kRoot, "n", std::int64_t{-42});
    doc.commit("msg");
    const std::vector<std::uint8_t> bytes = encode_change(doc.changes()[0]);

    auto round = decode_change(bytes);
    ASSERT_TRUE(round);
    // Re-encoding the decoded change has to reproduce the original bytes exactly.
    EXPECT_EQ(encode_change(*round), bytes);

    // Every strict prefix, from empty up to one byte short, must be rejected.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(decode_change(std::span(bytes).first(cut))) << "truncated at " << cut;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::vector<std::uint8_t> mutated = bytes;
        // Each round overwrites one random byte; the seed is fixed, so any failure can be
        // reproduced.
        mutated[rng() % mutated.size()] = static_cast<std::uint8_t>(rng());
        auto decoded = decode_change(mutated);  // must not crash; may or may not decode
        if (decoded) {
            Document sink;
            sink.apply_changes({*decoded});  // nor may applying whatever decoded
        }
    }
}

TEST(DocumentTest, ChangesArrivingInReverseOrderAllApply) {
    Document author;
    auto text = author.put_object(kRoot, "t", ObjType::Text);
    author.commit();
    constexpr int kChanges = 20000;
    for (int i = 0; i < kChanges; ++i) {
        // Each change appends at the current end, so it builds on the change before it.
        author.splice_text(*text, author.length(*text), 0, "x");
        author.commit();
    }
    // The log holds 20001 changes: the one that creates the text, then one per appended "x".
    std::vector<Change> reversed = author.changes();
    std::reverse(reversed.begin(), reversed.end());
    Document reader;
    // Duplicates while waiting and after applying are ignored.
    ASSERT_TRUE(reader.apply_changes({reversed[0], reversed[0]}));
    EXPECT_EQ(reader.queued_change_count(), 1u);
    // The batch includes the queued change again; it still applies only once, and the length below
    // proves it.
    ASSERT_TRUE(reader.apply_changes(reversed));
    EXPECT_EQ(reader.queued_change_count(), 0u);
    EXPECT_EQ(reader.length(*text), static_cast<std::size_t>(kChanges));
    EXPECT_EQ(reader.heads(), author.heads());
}

TEST(DocumentTest, AMalformedChangeIsSkippedAndTheOthersApply) {
    Document author;
    author.put(kRoot, "a", true);
    author.commit();
    Change bad = author.changes()[0];
    bad.actor = ActorId::random();
    bad.seq = 0;
    Document reader;
    // The batch reports failure, yet the valid change still applies, and the error message
    // identifies the bad change by its actor in hex.
    const Status applied = reader.apply_changes({bad, author.changes()[0]});
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().message.find(bad.actor.to_hex()), std::string::npos) << applied.error().message;
    EXPECT_TRUE(reader.get(kRoot, "a"));
}

TEST(DocumentTest, RollbackTakesBackEveryKindOfWriteAndCommitsNothing) {
    Document doc;
    auto list = doc.put_object(kRoot, "list", ObjType::List);
    auto text = doc.put_object(kRoot, "text", ObjType::Text);
    doc.insert(*list, 0, std::string("one"));
    doc.insert(*list, 1, std::string("two"));
    doc.splice_text(*text, 0, 0, "hello");
    doc.put(kRoot, "name", std::string("kept"));
    ASSERT_TRUE(doc.commit());
    const std::vector<ChangeId> heads = doc.heads();
    const std::uint64_t version = doc.version();

    // The pending writes cover every kind: overwrite, new key, key deletion, new nested object,
    // list Set, Remove, nested insert and text splice.
    doc.put(kRoot, "name", std::string("changed"));
    doc.put(kRoot, "fresh", true);
    doc.delete_key(kRoot, "list");
    auto nested = doc.put_object(kRoot, "nested", ObjType::Map);
    doc.put(*nested, "inner", true);
    doc.set(*list, 0, std::string("ONE"));
    doc.remove(*list, 1);
    doc.insert_object(*list, 0, ObjType::Map);
    doc.splice_text(*text, 1, 3, "ELL and more");
    doc.rollback();

    EXPECT_FALSE(doc.has_pending_changes());
    EXPECT_GT(doc.version(), version) << "readers must notice that the document went back";
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_EQ(doc.keys(kRoot), (std::vector<std::string>{"list", "name", "text"}));
    EXPECT_EQ(string_at(doc, kRoot, "name"), "kept");
    // The nested map existed only in rolled-back writes, so the document no longer knows its type.
    EXPECT_FALSE(doc.object_type(*nested));
    ASSERT_EQ(doc.length(*list), 2u);
    EXPECT_EQ(doc.get(*list, 0), Value(Scalar(std::string("one"))));
    EXPECT_EQ(doc.get(*list, 1), Value(Scalar(std::string("two"))));
    EXPECT_EQ(doc.text(*text), "hello");

    // The next commit holds only its own write, and a replica agrees with this document.
    doc.splice_text(*text, 5, 0, "!");
    ASSERT_TRUE(doc.commit());
    // None of the rolled-back ops leak into the change.
    EXPECT_EQ(doc.changes().back().ops.size(), 1u);
    Document replica;
    ASSERT_TRUE(replica.apply_changes(doc.changes()));
    EXPECT_EQ(replica.text(*text), "hello!");
    EXPECT_EQ(replica.keys(kRoot), doc.keys(kRoot));
}

TEST(DocumentTest, TrackedTextsReportEachChangeAsPatchesInOrder) {
    Document mine;
    auto text = mine.put_object(kRoot, "t", ObjType::Text);
    mine.splice_text(*text, 0, 0, "SELECT 1 FROM t");
    mine.commit();
    Document theirs;
    ASSERT_TRUE(theirs.apply_changes(mine.changes()));
    mine.track_text(*text);
    const std::uint64_t start = mine.version();
    // Tracking began at start, so a request from any earlier version cannot be answered
    // completely.
    EXPECT_FALSE(mine.text_patches_since(*text, start - 1).complete) << "from before tracking began";

    theirs.splice_text(*text, 0, 0, "-- q\n");
    // Counting code points in "-- q\nSELECT 1 FROM t", positions 12..15 hold "1 FR", leaving 16
    // code points for the append below.
    theirs.splice_text(*text, 12, 4, "");  // four code points removed in one patch
    theirs.splice_text(*text, theirs.length(*text), 0, " LIMIT \u00e9");
    theirs.commit();
    ASSERT_TRUE(mine.apply_changes(theirs.changes_since(mine.heads())));
    const TextPatches patches = mine.text_patches_since(*text, start);
    ASSERT_TRUE(patches.complete);
    // Each position holds for the text as it stands after the patches before it, in the order the
    // other replica made them.
    const std::vector<TextPatch> expected = {{0, 0, "-- q\n"}, {12, 4, ""}, {16, 0, " LIMIT \u00e9"}};
    EXPECT_EQ(patches.patches, expected);
    // Replaying them gives the text.
    std::u32string replay = *vesk::utf8::decode("SELECT 1 FROM t");
    for (const TextPatch& p : patches.patches)
        replay.replace(p.position, p.removed, *vesk::utf8::decode(p.inserted));
    std::string replayed;
    for (const char32_t cp : replay) vesk::utf8::append(replayed, cp);
    EXPECT_EQ(replayed, *mine.text(*text));

    // Asking from the current version yields no patches.
    EXPECT_TRUE(mine.text_patches_since(*text, mine.version()).patches.empty());
    mine.splice_text(*text, 0, 1, "");
    mine.rollback();
    EXPECT_FALSE(mine.text_patches_since(*text, start).complete) << "a rollback writes no patches";
}

}  // namespace
}  // namespace crdt
