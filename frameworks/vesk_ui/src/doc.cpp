/*
 * Writes a new text into a CRDT text object as a single splice covering only the span that
 * differs, converting byte offsets into the code-point counts the document uses.
 */
#include "vesk_ui/doc.h"

#include <optional>
#include <string>

#include "vesk_ui/edit/text_diff.h"

namespace vesk_ui::doc {

crdt::Status splice_text_diffed(crdt::Document& document, const crdt::ObjId& text,
                                std::string_view new_text) {
    const std::optional<std::string> current = document.text(text);
    if (!current) return crdt::Error{"not a text object"};
    const std::string_view old_text = *current;
    if (old_text == new_text) return {};

    // The span between the common prefix and suffix, on character boundaries; the document counts code
    // points.
    const edit::TextChange change = edit::diff_texts(old_text, new_text);
    const std::string_view removed = old_text.substr(change.start, change.old_end - change.start);
    const std::string_view inserted = new_text.substr(change.start, change.new_end - change.start);
    // For example, "cat" to "cart" differs only after the shared "ca", so the splice is at code
    // point 2, removes 0 and inserts "r". A multi-byte character in the prefix counts as one
    // position.
    return document.splice_text(text, edit::code_point_count(old_text.substr(0, change.start)),
                                edit::code_point_count(removed), inserted);
}

}  // namespace vesk_ui::doc
