#include "crdt/document.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <functional>

#include "ancestry.h"
#include "codec.h"
#include "text_runs.h"
#include "vesk_base/utf8.h"

// Index
//   1. Object model: maps (last writer by op id), lists (RGA), texts (RGA as runs, see text_runs.h) and the
//      object table
//   2. Applying one operation (shared by local writes and remote changes); patches of tracked texts
//   3. Recording local writes in the automatic transaction, and taking them back (rollback)
//   4. Change log: clock, heads and causal delivery through the waiting set
//   5. Construction
//   6. Reads
//   7. Local writes
//   8. Transactions
//   9. Synchronisation, text patches and the genesis change
//  10. Save, load and snapshots

namespace crdt {

// ---------------------------------------------------------------------------------------------------------------
// 1. Object model

namespace {

struct MapEntry {
    OpId winner;           // id of the op currently holding the key
    bool deleted = false;  // the winner is a Delete
    Value value;
};

// A list element. Elements are never freed: a removal only sets the tombstone, because later inserts from
// other replicas may still name a removed element as their anchor.
struct Element {
    OpId id;
    OpId value_id;  // op that wrote the current value (the insert, or a later Set)
    bool deleted = false;
    Value value;
    Element* prev = nullptr;
    Element* next = nullptr;
};

struct Sequence {
    Element head;  // sentinel before the first element
    std::deque<Element> storage;
    std::unordered_map<OpId, Element*, IdHash> by_id;
    std::size_t visible = 0;
    // The last index lookup, reused while the sequence is unchanged: typing walks from the caret, not the
    // start.
    mutable std::size_t cached_index = 0;
    mutable Element* cached = nullptr;
};

struct Object {
    ObjType type = ObjType::Map;
    std::map<std::string, MapEntry, std::less<>> entries;  // maps
    std::unique_ptr<Sequence> seq;                         // lists
    std::unique_ptr<TextRuns> text;                        // texts
};

Object make_object(ObjType type, ActorTable& actors) {
    Object object;
    object.type = type;
    if (type == ObjType::List) object.seq = std::make_unique<Sequence>();
    if (type == ObjType::Text) object.text = std::make_unique<TextRuns>(actors);
    return object;
}

// The visible element at `index`, or nullptr past the end. Walks from the last lookup when that is closer
// than the start, backwards if need be, so edits around a caret cost a few steps instead of a walk from the
// start.
Element* element_at(const Sequence& seq, std::size_t index) {
    if (index >= seq.visible) return nullptr;
    Element* e = seq.head.next;
    std::size_t i = 0;
    if (seq.cached && seq.cached_index > index && seq.cached_index - index < index) {
        e = seq.cached;
        i = seq.cached_index;
        while (i > index) {
            e = e->prev;
            if (!e->deleted) --i;
        }
        seq.cached = e;
        seq.cached_index = index;
        return e;
    }
    if (seq.cached && seq.cached_index <= index) {
        e = seq.cached;
        i = seq.cached_index;
    }
    for (; e; e = e->next) {
        if (e->deleted) continue;
        if (i == index) {
            seq.cached = e;
            seq.cached_index = index;
            return e;
        }
        ++i;
    }
    return nullptr;
}

// RGA integration: the new element goes after `left`, but after any following elements with a greater id
// (concurrent inserts at the same anchor that win, and everything inserted after them).
Element* integrate(Sequence& seq, const OpId& after, const OpId& id) {
    if (seq.by_id.count(id)) return nullptr;
    Element* left = &seq.head;
    if (after.counter != 0) {
        const auto it = seq.by_id.find(after);
        if (it == seq.by_id.end()) return nullptr;
        left = it->second;
    }
    while (left->next && left->next->id > id) left = left->next;
    Element& e = seq.storage.emplace_back();
    e.id = id;
    e.value_id = id;
    e.prev = left;
    e.next = left->next;
    if (left->next) left->next->prev = &e;
    left->next = &e;
    seq.by_id.emplace(id, &e);
    ++seq.visible;
    seq.cached = nullptr;
    return &e;
}

Value value_of(const OpValue& payload, const OpId& id) {
    if (const auto* type = std::get_if<ObjType>(&payload)) return ObjectRef{id, *type};
    return std::get<Scalar>(payload);
}

}  // namespace

struct Document::State {
    ActorId actor;
    ActorTable actors;  // the actors of text runs
    std::unordered_map<ObjId, Object, IdHash> objects;
    std::uint64_t max_op = 0;
    std::uint64_t version = 0;

    std::vector<Change> history;
    bool keep_history = true;
    std::set<ChangeId> heads;
    // Highest applied seq per actor. An actor's changes are applied in seq order (each one follows its
    // predecessor causally), so this clock alone tells which changes are applied.
    std::unordered_map<ActorId, std::uint64_t, IdHash> clock;

    bool is_applied(const ChangeId& id) const {
        const auto it = clock.find(id.actor);
        return it != clock.end() && id.seq <= it->second;
    }
    // Received changes whose dependencies are not all applied, filed under one missing dependency each. A
    // change is looked at again only when that dependency arrives, so out-of-order delivery stays linear.
    std::unordered_map<ChangeId, std::vector<Change>, IdHash> waiting;
    std::unordered_set<ChangeId, IdHash> waiting_ids;
    // Changes lost for good (give_up_on): a dependency on one of them counts as met.
    std::unordered_set<ChangeId, IdHash> lost;

