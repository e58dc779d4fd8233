/*
 * Decodes an action payload written as an externally tagged enum. read_tagged_variant parses the
 * JSON and accepts an object with exactly one key naming a variant; it returns that variant's
 * index and its content. VariantFields then matches the content to the variant's field names, by
 * position for an array or by key for an object. Its typed readers fetch fields one at a time.
 * After the first failure, every later read returns nothing or a zero default, and only that first
 * message is kept.
 */
#include "common/struct_variant.h"

#include <limits>

namespace db_client {

Result<TaggedVariant> read_tagged_variant(std::string_view json, std::string_view enum_name,
                                          std::span<const VariantInfo> variants) {
    Result<JsonValue> parsed = parse_strict_json(json);
    if (!parsed) return Failure{parsed.error().message};
    JsonValue& root = parsed.value();

    // A linear search by name; if two variants share a name, the first one wins.
    const auto find = [&variants](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (variants[i].name == name) return i;
        }
        return std::nullopt;
    };
    // Example: with variants Run and Stop, the key Go gives "unknown variant `Go`, expected one of
    // `Run`, `Stop`".
    const auto unknown = [&variants](std::string_view name) {
        std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i > 0) message += ", ";
            message += "`" + std::string(variants[i].name) + "`";
        }
        return Failure{message};
    };

    if (root.kind == JsonValue::Kind::String) {
        // A bare name is how a variant without fields is written; none of ours is one.
        const auto index = find(root.text);
        if (!index) return unknown(root.text);
        // A known name written alone is still refused, with that variant's own expectation text.
        return Failure{"invalid type: unit variant, expected " + std::string(variants[*index].expectation)};
    }
    if (root.kind != JsonValue::Kind::Object) {
        return Failure{"invalid type: " + describe_json(root) + ", expected enum " + std::string(enum_name)};
    }
    // An empty object and an object with two keys both fail here. Duplicated keys count
    // separately, so {"Run":1,"Run":2} reports length 2.
    if (root.members.size() != 1) {
        return Failure{"invalid length " + std::to_string(root.members.size()) + ", expected enum " +
                       std::string(enum_name) + " as a map with exactly one variant key"};
    }
    auto& [name, content] = root.members.front();
    const auto index = find(name);
    if (!index) return unknown(name);
    return TaggedVariant{*index, std::move(content)};
}

VariantFields::VariantFields(const JsonValue& content, const VariantInfo& variant,
                             std::vector<std::string_view> names)
    : names_(std::move(names)), values_(names_.size(), nullptr) {
    const std::string expectation(variant.expectation);
    if (content.kind == JsonValue::Kind::Array) {
        if (content.items.size() != names_.size()) {
            fail("invalid length " + std::to_string(content.items.size()) + ", expected " + expectation);
            return;
        }
        // Positional form: item i fills name i, so with names sql and limit, ["a", 5] gives sql =
        // "a" and limit = 5.
        for (std::size_t i = 0; i < names_.size(); ++i) values_[i] = &content.items[i];
        return;
    }
    if (content.kind != JsonValue::Kind::Object) {
        fail("invalid type: " + describe_json(content) + ", expected " + expectation);
        return;
    }
    // Keys that match no name are skipped, so extra fields are accepted. The stored pointers refer
    // into content, which must outlive this object.
    for (const auto& [key, value] : content.members) {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] != key) continue;
            if (values_[i]) {
                fail("duplicate field `" + key + "`");
                return;
            }
            values_[i] = &value;
        }
    }
}

void VariantFields::fail(std::string message) {
    // Only the first message is kept, so the error reported is the earliest one found.
    if (!error_) error_ = std::move(message);
}

const JsonValue* VariantFields::field(std::size_t index, bool optional) {
    if (error_) return nullptr;
    // A missing optional field returns null without failing; optional_text treats that the same as
    // an explicit JSON null.
    if (!values_[index] && !optional) fail("missing field `" + std::string(names_[index]) + "`");
    return values_[index];
}

std::string VariantFields::text(std::size_t index) {
    const JsonValue* value = field(index, false);
    if (!value) return {};
    if (value->kind != JsonValue::Kind::String) {
        fail("invalid type: " + describe_json(*value) + ", expected a string");
        return {};
    }
    return value->text;
}

std::optional<std::uint64_t> VariantFields::unsigned_field(std::size_t index, std::uint64_t max,
                                                           const char* type_name) {
    const JsonValue* value = field(index, false);
    if (!value) return std::nullopt;
    // Example: for u32, 4294967295 passes. 4294967296 (a Uint above max) and -1 (an Int) both give
    // "invalid value"; a string gives "invalid type".
    if (value->kind == JsonValue::Kind::Uint && value->unsigned_integer <= max)
        return value->unsigned_integer;
    if (value->kind == JsonValue::Kind::Uint || value->kind == JsonValue::Kind::Int) {
        fail("invalid value: " + describe_json(*value) + ", expected " + type_name);
    } else {
        fail("invalid type: " + describe_json(*value) + ", expected " + type_name);
    }
    return std::nullopt;
}

std::uint32_t VariantFields::u32(std::size_t index) {
    // The cast loses nothing, because unsigned_field already capped the value at the u32 maximum;
    // a failed read gives 0.
    return static_cast<std::uint32_t>(
        unsigned_field(index, std::numeric_limits<std::uint32_t>::max(), "u32").value_or(0));
}

std::uint64_t VariantFields::u64(std::size_t index) {
    return unsigned_field(index, std::numeric_limits<std::uint64_t>::max(), "u64").value_or(0);
}

std::optional<std::string> VariantFields::optional_text(std::size_t index) {
    const JsonValue* value = field(index, true);
    if (!value || value->kind == JsonValue::Kind::Null) return std::nullopt;
    if (value->kind != JsonValue::Kind::String) {
        fail("invalid type: " + describe_json(*value) + ", expected a string or null");
        return std::nullopt;
    }
    return value->text;
}

}  // namespace db_client
