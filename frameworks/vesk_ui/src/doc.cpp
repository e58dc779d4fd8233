#include "vesk_ui/doc.h"

#include <optional>
#include <string>

namespace vesk_ui::doc {

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += is_continuation(c) ? 0 : 1;
    return n;
}

}  // namespace

crdt::Status splice_text_diffed(crdt::Document& document, const crdt::ObjId& text,
                                std::string_view new_text) {
    const std::optional<std::string> current = document.text(text);
    if (!current) return crdt::Error{"not a text object"};
    const std::string_view old_text = *current;
    if (old_text == new_text) return {};

    // Common prefix and suffix in bytes, pulled back to code point boundaries so no character is split.
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    while (prefix < shorter && old_text[prefix] == new_text[prefix]) ++prefix;
    while (prefix > 0 && ((prefix < old_text.size() && is_continuation(old_text[prefix])) ||
                          (prefix < new_text.size() && is_continuation(new_text[prefix])))) {
        --prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
        ++suffix;
    }
    while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) --suffix;

    const std::string_view removed = old_text.substr(prefix, old_text.size() - prefix - suffix);
    const std::string_view inserted = new_text.substr(prefix, new_text.size() - prefix - suffix);
    return document.splice_text(text, code_points(old_text.substr(0, prefix)), code_points(removed),
                                inserted);
}

}  // namespace vesk_ui::doc
