#pragma once
// Decoding externally tagged enums of struct variants: {"Variant": {"field": …}} or {"Variant": [ … ]}.
// Shared by the action and operation payload decoders so both report errors with the same texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"

namespace db_client {

/// A variant's name and the text decode errors use to say what was expected of its content.
struct VariantInfo {
    std::string_view name;
    std::string_view expectation;  ///< e.g. "struct variant DbAction::RemoveQuery with 1 element"
};

/// Which variant a payload names, and its content.
struct TaggedVariant {
    std::size_t index = 0;
    JsonValue content;
};

/// Parses a payload and finds its variant. Fails on invalid JSON, on anything but an object with one key,
/// and on an unknown variant name (the error lists the valid names).
Result<TaggedVariant> read_tagged_variant(std::string_view json, std::string_view enum_name,
                                          std::span<const VariantInfo> variants);

/// Reads the fields of one struct variant, given by name (an object) or by position (an array). Unknown keys
/// are ignored. The first problem is kept; reads after it return defaults, so a decoder reads every field and
/// then checks `error()` once.
class VariantFields {
  public:
    VariantFields(const JsonValue& content, const VariantInfo& variant, std::vector<std::string_view> names);

    /// A string field.
    std::string text(std::size_t index);
    /// An unsigned 32-bit field.
    std::uint32_t u32(std::size_t index);
    /// An unsigned 64-bit field.
    std::uint64_t u64(std::size_t index);
    /// A string or null field; a missing key reads as null.
    std::optional<std::string> optional_text(std::size_t index);

    /// The first problem met, if any.
    const std::optional<std::string>& error() const { return error_; }

  private:
    const JsonValue* field(std::size_t index, bool optional);
    std::optional<std::uint64_t> unsigned_field(std::size_t index, std::uint64_t max, const char* type_name);
    void fail(std::string message);

    std::vector<std::string_view> names_;
    std::vector<const JsonValue*> values_;
    std::optional<std::string> error_;
};

}  // namespace db_client