    struct Pending {
        std::uint64_t start_op = 0;
        std::uint64_t next_op = 0;
        std::uint64_t max_op_before = 0;
        std::vector<ChangeId> deps;
        std::vector<Op> ops;
        // One step per op that puts the document back as it was before the op; run newest first.
        std::vector<std::function<void()>> undo;
    };
    std::optional<Pending> pending;
    CommitSink sink;

    State() { objects.emplace(kRoot, make_object(ObjType::Map, actors)); }

    Object* find(const ObjId& id) {
        const auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    }
    const Object* find(const ObjId& id) const {
        const auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    }

    // -----------------------------------------------------------------------------------------------------------
    // 2. Applying one operation. Ops naming an object or element this replica does not know cannot come from
    // a causally complete history; they are dropped the same way on every replica, so replicas still agree.

    void create_if_object(const OpValue& payload, const OpId& id) {
        if (const auto* type = std::get_if<ObjType>(&payload))
            objects.emplace(id, make_object(*type, actors));
    }

    // -----------------------------------------------------------------------------------------------------------
    // Patches of tracked texts: what each applied op did to the visible text, for editors that replay them
    // instead of re-reading and diffing the whole text. The runs know every position, so patches cost little.

    struct TrackedText {
        std::uint64_t complete_since = 0;  // patches of every version after this one are kept
        std::deque<std::pair<std::uint64_t, TextPatch>> patches;
        std::size_t kept_bytes = 0;
        mutable std::uint64_t read_at = 0;  // the newest version a reader asked at
    };
    std::unordered_map<ObjId, TrackedText, IdHash> tracked;
    static constexpr std::size_t kMaxPatchBytes = 4 << 20;
    static constexpr std::size_t kMaxPatches = 1 << 14;

    void keep_patch(TrackedText& text, TextPatch patch) {
        text.kept_bytes += patch.inserted.size();
        text.patches.emplace_back(version, std::move(patch));
        // Readers that fell this far behind re-read the whole text instead.
        while (!text.patches.empty() &&
               (text.kept_bytes > kMaxPatchBytes || text.patches.size() > kMaxPatches)) {
            text.kept_bytes -= text.patches.front().second.inserted.size();
            text.complete_since = text.patches.front().first;
            text.patches.pop_front();
        }
    }

    void record_insert_patch(const ObjId& obj, std::size_t position, const std::string& inserted) {
        const auto found = tracked.find(obj);
        if (found == tracked.end()) return;
        keep_patch(found->second, TextPatch{position, 0, inserted});
    }

    void record_remove_patch(const ObjId& obj, std::size_t position, std::size_t removed) {
        const auto found = tracked.find(obj);
        if (found == tracked.end()) return;
        auto& patches = found->second.patches;
        // Removals at one position (deleting forwards) while no reader has seen the last patch grow it
        // instead.
        if (!patches.empty() && patches.back().first > found->second.read_at &&
            patches.back().second.inserted.empty() && patches.back().second.position == position) {
            patches.back().second.removed += removed;
            patches.back().first = version;
            return;
        }
        keep_patch(found->second, TextPatch{position, removed, {}});
    }

    // After changes made without patches (a rollback), readers of tracked texts must re-read them.
    void forget_patches() {
        for (auto& [obj, text] : tracked) {
            text.patches.clear();
            text.kept_bytes = 0;
            text.complete_since = version;
        }
    }

    // Applies one op. A text removal hands what it removed to `removed_text` when given (to take it back).
    void apply_op(const Op& op, const OpId& id, std::vector<TextRuns::Removed>* removed_text = nullptr) {
        ++version;
        max_op = std::max(max_op, id.counter + op.id_count() - 1);
        Object* object = find(op.obj);
        if (!object) return;
        switch (op.action) {
            case OpAction::Put:
            case OpAction::Delete: {
                if (object->type != ObjType::Map) return;
                if (op.action == OpAction::Put) create_if_object(op.value, id);
                auto [it, inserted] = object->entries.try_emplace(op.key);
                MapEntry& entry = it->second;
                if (!inserted && !(id > entry.winner)) return;
                entry.winner = id;
                entry.deleted = op.action == OpAction::Delete;
                entry.value = entry.deleted ? Value{Scalar{Null{}}} : value_of(op.value, id);
                return;
            }
            case OpAction::Insert: {
                if (object->type != ObjType::List) return;
                create_if_object(op.value, id);
                if (Element* e = integrate(*object->seq, op.ref, id)) e->value = value_of(op.value, id);
                return;
            }
            case OpAction::InsertText: {
                if (object->type != ObjType::Text) return;
                if (!vesk::utf8::valid(op.text)) return;
                if (const auto position = object->text->insert(op.ref, id, op.text)) {
                    record_insert_patch(op.obj, *position, op.text);
                }
                return;
            }
            case OpAction::Remove: {
                if (object->text) {
                    std::vector<TextRuns::Removed> removed = object->text->remove(op.ref, op.count);
                    for (const TextRuns::Removed& r : removed)
                        record_remove_patch(op.obj, r.position, r.text.size());
                    if (removed_text) *removed_text = std::move(removed);
                    return;
                }
                if (!object->seq) return;
                for (std::uint64_t i = 0; i < op.count; ++i) {
                    const auto it = object->seq->by_id.find(OpId{op.ref.counter + i, op.ref.actor});
                    if (it == object->seq->by_id.end() || it->second->deleted) continue;
                    it->second->deleted = true;
                    --object->seq->visible;
                    object->seq->cached = nullptr;
                }
                return;
            }
            case OpAction::Set: {
                if (object->type != ObjType::List) return;
                const auto it = object->seq->by_id.find(op.ref);
                if (it == object->seq->by_id.end() || !(id > it->second->value_id)) return;
                create_if_object(op.value, id);
                it->second->value = value_of(op.value, id);
                it->second->value_id = id;
                return;
            }
        }
    }

