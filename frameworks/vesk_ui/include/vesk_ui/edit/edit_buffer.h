// The text an editor edits, its selection, and an undo history whose steps know their inverse. Pure data: no
// shaping and no drawing, so the same buffer serves the single-line input and the code editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_ui/edit/line_index.h"
#include "vesk_ui/edit/text_diff.h"

namespace vesk_ui::edit {

/// A selection as byte offsets into the UTF-8 text: `anchor` stays where the selection started, `caret` is
/// where it grows. Empty when both are equal.
struct Selection {
    std::size_t anchor = 0;
    std::size_t caret = 0;

    /// A collapsed selection (just a caret).
    static Selection at(std::size_t offset) { return {offset, offset}; }
    std::size_t start() const { return anchor < caret ? anchor : caret; }
    std::size_t end() const { return anchor < caret ? caret : anchor; }
    bool empty() const { return anchor == caret; }
    friend bool operator==(const Selection&, const Selection&) = default;
};

/// One edit as a document counts it: `removed` code points at `position` were replaced by `inserted`.
struct Splice {
    CodePoints position;
    CodePoints removed;
    std::string inserted;
    friend bool operator==(const Splice&, const Splice&) = default;
};

/// How an edit joins the undo history: consecutive edits of the same typing kind that continue each other
/// undo together; every other kind is a step of its own.
enum class EditKind : std::uint8_t { Typing, DeleteBackward, DeleteForward, Other };

/// Text plus selection plus undo/redo. Every change goes through `replace`, `undo` or `redo`, so the history
/// always matches the text.
class EditBuffer {
  public:
    /// Undo steps kept; the oldest are dropped first.
    static constexpr std::size_t kHistoryLimit = 500;

    const std::string& text() const { return text_; }
    const Selection& selection() const { return selection_; }
    /// Moves the selection (offsets are clamped to the text and to code point boundaries). Ends the current
    /// typing run, so the next keystroke starts a new undo step.
    void set_selection(Selection selection);

    /// Replaces the bytes [start, end) with `inserted`, leaves the caret after the insertion and records the
    /// inverse in the history. Returns the change made.
    TextChange replace(std::size_t start, std::size_t end, std::string_view inserted, EditKind kind);
    /// Replaces the selection with `inserted`.
    TextChange replace_selection(std::string_view inserted, EditKind kind);

    /// Replaces the whole text without history (a fresh document) and puts the caret at `caret`.
    void reset(std::string text, std::size_t caret = 0);
    /// Adopts a text changed elsewhere (a collaborator's edit): the selection keeps its characters and the
    /// history is moved along, or cleared where the change overlaps it. Returns the change. Finds the change
    /// by comparing the texts: for when the exact edits are not known.
    TextChange adopt_external(std::string new_text);
    /// Adopts one edit made elsewhere, exactly as made (positions in code points), with the selection and
    /// the history carried as `adopt_external` does. Not recorded as outgoing. Returns the change in bytes.
    TextChange adopt_splice(CodePoints position, CodePoints removed, std::string_view inserted);

    /// Starts or stops recording the edits made here (typing, undo, redo, reset) as outgoing splices, for an
    /// owner that hands them on to a document.
    void record_outgoing(bool on);
    /// The edits made here since the last `clear_outgoing`, oldest first, each in the coordinates of the text
    /// the previous one left.
    const std::vector<Splice>& outgoing() const { return outgoing_; }
    void clear_outgoing() { outgoing_.clear(); }
    /// Lines with their byte and code point lengths.
    const LineIndex& lines() const { return lines_; }

    /// Reverts the last undo step; false when there is none.
    bool undo();
    /// Reapplies the last undone step; false when there is none.
    bool redo();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    /// Ends the current typing run so the next edit starts a new undo step.
    void break_undo_group() { group_open_ = false; }

    /// Grows with every change of the text; lets views skip work when nothing changed.
    std::uint64_t revision() const { return revision_; }
    /// The change made by the last `replace`, `undo`, `redo` or `adopt_external` (what a view relayouts).
    const TextChange& last_change() const { return last_change_; }

  private:
    struct Step {
        std::size_t start = 0;
        std::string removed;
        std::string inserted;
    };
    struct Group {
        std::vector<Step> steps;
        Selection before;
        Selection after;
        EditKind kind = EditKind::Other;
    };

    enum class Origin : std::uint8_t { Here, Elsewhere };
    TextChange apply(std::size_t start, std::size_t end, std::string_view inserted,
                     Origin origin = Origin::Here);
    bool rebase_history(TextChange change);
    bool continues_group(std::size_t start, std::size_t end, std::string_view inserted, EditKind kind) const;

    std::string text_;
    LineIndex lines_;
    Selection selection_;
    std::vector<Group> undo_;
    std::vector<Group> redo_;
    bool group_open_ = false;
    std::uint64_t revision_ = 0;
    TextChange last_change_;
    bool record_outgoing_ = false;
    std::vector<Splice> outgoing_;
};

}  // namespace vesk_ui::edit
