/*
 * Small helpers for the core id and value types: a random actor id drawn from the system's entropy
 * source, hex and text forms of ids, typed lookups into a Value that return a null pointer on a
 * mismatch, and the hashes that IdHash gives unordered containers. All three IdHash overloads
 * share hash_actor, so an OpId or ChangeId hash is the actor hash mixed with its counter or
 * sequence number.
 */
#include "crdt/types.h"

#include <cstring>
#include <random>

namespace crdt {

ActorId ActorId::random() {
    // random_device is the OS entropy source; a fresh engine per call keeps this free of shared state.
    std::random_device device;
    ActorId actor;
    // Fills the id four bytes per step, one 32-bit draw each, copied in host byte order; the loop
    // assumes the byte count is a multiple of four.
    for (std::size_t i = 0; i < actor.bytes.size(); i += 4) {
        const std::uint32_t word = device();
        std::memcpy(actor.bytes.data() + i, &word, 4);
    }
    return actor;
}

std::string ActorId::to_hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    // High nibble first, so a byte 0x3A becomes "3a" and the string is always two characters per
    // byte.
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

std::string ChangeId::to_string() const {
    // The form is the actor's hex, "@", then the decimal sequence number.
    return actor.to_hex() + "@" + std::to_string(seq);
}

const std::string* as_string(const Value& value) {
    const auto* scalar = std::get_if<Scalar>(&value);
    // Null both when the value is not a Scalar and when the Scalar holds another alternative.
    return scalar ? std::get_if<std::string>(scalar) : nullptr;
}

const bool* as_bool(const Value& value) {
    const auto* scalar = std::get_if<Scalar>(&value);
    return scalar ? std::get_if<bool>(scalar) : nullptr;
}

const ObjectRef* as_object(const Value& value, ObjType type) {
    const auto* object = std::get_if<ObjectRef>(&value);
    // Null when the value is not an object or is an object of a different type.
    return object && object->type == type ? object : nullptr;
}

namespace {
std::size_t hash_actor(const ActorId& actor) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, actor.bytes.data(), 8);
    std::memcpy(&b, actor.bytes.data() + 8, 8);
    // Only b is multiplied, so swapping the two halves of an id changes the hash, which a plain a
    // ^ b would not.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}
}  // namespace

std::size_t IdHash::operator()(const ActorId& actor) const {
    return hash_actor(actor);
}
std::size_t IdHash::operator()(const OpId& id) const {
    return hash_actor(id.actor) ^ static_cast<std::size_t>(id.counter * 0xBF58476D1CE4E5B9ull);
}
std::size_t IdHash::operator()(const ChangeId& id) const {
    return hash_actor(id.actor) ^ static_cast<std::size_t>(id.seq * 0x94D049BB133111EBull);
}

}  // namespace crdt
