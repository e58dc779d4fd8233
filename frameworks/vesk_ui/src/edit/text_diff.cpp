#include "vesk_ui/edit/text_diff.h"

#include <algorithm>

#include "vesk_base/utf8.h"

namespace vesk_ui::edit {

std::size_t code_point_count(std::string_view text) {
    return vesk::utf8::count(text);
}

std::size_t byte_offset_of_code_point(std::string_view text, std::size_t index) {
    return vesk::utf8::byte_offset(text, index);
}

std::size_t floor_to_code_point(std::string_view text, std::size_t offset) {
    return vesk::utf8::floor_to_boundary(text, offset);
}

TextChange diff_texts(std::string_view old_text, std::string_view new_text) {
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_text[prefix] == new_text[prefix]) ++prefix;
    // Pull back so that a multi-byte character that differs only in a later byte is not split.
    while (prefix > 0 && ((prefix < old_text.size() && vesk::utf8::is_continuation(old_text[prefix])) ||
                          (prefix < new_text.size() && vesk::utf8::is_continuation(new_text[prefix])))) {
        --prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
        ++suffix;
    }
    while (suffix > 0 && vesk::utf8::is_continuation(old_text[old_text.size() - suffix])) --suffix;

    TextChange change{prefix, old_text.size() - suffix, new_text.size() - suffix, prefix};
    // A pure insertion or deletion of text that repeats what precedes it can slide left: "ab" -> "abb" is an
    // insertion at 1 as much as at 2. Find how far, so positions inside that range can keep what followed.
    const bool insertion = change.old_end == change.start && change.new_end > change.start;
    const bool deletion = change.new_end == change.start && change.old_end > change.start;
    if (insertion || deletion) {
        const std::string_view longer = insertion ? new_text : old_text;
        const std::size_t length = insertion ? change.new_end - change.start : change.old_end - change.start;
        std::size_t s = change.start;
        while (s > 0 && longer[s - 1] == longer[s - 1 + length]) --s;
        change.earliest_start = floor_to_code_point(longer, s);
    }
    return change;
}

std::size_t map_position(const TextChange& change, std::size_t old_position) {
    if (change.empty()) return old_position;
    const bool insertion = change.old_end == change.start;
    if (insertion && change.earliest_start <= old_position && old_position <= change.start) {
        return old_position + (change.new_end - change.start);
    }
    if (old_position <= change.start) return old_position;
    if (old_position >= change.old_end) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_position) + change.delta());
    }
    return change.new_end;
}

std::size_t map_position_in_context(std::string_view old_text, std::string_view new_text,
                                    const TextChange& change, std::size_t old_position) {
    constexpr std::size_t kContext = 24;  // bytes on each side
    constexpr std::size_t kShortest = 8;  // shorter windows match by chance too often
    if (!(change.start < old_position && old_position < change.old_end))
        return map_position(change, old_position);
    const std::size_t from = std::max(change.start, old_position > kContext ? old_position - kContext : 0);
    const std::size_t to = std::min(change.old_end, old_position + kContext);
    const std::string_view window = old_text.substr(from, to - from);
    if (window.size() >= kShortest) {
        const std::string_view region = new_text.substr(change.start, change.new_end - change.start);
        const std::size_t found = region.find(window);
        if (found != std::string_view::npos && region.rfind(window) == found) {
            return change.start + found + (old_position - from);
        }
    }
    return map_position(change, old_position);
}

TextChange compose_changes(const TextChange& first, const TextChange& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    const std::size_t start = std::min(first.start, second.start);
    // The end of both spans in the intermediate text lies after each change, so it maps back and forth by
    // the changes' deltas.
    const std::size_t mid_end = std::max(first.new_end, second.old_end);
    const auto old_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mid_end) - first.delta());
    const auto new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mid_end) + second.delta());
    return TextChange{start, old_end, new_end, start};
}

}  // namespace vesk_ui::edit
