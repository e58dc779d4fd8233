/*
 * Turns a Change into bytes and back, and counts the op ids a change uses. Encoding first gathers
 * every actor the change names into a table with the author first, then writes the header, the
 * dependencies as (actor index, seq) and each op as its action byte, its object id, fields that
 * depend on the action and, for Put, Insert and Set, a tagged value. Decoding reads the same
 * fields in the same order. It checks counts against the input size and actor indexes against the
 * table. It rejects bad UTF-8 text, empty removals, zero sequences and any bytes left over.
 * write_value and read_value are declared in codec.h for the other encoders.
 */
#include "crdt/change.h"

#include <algorithm>
#include <cstring>

#include "codec.h"
#include "vesk_base/utf8.h"

// Layout: version byte, the change's actor table (author first), then header fields and ops. Op ids inside
// a change are written as (counter, actor index) so an id costs a few bytes instead of 24. Version 2 added
// the id count of a removal (version 1 removed one element per op); both are read.

namespace crdt {

namespace {

using codec::read_value;
using codec::Reader;
using codec::write_value;
using codec::Writer;

// Decoding accepts every version from 1 up to this one; encoding always writes this one.
constexpr std::uint8_t kFormatVersion = 2;

// The three object tags are kMakeMap plus the ObjType value, so write_value computes them by
// adding: Text (2) gives 16 + 2 = 18, which is kMakeText.
enum ValueTag : std::uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt = 3,
    kUint = 4,
    kString = 5,
    kMakeMap = 16,
    kMakeList = 17,
    kMakeText = 18,
};

// Indexes are handed out in first-seen order, and the author is always index 0, which is how
// decode_change recovers change.actor. A change names few actors, so a linear search is enough.
class ActorTable {
  public:
    explicit ActorTable(const ActorId& author) { actors_.push_back(author); }
    std::uint64_t index_of(const ActorId& actor) {
        const auto it = std::find(actors_.begin(), actors_.end(), actor);
        if (it != actors_.end()) return static_cast<std::uint64_t>(it - actors_.begin());
        actors_.push_back(actor);
        return actors_.size() - 1;
    }
    const std::vector<ActorId>& actors() const { return actors_; }

  private:
    std::vector<ActorId> actors_;
};

// Registers every actor that write_id will look up, so the table written at the front of the
// encoding already holds them all. Ids with a zero counter carry no actor and are skipped.
void collect_actors(const Change& change, ActorTable& table) {
    for (const ChangeId& dep : change.deps) table.index_of(dep.actor);
    for (const Op& op : change.ops) {
        if (op.obj.counter != 0) table.index_of(op.obj.actor);
        if (op.ref.counter != 0) table.index_of(op.ref.actor);
    }
}

// A zero counter stands for the zero id (the root map or the head of a sequence) and is written
// alone; read_id then leaves the actor zeroed.
void write_id(Writer& w, ActorTable& table, const OpId& id) {
    w.varint(id.counter);
    if (id.counter != 0) w.varint(table.index_of(id.actor));
}

OpId read_id(Reader& r, const std::vector<ActorId>& actors) {
    OpId id;
    id.counter = r.varint();
    if (id.counter != 0) {
        const std::uint64_t index = r.varint();
        // A bad index fails the reader instead of returning an error, so decode_change reports it
        // as truncation after its loop.
        if (index >= actors.size()) {
            r.fail();
            return OpId{};
        }
        id.actor = actors[index];
    }
    return id;
}

// InsertText carries text rather than a value, and Delete and Remove carry nothing, so only these
// three write a value.
bool has_value(OpAction action) {
    return action == OpAction::Put || action == OpAction::Insert || action == OpAction::Set;
}

}  // namespace

void codec::write_value(Writer& w, const OpValue& value) {
    if (const auto* type = std::get_if<ObjType>(&value)) {
        w.byte(static_cast<std::uint8_t>(kMakeMap + static_cast<std::uint8_t>(*type)));
        return;
    }
    const Scalar& scalar = std::get<Scalar>(value);
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Null>) {
                w.byte(kNull);
            } else if constexpr (std::is_same_v<V, bool>) {
                // A boolean's value is in its tag, so no bytes follow it.
                w.byte(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                w.byte(kInt);
                w.svarint(v);
            } else if constexpr (std::is_same_v<V, std::uint64_t>) {
                w.byte(kUint);
                w.varint(v);
            } else {
                w.byte(kString);
                w.string(v);
            }
        },
        scalar);
}

OpValue codec::read_value(Reader& r) {
    switch (r.byte()) {
        case kNull:
            return Scalar{Null{}};
        case kFalse:
            return Scalar{false};
        case kTrue:
            return Scalar{true};
        case kInt:
            return Scalar{r.svarint()};
        case kUint:
            return Scalar{r.varint()};
        case kString:
            return Scalar{r.string()};
        case kMakeMap:
            return ObjType::Map;
        case kMakeList:
            return ObjType::List;
        case kMakeText:
            return ObjType::Text;
        default:
            // The null it returns is only a placeholder; callers must check failed().
            r.fail();
            return Scalar{Null{}};
    }
}

