// Text as runs: typing keeps one node per run, removals and concurrent inserts split runs where they must,
// and taking edits back leaves the tree as it was.
#include "text_runs.h"

#include <gtest/gtest.h>

#include <random>

#include "crdt/document.h"
#include "vesk_base/utf8.h"

namespace crdt {
namespace {

ActorId actor_of(std::uint8_t byte) {
    ActorId actor;
    actor.bytes.fill(byte);
    return actor;
}

std::u32string visible(const TextRuns& runs) {
    std::u32string out;
    runs.for_each_run([&out](const TextRuns::RunView& run) { out += run.text; });
    return out;
}

// The gap buffer behind the visible text edits as a plain string does, wherever its gap was left.
TEST(GapTextTest, EditsAsAStringWhereverTheGapIs) {
    GapText gap;
    std::u32string plain;
    std::mt19937 rng(11);
    for (int step = 0; step < 2000; ++step) {
        const std::size_t at = rng() % (plain.size() + 1);
        if (rng() % 3 == 0 && at < plain.size()) {
            const std::size_t count = std::min<std::size_t>(rng() % 40, plain.size() - at);
            ASSERT_EQ(gap.substr(at, count), plain.substr(at, count));
            gap.erase(at, count);
            plain.erase(at, count);
        } else {
            const std::u32string chars(rng() % (step % 100 == 0 ? 3000 : 5),
                                       static_cast<char32_t>(U'a' + step % 26));
            gap.insert(at, chars);
            plain.insert(at, chars);
        }
        ASSERT_EQ(gap.size(), plain.size());
        if (!plain.empty()) {
            const std::size_t i = rng() % plain.size();
            ASSERT_EQ(gap[i], plain[i]);
            std::u32string scratch;
            const std::size_t count = std::min<std::size_t>(50, plain.size() - i);
            ASSERT_EQ(gap.view(i, count, scratch), std::u32string_view(plain).substr(i, count));
        }
    }
    EXPECT_EQ(std::u32string(gap.before_gap()) + std::u32string(gap.after_gap()), plain);
}

TEST(TextRunsTest, TypingGrowsOneRunAndEditsSplitOnlyWhereTheyMust) {
    ActorTable actors;
    TextRuns runs(actors);
    const ActorId me = actor_of(1);
    const ActorId other = actor_of(2);
    // 200 keystrokes, each after the previous one.
    OpId previous{};
    for (std::uint64_t counter = 1; counter <= 200; ++counter) {
        const OpId id{counter, me};
        ASSERT_EQ(runs.insert(previous, id, "x"), counter - 1);
        previous = id;
    }
    EXPECT_EQ(runs.size(), 200u);
    EXPECT_EQ(runs.run_count(), 1u);

    // A collaborator types into the middle: the run splits around it.
    ASSERT_EQ(runs.insert(OpId{100, me}, OpId{300, other}, "ab"), 100u);
    EXPECT_EQ(runs.run_count(), 3u);
    EXPECT_EQ(runs.id_at(100), (OpId{300, other}));
    EXPECT_EQ(runs.id_at(102), (OpId{101, me}));

    // A removed range is one id range per actor; removing it letter by letter ends as one removed run.
    const auto ranges = runs.visible_ranges(98, 6);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].first, (OpId{99, me}));
    EXPECT_EQ(ranges[0].count, 2u);
    EXPECT_EQ(ranges[1].count, 2u);
    EXPECT_EQ(ranges[2].count, 2u);
    for (std::uint64_t counter = 150; counter < 160; ++counter) {
        const auto removed = runs.remove(OpId{counter, me}, 1);
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].position, 151u);
    }
    EXPECT_EQ(runs.size(), 192u);
    EXPECT_EQ(runs.run_count(), 5u) << "x..x ab x..x [10 removed] x..x";
    EXPECT_TRUE(runs.remove(OpId{150, me}, 10).empty()) << "removing twice changes nothing";

    // Taking back the removal and the collaborator's insert restores the text.
    runs.restore(me, 150, std::u32string(10, U'x'));
    runs.erase(OpId{300, other}, 2);
    EXPECT_EQ(runs.text(), std::u32string(200, U'x'));
    EXPECT_EQ(visible(runs), runs.text());
    EXPECT_FALSE(runs.contains(OpId{300, other}));
}

