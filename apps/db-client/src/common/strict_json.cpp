/*
 * Parses JSON through nlohmann's SAX interface into its own JsonValue tree, so object members keep
 * document order and duplicates. TreeBuilder receives each parser event. Scalars go through add. A
 * container goes through open, which adds an empty container and pushes a pointer to it on stack_,
 * and through close, which pops that pointer. parse_strict_json runs the parse and turns a builder
 * failure or a parser refusal into a Failure. describe_json names a value for decode error
 * messages.
 */
#include "common/strict_json.h"

#include <nlohmann/json.hpp>

namespace db_client {

namespace {

// Nesting beyond this is refused: payloads are two levels deep, and the builder must not grow without bound.
constexpr std::size_t kMaxDepth = 64;

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        v.boolean = value;
        return add(std::move(v));
    }
    // nlohmann can report non-negative integers through this signed callback too; they become Uint
    // here, so a value such as 5 is Uint on both paths and only negatives are Int.
    bool number_integer(number_integer_t value) override {
        JsonValue v;
        if (value >= 0) {
            v.kind = JsonValue::Kind::Uint;
            v.unsigned_integer = static_cast<std::uint64_t>(value);
        } else {
            v.kind = JsonValue::Kind::Int;
            v.integer = value;
        }
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Uint;
        v.unsigned_integer = value;
        return add(std::move(v));
    }
    bool number_float(number_float_t value, const string_t&) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.floating = value;
        return add(std::move(v));
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    // The key waits here until its value arrives in add, which moves it into the object as a new
    // member.
    bool key(string_t& key) override {
        pending_key_ = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // nlohmann's text starts with "[json.exception.parse_error.101] parse error at line 1, column 2:
        // ...".
        std::string what = ex.what();
        const std::size_t bracket = what.find("] ");
        return fail(bracket == std::string::npos ? what : what.substr(bracket + 2));
    }

    Result<JsonValue> take() {
        if (!error_.empty()) return Failure{error_};
        return std::move(root_);
    }

  private:
    // The value being filled: the root, or the last member or item of the innermost open container.
    bool add(JsonValue value) {
        // With no container open, the value is the whole document and becomes the root.
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        JsonValue* parent = stack_.back();
        if (parent->kind == JsonValue::Kind::Object) {
            parent->members.emplace_back(std::move(pending_key_), std::move(value));
        } else {
            parent->items.push_back(std::move(value));
        }
        return true;
    }
    // Returns the value that add just placed, so open can point at the new container inside its
    // parent.
    JsonValue* last_added() {
        if (stack_.empty()) return &root_;
        JsonValue* parent = stack_.back();
        return parent->kind == JsonValue::Kind::Object ? &parent->members.back().second
                                                       : &parent->items.back();
    }
    bool open(JsonValue::Kind kind) {
        // Returning false makes nlohmann stop parsing; the message stays in error_ for take to
        // report.
        if (stack_.size() >= kMaxDepth) return fail("nesting is too deep");
        JsonValue v;
        v.kind = kind;
        add(std::move(v));
        // The pointer stays valid while this container is open, because only its own children are
        // added in the meantime; its parent grows again only after close pops it.
        stack_.push_back(last_added());
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    JsonValue root_;
    std::vector<JsonValue*> stack_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

Result<JsonValue> parse_strict_json(std::string_view text) {
    TreeBuilder builder;
    try {
        const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        Result<JsonValue> built = builder.take();
        // sax_parse can return false with no builder message, for example when it stops on its
        // own; this still counts as invalid JSON.
        if (!ok && built.ok()) return Failure{"invalid JSON"};
        if (!built.ok()) return Failure{"invalid JSON: " + built.error().message};
        return built;
    } catch (const std::exception& ex) {
        return Failure{std::string("invalid JSON: ") + ex.what()};
    }
}

std::string describe_json(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Bool:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonValue::Kind::Int:
            return "integer `" + std::to_string(value.integer) + "`";
        case JsonValue::Kind::Uint:
            return "integer `" + std::to_string(value.unsigned_integer) + "`";
        case JsonValue::Kind::Float:
            // dump writes the double the way JSON would, not with std::to_string's fixed six
            // decimals.
            return "floating point `" + nlohmann::json(value.floating).dump() + "`";
        case JsonValue::Kind::String:
            // The string is dumped as quoted JSON, and invalid UTF-8 bytes are replaced instead of
            // throwing.
            return "string " +
                   nlohmann::json(value.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case JsonValue::Kind::Array:
            return "sequence";
        case JsonValue::Kind::Object:
            return "map";
    }
    // Reached only if kind holds a value outside the listed enumerators.
    return "value";
}

}  // namespace db_client
