// Property test: replicas editing concurrently and exchanging changes in random orders converge.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "crdt/document.h"
#include "vesk_base/utf8.h"

namespace crdt {
namespace {

// Declared ahead because dump and dump_value call each other for nested objects.
std::string dump(const Document& doc, const ObjId& obj);

std::string dump_value(const Document& doc, const Value& value) {
    // A nested object is written out in full through its id, so two documents match only if their
    // subtrees match.
    if (const auto* ref = std::get_if<ObjectRef>(&value)) return dump(doc, ref->id);
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // Strings are quoted so the string "1" and the number 1 dump differently; the final
            // branch takes the remaining alternatives, which std::to_string must accept.
            if constexpr (std::is_same_v<V, Null>)
                return "null";
            else if constexpr (std::is_same_v<V, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<V, std::string>)
                return "\"" + v + "\"";
            else
                return std::to_string(v);
        },
        std::get<Scalar>(value));
}

// A canonical text of the whole object tree: equal dumps mean equal documents.
std::string dump(const Document& doc, const ObjId& obj) {
    // Dereferenced without a check: `obj` must exist in `doc`.
    switch (*doc.object_type(obj)) {
        case ObjType::Text:
            return "T\"" + *doc.text(obj) + "\"";
        case ObjType::List: {
            std::string out = "[";
            // Every element, including the last, is followed by a comma, which keeps the format
            // uniform.
            for (std::size_t i = 0; i < doc.length(obj); ++i) out += dump_value(doc, *doc.get(obj, i)) + ",";
            return out + "]";
        }
        case ObjType::Map: {
            std::string out = "{";
            // Equal dumps across replicas rely on keys(obj) listing equal maps in the same order.
            for (const std::string& key : doc.keys(obj))
                out += key + ":" + dump_value(doc, *doc.get(obj, key)) + ",";
            return out + "}";
        }
    }
    return "?";
}

struct Replica {
    Document doc;
    std::vector<ChangeId> synced_heads;
};

// One editor, seeded per run, drives every replica, so each inserted character and list item is
// unique across them all; its sets let the test check which ones must survive, and its generator
// also decides deliveries.
class Editor {
  public:
    Editor(std::uint32_t seed, ObjId map, ObjId list, ObjId text)
        : rng_(seed), map_(map), list_(list), text_(text) {}

    void random_edit(Document& doc) {
        // Out of seven outcomes: one map edit, two list edits, one typing burst and three plain
        // text splices (cases 4 to 6).
        switch (pick(7)) {
            case 0:
                edit_map(doc);
                break;
            case 1:
            case 2:
                edit_list(doc);
                break;
            case 3:
                type_text(doc);
                break;
            default:
                edit_text(doc);
                break;
        }
    }

    const std::set<char32_t>& inserted_chars() const { return inserted_chars_; }
    const std::set<char32_t>& deleted_chars() const { return deleted_chars_; }
    const std::set<std::int64_t>& inserted_items() const { return inserted_items_; }
    const std::set<std::int64_t>& deleted_items() const { return deleted_items_; }
    std::mt19937& rng() { return rng_; }

  private:
    // Uniform over 0 .. n - 1; callers pass n of at least one, e.g. length + 1.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Covers five scalar kinds; signed values fall in -500 .. 499, unsigned ones in 0 .. 2^20 - 1.
    Scalar random_scalar() {
        switch (pick(5)) {
            case 0:
                return Null{};
            case 1:
                return pick(2) == 0;
            case 2:
                return static_cast<std::int64_t>(pick(1000)) - 500;
            case 3:
                return static_cast<std::uint64_t>(pick(1u << 20));
            default:
                return std::string("s") + std::to_string(pick(100));
        }
    }

    void edit_map(Document& doc) {
        // Only four keys, so edits of different replicas often hit the same key concurrently.
        const std::string key = "k" + std::to_string(pick(4));
        switch (pick(4)) {
            case 0:
                // The key may be absent, and the delete is still expected to succeed.
                ASSERT_TRUE(doc.delete_key(map_, key));
                break;
            case 1: {
                auto nested = doc.put_object(map_, key, ObjType::Map);
                ASSERT_TRUE(nested);
                // The nested map gets an entry so it is not empty in the dump.
                ASSERT_TRUE(doc.put(*nested, "inner", random_scalar()));
                break;
            }
            default:
                ASSERT_TRUE(doc.put(map_, key, random_scalar()));
                break;
        }
    }

