#pragma once
// Identifiers and values of the document model: actors, operation ids, object ids, change ids and scalars.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace crdt {

/// The identity of one writer (one open document). Random, 16 bytes.
struct ActorId {
    std::array<std::uint8_t, 16> bytes{};

    /// A fresh random actor id.
    static ActorId random();
    /// Lower-case hex text, 32 characters.
    std::string to_hex() const;

    friend bool operator==(const ActorId&, const ActorId&) = default;
    friend auto operator<=>(const ActorId&, const ActorId&) = default;
};

/// The id of one operation: a Lamport counter and the actor that made it. Ordered by counter, then actor.
struct OpId {
    std::uint64_t counter = 0;
    ActorId actor;

    friend bool operator==(const OpId&, const OpId&) = default;
    friend auto operator<=>(const OpId&, const OpId&) = default;
};

/// An object is named by the id of the operation that created it; the root map has the zero id.
using ObjId = OpId;

/// The root map of every document.
inline constexpr ObjId kRoot{};

/// The id of a change: its author and the author's sequence number (from 1).
struct ChangeId {
    ActorId actor;
    std::uint64_t seq = 0;

    /// Text form "hex-actor@seq", for logs and signatures.
    std::string to_string() const;

    friend bool operator==(const ChangeId&, const ChangeId&) = default;
    friend auto operator<=>(const ChangeId&, const ChangeId&) = default;
};

/// The kinds of objects a document holds.
enum class ObjType : std::uint8_t { Map = 0, List = 1, Text = 2 };

/// A null scalar.
struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

/// A scalar value: null, boolean, signed integer, unsigned integer or UTF-8 string.
using Scalar = std::variant<Null, bool, std::int64_t, std::uint64_t, std::string>;

/// A reference to a nested object as a read returns it.
struct ObjectRef {
    ObjId id;
    ObjType type = ObjType::Map;

    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

/// What a key or list element holds: a scalar or a nested object.
using Value = std::variant<Scalar, ObjectRef>;

/// The string held by a value, or nullptr when it is not a string scalar.
const std::string* as_string(const Value& value);
/// The boolean held by a value, or nullptr when it is not a boolean scalar.
const bool* as_bool(const Value& value);
/// The object a value refers to when it is an object of the given type, else nullptr.
const ObjectRef* as_object(const Value& value, ObjType type);

/// Hashes for the id types, so they can key hash maps.
struct IdHash {
    std::size_t operator()(const ActorId& actor) const;
    std::size_t operator()(const OpId& id) const;
    std::size_t operator()(const ChangeId& id) const;
};

}  // namespace crdt
