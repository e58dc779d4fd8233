#pragma once
// Editing document texts the way collaborators expect: only the span that differs is touched, so concurrent
// edits elsewhere in the same text survive.

#include <string_view>

#include "crdt/document.h"

namespace vesk_ui::doc {

/// Makes the text object hold `new_text` by replacing only the span between the common prefix and the common
/// suffix (in code points). Does nothing when the text is already equal. Fails when `text` is not a text
/// object or `new_text` is not valid UTF-8.
crdt::Status splice_text_diffed(crdt::Document& document, const crdt::ObjId& text, std::string_view new_text);

}  // namespace vesk_ui::doc
