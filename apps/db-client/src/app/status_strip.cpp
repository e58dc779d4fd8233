/*
 * Keeps and draws the strip at the workspace's bottom: the query status text, the workspace sync
 * item, a Cancel button while a query or export runs, and a fading status bubble pill.
 * `follow_document` and `measure` refresh the cached workspace status, the sync item, the strip
 * height and the pill size. `set_cancel_shown` and `place_pill` derive the Cancel and pill
 * rectangles from the strip and window. `draw` records hit rectangles that `press` turns into
 * intents, and the node methods expose the same parts, with the same rectangles, to the
 * accessibility tree.
 */
#include "app/status_strip.h"

#include <algorithm>
#include <chrono>

#include "app/workspace_geometry.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/widget/button.h"
#include "views/confirmation_card.h"
#include "views/contrast.h"

namespace db_client {

namespace {

constexpr double kStripTextSize = 12;
constexpr double kBubbleTextSize = 11.5;
constexpr double kSyncTextSize = 12;
// Gap between the sync item and what stands to its right (the Cancel button or the strip's end).
constexpr double kSyncGap = 12;
// The sync item never takes more than this share of the strip, so the query status stays readable.
constexpr double kSyncShare = 0.45;

// The Cancel button is shown and hittable only while a query or an export is running.
bool cancellable(const SessionState& sessions) {
    return sessions.running_query || sessions.running_export;
}

}  // namespace

// Seeding `last_text_` means `update_status_bubble` pokes the bubble only when the text really
// changes, not on its first call.
StatusStrip::StatusStrip(const SessionState& sessions) : bubble_(std::chrono::duration<double>(1.9)) {
    // In the body: the text reads the workspace's problem, a member constructed after the bubble's text.
    last_text_ = status_bubble_text(sessions);
}

// Joins the connection and state texts with " · ", and adds the workspace status only when it is
// non-empty.
std::string StatusStrip::status_bubble_text(const SessionState& sessions) const {
    const auto [connection, state] = status_texts(sessions);
    if (!workspace_status_.empty()) return connection + "  ·  " + state + "  ·  " + workspace_status_;
    return connection + "  ·  " + state;
}

// `follow_workspace_sync` stands left of the `||`, so the sync item is refreshed every call.
// Without a document, the workspace status becomes empty.
bool StatusStrip::follow_document(const vesk_ui::Context& cx) {
    bool changed = false;
    if (std::string status = cx.document ? cx.document->status_text() : std::string();
        status != workspace_status_) {
        workspace_status_ = std::move(status);
        changed = true;
    }
    return follow_workspace_sync(cx) || changed;
}

// Builds a fresh item and keeps it only if it differs. No document or no sync text gives a default
// item. `rfind` at position 0 is a prefix test for "Sync failed". The text width stays at its
// default when no text renderer is available.
bool StatusStrip::follow_workspace_sync(const vesk_ui::Context& cx) {
    WorkspaceSyncItem next;
    if (cx.document != nullptr) {
        next.text = cx.document->sync_status();
        if (next.text) {
            next.location = cx.document->location();
            next.failed = next.text->rfind("Sync failed", 0) == 0;
            next.needs_password = cx.document->sync_needs_password();
            if (cx.text != nullptr) next.text_width = cx.text->measure(*next.text, kSyncTextSize).width;
        }
    }
    if (next == sync_) return false;
    sync_ = std::move(next);
    return true;
}

// The strip is the line height plus 10, with a floor of 26. A 14-high line gives 26 and an 18-high
// line gives 28.
void StatusStrip::measure(const vesk_ui::TextRenderer& text, const SessionState& sessions) {
    height_ = std::max(text.measure("Ag", kStripTextSize).height + 10, 26.0);
    pill_size_ = vesk_ui::status_bubble::pill_size(text, status_bubble_text(sessions), kBubbleTextSize);
}

void StatusStrip::update_status_bubble(const SessionState& sessions, vesk_ui::Rect window,
                                       vesk_ui::Point pointer, vesk_ui::Clock::time_point now) {
    const std::string text = status_bubble_text(sessions);
    if (text != last_text_) {
        bubble_.poke(now);
        last_text_ = text;
    }
    const vesk_ui::Rect hover_region = status_hover_region(window, pill_);
    // The bubble stays shown while a preview was requested or the pointer is in the region around
    // the pill.
    bubble_.set_hover(preview_ || hover_region.contains(pointer), now);
}

void StatusStrip::show_preview(vesk_ui::Clock::time_point now) {
    preview_ = true;
    bubble_.poke(now);
}

// An empty rectangle marks Cancel as hidden. `workspace_sync_rect` relies on this to put the sync
// item at the strip's end instead.
void StatusStrip::set_cancel_shown(bool shown) {
    cancel_rect_ =
        shown ? vesk_ui::Rect{rect_.x1 - 76, rect_.y0 + 2, rect_.x1, rect_.y1 - 2} : vesk_ui::Rect{};
}

void StatusStrip::place_pill(vesk_ui::Rect window) {
    pill_ = status_pill_rect(window, pill_size_);
}

// Right-aligned 12 left of Cancel, and capped at 45% of the strip. On a strip from 0 to 1000 with
// Cancel at 924, a 600-wide text gets 450, from 462 to 912.
vesk_ui::Rect StatusStrip::workspace_sync_rect() const {
    if (!sync_.text || rect_.width() <= 0) return {};
    const double right = (cancel_rect_.width() > 0 ? cancel_rect_.x0 : rect_.x1) - kSyncGap;
    const double width = std::min(sync_.text_width, rect_.width() * kSyncShare);
    return {right - width, rect_.y0, right, rect_.y1};
}

void StatusStrip::draw(vesk_ui::DrawContext& dc, WorkspaceHits& hits, const SessionState& sessions,
                       vesk_ui::Point pointer) const {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    std::string text;
    vesk_ui::Color color = colors.text_muted;
    switch (sessions.status.kind) {
        case SessionStatus::Kind::None:
            text = "Ready";
            break;
        case SessionStatus::Kind::Busy:
            text = sessions.status.text;
            color = colors.primary;
            break;
        case SessionStatus::Kind::Info:
            text = sessions.status.text;
            color = colors.accent_2;
            break;
        case SessionStatus::Kind::Error:
            // The longer prefix appears when a query result is still shown and the failure is not
            // the export's own status.
            text = (sessions.query_result && sessions.export_status != sessions.status
                        ? "✕ Query failed — previous result remains visible: "
                        : "✕ ") +
                   sessions.status.text;
            color = colors.accent_4;
            break;
    }
    // The kinds' colours are picked for hue; the strip's small text must still read (WCAG AA).
    color = readable_ink(color, colors.surface, colors.text);
    const double h = dc.text.measure(text, kStripTextSize).height;
    const bool can_cancel = cancellable(sessions);
    const double cancel_width = can_cancel ? 84 : 0;
    const double sync_width = workspace_sync_rect().width();
    // The status text fills what Cancel (84) and the sync item (its width plus 24) leave, and is
    // clamped at 0. With x1 = 1000, left 0 and a 450 sync item, that is 1000 - 84 - 474 - 12 =
    // 430.
    const double text_width =
        std::max(0.0, rect_.x1 - cancel_width - (sync_width > 0 ? sync_width + 24 : 0) - left_ - 12);
    p.text(text, {left_ + 12, rect_.y0 + (rect_.height() - h) / 2}, kStripTextSize, color, text_width);
    if (sessions.status.kind == SessionStatus::Kind::Error) {
        // A press on the failure (or Ctrl+E) shows the whole message.
        hits.add({left_, rect_.y0, left_ + 12 + text_width, rect_.y1}, hit::FailureText{});
    }
    if (const vesk_ui::Rect area = workspace_sync_rect(); sync_.text && area.width() > 0) {
        const double sh = dc.text.measure(*sync_.text, kSyncTextSize).height;
        p.text(*sync_.text, {area.x0, area.y0 + (area.height() - sh) / 2}, kSyncTextSize,
               sync_.failed ? colors.accent_4 : colors.text_muted, area.width());
        // The sync item is pressable only when a password is needed. `press` maps that hit to the
        // password prompt.
        if (sync_.needs_password) hits.add(area, hit::WorkspaceSync{});
    }
    if (can_cancel) {
        hits.add(cancel_rect_, hit::CancelQuery{});
        vesk_ui::Button::paint(
            dc.scene, dc.text, dc.theme, cancel_rect_, "Cancel", vesk_ui::ButtonTone::Neutral,
            cancel_rect_.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal, 6,
            12, p.transform());
    }
}

void StatusStrip::draw_status_bubble(vesk_ui::DrawContext& dc, const SessionState& sessions,
                                     vesk_ui::Rect window) const {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const std::string text = status_bubble_text(sessions);
    // Measured again: the status may have changed since the frame hook sized the pill.
    const vesk_ui::Rect pill =
        status_pill_rect(window, vesk_ui::status_bubble::pill_size(dc.text, text, kBubbleTextSize));
    const double alpha = bubble_.alpha(dc.now);
    // Once fully faded, nothing is drawn. Otherwise the alpha is applied through a clip 12 wider
    // and 14 taller than the pill on each side.
    if (alpha > 0) {
        p.push_clip(pill.inflate(12, 14), alpha);
        vesk_ui::status_bubble::draw_pill(dc.scene, dc.text, dc.theme, pill, text, kBubbleTextSize,
                                          p.transform());
        p.pop();
    }
}

// Any hit other than these three returns nothing.
std::optional<Intent> StatusStrip::press(const WorkspaceHit& hit) const {
    if (std::holds_alternative<hit::CancelQuery>(hit)) return intent::CancelRun{};
    if (std::holds_alternative<hit::FailureText>(hit)) return intent::ShowFailure{};
    if (std::holds_alternative<hit::WorkspaceSync>(hit)) return intent::AskWorkspacePassword{};
    return std::nullopt;
}

vesk_ui::AccessNode StatusStrip::status_node(const SessionState& sessions) const {
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Status;
    node.label = status_bubble_text(sessions);
    node.id = "db.status";
    return node;
}

// The node exists only while there is sync text. It becomes focusable with an action only when a
// password is needed, and its bounds match the drawn item.
std::optional<vesk_ui::AccessNode> StatusStrip::workspace_sync_node() const {
    if (!sync_.text) return std::nullopt;
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Status;
    node.label = "Workspace sync";
    node.value = *sync_.text;
    node.description = "Workspace at " + sync_.location;
    node.id = "db.workspace-sync";
    if (sync_.needs_password) {
        // Activating the item asks for the password again.
        node.action_id = "db.workspace-sync";
        node.focusable = true;
        node.description = *node.description + ". Activate to enter the password";
    }
    node.bounds = workspace_sync_rect();
    return node;
}

// Present only while something can be cancelled, and placed on the same rectangle that `draw` hits
// and paints.
std::optional<vesk_ui::AccessNode> StatusStrip::cancel_node(const SessionState& sessions) const {
    if (!cancellable(sessions)) return std::nullopt;
    vesk_ui::AccessNode node;
    node.role = vesk_ui::Role::Button;
    node.label = "Cancel query";
    node.action_id = "db.query.cancel";
    node.focusable = true;
    node.description = "Shortcut: Control .";
    node.bounds = cancel_rect_;
    return node;
}

}  // namespace db_client