std::uint64_t Op::id_count() const {
    // A text insert takes one id per code point, so "abc" uses three. Every other op takes one id,
    // including a Remove of several elements, whose count names ids that already exist.
    return action == OpAction::InsertText ? vesk::utf8::count(text) : 1;
}

// One past the last id the change uses. For example, start_op 10 with a Put and an InsertText of
// "abc" gives 10 + 1 + 3 = 14, so the ops own ids 10 to 13.
std::uint64_t Change::end_op() const {
    std::uint64_t counter = start_op;
    for (const Op& op : ops) counter += op.id_count();
    return counter;
}

std::vector<std::uint8_t> encode_change(const Change& change) {
    ActorTable table(change.actor);
    collect_actors(change, table);

    Writer w;
    w.byte(kFormatVersion);
    // The actor table comes before anything that names an actor, so decoding can resolve each
    // index as it reads it.
    w.varint(table.actors().size());
    for (const ActorId& actor : table.actors()) w.bytes(actor.bytes.data(), actor.bytes.size());
    w.varint(change.seq);
    w.varint(change.start_op);
    w.svarint(change.time_ms);
    w.string(change.message);
    w.varint(change.deps.size());
    for (const ChangeId& dep : change.deps) {
        w.varint(table.index_of(dep.actor));
        w.varint(dep.seq);
    }
    w.varint(change.ops.size());
    for (const Op& op : change.ops) {
        w.byte(static_cast<std::uint8_t>(op.action));
        write_id(w, table, op.obj);
        // Put and Delete name a key; all other actions name an element through ref, with text for
        // InsertText and a count for Remove.
        switch (op.action) {
            case OpAction::Put:
                w.string(op.key);
                break;
            case OpAction::Delete:
                w.string(op.key);
                break;
            case OpAction::InsertText:
                write_id(w, table, op.ref);
                w.string(op.text);
                break;
            case OpAction::Remove:
                write_id(w, table, op.ref);
                w.varint(op.count);
                break;
            default:
                write_id(w, table, op.ref);
                break;
        }
        if (has_value(op.action)) write_value(w, op.value);
    }
    return w.take();
}

Result<Change> decode_change(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    const std::uint8_t version = r.byte();
    if (version == 0 || version > kFormatVersion) return Error{"unsupported change format"};
    const std::uint64_t actor_count = r.varint();
    // Each actor takes 16 bytes, so a larger count cannot fit in the input; checking it before
    // allocating keeps a corrupt count from asking for a huge table. Zero is rejected because
    // actors[0] must be the author.
    if (actor_count == 0 || actor_count > bytes.size() / 16) return Error{"malformed change: actor table"};
    std::vector<ActorId> actors(actor_count);
    for (ActorId& actor : actors) r.bytes(actor.bytes.data(), actor.bytes.size());

    Change change;
    change.actor = actors[0];
    change.seq = r.varint();
    change.start_op = r.varint();
    change.time_ms = r.svarint();
    change.message = r.string();
    const std::uint64_t dep_count = r.varint();
    // Each dependency and each op takes at least one byte, so a count above the input size cannot
    // be honest, and it is refused before reserve.
    if (dep_count > bytes.size()) return Error{"malformed change: deps"};
    for (std::uint64_t i = 0; i < dep_count && !r.failed(); ++i) {
        const std::uint64_t index = r.varint();
        if (index >= actors.size()) return Error{"malformed change: dep actor"};
        change.deps.push_back(ChangeId{actors[index], r.varint()});
    }
    const std::uint64_t op_count = r.varint();
    if (op_count > bytes.size()) return Error{"malformed change: op count"};
    change.ops.reserve(op_count);
    for (std::uint64_t i = 0; i < op_count && !r.failed(); ++i) {
        Op op;
        const std::uint8_t action = r.byte();
        // Set is the highest action value, so any byte above it names no action.
        if (action > static_cast<std::uint8_t>(OpAction::Set)) return Error{"malformed change: op action"};
        op.action = static_cast<OpAction>(action);
        op.obj = read_id(r, actors);
        switch (op.action) {
            case OpAction::Put:
            case OpAction::Delete:
                op.key = r.string();
                break;
            case OpAction::InsertText:
                op.ref = read_id(r, actors);
                op.text = r.string();
                // The text is checked here because id_count counts its code points to assign ids.
                if (!vesk::utf8::valid(op.text)) return Error{"malformed change: text is not UTF-8"};
                break;
            case OpAction::Remove:
                op.ref = read_id(r, actors);
                // Version 1 wrote no count, so op.count keeps the value Op starts with.
                if (version >= 2) op.count = r.varint();
                if (op.count == 0) return Error{"malformed change: empty removal"};
                break;
            default:
                op.ref = read_id(r, actors);
                break;
        }
        if (has_value(op.action)) op.value = read_value(r);
        change.ops.push_back(std::move(op));
    }
    // Read failures only set a flag, so they are checked once here. at_end makes sure the input
    // holds exactly one change and nothing after it.
    if (r.failed()) return Error{"malformed change: truncated"};
    if (!r.at_end()) return Error{"malformed change: trailing bytes"};
    // Sequence numbers start at 1, and a counter of 0 is kept for the zero id, so neither value
    // can belong to a real change.
    if (change.seq == 0 || change.start_op == 0) return Error{"malformed change: zero sequence"};
    return change;
}

}  // namespace crdt
