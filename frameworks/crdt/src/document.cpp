#include "crdt/document.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "utf8.h"

// Index
//   1. Object model: maps (last writer by op id), sequences (RGA) and the object table
//   2. Applying one operation (shared by local writes and remote changes)
//   3. Local writes and the automatic transaction
//   4. Change log, heads and the dependency queue
//   5. Reads, save and load

namespace crdt {

// ---------------------------------------------------------------------------------------------------------------
// 1. Object model

namespace {

struct MapEntry {
    OpId winner;           // id of the op currently holding the key
    bool deleted = false;  // the winner is a Delete
    Value value;
};

// A list or text element. Elements are never freed: a removal only sets the tombstone, because later inserts
// from other replicas may still name a removed element as their anchor.
struct Element {
    OpId id;
    OpId value_id;  // op that wrote the current value (the insert, or a later Set)
    bool deleted = false;
    char32_t code_point = 0;  // text elements
    Value value;              // list elements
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
    std::unique_ptr<Sequence> seq;                         // lists and texts
};

Object make_object(ObjType type) {
    Object object;
    object.type = type;
    if (type != ObjType::Map) object.seq = std::make_unique<Sequence>();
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
    std::unordered_map<ObjId, Object, IdHash> objects;
    std::uint64_t max_op = 0;
    std::uint64_t version = 0;

    std::vector<Change> history;
    std::unordered_set<ChangeId, IdHash> applied;
    std::set<ChangeId> heads;
    std::unordered_map<ActorId, std::uint64_t, IdHash> clock;  // highest applied seq per actor
    std::vector<Change> queue;

    struct Pending {
        std::uint64_t start_op = 0;
        std::uint64_t next_op = 0;
        std::vector<ChangeId> deps;
        std::vector<Op> ops;
    };
    std::optional<Pending> pending;
    CommitSink sink;

    State() { objects.emplace(kRoot, make_object(ObjType::Map)); }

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
        if (const auto* type = std::get_if<ObjType>(&payload)) objects.emplace(id, make_object(*type));
    }

    void apply_op(const Op& op, const OpId& id) {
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
                const auto code_points = utf8::decode(op.text);
                if (!code_points) return;
                OpId after = op.ref;
                OpId next = id;
                for (const char32_t cp : *code_points) {
                    if (Element* e = integrate(*object->seq, after, next)) e->code_point = cp;
                    after = next;
                    ++next.counter;
                }
                return;
            }
            case OpAction::Remove: {
                if (!object->seq) return;
                const auto it = object->seq->by_id.find(op.ref);
                if (it == object->seq->by_id.end() || it->second->deleted) return;
                it->second->deleted = true;
                --object->seq->visible;
                object->seq->cached = nullptr;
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
    // 3. Local writes

    OpId record_local(Op op) {
        if (!pending) {
            pending.emplace();
            pending->start_op = max_op + 1;
            pending->next_op = pending->start_op;
            pending->deps.assign(heads.begin(), heads.end());
        }
        const OpId id{pending->next_op, actor};
        pending->next_op += op.id_count();
        apply_op(op, id);
        pending->ops.push_back(std::move(op));
        return id;
    }

    // -----------------------------------------------------------------------------------------------------------
    // 4. Change log

    bool ready(const Change& change) const {
        return std::all_of(change.deps.begin(), change.deps.end(),
                           [this](const ChangeId& dep) { return applied.count(dep) > 0; });
    }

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
        applied.insert(change.id());
        std::uint64_t& seen = clock[change.actor];
        seen = std::max(seen, change.seq);
        history.push_back(std::move(change));
    }