    void edit_list(Document& doc) {
        const std::size_t length = doc.length(list_);
        // With a non-empty list, one edit in three removes; the item is recorded before the
        // removal, while the index still points at it.
        if (length > 0 && pick(3) == 0) {
            const std::size_t index = pick(length);
            if (const auto value = doc.get(list_, index)) {
                const auto* scalar = std::get_if<Scalar>(&*value);
                if (const auto* item = scalar ? std::get_if<std::int64_t>(scalar) : nullptr) {
                    deleted_items_.insert(*item);
                }
            }
            ASSERT_TRUE(doc.remove(list_, index));
            return;
        }
        const std::int64_t item = next_item_++;
        inserted_items_.insert(item);
        // The new item may go anywhere from the front to just past the end.
        ASSERT_TRUE(doc.insert(list_, pick(length + 1), item));
    }

    // Keystrokes at a caret: they grow one run, which edits of other replicas then split; now and then a
    // backspace or a long removal across the runs of several replicas.
    void type_text(Document& doc) {
        // The caret ranges over 0 .. length inclusive.
        std::size_t caret = pick(doc.length(text_) + 1);
        for (std::size_t n = 1 + pick(8); n > 0; --n) {
            const std::size_t length = doc.length(text_);
            if (caret > 0 && pick(5) == 0) {
                // A backspace, one keystroke in five while the caret is past the start: the
                // character before the caret goes and the caret moves left.
                splice(doc, --caret, 1, 0);
            } else if (pick(12) == 0) {
                const std::size_t from = pick(length + 1);
                // Removes 4 to 15 characters from a random point, cut short at the end of the
                // text; the caret is then clamped, since the text may now end before it.
                splice(doc, from, std::min(length - from, 4 + pick(12)), 0);
                caret = std::min(caret, doc.length(text_));
            } else {
                // Typing at the caret and moving it right means successive keystrokes sit next to
                // each other.
                splice(doc, caret++, 0, 1);
            }
        }
    }

    void edit_text(Document& doc) {
        const std::size_t length = doc.length(text_);
        const std::size_t pos = pick(length + 1);
        // Removes up to three code points, capped by what follows pos, and inserts up to four new
        // ones.
        splice(doc, pos, std::min(length - pos, pick(4)), pick(5));
    }

    void splice(Document& doc, std::size_t pos, std::size_t remove, std::size_t insert_count) {
        // Positions count code points, so the text is decoded first; the removed characters are
        // read before the splice changes it.
        const std::u32string before = *vesk::utf8::decode(*doc.text(text_));
        for (std::size_t i = pos; i < pos + remove; ++i) deleted_chars_.insert(before[i]);
        std::string insert;
        for (std::size_t n = insert_count; n > 0; --n) {
            inserted_chars_.insert(next_char_);
            vesk::utf8::append(insert, next_char_++);
        }
        ASSERT_TRUE(doc.splice_text(text_, pos, remove, insert));
    }

    std::mt19937 rng_;
    ObjId map_, list_, text_;
    // Every inserted character and list item is unique, so losing or duplicating one is visible.
    char32_t next_char_ = 0x4E00;
    // List items count up from one for the same reason.
    std::int64_t next_item_ = 1;
    std::set<char32_t> inserted_chars_, deleted_chars_;
    std::set<std::int64_t> inserted_items_, deleted_items_;
};

// A text as plain RGA with one element per code point, written as simply as possible: the runs must give the
// same text.
class ReferenceText {
  public:
    explicit ReferenceText(ObjId text) : text_(text) {}

    // Changes must come in causal order.
    void apply(const Change& change) {
        // Ops of a change take consecutive counters from start_op; each op, on any object,
        // advances the counter by its id_count so the next op's id lines up.
        OpId id{change.start_op, change.actor};
        for (const Op& op : change.ops) {
            if (op.obj == text_ && op.action == OpAction::InsertText)
                insert(op.ref, id, *vesk::utf8::decode(op.text));
            if (op.obj == text_ && op.action == OpAction::Remove) {
                // Removes count consecutive ids of one actor from ref; ids not found are skipped.
                for (std::uint64_t i = 0; i < op.count; ++i) {
                    if (const auto at = index_of(OpId{op.ref.counter + i, op.ref.actor}))
                        elements_[*at].deleted = true;
                }
            }
            id.counter += op.id_count();
        }
    }

