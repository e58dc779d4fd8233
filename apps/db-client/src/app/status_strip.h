#pragma once
// StatusStrip: the line under the editor that says what the session is doing (its failure pressable for the
// whole message), the shared workspace's sync item, the Cancel button while something runs, and the status
// bubble that pops over the window's corner when the summary changes. It reads the session and the
// workspace document; a press on it answers with an intent for the root.

#include <optional>
#include <string>
#include <tuple>

#include "app/intent.h"
#include "app/workspace_hits.h"
#include "app/workspace_sync.h"
#include "db/session.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/status_bubble.h"

namespace db_client {

/// The status strip and the status bubble. UI thread only.
class StatusStrip {
  public:
    /// A strip whose bubble starts quiet on the summary of `sessions`.
    explicit StatusStrip(const SessionState& sessions);

    // ---- Per frame
    /// Takes the workspace document's problem text and sync item from `cx`; true when either changed.
    bool follow_document(const vesk_ui::Context& cx);
    /// Takes the sync item from the workspace document in `cx`; true when it changed.
    bool follow_workspace_sync(const vesk_ui::Context& cx);
    /// Measures the strip's height and the bubble's pill for the summary of `sessions`.
    void measure(const vesk_ui::TextRenderer& text, const SessionState& sessions);
    /// Pops the bubble when the summary changed and keeps it shown while `pointer` is near it in `window`.
    void update_status_bubble(const SessionState& sessions, vesk_ui::Rect window, vesk_ui::Point pointer,
                              vesk_ui::Clock::time_point now);
    /// True while the bubble is fading.
    bool needs_frame(vesk_ui::Clock::time_point now) const { return bubble_.needs_frame(now); }
    /// Shows the bubble from `now` and keeps it up (the launcher's status preview).
    void show_preview(vesk_ui::Clock::time_point now);

    // ---- Layout
    /// Places the strip (the Query tab's band under the divider); its text and the failure's press area
    /// start from `left` (the workspace's edge, left of the band's inset).
    void set_rect(vesk_ui::Rect strip, double left) {
        rect_ = strip;
        left_ = left;
    }
    /// Shows the Cancel button at the strip's right end, or hides it.
    void set_cancel_shown(bool shown);
    /// Places the bubble's pill in the window's corner.
    void place_pill(vesk_ui::Rect window);

    // ---- Drawing
    /// Draws the strip for `sessions`, recording its hits (the failure text, the sync item, Cancel).
    void draw(vesk_ui::DrawContext& dc, WorkspaceHits& hits, const SessionState& sessions,
              vesk_ui::Point pointer) const;
    /// Draws the bubble in `window`'s corner at its current opacity.
    void draw_status_bubble(vesk_ui::DrawContext& dc, const SessionState& sessions,
                            vesk_ui::Rect window) const;

    // ---- Input
    /// What a press on one of the strip's hits asks for; nullopt for hits that are not the strip's.
    std::optional<Intent> press(const WorkspaceHit& hit) const;

    // ---- Accessibility
    /// The summary's node ("db.status"), its label the bubble's text.
    vesk_ui::AccessNode status_node(const SessionState& sessions) const;
    /// The sync item's node ("db.workspace-sync"), nullopt without an item.
    std::optional<vesk_ui::AccessNode> workspace_sync_node() const;
    /// The Cancel button's node ("db.query.cancel"), nullopt while nothing runs.
    std::optional<vesk_ui::AccessNode> cancel_node(const SessionState& sessions) const;

    // ---- Reading
    /// The bubble's text: connection, state and the workspace's problem, when there is one.
    std::string status_bubble_text(const SessionState& sessions) const;
    /// The strip's band.
    vesk_ui::Rect rect() const { return rect_; }
    /// The Cancel button, empty while hidden.
    vesk_ui::Rect cancel_rect() const { return cancel_rect_; }
    /// The bubble's pill.
    vesk_ui::Rect pill() const { return pill_; }
    /// The strip's height at the current text size.
    double height() const { return height_; }
    /// The sync item's place at the strip's right (left of Cancel); empty without an item.
    vesk_ui::Rect workspace_sync_rect() const;
    /// The workspace document's problem as last read (edits not saved, a damaged change skipped), empty when
    /// none.
    const std::string& workspace_status() const { return workspace_status_; }
    /// The sync item as last read from the document.
    const WorkspaceSyncItem& workspace_sync() const { return sync_; }
    /// The bubble's opacity at `now`.
    double bubble_alpha(vesk_ui::Clock::time_point now) const { return bubble_.alpha(now); }
    /// True while the bubble is kept up (the launcher's status preview).
    bool previewing() const { return preview_; }
    /// The summary the bubble last popped for.
    const std::optional<std::string>& last_status_text() const { return last_text_; }
    /// What drawing must leave unchanged.
    auto laid_out_state() const {
        return std::make_tuple(rect_, left_, cancel_rect_, pill_, height_, pill_size_, last_text_, preview_,
                               workspace_status_, sync_);
    }

  private:
    vesk_ui::Rect rect_, cancel_rect_, pill_;
    double left_ = 0;
    double height_ = 26;
    vesk_ui::Size pill_size_{};
    vesk_ui::StatusBubble bubble_;
    std::optional<std::string> last_text_;
    bool preview_ = false;
    /// The workspace document's problem (edits not saved, a damaged change skipped), empty when none.
    std::string workspace_status_;
    WorkspaceSyncItem sync_;
};

}  // namespace db_client