TEST(TextRunsTest, ConcurrentInsertsAtOneAnchorAreOrderedByIdAndPassedOverWhole) {
    ActorTable actors;
    TextRuns runs(actors);
    const ActorId a = actor_of(1);
    const ActorId b = actor_of(2);
    ASSERT_TRUE(runs.insert(OpId{}, OpId{1, a}, "[]"));
    // Both anchor after "[": the greater id (counter 10) goes first, with what was typed after it.
    ASSERT_TRUE(runs.insert(OpId{1, a}, OpId{5, b}, "low"));
    ASSERT_TRUE(runs.insert(OpId{1, a}, OpId{10, a}, "HIGH"));
    ASSERT_TRUE(runs.insert(OpId{13, a}, OpId{20, b}, "!"));
    EXPECT_EQ(runs.text(), U"[HIGH!low]");
    EXPECT_FALSE(runs.insert(OpId{99, a}, OpId{30, a}, "?")) << "an unknown anchor";
    EXPECT_FALSE(runs.insert(OpId{1, a}, OpId{5, b}, "dup")) << "an id that exists";

    // A removal across actors and runs, then a reload from the runs as a snapshot writes them.
    const auto removed = runs.remove(OpId{11, a}, 3);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, U"IGH");
    TextRuns loaded(actors);
    runs.for_each_run([&loaded](const TextRuns::RunView& run) {
        std::string text;
        for (const char32_t code_point : run.text) vesk::utf8::append(text, code_point);
        loaded.append_loaded(run.first, run.length, run.deleted, text);
    });
    loaded.finish_loading();
    EXPECT_EQ(loaded.text(), U"[H!low]");
    ASSERT_TRUE(loaded.insert(OpId{12, a}, OpId{40, b}, "+"));
    ASSERT_TRUE(runs.insert(OpId{12, a}, OpId{40, b}, "+"));
    EXPECT_EQ(loaded.text(), runs.text());
    EXPECT_EQ(loaded.run_count(), runs.run_count());
}

TEST(TextRunsTest, ARolledBackTransactionLeavesTheTextAndItsRunsAsTheyWere) {
    Document doc;
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "SELECT 1 FROM t"));
    ASSERT_TRUE(doc.commit());
    const auto before = doc.snapshot();
    ASSERT_TRUE(before);
    for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(doc.splice_text(text, 8 + i, 0, "0"));
    ASSERT_TRUE(doc.splice_text(text, 2, 9, "ñ"));
    ASSERT_TRUE(doc.remove(text, 0));
    doc.rollback();
    EXPECT_EQ(doc.text(text), "SELECT 1 FROM t");
    EXPECT_EQ(*doc.snapshot(), *before) << "the same runs, nothing left behind";
}

TEST(TextRunsTest, ALoadedTextWithThousandsOfRunsFindsEveryIdAgain) {
    // Typing at the start makes one run per keystroke, in text order with falling ids: loading them has to
    // sort the id index (the linear-time path takes 4096 and more).
    Document doc;
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    for (int i = 0; i < 6000; ++i) ASSERT_TRUE(doc.splice_text(text, 0, 0, i % 2 ? "a" : "b"));
    ASSERT_TRUE(doc.commit());
    const auto bytes = doc.snapshot();
    ASSERT_TRUE(bytes);
    auto loaded = Document::from_snapshot(*bytes);
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_EQ(loaded->text(text), doc.text(text));

    // Edits naming old elements by id (a range removal across many runs, inserts after them) land the same.
    const std::vector<ChangeId> heads = doc.heads();
    ASSERT_TRUE(doc.splice_text(text, 100, 250, "removed"));
    ASSERT_TRUE(doc.splice_text(text, 5000, 1, "!"));
    ASSERT_TRUE(doc.splice_text(text, 3, 0, "?"));
    ASSERT_TRUE(doc.commit());
    ASSERT_TRUE(loaded->apply_changes(doc.changes_since(heads)));
    EXPECT_EQ(loaded->queued_change_count(), 0u);
    EXPECT_EQ(loaded->text(text), doc.text(text));
    EXPECT_EQ(loaded->length(text), 6000u - 251 + 9);
}

}  // namespace
}  // namespace crdt
