#pragma once
// Stable addresses of actions offered by resources.

#include <optional>
#include <string>
#include <string_view>

namespace vesk_actions::door {

/// One action of one resource.
struct ActionAddress {
    std::string resource_id;
    std::string action_id;

    /// A stable text form that keys search results and invocations; `decode` reverses it.
    std::string encode() const;
    /// Parses the text form of `encode`; nullopt for anything else.
    static std::optional<ActionAddress> decode(std::string_view text);

    friend bool operator==(const ActionAddress&, const ActionAddress&) = default;
};

}  // namespace vesk_actions::door