    // -----------------------------------------------------------------------------------------------------------
    // 3. Recording local writes, and taking them back

    OpId record_local(Op op) {
        if (!pending) {
            pending.emplace();
            pending->start_op = max_op + 1;
            pending->next_op = pending->start_op;
            pending->max_op_before = max_op;
            pending->deps.assign(heads.begin(), heads.end());
        }
        const OpId id{pending->next_op, actor};
        pending->next_op += op.id_count();
        std::function<void()> undo = undo_step(op, id);
        std::vector<TextRuns::Removed> removed_text;
        apply_op(op, id, &removed_text);
        if (!removed_text.empty()) undo = restore_step(op, std::move(removed_text));
        pending->undo.push_back(std::move(undo));
        pending->ops.push_back(std::move(op));
        return id;
    }

    // What takes back a text removal: the removed elements become visible again with their code points.
    std::function<void()> restore_step(const Op& op, std::vector<TextRuns::Removed> removed) {
        TextRuns* text = find(op.obj)->text.get();
        return [text, actor = op.ref.actor, removed = std::move(removed)] {
            for (auto r = removed.rbegin(); r != removed.rend(); ++r)
                text->restore(actor, r->counter, r->text);
        };
    }

    // What puts the document back after the local `op` with `id` is applied. Local ops always apply (the
    // writers checked their object) and always win (their ids are the newest), which keeps this simple.
    std::function<void()> undo_step(const Op& op, const OpId& id) {
        Object* object = find(op.obj);
        if (!object) return [] {};
        const auto forget_created = [this, id] { objects.erase(id); };
        switch (op.action) {
            case OpAction::Put:
            case OpAction::Delete: {
                const auto it = object->entries.find(op.key);
                std::optional<MapEntry> before;
                if (it != object->entries.end()) before = it->second;
                return [object, key = op.key, before = std::move(before), forget_created] {
                    if (before) {
                        object->entries[key] = *before;
                    } else {
                        object->entries.erase(key);
                    }
                    forget_created();
                };
            }
            case OpAction::InsertText: {
                if (!object->text) return [] {};
                return [text = object->text.get(), id, count = op.id_count()] { text->erase(id, count); };
            }
            case OpAction::Insert: {
                return [object, id, forget_created] {
                    Sequence& seq = *object->seq;
                    const auto it = seq.by_id.find(id);
                    if (it != seq.by_id.end()) {
                        Element* e = it->second;
                        e->prev->next = e->next;
                        if (e->next) e->next->prev = e->prev;
                        if (!e->deleted) --seq.visible;
                        seq.by_id.erase(it);
                        // Undo runs newest first, so the element is the newest in storage.
                        if (&seq.storage.back() == e) seq.storage.pop_back();
                    }
                    seq.cached = nullptr;
                    forget_created();
                };
            }
            case OpAction::Remove: {
                // Text removals are taken back by restore_step, with what they removed.
                if (!object->seq) return [] {};
                std::vector<Element*> visible;
                for (std::uint64_t i = 0; i < op.count; ++i) {
                    const auto it = object->seq->by_id.find(OpId{op.ref.counter + i, op.ref.actor});
                    if (it != object->seq->by_id.end() && !it->second->deleted) visible.push_back(it->second);
                }
                return [object, visible = std::move(visible)] {
                    for (Element* e : visible) e->deleted = false;
                    object->seq->visible += visible.size();
                    object->seq->cached = nullptr;
                };
            }
            case OpAction::Set: {
                const auto it = object->seq->by_id.find(op.ref);
                if (it == object->seq->by_id.end()) return [] {};
                Element* e = it->second;
                return [e, value = e->value, value_id = e->value_id, forget_created] {
                    e->value = value;
                    e->value_id = value_id;
                    forget_created();
                };
            }
        }
        return [] {};
    }

    void rollback() {
        if (!pending) return;
        for (auto step = pending->undo.rbegin(); step != pending->undo.rend(); ++step) (*step)();
        max_op = pending->max_op_before;
        pending.reset();
        ++version;
        forget_patches();
    }

    // -----------------------------------------------------------------------------------------------------------
    // 4. Change log: causal delivery through the waiting set

