#pragma once
// The completion popup under the SQL editor's caret: the candidates with their kind and (for columns) type,
// one of them chosen, scrolled so the chosen one shows. It never takes the keyboard itself: the workspace
// hands it the keys it uses and lets every other key reach the editor.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_completion.h"
#include "vesk_ui/access.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"

namespace db_client {

/// The accessibility id of the popup's list; its rows are "db.completion.<n>" (from 0).
inline constexpr std::string_view kCompletionListId = "db.completion";

/// The popup's state. UI thread only.
class CompletionPopup {
  public:
    /// Rows shown at once; the list scrolls beyond.
    static constexpr std::size_t kVisibleRows = 8;
    static constexpr double kRowHeight = 22;
    static constexpr double kWidth = 380;

    /// Shows `candidates` (not empty) under a caret whose rectangle is `caret` (window coordinates), kept
    /// inside `bounds` (above the caret when there is no room below). The first candidate is chosen.
    void open(std::vector<CompletionCandidate> candidates, const vesk_ui::Rect& caret,
              const vesk_ui::Rect& bounds);
    /// Replaces the candidates after more typing, keeping the chosen one when it is still listed.
    void refilter(std::vector<CompletionCandidate> candidates, const vesk_ui::Rect& caret,
                  const vesk_ui::Rect& bounds);
    /// Hides the popup.
    void close();
    bool is_open() const { return open_; }
    /// Marks the list as asked for (a shortcut) rather than opened by itself while typing.
    void set_requested(bool requested) { requested_ = requested; }
    /// Whether the list was asked for; one opened by itself while typing is not.
    bool requested() const { return requested_; }
    /// Whether the choice was moved (arrows, pages, a row focused) since the list opened.
    bool navigated() const { return navigated_; }

    const std::vector<CompletionCandidate>& candidates() const { return candidates_; }
    /// The chosen candidate's index.
    std::size_t chosen() const { return chosen_; }
    /// The chosen candidate, when open.
    const CompletionCandidate* chosen_candidate() const;
    /// Moves the choice by `delta` rows, wrapping at either end; the list scrolls to keep it shown.
    void move_choice(int delta);
    /// Chooses candidate `index` (clamped).
    void choose(std::size_t index);
    /// Scrolls by `rows` (positive towards the end), clamped.
    void scroll(int rows);

    /// The popup's rectangle.
    const vesk_ui::Rect& rect() const { return rect_; }
    /// Candidate `index`'s row, when it is scrolled into view.
    std::optional<vesk_ui::Rect> row_rect(std::size_t index) const;
    /// The candidate whose row holds `point`, if any.
    std::optional<std::size_t> row_at(vesk_ui::Point point) const;

    /// Draws the popup: rows with the name, the kind and the type, the chosen one highlighted.
    void draw(vesk_ui::DrawContext& dc) const;
    /// A list "Completions" ("db.completion") whose rows ("db.completion.<n>") are labelled by the
    /// candidate's name and described by its kind and type; the chosen one is selected.
    vesk_ui::AccessNode access_node() const;

  private:
    void place(const vesk_ui::Rect& caret, const vesk_ui::Rect& bounds);
    void keep_chosen_in_view();

    std::vector<CompletionCandidate> candidates_;
    std::size_t chosen_ = 0;
    std::size_t first_row_ = 0;
    bool open_ = false;
    bool requested_ = true;
    bool navigated_ = false;
    vesk_ui::Rect rect_;
};

/// A candidate's kind and detail as the popup shows them: "column · integer", "table · sales", "keyword".
std::string completion_row_note(const CompletionCandidate& candidate);

}  // namespace db_client
