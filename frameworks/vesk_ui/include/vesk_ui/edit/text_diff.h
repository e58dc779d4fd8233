// Where two versions of a text differ, and how positions in the old version map into the new one. Editors
// use it to keep a caret on the same character when the text changes under it (a collaborator's edit), and
// to turn byte offsets (what editors keep) into code point positions (what documents count).
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk_ui::edit {

/// One contiguous change, in bytes: [start, old_end) of the old text became [start, new_end) of the new one.
/// Boundaries always fall on UTF-8 code point boundaries.
struct TextChange {
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
    /// When the change is a pure insertion or deletion of repeated text, the earliest start that explains it
    /// equally well (`start` is the latest). Equal to `start` otherwise.
    std::size_t earliest_start = 0;

    bool empty() const { return start == old_end && start == new_end; }
    /// Bytes added (negative when removed).
    std::ptrdiff_t delta() const {
        return static_cast<std::ptrdiff_t>(new_end) - static_cast<std::ptrdiff_t>(old_end);
    }
};

/// The single span that differs between `old_text` and `new_text` (common prefix and suffix removed).
TextChange diff_texts(std::string_view old_text, std::string_view new_text);

/// Maps a byte offset of the old text to the offset of the same character in the new text. A position
/// before the change stays; one after it moves by the change's size; one inside a replaced span lands at the
/// end of the replacement. A position where text was inserted (or, for repeated text, could have been)
/// keeps the character that followed it, so the inserted text lands before it.
std::size_t map_position(const TextChange& change, std::size_t old_position);

/// As `map_position`, but a position inside the changed span (several edits far apart look like one big
/// span) is found again by the text around it when that text occurs exactly once in the new span.
std::size_t map_position_in_context(std::string_view old_text, std::string_view new_text,
                                    const TextChange& change, std::size_t old_position);

/// The one change equivalent to `first` followed by `second` (whose offsets are in `first`'s result).
TextChange compose_changes(const TextChange& first, const TextChange& second);

/// Number of code points in `text` (continuation bytes are not counted).
std::size_t code_point_count(std::string_view text);
/// The byte offset of code point `index` in `text`, clamped to the text's size.
std::size_t byte_offset_of_code_point(std::string_view text, std::size_t index);
/// Moves a byte offset back to the start of the code point it falls into, clamped to the text's size.
std::size_t floor_to_code_point(std::string_view text, std::size_t offset);

}  // namespace vesk_ui::edit
