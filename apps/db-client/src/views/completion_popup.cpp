/*
 * Keeps the candidate list, the chosen index and the scroll offset first_row_ consistent, and
 * places the popup by the caret. open starts a fresh list at row 0; refilter swaps in new
 * candidates but carries the choice across by name and kind. move_choice and choose call
 * keep_chosen_in_view, which pulls first_row_ so the choice is among the rows shown; scroll moves
 * only the window. place stores rect_, which row_rect, row_at, draw and access_node read, so open
 * or refilter must run before geometry is asked for. open and close set requested_ back to true,
 * so a list opened while typing needs set_requested(false) afterwards.
 */
#include "views/completion_popup.h"

#include <algorithm>

#include "vesk_ui/chrome.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

constexpr double kTextSize = 12.5;
constexpr double kNoteSize = 11;
constexpr double kInset = 4;

}  // namespace

std::string completion_row_note(const CompletionCandidate& candidate) {
    std::string note(candidate_kind_label(candidate.kind));
    // The kind label alone when the detail is empty, else "kind · detail", as in "column ·
    // integer".
    if (!candidate.detail.empty()) note += " · " + candidate.detail;
    return note;
}

void CompletionPopup::open(std::vector<CompletionCandidate> candidates, const vesk_ui::Rect& caret,
                           const vesk_ui::Rect& bounds) {
    candidates_ = std::move(candidates);
    chosen_ = 0;
    first_row_ = 0;
    // An empty list leaves the popup closed, though place still records a rectangle holding no
    // rows.
    open_ = !candidates_.empty();
    requested_ = true;
    navigated_ = false;
    place(caret, bounds);
}

void CompletionPopup::refilter(std::vector<CompletionCandidate> candidates, const vesk_ui::Rect& caret,
                               const vesk_ui::Rect& bounds) {
    // This points into the old vector, so the match must be found before candidates_ is replaced.
    // Name and kind are compared because the index shifts; when there is no match, the choice
    // falls back to 0.
    const CompletionCandidate* before = chosen_candidate();
    std::size_t chosen = 0;
    if (before != nullptr) {
        const auto same = std::find_if(
            candidates.begin(), candidates.end(),
            [&](const CompletionCandidate& c) { return c.name == before->name && c.kind == before->kind; });
        if (same != candidates.end()) chosen = static_cast<std::size_t>(same - candidates.begin());
    }
    candidates_ = std::move(candidates);
    open_ = !candidates_.empty();
    chosen_ = chosen;
    // Caps the offset at the last valid start. 20 candidates narrowed to 10 with first_row_ 12
    // gives min(12, 2) = 2.
    first_row_ =
        std::min(first_row_, candidates_.size() > kVisibleRows ? candidates_.size() - kVisibleRows : 0);
    keep_chosen_in_view();
    place(caret, bounds);
}

void CompletionPopup::close() {
    open_ = false;
    candidates_.clear();
    chosen_ = 0;
    first_row_ = 0;
    requested_ = true;
    navigated_ = false;
}

const CompletionCandidate* CompletionPopup::chosen_candidate() const {
    return open_ && chosen_ < candidates_.size() ? &candidates_[chosen_] : nullptr;
}

void CompletionPopup::move_choice(int delta) {
    if (candidates_.empty()) return;
    const auto n = static_cast<std::ptrdiff_t>(candidates_.size());
    // The double modulo wraps negative moves. With 5 candidates, chosen 0 and delta -1: -1 % 5 is
    // -1, plus 5 gives 4, so the last row. From 3 with delta 7: 10 % 5 = 0.
    chosen_ = static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(chosen_) + delta) % n + n) % n);
    navigated_ = true;
    keep_chosen_in_view();
}

void CompletionPopup::choose(std::size_t index) {
    if (candidates_.empty()) return;
    // A past-the-end index lands on the last candidate.
    chosen_ = std::min(index, candidates_.size() - 1);
    navigated_ = true;
    keep_chosen_in_view();
}

void CompletionPopup::scroll(int rows) {
    // Scrolling leaves chosen_ alone, so the choice can leave the view; it is highlighted only
    // while its row is shown.
    const std::size_t last_first = candidates_.size() > kVisibleRows ? candidates_.size() - kVisibleRows : 0;
    const auto moved = static_cast<std::ptrdiff_t>(first_row_) + rows;
    first_row_ = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(moved, 0, static_cast<std::ptrdiff_t>(last_first)));
}

