#pragma once
// Operations and changes: the unit of replication and persistence, and their binary encoding.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "crdt/expected.h"
#include "crdt/types.h"

namespace crdt {

/// What an operation does.
enum class OpAction : std::uint8_t {
    Put = 0,         ///< map: set `key` to `value` (last writer by op id wins)
    Delete = 1,      ///< map: delete `key` (a later-id put wins over it)
    Insert = 2,      ///< list: insert `value` after element `ref` (zero ref = at the head)
    InsertText = 3,  ///< text: insert the code points of `text` after `ref`, one element per code point
    Remove = 4,  ///< list or text: tombstone the `count` elements `ref`, `ref` + 1, ... (ids of one actor)
    Set = 5,     ///< list: overwrite the value of element `ref`
};

/// The payload of Put, Insert and Set: a scalar, or a new empty object of a type.
using OpValue = std::variant<Scalar, ObjType>;

/// One operation. Its id is implied by its position in the change (InsertText takes one id per code point).
struct Op {
    OpAction action = OpAction::Put;
    ObjId obj;
    std::string key;          ///< Put and Delete
    OpId ref;                 ///< Insert, InsertText, Remove, Set
    OpValue value;            ///< Put, Insert, Set
    std::string text;         ///< InsertText, UTF-8
    std::uint64_t count = 1;  ///< Remove: how many consecutive ids from `ref` on

    /// How many op ids this operation consumes.
    std::uint64_t id_count() const;
};

/// The ops of one committed transaction with the heads it was made on.
struct Change {
    ActorId actor;
    std::uint64_t seq = 0;       ///< 1 for an actor's first change
    std::uint64_t start_op = 0;  ///< counter of the first op's id
    std::int64_t time_ms = 0;    ///< wall clock of the commit, informational
    std::string message;         ///< optional description, e.g. the label of the action that made it
    std::vector<ChangeId> deps;  ///< the heads of the document when the transaction began
    std::vector<Op> ops;

    /// The change's identity.
    ChangeId id() const { return ChangeId{actor, seq}; }
    /// The counter after this change's last op id.
    std::uint64_t end_op() const;
};

/// Serialises a change to its compact binary form.
std::vector<std::uint8_t> encode_change(const Change& change);
/// Parses a change written by encode_change; rejects truncated or malformed bytes.
Result<Change> decode_change(std::span<const std::uint8_t> bytes);

}  // namespace crdt