    std::string text() const {
        std::string out;
        for (const Element& e : elements_) {
            if (!e.deleted) vesk::utf8::append(out, e.code_point);
        }
        return out;
    }

  private:
    struct Element {
        OpId id;
        char32_t code_point;
        bool deleted;
    };

    // A linear scan over every element, visible or removed.
    std::optional<std::size_t> index_of(const OpId& id) const {
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            if (elements_[i].id == id) return i;
        }
        return std::nullopt;
    }

    // Each code point is placed after its anchor (a zero counter means the start), then past every
    // following element whose id is greater; e.g. anchor at 2, greater ids at 3 and 4, a smaller
    // one at 5, so the new element lands at 5.
    void insert(OpId ref, OpId id, const std::u32string& code_points) {
        for (const char32_t code_point : code_points) {
            std::size_t at = 0;
            if (ref.counter != 0) {
                const auto anchor = index_of(ref);
                // An unknown anchor drops the rest of the insertion.
                if (!anchor) return;
                at = *anchor + 1;
            }
            while (at < elements_.size() && elements_[at].id > id) ++at;
            elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(at),
                             Element{id, code_point, false});
            // The next code point anchors on the one just placed.
            ref = id;
            ++id.counter;
        }
    }

    ObjId text_;
    std::vector<Element> elements_;
};

// Hands `to` a random subset (or all) of `from`'s changes it lacks, in a random order.
void deliver(const Document& from, Document& to, std::mt19937& rng, bool everything) {
    // Empty heads ask for every change `from` holds; `to` must accept ones it already has and ones
    // whose dependencies have not arrived.
    std::vector<Change> changes = from.changes_since({});
    std::shuffle(changes.begin(), changes.end(), rng);
    // After the shuffle the first half is a random half.
    if (!everything) changes.resize(changes.size() / 2);
    ASSERT_TRUE(to.apply_changes(std::move(changes)));
}

TEST(ConvergenceTest, RandomConcurrentEditsConvergeAndLoseNoInsertedCharacter) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Document base;
        // The three containers are created once and every replica is loaded from the same bytes,
        // so their ObjIds agree everywhere.
        const ObjId map = base.put_object(kRoot, "m", ObjType::Map).value();
        const ObjId list = base.put_object(kRoot, "l", ObjType::List).value();
        const ObjId text = base.put_object(kRoot, "t", ObjType::Text).value();
        base.commit();

        constexpr int kReplicas = 3;
        std::vector<Document> replicas;
        for (int i = 0; i < kReplicas; ++i) replicas.push_back(Document::load(base.save()).value());
        Editor editor(seed, map, list, text);
        std::mt19937& rng = editor.rng();

        // Six rounds, each giving every replica four commits of three random edits, then a partial
        // exchange.
        for (int round = 0; round < 6; ++round) {
            for (Document& replica : replicas) {
                for (int tx = 0; tx < 4; ++tx) {
                    for (int op = 0; op < 3; ++op) editor.random_edit(replica);
                    ASSERT_TRUE(replica.commit());
                }
            }
            // Partial, out-of-order exchange between random pairs: dependencies may be missing for a while.
            for (int k = 0; k < kReplicas; ++k) {
                // Source and target are drawn independently and equal pairs are skipped, so a
                // round may carry fewer than three deliveries.
                const std::size_t from = rng() % kReplicas;
                const std::size_t to = rng() % kReplicas;
                if (from != to) deliver(replicas[from], replicas[to], rng, false);
            }
        }
        // Every replica finally receives all changes of every other one, which leaves nothing
        // waiting on a dependency.
        for (std::size_t to = 0; to < replicas.size(); ++to) {
            for (std::size_t from = 0; from < replicas.size(); ++from) {
                if (from != to) deliver(replicas[from], replicas[to], rng, true);
            }
        }

        const std::string expected = dump(replicas[0], kRoot);
        for (const Document& replica : replicas) {
            EXPECT_EQ(replica.queued_change_count(), 0u);
            EXPECT_EQ(dump(replica, kRoot), expected);
            EXPECT_EQ(replica.heads(), replicas[0].heads());
        }

        // A multiset keeps duplicates: comparing sets finds lost or stray characters, and
        // comparing sizes finds one that appears twice.
        const std::u32string final_text = *vesk::utf8::decode(*replicas[0].text(text));
        std::multiset<char32_t> present(final_text.begin(), final_text.end());
        std::set<char32_t> expected_chars;
        // Since every character is unique, expected survivors are exactly those inserted and never
        // removed.
        std::set_difference(editor.inserted_chars().begin(), editor.inserted_chars().end(),
                            editor.deleted_chars().begin(), editor.deleted_chars().end(),
                            std::inserter(expected_chars, expected_chars.end()));
        EXPECT_EQ(std::set<char32_t>(present.begin(), present.end()), expected_chars);
        EXPECT_EQ(present.size(), expected_chars.size()) << "a character appears twice";

        std::set<std::int64_t> items;
        for (std::size_t i = 0; i < replicas[0].length(list); ++i) {
            const Value value = *replicas[0].get(list, i);
            // Only int64 items are ever inserted, so std::get must succeed here.
            items.insert(std::get<std::int64_t>(std::get<Scalar>(value)));
        }
        std::set<std::int64_t> expected_items;
        std::set_difference(editor.inserted_items().begin(), editor.inserted_items().end(),
                            editor.deleted_items().begin(), editor.deleted_items().end(),
                            std::inserter(expected_items, expected_items.end()));
        EXPECT_EQ(items, expected_items);
    }
}