void CompletionPopup::keep_chosen_in_view() {
    if (chosen_ < first_row_) first_row_ = chosen_;
    // With chosen 10 and first_row_ 0, the offset becomes 10+1-8 = 3, showing rows 3 to 10.
    if (chosen_ >= first_row_ + kVisibleRows) first_row_ = chosen_ + 1 - kVisibleRows;
}

void CompletionPopup::place(const vesk_ui::Rect& caret, const vesk_ui::Rect& bounds) {
    // For example, 3 candidates give 3*22 + 8 = 74.
    const double height =
        static_cast<double>(std::min(candidates_.size(), kVisibleRows)) * kRowHeight + 2 * kInset;
    const double width = std::min(kWidth, std::max(bounds.width(), 0.0));
    // The popup follows the caret but keeps its right edge inside bounds. The inner max keeps the
    // clamp's low end at or below its high end when bounds is degenerate.
    double x = std::clamp(caret.x0, bounds.x0, std::max(bounds.x0, bounds.x1 - width));
    double y = caret.y1 + 2;
    // It flips above only if it would overflow below and fits above; otherwise it stays below.
    if (y + height > bounds.y1 && caret.y0 - 2 - height >= bounds.y0) y = caret.y0 - 2 - height;
    rect_ = vesk_ui::Rect{x, y, x + width, y + height};
}

std::optional<vesk_ui::Rect> CompletionPopup::row_rect(std::size_t index) const {
    // No rectangle when closed, when the row is outside the scrolled window, or when it is past
    // the end.
    if (!open_ || index < first_row_ || index >= first_row_ + kVisibleRows || index >= candidates_.size())
        return std::nullopt;
    const double top = rect_.y0 + kInset + static_cast<double>(index - first_row_) * kRowHeight;
    return vesk_ui::Rect{rect_.x0 + kInset, top, rect_.x1 - kInset, top + kRowHeight};
}

std::optional<std::size_t> CompletionPopup::row_at(vesk_ui::Point point) const {
    for (std::size_t i = first_row_; i < std::min(candidates_.size(), first_row_ + kVisibleRows); ++i) {
        if (const auto row = row_rect(i); row && row->contains(point)) return i;
    }
    return std::nullopt;
}

void CompletionPopup::draw(vesk_ui::DrawContext& dc) const {
    if (!open_) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const vesk_ui::Colors& colors = dc.theme.colors;
    p.fill_rounded_rect(rect_, corner_radius(rect_, 6), vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(rect_), 6,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    for (std::size_t i = first_row_; i < std::min(candidates_.size(), first_row_ + kVisibleRows); ++i) {
        // Dereferencing is valid here: the popup is open and i is within both the window and the
        // list.
        const vesk_ui::Rect row = *row_rect(i);
        if (i == chosen_) p.fill_rounded_rect(row, corner_radius(row, 4), palette.selection);
        const CompletionCandidate& candidate = candidates_[i];
        const std::string note = completion_row_note(candidate);
        const vesk_ui::Size note_size = dc.text.measure(note, kNoteSize);
        // The note takes at most 45% of the row and is right-aligned 8px from its end; the name
        // gets what remains less 24px of padding.
        const double note_width = std::min(note_size.width, row.width() * 0.45);
        p.text(note, {row.x1 - 8 - note_width, row.y0 + (kRowHeight - note_size.height) / 2}, kNoteSize,
               colors.text_muted, note_width);
        const double name_height = dc.text.measure(candidate.name, kTextSize).height;
        p.text(candidate.name, {row.x0 + 8, row.y0 + (kRowHeight - name_height) / 2}, kTextSize, colors.text,
               std::max(row.width() - note_width - 24, 0.0));
    }
}

vesk_ui::AccessNode CompletionPopup::access_node() const {
    vesk_ui::AccessNode list;
    list.role = vesk_ui::Role::List;
    list.label = "Completions";
    list.id = std::string(kCompletionListId);
    list.bounds = rect_;
    std::vector<vesk_ui::AccessNode> rows;
    // Every candidate is listed. Rows scrolled out of view get no bounds because row_rect returns
    // nothing for them.
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        vesk_ui::AccessNode row;
        row.role = vesk_ui::Role::ListItem;
        row.label = candidates_[i].name;
        row.description = completion_row_note(candidates_[i]);
        row.action_id = std::string(kCompletionListId) + "." + std::to_string(i);
        row.selected = i == chosen_;
        row.position_in_set = static_cast<std::uint32_t>(i + 1);
        row.set_size = static_cast<std::uint32_t>(candidates_.size());
        row.bounds = row_rect(i);
        rows.push_back(std::move(row));
    }
    return std::move(list).with_children(std::move(rows));
}

}  // namespace db_client
