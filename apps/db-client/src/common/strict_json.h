#pragma once
// A JSON reader for action payloads that keeps every object member in order, duplicates included, so decoders
// can reject a duplicated field (nlohmann's DOM silently keeps only one of them).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace db_client {

/// One parsed JSON value.
struct JsonValue {
    enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;            ///< Kind::Int: negative integers
    std::uint64_t unsigned_integer = 0;  ///< Kind::Uint: non-negative integers
    double floating = 0;
    std::string text;
    std::vector<JsonValue> items;                            ///< Kind::Array
    std::vector<std::pair<std::string, JsonValue>> members;  ///< Kind::Object, in document order
};

/// Parses one JSON document; the failure text names what is wrong.
Result<JsonValue> parse_strict_json(std::string_view text);

/// How a decode error names a value: "string \"x\"", "integer `5`", "map", "sequence", "null", ….
std::string describe_json(const JsonValue& value);

}  // namespace db_client