    // The author's previous change is an implicit dependency, so the clock stays a true record even for a
    // change whose listed dependencies skip it.
    std::optional<ChangeId> missing_dependency(const Change& change) const {
        if (change.seq > 1 && !is_met(ChangeId{change.actor, change.seq - 1}))
            return ChangeId{change.actor, change.seq - 1};
        if (const ChangeId* dep = missing_listed_dependency(change)) return *dep;
        return std::nullopt;
    }

    const ChangeId* missing_listed_dependency(const Change& change) const {
        for (const ChangeId& dep : change.deps) {
            if (!is_met(dep)) return &dep;
        }
        return nullptr;
    }

    bool is_met(const ChangeId& dep) const { return is_applied(dep) || lost.count(dep) > 0; }

    void apply_change(Change change) {
        OpId id{change.start_op, change.actor};
        for (const Op& op : change.ops) {
            apply_op(op, id);
            id.counter += op.id_count();
        }
        // Even an empty change advances the Lamport clock past its ids.
        max_op = std::max(max_op, change.end_op() - 1);
        for (const ChangeId& dep : change.deps) heads.erase(dep);
        heads.insert(change.id());
        clock[change.actor] = change.seq;
        if (keep_history) history.push_back(std::move(change));
    }

    // Applies `change` when its dependencies are present, else files it under the first missing one; then
    // applies every waiting change the newly applied ones complete.
    void deliver(Change change) {
        std::vector<Change> ready;
        ready.push_back(std::move(change));
        while (!ready.empty()) {
            Change next = std::move(ready.back());
            ready.pop_back();
            const ChangeId id = next.id();
            if (is_applied(id)) continue;
            if (const std::optional<ChangeId> missing = missing_dependency(next)) {
                const ChangeId key = *missing;
                waiting_ids.insert(id);
                waiting[key].push_back(std::move(next));
                continue;
            }
            waiting_ids.erase(id);
            apply_change(std::move(next));
            const auto unblocked = waiting.find(id);
            if (unblocked == waiting.end()) continue;
            std::vector<Change> woken = std::move(unblocked->second);
            waiting.erase(unblocked);
            for (Change& w : woken) ready.push_back(std::move(w));
        }
    }
};

// ---------------------------------------------------------------------------------------------------------------
// 5. Construction

Document::Document() : Document(ActorId::random()) {}
Document::Document(ActorId actor) : state_(std::make_unique<State>()) {
    state_->actor = actor;
}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

const ActorId& Document::actor() const {
    return state_->actor;
}

// ---------------------------------------------------------------------------------------------------------------
// 6. Reads

std::optional<Value> Document::get(const ObjId& map, std::string_view key) const {
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return std::nullopt;
    const auto it = object->entries.find(key);
    if (it == object->entries.end() || it->second.deleted) return std::nullopt;
    return it->second.value;
}

std::optional<Value> Document::get(const ObjId& list, std::size_t index) const {
    const Object* object = state_->find(list);
    if (!object) return std::nullopt;
    if (object->text) {
        if (index >= object->text->size()) return std::nullopt;
        std::string text;
        vesk::utf8::append(text, object->text->visible()[index]);
        return Value{Scalar{std::move(text)}};
    }
    if (!object->seq) return std::nullopt;
    const Element* e = element_at(*object->seq, index);
    if (!e) return std::nullopt;
    return e->value;
}

std::vector<std::string> Document::keys(const ObjId& map) const {
    std::vector<std::string> keys;
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return keys;
    for (const auto& [key, entry] : object->entries) {
        if (!entry.deleted) keys.push_back(key);
    }
    return keys;
}

std::size_t Document::length(const ObjId& obj) const {
    const Object* object = state_->find(obj);
    if (!object) return 0;
    if (object->text) return object->text->size();
    if (object->seq) return object->seq->visible;
    return keys(obj).size();
}

std::optional<ObjType> Document::object_type(const ObjId& obj) const {
    const Object* object = state_->find(obj);
    if (!object) return std::nullopt;
    return object->type;
}

std::optional<std::string> Document::text(const ObjId& text) const {
    const Object* object = state_->find(text);
    if (!object || object->type != ObjType::Text) return std::nullopt;
    std::string out;
    out.reserve(object->text->size());
    for (const std::u32string_view piece :
         {object->text->visible().before_gap(), object->text->visible().after_gap()}) {
        for (const char32_t code_point : piece) vesk::utf8::append(out, code_point);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// 7. Local writes

namespace {
Op map_op(OpAction action, const ObjId& obj, std::string_view key, OpValue value = Scalar{Null{}}) {
    Op op;
    op.action = action;
    op.obj = obj;
    op.key = std::string(key);
    op.value = std::move(value);
    return op;
}

Op element_op(OpAction action, const ObjId& obj, const OpId& ref, OpValue value = Scalar{Null{}}) {
    Op op;
    op.action = action;
    op.obj = obj;
    op.ref = ref;
    op.value = std::move(value);
    return op;
}

Error no_object(const char* what) {
    return Error{std::string("no ") + what + " object with this id"};
}
Error out_of_range(std::size_t index, std::size_t length) {
    return Error{"index " + std::to_string(index) + " is out of range (length " + std::to_string(length) +
                 ")"};
}
}  // namespace

Status Document::put(const ObjId& map, std::string_view key, Scalar value) {
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return no_object("map");
    state_->record_local(map_op(OpAction::Put, map, key, std::move(value)));
    return {};
}

Result<ObjId> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return no_object("map");
    return state_->record_local(map_op(OpAction::Put, map, key, type));
}

Status Document::delete_key(const ObjId& map, std::string_view key) {
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return no_object("map");
    if (!get(map, key)) return {};
    state_->record_local(map_op(OpAction::Delete, map, key));
    return {};
}

namespace {
// The element a new element at `index` goes after: the head (zero id) or the visible element before it.
OpId anchor_for(Sequence& seq, std::size_t index) {
    if (index == 0) return OpId{};
    return element_at(seq, index - 1)->id;
}
}  // namespace

Status Document::insert(const ObjId& list, std::size_t index, Scalar value) {
    Object* object = state_->find(list);
    if (!object || object->type != ObjType::List) return no_object("list");
    if (index > object->seq->visible) return out_of_range(index, object->seq->visible);
    const OpId ref = anchor_for(*object->seq, index);
    state_->record_local(element_op(OpAction::Insert, list, ref, std::move(value)));
    return {};
}

Result<ObjId> Document::insert_object(const ObjId& list, std::size_t index, ObjType type) {
    Object* object = state_->find(list);
    if (!object || object->type != ObjType::List) return no_object("list");
    if (index > object->seq->visible) return out_of_range(index, object->seq->visible);
    const OpId ref = anchor_for(*object->seq, index);
    return state_->record_local(element_op(OpAction::Insert, list, ref, type));
}

Status Document::set(const ObjId& list, std::size_t index, Scalar value) {
    Object* object = state_->find(list);
    if (!object || object->type != ObjType::List) return no_object("list");
    const Element* e = element_at(*object->seq, index);
    if (!e) return out_of_range(index, object->seq->visible);
    state_->record_local(element_op(OpAction::Set, list, e->id, std::move(value)));
    return {};
}

Status Document::remove(const ObjId& seq, std::size_t index) {
    Object* object = state_->find(seq);
    if (object && object->text) {
        if (index >= object->text->size()) return out_of_range(index, object->text->size());
        return splice_text(seq, index, 1, {});
    }
    if (!object || !object->seq) return no_object("list or text");
    const Element* e = element_at(*object->seq, index);
    if (!e) return out_of_range(index, object->seq->visible);
    state_->record_local(element_op(OpAction::Remove, seq, e->id));
    return {};
}

Status Document::splice_text(const ObjId& text, std::size_t pos, std::size_t remove,
                             std::string_view insert) {
    Object* object = state_->find(text);
    if (!object || object->type != ObjType::Text) return no_object("text");
    TextRuns& runs = *object->text;
    if (pos > runs.size() || remove > runs.size() - pos) return out_of_range(pos + remove, runs.size());
    if (!vesk::utf8::valid(insert)) return Error{"inserted text is not valid UTF-8"};

    // One op per range of consecutive ids; collected first, as removing moves the visible indexes.
    for (const TextRuns::IdRange& range : runs.visible_ranges(pos, remove)) {
        Op op = element_op(OpAction::Remove, text, range.first);
        op.count = range.count;
        state_->record_local(std::move(op));
    }
    if (!insert.empty()) {
        Op op = element_op(OpAction::InsertText, text, pos == 0 ? OpId{} : *runs.id_at(pos - 1));
        op.text = std::string(insert);
        state_->record_local(std::move(op));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// 8. Transactions

bool Document::has_pending_changes() const {
    return state_->pending.has_value();
}

void Document::rollback() {
    state_->rollback();
}

Result<std::optional<ChangeId>> Document::commit(std::string message) {
    if (!state_->pending) return std::optional<ChangeId>{};
    State::Pending pending = std::move(*state_->pending);
    state_->pending.reset();

    Change change;
    change.actor = state_->actor;
    change.seq = state_->clock[state_->actor] + 1;
    change.start_op = pending.start_op;
    change.time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    change.message = std::move(message);
    change.deps = std::move(pending.deps);
    change.ops = std::move(pending.ops);
    const ChangeId id = change.id();

    // The ops are already applied; record the change without applying them again.
    for (const ChangeId& dep : change.deps) state_->heads.erase(dep);
    state_->heads.insert(id);
    state_->clock[state_->actor] = change.seq;
    const std::size_t committed_index = state_->history.size();
    if (state_->keep_history) state_->history.push_back(std::move(change));
    // A change received before this one was committed here (a replica reloaded from a file) may wait on it.
    if (const auto unblocked = state_->waiting.find(id); unblocked != state_->waiting.end()) {
        std::vector<Change> woken = std::move(unblocked->second);
        state_->waiting.erase(unblocked);
        for (Change& w : woken) state_->deliver(std::move(w));
    }

    if (state_->sink) {
        Status persisted = state_->sink(state_->keep_history ? state_->history[committed_index] : change);
        if (!persisted) return persisted.error();
    }
    return std::optional<ChangeId>{id};
}

void Document::set_commit_sink(CommitSink sink) {
    state_->sink = std::move(sink);
}

// ---------------------------------------------------------------------------------------------------------------
// 9. Synchronisation, text patches and the genesis change

std::vector<ChangeId> Document::heads() const {
    return {state_->heads.begin(), state_->heads.end()};
}

Status Document::apply_changes(std::vector<Change> changes) {
    Status committed;
    if (state_->pending) {
        auto result = commit();
        if (!result) committed = result.error();
    }
    // A malformed change is skipped and named; the others are still applied.
    std::string skipped;
    for (Change& change : changes) {
        const ChangeId id = change.id();
        if (state_->is_applied(id) || state_->waiting_ids.count(id)) continue;
        if (change.seq == 0 || change.start_op == 0) {
            skipped += (skipped.empty() ? "" : ", ") + id.to_string();
            continue;
        }
        state_->deliver(std::move(change));
    }
    if (!skipped.empty()) return Error{"malformed change skipped (zero sequence): " + skipped};
    return committed;
}

const std::vector<Change>& Document::changes() const {
    return state_->history;
}

std::vector<Change> Document::changes_since(const std::vector<ChangeId>& heads) const {
    const auto known = ancestors(state_->history, heads);
    std::vector<Change> missing;
    for (const Change& change : state_->history) {
        if (!known.count(change.id())) missing.push_back(change);
    }
    return missing;
}

void Document::drop_history() {
    state_->keep_history = false;
    state_->history = {};
}

void Document::track_text(const ObjId& text) {
    state_->tracked.try_emplace(text, State::TrackedText{state_->version, {}, 0});
}

TextPatches Document::text_patches_since(const ObjId& text, std::uint64_t since) const {
    TextPatches result;
    const auto found = state_->tracked.find(text);
    if (found == state_->tracked.end() || since < found->second.complete_since) return result;
    found->second.read_at = std::max(found->second.read_at, state_->version);
    result.complete = true;
    for (const auto& [version, patch] : found->second.patches) {
        if (version > since) result.patches.push_back(patch);
    }
    return result;
}

bool Document::has_change(const ChangeId& id) const {
    return state_->is_applied(id);
}
std::size_t Document::queued_change_count() const {
    return state_->waiting_ids.size();
}
std::size_t Document::give_up_on(const ChangeId& lost) {
    if (state_->is_applied(lost) || !state_->lost.insert(lost).second) return 0;
    const auto blocked = state_->waiting.find(lost);
    if (blocked == state_->waiting.end()) return 0;
    std::vector<Change> released = std::move(blocked->second);
    state_->waiting.erase(blocked);
    const std::size_t before = state_->waiting_ids.size();
    for (Change& change : released) state_->deliver(std::move(change));
    return before - state_->waiting_ids.size();
}
std::uint64_t Document::version() const {
    return state_->version;
}

Result<Change> make_genesis_change(const std::function<Status(Document&)>& build) {
    Document document(kGenesisActor);
    if (Status built = build(document); !built) return built.error();
    auto committed = document.commit();
    if (!committed) return committed.error();
    if (!*committed) return Error{"the genesis change writes nothing"};
    Change change = document.changes().back();
    change.time_ms = 0;
    return change;
}

// ---------------------------------------------------------------------------------------------------------------
// 10. Save, load and snapshots

std::vector<std::uint8_t> Document::save() const {
    std::vector<std::uint8_t> out;
    for (const Change& change : state_->history) {
        const std::vector<std::uint8_t> bytes = encode_change(change);
        std::uint64_t n = bytes.size();
        while (n >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(n | 0x80));
            n >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Snapshot layout: magic "VSKS", version, actor table, max op, clock, heads, then every object with its
// content. Sequence elements are written in document order as runs: text runs (after their count and, from
// version 3 on, the text's length in code points) by their first id, then the text of a visible run or the
// length of a removed one (version 1 wrote the text of removed runs too); list
// runs as write_list_runs says (versions 1 and 2 wrote list elements one by one with the op that wrote their
// value).

namespace {

constexpr std::uint8_t kSnapshotMagic[4] = {'V', 'S', 'K', 'S'};
constexpr std::uint8_t kSnapshotVersion = 3;

bool is_snapshot(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::equal(kSnapshotMagic, kSnapshotMagic + 4, bytes.begin());
}

class SnapshotActors {
  public:
    std::uint64_t index_of(const ActorId& actor) {
        const auto [it, inserted] = index_.try_emplace(actor, actors_.size());
        if (inserted) actors_.push_back(actor);
        return it->second;
    }
    const std::vector<ActorId>& actors() const { return actors_; }

  private:
    std::unordered_map<ActorId, std::uint64_t, IdHash> index_;
    std::vector<ActorId> actors_;
};

OpValue payload_of(const Value& value) {
    if (const auto* ref = std::get_if<ObjectRef>(&value)) return ref->type;
    return std::get<Scalar>(value);
}

// List elements as runs: elements side by side in the list with consecutive ids of one actor and the same
// state share a header (first id, state, length). A visible run carries each element's value and, when a
// later Set wrote it, that Set's id; a removed run nothing more, since removal is final and its value is
// never read again.
void write_list_runs(codec::Writer& out, const Sequence& seq, SnapshotActors& actors) {
    const auto write_id = [&](codec::Writer& w, const OpId& id) {
        w.varint(id.counter);
        if (id.counter != 0) w.varint(actors.index_of(id.actor));
    };
    codec::Writer runs_out;
    std::size_t runs = 0;
    for (const Element* start = seq.head.next; start;) {
        const Element* last = start;
        std::uint64_t length = 1;
        while (last->next && last->next->deleted == start->deleted &&
               last->next->id.actor == start->id.actor && last->next->id.counter == last->id.counter + 1) {
            last = last->next;
            ++length;
        }
        write_id(runs_out, start->id);
        runs_out.byte(start->deleted ? 1 : 0);
        runs_out.varint(length);
        const Element* end = last->next;
        for (const Element* e = start; e != end && !start->deleted; e = e->next) {
            const bool overwritten = e->value_id != e->id;
            runs_out.byte(overwritten ? 1 : 0);
            if (overwritten) write_id(runs_out, e->value_id);
            codec::write_value(runs_out, payload_of(e->value));
        }
        ++runs;
        start = end;
    }
    out.varint(runs);
    const std::vector<std::uint8_t> encoded = runs_out.take();
    out.bytes(encoded.data(), encoded.size());
}

}  // namespace

Result<std::vector<std::uint8_t>> Document::snapshot() const {
    if (state_->pending) return Error{"a snapshot cannot hold an open transaction; commit it first"};
    const State& st = *state_;
    SnapshotActors actors;
    codec::Writer body;
    const auto write_id = [&](const OpId& id) {
        body.varint(id.counter);
        if (id.counter != 0) body.varint(actors.index_of(id.actor));
    };
    body.varint(st.max_op);
    body.varint(st.clock.size());
    for (const auto& [actor, seq] : st.clock) {
        body.varint(actors.index_of(actor));
        body.varint(seq);
    }
    body.varint(st.heads.size());
    for (const ChangeId& head : st.heads) {
        body.varint(actors.index_of(head.actor));
        body.varint(head.seq);
    }
    body.varint(st.objects.size());
    for (const auto& [id, object] : st.objects) {
        write_id(id);
        body.byte(static_cast<std::uint8_t>(object.type));
        if (object.type == ObjType::Map) {
            body.varint(object.entries.size());
            for (const auto& [key, entry] : object.entries) {
                body.string(key);
                write_id(entry.winner);
                body.byte(entry.deleted ? 1 : 0);
                if (!entry.deleted) codec::write_value(body, payload_of(entry.value));
            }
            continue;
        }
        if (object.type == ObjType::List) {
            write_list_runs(body, *object.seq, actors);
            continue;
        }
        std::size_t runs = 0;
        codec::Writer run_bytes;
        std::string text;
        object.text->for_each_run([&](const TextRuns::RunView& run) {
            run_bytes.varint(run.first.counter);
            run_bytes.varint(actors.index_of(run.first.actor));
            run_bytes.byte(run.deleted ? 1 : 0);
            if (run.deleted) {
                run_bytes.varint(run.length);
            } else {
                text.clear();
                for (const char32_t code_point : run.text) vesk::utf8::append(text, code_point);
                run_bytes.string(text);
            }
            ++runs;
        });
        body.varint(runs);
        body.varint(object.text->size());
        const std::vector<std::uint8_t> encoded_runs = run_bytes.take();
        body.bytes(encoded_runs.data(), encoded_runs.size());
    }

    codec::Writer out;
    out.bytes(kSnapshotMagic, 4);
    out.byte(kSnapshotVersion);
    out.varint(actors.actors().size());
    for (const ActorId& actor : actors.actors()) out.bytes(actor.bytes.data(), actor.bytes.size());
    const std::vector<std::uint8_t> encoded_body = body.take();
    out.bytes(encoded_body.data(), encoded_body.size());
    return out.take();
}

Result<Document> Document::from_snapshot(std::span<const std::uint8_t> bytes, ActorId actor) {
    if (!is_snapshot(bytes)) return Error{"not a document snapshot"};
    codec::Reader r(bytes.subspan(4));
    const std::uint8_t version = r.byte();
    if (version == 0 || version > kSnapshotVersion) return Error{"unsupported snapshot version"};
    const std::uint64_t actor_count = r.varint();
    if (actor_count > bytes.size() / 16) return Error{"malformed snapshot: actor table"};
    std::vector<ActorId> actors(actor_count);
    for (ActorId& a : actors) r.bytes(a.bytes.data(), a.bytes.size());
    const auto actor_at = [&](std::uint64_t index) {
        if (index >= actors.size()) {
            r.fail();
            return ActorId{};
        }
        return actors[index];
    };
    const auto read_id = [&]() {
        OpId id;
        id.counter = r.varint();
        if (id.counter != 0) id.actor = actor_at(r.varint());
        return id;
    };
    const auto bounded = [&](std::uint64_t count) {
        if (count > bytes.size()) r.fail();
        return r.failed() ? 0 : count;
    };

    Document doc(actor);
    State& st = *doc.state_;
    st.max_op = r.varint();
    for (std::uint64_t n = bounded(r.varint()); n > 0; --n) {
        const ActorId a = actor_at(r.varint());
        st.clock[a] = r.varint();
    }
    for (std::uint64_t n = bounded(r.varint()); n > 0; --n) {
        const ActorId a = actor_at(r.varint());
        st.heads.insert(ChangeId{a, r.varint()});
    }
    for (std::uint64_t n = bounded(r.varint()); n > 0 && !r.failed(); --n) {
        const OpId id = read_id();
        const std::uint8_t type = r.byte();
        if (type > static_cast<std::uint8_t>(ObjType::Text)) return Error{"malformed snapshot: object type"};
        Object& object =
            st.objects.insert_or_assign(id, make_object(static_cast<ObjType>(type), st.actors)).first->second;
        if (object.type == ObjType::Map) {
            for (std::uint64_t k = bounded(r.varint()); k > 0 && !r.failed(); --k) {
                std::string key = r.string();
                MapEntry entry;
                entry.winner = read_id();
                entry.deleted = r.byte() != 0;
                entry.value =
                    entry.deleted ? Value{Scalar{Null{}}} : value_of(codec::read_value(r), entry.winner);
                object.entries.insert_or_assign(std::move(key), std::move(entry));
            }
            continue;
        }
        if (object.type == ObjType::Text) {
            const std::uint64_t runs = bounded(r.varint());
            // Every visible code point takes at least a byte of the snapshot.
            if (version >= 3) object.text->reserve_loaded(runs, bounded(r.varint()));
            for (std::uint64_t k = runs; k > 0 && !r.failed(); --k) {
                OpId run_id;
                run_id.counter = r.varint();
                run_id.actor = actor_at(r.varint());
                const bool deleted = r.byte() != 0;
                if (deleted && version >= 2) {
                    const std::uint64_t length = r.varint();
                    if (length == 0 || length >= 0xFFFFFFFF) return Error{"malformed snapshot: run length"};
                    object.text->append_loaded(run_id, length, true, {});
                    continue;
                }
                const std::string_view text = r.string_view();
                if (!vesk::utf8::valid(text)) return Error{"malformed snapshot: text is not UTF-8"};
                const std::size_t length = vesk::utf8::count(text);
                if (length == 0) continue;
                if (length >= 0xFFFFFFFF) return Error{"malformed snapshot: run length"};
                // A format 1 removed run still carries its text, which is not kept.
                object.text->append_loaded(run_id, length, deleted, deleted ? std::string_view{} : text);
            }
            object.text->finish_loading();
            continue;
        }
        Sequence& seq = *object.seq;
        Element* tail = &seq.head;
        const auto append = [&](const OpId& element_id) -> Element* {
            Element& e = seq.storage.emplace_back();
            e.id = element_id;
            e.value_id = element_id;
            e.prev = tail;
            tail->next = &e;
            tail = &e;
            seq.by_id.emplace(element_id, &e);
            return &e;
        };
        if (object.type == ObjType::List && version >= 3) {
            for (std::uint64_t k = bounded(r.varint()); k > 0 && !r.failed(); --k) {
                const OpId first = read_id();
                const bool deleted = r.byte() != 0;
                const std::uint64_t length = r.varint();
                // Every id of a run was handed out before the snapshot, so none exceeds its max op.
                if (r.failed() || first.counter == 0 || length == 0 || first.counter > st.max_op ||
                    length > st.max_op - first.counter + 1)
                    return Error{"malformed snapshot: list run"};
                for (std::uint64_t offset = 0; offset < length && !r.failed(); ++offset) {
                    Element* e = append(OpId{first.counter + offset, first.actor});
                    e->deleted = deleted;
                    if (deleted) continue;
                    if (r.byte() != 0) e->value_id = read_id();
                    e->value = value_of(codec::read_value(r), e->value_id);
                    ++seq.visible;
                }
            }
            continue;
        }
        if (object.type == ObjType::List) {
            for (std::uint64_t k = bounded(r.varint()); k > 0 && !r.failed(); --k) {
                Element* e = append(read_id());
                e->value_id = read_id();
                e->deleted = r.byte() != 0;
                e->value = value_of(codec::read_value(r), e->value_id);
                if (!e->deleted) ++seq.visible;
            }
            continue;
        }
    }
    if (r.failed()) return Error{"malformed snapshot: truncated"};
    if (!r.at_end()) return Error{"malformed snapshot: trailing bytes"};
    return doc;
}

void Document::take_over_readers(const Document& previous) {
    state_->version += previous.state_->version + 1;
    for (const auto& [text, tracked] : previous.state_->tracked) {
        state_->tracked.insert_or_assign(text, State::TrackedText{state_->version, {}, 0});
    }
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes, ActorId actor) {
    if (is_snapshot(bytes)) return from_snapshot(bytes, actor);
    std::vector<Change> changes;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::uint64_t n = 0;
        int shift = 0;
        while (true) {
            if (pos >= bytes.size() || shift > 63) return Error{"saved document is truncated"};
            const std::uint8_t b = bytes[pos++];
            n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            shift += 7;
            if ((b & 0x80) == 0) break;
        }
        if (n > bytes.size() - pos) return Error{"saved document is truncated"};
        auto change = decode_change(bytes.subspan(pos, n));
        if (!change) return change.error();
        changes.push_back(std::move(change).value());
        pos += n;
    }
    Document doc(actor);
    Status applied = doc.apply_changes(std::move(changes));
    if (!applied) return applied.error();
    return doc;
}

}  // namespace crdt
