/*
 * Holds editable UTF-8 text with its selection, a line index, a revision counter and grouped undo
 * and redo. Local edits go through replace, which records one step per edit and merges consecutive
 * typing or deletions into one group. Text from elsewhere arrives through adopt_external or
 * adopt_splice, which remap the selection and carry the recorded history through the change,
 * dropping the history when a step overlaps it. When recording is on, local changes are also
 * queued as code-point splices for sending out. Each byte offset kept here is floored to a
 * code-point boundary.
 */
#include "vesk_ui/edit/edit_buffer.h"

#include <algorithm>
#include <cassert>

namespace vesk_ui::edit {

void EditBuffer::set_selection(Selection selection) {
    selection.anchor = floor_to_code_point(text_, selection.anchor);
    selection.caret = floor_to_code_point(text_, selection.caret);
    // Moving the selection closes the open group, so typing after a caret move starts a new undo
    // entry.
    if (selection != selection_) group_open_ = false;
    selection_ = selection;
}

TextChange EditBuffer::apply(std::size_t start, std::size_t end, std::string_view inserted, Origin origin) {
    if (record_outgoing_ && origin == Origin::Here) {
        // removed views text_ and must be counted, and its code-point position found, before the
        // replace below changes the text.
        const std::string_view removed = std::string_view(text_).substr(start, end - start);
        outgoing_.push_back(Splice{lines_.code_point_of(text_, Bytes{start}),
                                   CodePoints{vesk::utf8::count(removed)}, std::string(inserted)});
    }
    text_.replace(start, end - start, inserted);
    ++revision_;
    last_change_ = TextChange{start, end, start + inserted.size(), start};
    // The line index is updated after the text so it can read the new bytes.
    lines_.apply(text_, last_change_);
    return last_change_;
}

void EditBuffer::record_outgoing(bool on) {
    record_outgoing_ = on;
    // Turning recording off discards any splices not yet taken.
    if (!on) outgoing_.clear();
}

bool EditBuffer::continues_group(std::size_t start, std::size_t end, std::string_view inserted,
                                 EditKind kind) const {
    if (!group_open_ || undo_.empty() || kind == EditKind::Other) return false;
    const Group& group = undo_.back();
    if (group.kind != kind || group.steps.empty()) return false;
    const Step& last = group.steps.back();
    // A line break ends a typing run, so undo takes back one line of typing at a time.
    if (kind == EditKind::Typing && (inserted.find('\n') != std::string_view::npos || start != end ||
                                     last.inserted.find('\n') != std::string::npos)) {
        return false;
    }
    switch (kind) {
        case EditKind::Typing:
            // Typing merges only when it starts exactly where the last insertion ended. For
            // example, "a" inserted at 5 lets the next character at 6 join the group.
            return start == last.start + last.inserted.size();
        case EditKind::DeleteBackward:
            // A backspace merges when its range ends where the previous deletion began. For
            // example, deleting [5,6) and then [4,5) gives one group.
            return end == last.start && inserted.empty();
        case EditKind::DeleteForward:
            return start == last.start && inserted.empty();
        case EditKind::Other:
            break;
    }
    return false;
}

TextChange EditBuffer::replace(std::size_t start, std::size_t end, std::string_view inserted, EditKind kind) {
    start = floor_to_code_point(text_, std::min(start, end));
    end = floor_to_code_point(text_, std::max(start, end));
    if (start == end && inserted.empty()) return TextChange{start, start, start, start};
    Step step{start, text_.substr(start, end - start), std::string(inserted)};
    const Selection before = selection_;
    const TextChange change = apply(start, end, inserted);
    selection_ = Selection::at(change.new_end);
    if (continues_group(start, end, inserted, kind)) {
        undo_.back().steps.push_back(std::move(step));
        undo_.back().after = selection_;
    } else {
        undo_.push_back(Group{{std::move(step)}, before, selection_, kind});
        // Only the oldest group is dropped, so the history never exceeds kHistoryLimit entries.
        if (undo_.size() > kHistoryLimit) undo_.erase(undo_.begin());
    }
    group_open_ = kind != EditKind::Other;
    // Any new edit makes redo meaningless, so the redo list is emptied.
    redo_.clear();
    return change;
}

TextChange EditBuffer::replace_selection(std::string_view inserted, EditKind kind) {
    return replace(selection_.start(), selection_.end(), inserted, kind);
}

void EditBuffer::reset(std::string text, std::size_t caret) {
    const std::size_t old_size = text_.size();
    // The outgoing splice replaces every code point of the old text, counted before the line index
    // is reset.
    if (record_outgoing_) outgoing_.push_back(Splice{CodePoints{0}, lines_.code_points(), text});
    text_ = std::move(text);
    lines_.reset(text_);
    selection_ = Selection::at(floor_to_code_point(text_, caret));
    undo_.clear();
    redo_.clear();
    group_open_ = false;
    ++revision_;
    last_change_ = TextChange{0, old_size, text_.size(), 0};
}

TextChange EditBuffer::adopt_external(std::string new_text) {
    const TextChange change = diff_texts(text_, new_text);
    if (change.empty()) return change;
    selection_ = Selection{map_position_in_context(text_, new_text, change, selection_.anchor),
                           map_position_in_context(text_, new_text, change, selection_.caret)};
    text_ = std::move(new_text);
    lines_.apply(text_, change);
    ++revision_;
    last_change_ = change;
    group_open_ = false;
    // If the history cannot be carried through the change, both lists are cleared instead of being
    // left able to undo the wrong bytes.
    if (!rebase_history(change)) {
        undo_.clear();
        redo_.clear();
    }
    return change;
}

TextChange EditBuffer::adopt_splice(CodePoints position, CodePoints removed, std::string_view inserted) {
    // Converts the code-point position to bytes through the line index, then counts the removed
    // code points forward from there.
    const std::size_t start = lines_.byte_of(text_, position).value;
    const std::size_t end =
        start + vesk::utf8::byte_offset(std::string_view(text_).substr(start), removed.value);
    if (start == end && inserted.empty()) return TextChange{start, start, start, start};
    const Selection before = selection_;
    // Origin::Elsewhere keeps this remote change out of the outgoing queue.
    const TextChange change = apply(start, end, inserted, Origin::Elsewhere);
    selection_ = Selection{map_position(change, before.anchor), map_position(change, before.caret)};
    group_open_ = false;
    if (!rebase_history(change)) {
        undo_.clear();
        redo_.clear();
    }
    return change;
}

namespace {

std::size_t shifted(std::size_t offset, std::ptrdiff_t delta) {
    // Goes through a signed type so a negative delta moves the offset back.
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
}

Selection mapped(const TextChange& change, Selection s) {
    return Selection{map_position(change, s.anchor), map_position(change, s.caret)};
}

}  // namespace

// Each undo step is recorded in the coordinates of the text right after it. An external change is carried
// back through the history, newest step first (and forward through the redo steps), so every step that lies
// wholly before or after it stays valid; a step it overlaps cannot be inverted faithfully any more.
bool EditBuffer::rebase_history(TextChange change) {
    TextChange back = change;
    for (auto group = undo_.rbegin(); group != undo_.rend(); ++group) {
        group->after = mapped(back, group->after);
        for (auto step = group->steps.rbegin(); step != group->steps.rend(); ++step) {
            const std::size_t step_end = step->start + step->inserted.size();
            const std::ptrdiff_t step_delta = static_cast<std::ptrdiff_t>(step->inserted.size()) -
                                              static_cast<std::ptrdiff_t>(step->removed.size());
            if (back.old_end <= step->start) {
                step->start = shifted(step->start, back.delta());
            } else if (back.start >= step_end) {
                // For a change after this step, undoing the step moves the change by the inverse
                // of the step's size change. For example, a step that inserted "abc" at 2 turns an
                // edit at 10..12 into 7..9 for older steps.
                back.start = shifted(back.start, -step_delta);
                back.old_end = shifted(back.old_end, -step_delta);
                back.new_end = shifted(back.new_end, -step_delta);
                back.earliest_start = back.start;
            } else {
                // An overlapping change stops the rebase at once, and the caller then clears both
                // lists.
                return false;
            }
        }
        group->before = mapped(back, group->before);
    }
    TextChange forward = change;
    for (auto group = redo_.rbegin(); group != redo_.rend(); ++group) {
        group->before = mapped(forward, group->before);
        for (Step& step : group->steps) {
            const std::size_t step_end = step.start + step.removed.size();
            const std::ptrdiff_t step_delta = static_cast<std::ptrdiff_t>(step.inserted.size()) -
                                              static_cast<std::ptrdiff_t>(step.removed.size());
            if (forward.old_end <= step.start) {
                step.start = shifted(step.start, forward.delta());
            } else if (forward.start >= step_end) {
                forward.start = shifted(forward.start, step_delta);
                forward.old_end = shifted(forward.old_end, step_delta);
                forward.new_end = shifted(forward.new_end, step_delta);
                forward.earliest_start = forward.start;
            } else {
                return false;
            }
        }
        group->after = mapped(forward, group->after);
    }
    return true;
}

bool EditBuffer::undo() {
    if (undo_.empty()) return false;
    Group group = std::move(undo_.back());
    undo_.pop_back();
    TextChange total;
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) {
        // Steps are reversed newest first, each putting the removed text back over the span its
        // insertion occupies.
        total = compose_changes(total, apply(it->start, it->start + it->inserted.size(), it->removed));
    }
    last_change_ = total;
    selection_ = group.before;
    redo_.push_back(std::move(group));
    group_open_ = false;
    return true;
}

bool EditBuffer::redo() {
    if (redo_.empty()) return false;
    Group group = std::move(redo_.back());
    redo_.pop_back();
    TextChange total;
    for (const Step& step : group.steps) {
        // Redo replays steps in their original order, each swapping the removed text for the
        // inserted one again.
        total = compose_changes(total, apply(step.start, step.start + step.removed.size(), step.inserted));
    }
    last_change_ = total;
    selection_ = group.after;
    undo_.push_back(std::move(group));
    group_open_ = false;
    return true;
}

}  // namespace vesk_ui::edit