    void drain_queue() {
        bool progress = true;
        while (progress && !queue.empty()) {
            progress = false;
            for (std::size_t i = 0; i < queue.size();) {
                if (applied.count(queue[i].id())) {
                    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
                } else if (ready(queue[i])) {
                    Change change = std::move(queue[i]);
                    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
                    apply_change(std::move(change));
                    progress = true;
                } else {
                    ++i;
                }
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Construction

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
// 5. Reads

std::optional<Value> Document::get(const ObjId& map, std::string_view key) const {
    const Object* object = state_->find(map);
    if (!object || object->type != ObjType::Map) return std::nullopt;
    const auto it = object->entries.find(key);
    if (it == object->entries.end() || it->second.deleted) return std::nullopt;
    return it->second.value;
}

std::optional<Value> Document::get(const ObjId& list, std::size_t index) const {
    const Object* object = state_->find(list);
    if (!object || !object->seq) return std::nullopt;
    const Element* e = element_at(*object->seq, index);
    if (!e) return std::nullopt;
    if (object->type == ObjType::Text) {
        std::string text;
        utf8::append(text, e->code_point);
        return Value{Scalar{std::move(text)}};
    }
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
    out.reserve(object->seq->visible);
    for (const Element* e = object->seq->head.next; e; e = e->next) {
        if (!e->deleted) utf8::append(out, e->code_point);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// 3. Local writes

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
    Sequence& seq = *object->seq;
    if (pos > seq.visible || remove > seq.visible - pos) return out_of_range(pos + remove, seq.visible);
    if (!utf8::decode(insert)) return Error{"inserted text is not valid UTF-8"};

    // Collect the ids first: removing changes the visible indexes.
    std::vector<OpId> doomed;
    doomed.reserve(remove);
    for (Element* e = remove ? element_at(seq, pos) : nullptr; e && doomed.size() < remove; e = e->next) {
        if (!e->deleted) doomed.push_back(e->id);
    }
    for (const OpId& id : doomed) state_->record_local(element_op(OpAction::Remove, text, id));
    if (!insert.empty()) {
        const OpId ref = anchor_for(seq, pos);
        const std::size_t count = utf8::count(insert);
        Op op = element_op(OpAction::InsertText, text, ref);
        op.text = std::string(insert);
        const OpId first = state_->record_local(std::move(op));
        // The caret sits after the inserted run: remember its last element so the next keystroke walks
        // nothing.
        const auto it = seq.by_id.find(OpId{first.counter + count - 1, first.actor});
        if (it != seq.by_id.end()) {
            seq.cached = it->second;
            seq.cached_index = pos + count - 1;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Transactions

bool Document::has_pending_changes() const {
    return state_->pending.has_value();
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
    state_->applied.insert(id);
    state_->clock[state_->actor] = change.seq;
    state_->history.push_back(std::move(change));

    if (state_->sink) {
        Status persisted = state_->sink(state_->history.back());
        if (!persisted) return persisted.error();
    }
    return std::optional<ChangeId>{id};
}

void Document::set_commit_sink(CommitSink sink) {
    state_->sink = std::move(sink);
}

// ---------------------------------------------------------------------------------------------------------------
// 4. Synchronisation

std::vector<ChangeId> Document::heads() const {
    return {state_->heads.begin(), state_->heads.end()};
}

Status Document::apply_changes(std::vector<Change> changes) {
    Status committed;
    if (state_->pending) {
        auto result = commit();
        if (!result) committed = result.error();
    }
    for (Change& change : changes) {
        if (state_->applied.count(change.id())) continue;
        if (change.seq == 0 || change.start_op == 0) return Error{"malformed change: zero sequence"};
        if (state_->ready(change)) {
            state_->apply_change(std::move(change));
        } else {
            state_->queue.push_back(std::move(change));
        }
    }
    state_->drain_queue();
    return committed;
}

const std::vector<Change>& Document::changes() const {
    return state_->history;
}

std::vector<Change> Document::changes_since(const std::vector<ChangeId>& heads) const {
    // Ancestors of `heads`, walking dependencies backwards through the log.
    std::unordered_map<ChangeId, const Change*, IdHash> by_id;
    for (const Change& change : state_->history) by_id.emplace(change.id(), &change);
    std::unordered_set<ChangeId, IdHash> known;
    std::vector<ChangeId> stack(heads.begin(), heads.end());
    while (!stack.empty()) {
        const ChangeId id = stack.back();
        stack.pop_back();
        if (!known.insert(id).second) continue;
        const auto it = by_id.find(id);
        if (it != by_id.end()) stack.insert(stack.end(), it->second->deps.begin(), it->second->deps.end());
    }
    std::vector<Change> missing;
    for (const Change& change : state_->history) {
        if (!known.count(change.id())) missing.push_back(change);
    }
    return missing;
}

bool Document::has_change(const ChangeId& id) const {
    return state_->applied.count(id) > 0;
}
std::size_t Document::queued_change_count() const {
    return state_->queue.size();
}
std::uint64_t Document::version() const {
    return state_->version;
}

// ---------------------------------------------------------------------------------------------------------------
// 5. Save and load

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

Result<Document> Document::load(std::span<const std::uint8_t> bytes, ActorId actor) {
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
