/*
 * ActiveRun keeps the editor-side marks of the last run. start records the text that ran and the
 * byte where the sent part begins. follow_failure turns a failure's code-point position into a
 * byte mark and keeps it only while the editor text equals that source. flash records a statement
 * range with an expiry. Each frame, measure turns the mark and the range into rectangles in editor
 * coordinates, and draw paints only what the last measure stored, clipped to the editor.
 */
#include "app/active_run.h"

#include <algorithm>

#include "common/utf8.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/theme.h"

namespace db_client {

void ActiveRun::start(std::string source, std::size_t origin) {
    source_ = std::move(source);
    origin_ = origin;
}

// Only the source is cleared and origin_ is left as it was, so the mark of an earlier run is
// dropped once the editor's text no longer equals the cleared source.
void ActiveRun::start_detached() {
    source_.clear();
}

void ActiveRun::flash(std::size_t begin, std::size_t end, vesk_ui::Clock::time_point until) {
    flash_range_ = std::pair{begin, end};
    flash_until_ = until;
}

std::optional<std::size_t> ActiveRun::follow_failure(const std::string& text,
                                                     std::optional<std::size_t> error_position) {
    std::optional<std::size_t> caret;
    // Only while the editor still holds the text that ran does the position point into it.
    if (error_position && text == source_) {
        // The origin is clamped to the text, and the code-point position is converted into bytes
        // counted from that origin. For example, with origin 10 and position 3 over "é" followed
        // by two ASCII letters, the caret is at byte 10 + 4 = 14, clamped to the text size.
        const std::string_view from_origin = std::string_view(text).substr(std::min(origin_, text.size()));
        caret = std::min(text.size(), origin_ + utf8_prefix_bytes(from_origin, *error_position));
        error_mark_ = caret;
    }
    // A mark is dropped as soon as it lies beyond the text or the editor's text differs from the
    // text that ran.
    if (error_mark_ && (*error_mark_ > text.size() || text != source_)) error_mark_.reset();
    return caret;
}

void ActiveRun::measure(vesk_ui::TextInput& input, bool measured, vesk_ui::Rect editor,
                        vesk_ui::Clock::time_point now) {
    // Rectangles are reset each frame, so a frame that is not measured draws nothing stale.
    error_line_ = {};
    flash_rects_.clear();
    if (!measured) return;
    const std::string& text = input.text();
    // The highlight ends at flash_until_, or as soon as its end lies beyond the current text.
    if (flash_range_ && (now >= flash_until_ || flash_range_->second > text.size())) flash_range_.reset();
    if (!error_mark_ && !flash_range_) return;
    // The layout's rectangles are relative to the text's origin, which the caret rectangle reveals.
    const vesk_ui::Rect caret_rect = input.caret_rect();
    const vesk_ui::Rect caret_in_text = input.layout().caret_rect(text, input.selection().caret);
    // The offset maps layout coordinates to screen coordinates. For example, a caret at (120, 48)
    // on screen and (20, 8) in the layout gives (100, 40), which is added to every rectangle.
    const double dx = caret_rect.x0 - caret_in_text.x0;
    const double dy = caret_rect.y0 - caret_in_text.y0;
    if (error_mark_) {
        const vesk_ui::Rect line = input.layout().caret_rect(text, *error_mark_);
        // The marked line spans the editor's full width, and its height comes from the caret
        // rectangle at the mark.
        error_line_ = {editor.x0, line.y0 + dy, editor.x1, line.y1 + dy};
    }
    if (flash_range_) {
        for (const vesk_ui::Rect& r :
             input.layout().selection_rects(text, flash_range_->first, flash_range_->second, -1e9, 1e9)) {
            flash_rects_.push_back(r.translate(dx, dy));
        }
    }
}

void ActiveRun::draw(vesk_ui::DrawContext& dc, vesk_ui::Rect editor) const {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    // The failure line is drawn as a faint tinted band with a 3-unit solid bar at its left edge.
    if (!error_line_.is_empty()) {
        const vesk_ui::Rect line = error_line_.intersect(editor);
        if (!line.is_empty()) {
            p.fill_rect(line, vesk_ui::paint::with_alpha(colors.accent_4, 40));
            p.fill_rect({line.x0, line.y0, line.x0 + 3, line.y1}, colors.accent_4);
        }
    }
    for (const vesk_ui::Rect& r : flash_rects_) {
        const vesk_ui::Rect shown = r.intersect(editor);
        // Each highlighted piece is clipped to the editor, and pieces scrolled out of view are
        // skipped.
        if (!shown.is_empty()) p.fill_rect(shown, vesk_ui::paint::with_alpha(colors.primary, 50));
    }
}

}  // namespace db_client
