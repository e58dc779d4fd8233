/*
 * Converts an action address to and from one text by escaping each id and joining the two at a
 * single '#', so encode and decode round-trip. decode rejects any text without exactly one raw '#'
 * or with an unknown escape.
 */
#include "vesk_actions/door.h"

// Text form: the two ids joined by '#', with '%' and '#' inside them percent-escaped, so any ids round-trip.

namespace vesk_actions::door {

namespace {

void escape_into(std::string& out, std::string_view part) {
    for (const char c : part) {
        if (c == '%') {
            out += "%25";
        } else if (c == '#') {
            out += "%23";
        } else {
            out.push_back(c);
        }
    }
}

std::optional<std::string> unescape(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            out.push_back(part[i]);
            continue;
        }
        // A '%' at or near the end gives a code shorter than two characters, which matches neither
        // escape and rejects the text.
        const std::string_view code = part.substr(i + 1, 2);
        if (code == "25") {
            out.push_back('%');
        } else if (code == "23") {
            out.push_back('#');
        } else {
            return std::nullopt;
        }
        i += 2;
    }
    return out;
}

}  // namespace

std::string ActionAddress::encode() const {
    std::string out;
    escape_into(out, resource_id);
    out.push_back('#');
    escape_into(out, action_id);
    return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
    const std::size_t hash = text.find('#');
    // Escaped ids hold no raw '#', so a second one means the text was not made by encode; for
    // example {"a#b", "x"} encodes as "a%23b#x".
    if (hash == std::string_view::npos || text.find('#', hash + 1) != std::string_view::npos)
        return std::nullopt;
    auto resource = unescape(text.substr(0, hash));
    auto action = unescape(text.substr(hash + 1));
    if (!resource || !action) return std::nullopt;
    return ActionAddress{std::move(*resource), std::move(*action)};
}

}  // namespace vesk_actions::door
