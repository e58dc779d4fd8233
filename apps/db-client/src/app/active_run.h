#pragma once
// ActiveRun: what exists only because a statement was sent from the editor: the text it ran from and
// where in it, the line a failure points at, the statement briefly highlighted after Ctrl+Shift+Enter, and
// the operation the framework tracks until the worker answers.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/text_input.h"

namespace db_client {

/// A tracked operation started through the framework, until the worker reports completion.
struct TrackedOperation {
    std::string invocation_id;
    /// The operation sent a database request, whose answer decides between completed and failed.
    bool sent_request = false;
    friend bool operator==(const TrackedOperation&, const TrackedOperation&) = default;
};

/// The editor's marks of the last run and the tracked operation. UI thread only.
class ActiveRun {
  public:
    /// A run starts from the editor's text `source`; what was sent begins at byte `origin` in it.
    void start(std::string source, std::size_t origin);
    /// A run starts from text that is not the editor's (history, COMMIT): a failure marks nothing.
    void start_detached();
    /// Highlights the statement at bytes [begin, end) of the editor's text until `until`.
    void flash(std::size_t begin, std::size_t end, vesk_ui::Clock::time_point until);

    /// Per frame: a new failure at code point `error_position` of what was sent marks its place while
    /// the editor still holds the text that ran (`text`), and a mark whose text changed goes. The answer
    /// is where the editor's caret goes, when it moves.
    std::optional<std::size_t> follow_failure(const std::string& text,
                                              std::optional<std::size_t> error_position);

    /// Per frame, after the caret moved: measures the marked line and the highlighted statement against
    /// `input`'s layout (its renderer set) inside `editor`; without `measured` nothing is measured.
    void measure(vesk_ui::TextInput& input, bool measured, vesk_ui::Rect editor,
                 vesk_ui::Clock::time_point now);

    /// Draws the marked failure line and the highlighted statement inside `editor`.
    void draw(vesk_ui::DrawContext& dc, vesk_ui::Rect editor) const;

    /// The byte offset of the marked failure in the editor's text, while its line stays marked.
    std::optional<std::size_t> error_mark() const { return error_mark_; }
    /// True while the highlight lasts (frames are needed to end it).
    bool flashing() const { return flash_range_.has_value(); }

    /// The tracked operation, while the worker has not answered it.
    std::optional<TrackedOperation>& tracked() { return tracked_; }
    const std::optional<TrackedOperation>& tracked() const { return tracked_; }

    friend bool operator==(const ActiveRun&, const ActiveRun&) = default;

  private:
    std::size_t origin_ = 0;
    std::string source_;
    std::optional<std::size_t> error_mark_;
    vesk_ui::Rect error_line_;
    std::optional<std::pair<std::size_t, std::size_t>> flash_range_;
    vesk_ui::Clock::time_point flash_until_{};
    std::vector<vesk_ui::Rect> flash_rects_;
    std::optional<TrackedOperation> tracked_;
};

}  // namespace db_client