TEST(ConvergenceTest, ConcurrentInsertsAtOnePlaceKeepEachRunTogether) {
    Document base;
    const ObjId text = base.put_object(kRoot, "t", ObjType::Text).value();
    // The brackets give both inserts the same anchor, the element at index 0.
    base.splice_text(text, 0, 0, "[]");
    base.commit();
    Document a = Document::load(base.save()).value();
    Document b = Document::load(base.save()).value();
    a.splice_text(text, 1, 0, "alpha");
    a.commit();
    b.splice_text(text, 1, 0, "beta");
    b.commit();
    // Heads of base select only each side's new change.
    a.apply_changes(b.changes_since(base.heads()));
    b.apply_changes(a.changes_since(base.heads()));
    ASSERT_EQ(a.text(text), b.text(text));
    const std::string merged = *a.text(text);
    // Either order is accepted, since it depends on the ids; interleaved letters would mean the
    // two runs were merged wrongly.
    EXPECT_TRUE(merged == "[alphabeta]" || merged == "[betaalpha]") << merged;
}

// Replicas share one pool of changes (as processes share a file) and receive shuffled, duplicated and delayed
// parts of it; each creates the shared containers through the same genesis change, some delete the list
// others keep editing, and replicas are now and then replaced by a load of their own snapshot.
TEST(ConvergenceTest, ReplicasWithSnapshotsAndAGenesisConvergeWithTheFullReplay) {
    // Every replica applies this same genesis change instead of loading a shared snapshot, which
    // gives them the same container ObjIds.
    const auto genesis = make_genesis_change([](Document& doc) -> Status {
        for (const auto& [key, type] :
             {std::pair{"m", ObjType::Map}, {"l", ObjType::List}, {"t", ObjType::Text}})
            if (auto made = doc.put_object(kRoot, key, type); !made) return made.error();
        return {};
    });
    ASSERT_TRUE(genesis);
    Document probe;
    ASSERT_TRUE(probe.apply_changes({*genesis}));
    // The probe document exists only to read the containers' ObjIds out of the root map.
    const auto object_at = [&](const char* key) { return std::get<ObjectRef>(*probe.get(kRoot, key)).id; };
    const ObjId map = object_at("m"), list = object_at("l"), text = object_at("t");

    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Editor editor(seed, map, list, text);
        std::mt19937& rng = editor.rng();
        std::vector<Change> pool;
        // The pool is filled in commit order, starting with the genesis, which is why it can be
        // replayed in order.
        std::vector<Document> replicas(3);
        std::optional<std::vector<std::uint8_t>> midway;  // the first snapshot taken
        for (Document& replica : replicas) ASSERT_TRUE(replica.apply_changes({*genesis}));
        pool.push_back(*genesis);

        for (int round = 0; round < 8; ++round) {
            for (Document& replica : replicas) {
                for (int tx = 0; tx < 3; ++tx) {
                    // One transaction in six first makes three edits and rolls them back; the dump
                    // must be unchanged.
                    if (rng() % 6 == 0) {
                        // A transaction taken back leaves the document as it was, runs and all.
                        const std::string before = dump(replica, kRoot);
                        for (int op = 0; op < 3; ++op) editor.random_edit(replica);
                        replica.rollback();
                        ASSERT_EQ(dump(replica, kRoot), before);
                    }
                    for (int op = 0; op < 3; ++op) editor.random_edit(replica);
                    // One transaction in twenty also deletes the list from the root, while later
                    // edits still target the list's id.
                    if (rng() % 20 == 0) ASSERT_TRUE(replica.delete_key(kRoot, "l"));
                    ASSERT_TRUE(replica.commit());
                    // The change the commit just made.
                    pool.push_back(replica.changes().back());
                }
            }
            for (Document& replica : replicas) {
                // A delayed, shuffled sample of the pool with duplicates.
                std::vector<Change> sample;
                // Each change is kept with chance two in three and repeated with chance one in
                // five, so it appears zero, one or two times; after the shuffle a change may
                // precede its dependencies.
                for (const Change& change : pool) {
                    if (rng() % 3 != 0) sample.push_back(change);
                    if (rng() % 5 == 0) sample.push_back(change);
                }
                std::shuffle(sample.begin(), sample.end(), rng);
                ASSERT_TRUE(replica.apply_changes(std::move(sample)));
                // One replica in three is replaced by a load of its own snapshot, keeping its
                // actor, and the load must match the replica's dump and heads.
                if (rng() % 3 == 0) {
                    auto bytes = replica.snapshot();
                    ASSERT_TRUE(bytes);
                    auto loaded = Document::from_snapshot(*bytes, replica.actor());
                    ASSERT_TRUE(loaded) << loaded.error().message;
                    ASSERT_EQ(dump(*loaded, kRoot), dump(replica, kRoot));
                    ASSERT_EQ(loaded->heads(), replica.heads());
                    // Only the applied part is in a snapshot: received changes still waiting come again.
                    replica = std::move(loaded).value();
                    // Only the first snapshot of the seed is kept for the check at the end.
                    if (!midway) midway = *bytes;
                }
            }
        }
        // Applying the whole pool fills any change a sample dropped.
        for (Document& replica : replicas) ASSERT_TRUE(replica.apply_changes(pool));

        Document replay;
        // A fresh document replaying the pool in causal order gives the expected state.
        ASSERT_TRUE(replay.apply_changes(pool));
        const std::string expected = dump(replay, kRoot);
        ReferenceText reference(text);
        for (const Change& change : pool) reference.apply(change);  // the pool is in causal order
        // The reference only models the text, so only the text is compared with it.
        EXPECT_EQ(replay.text(text), reference.text());
        for (const Document& replica : replicas) {
            EXPECT_EQ(replica.queued_change_count(), 0u);
            EXPECT_EQ(dump(replica, kRoot), expected);
            EXPECT_EQ(replica.heads(), replay.heads());
        }
        // A snapshot plus every change it does not cover equals the full replay.
        ASSERT_TRUE(midway);
        auto from_midway = Document::from_snapshot(*midway);
        ASSERT_TRUE(from_midway);
        std::vector<Change> newer;
        for (const Change& change : pool) {
            // has_change filters out what the snapshot already holds; the rest must bring it to
            // the replay's state and heads.
            if (!from_midway->has_change(change.id())) newer.push_back(change);
        }
        ASSERT_TRUE(from_midway->apply_changes(std::move(newer)));
        EXPECT_EQ(dump(*from_midway, kRoot), expected);
        EXPECT_EQ(from_midway->heads(), replay.heads());
    }
}

}  // namespace
}  // namespace crdt
