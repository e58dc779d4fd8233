#pragma once
// 128-bit identifiers of connections and saved queries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db_client {

/// A UUID as 16 bytes; written as canonical lower-case hyphenated text wherever it appears as text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A fresh random version 4 UUID.
    static Uuid random_v4();
    /// Parses the 36-character hyphenated form (either case); nullopt for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    /// The canonical lower-case hyphenated text, 36 characters.
    std::string to_string() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace db_client
