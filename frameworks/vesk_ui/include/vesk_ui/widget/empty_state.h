// The empty-state placeholder: an icon, a title, a body text and one action button, centred in its area.
#pragma once

#include <cstdint>
#include <string>

#include "vesk_ui/widget.h"

namespace vesk_ui::widget::empty_state {

/// A placeholder for a view with nothing to show yet. Clicking its action, or Enter/Space while it has focus,
/// raises the activated flag, which the owner takes with `take_activated`.
class EmptyState final : public Widget {
  public:
    EmptyState(std::string title, std::string body, std::string action_label, std::string action_id,
               std::uint32_t icon);

    /// Places the content centred in `area` (logical pixels).
    void set_rect(const Rect& area);
    /// The area last given.
    const Rect& rect() const { return rect_; }
    /// The action button's rectangle (valid after set_rect or apply_layout).
    const Rect& action_rect() const { return action_rect_; }
    /// True once the action was activated and not yet taken.
    bool activated() const { return activated_; }
    /// Returns and clears the activated flag.
    bool take_activated();

    const std::string& title() const { return title_; }
    const std::string& body() const { return body_; }
    const std::string& action_label() const { return action_label_; }
    const std::string& action_id() const { return action_id_; }
    std::uint32_t icon() const { return icon_; }

    // Widget
    NodeId build_layout(LayoutTree& tree) override { return tree.new_node(); }
    void apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) override;
    void draw(DrawContext& dc) override;
    void handle_event(const Event& event, EventContext& cx) override;
    std::string_view type_name() const override { return "EmptyState"; }
    std::optional<CursorShape> cursor_shape(Point position) override;
    std::optional<bool> focus() const override { return focused_; }
    void set_focus(bool focused) override { focused_ = focused; }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) override;

  private:
    void place();

    std::string title_;
    std::string body_;
    std::string action_label_;
    std::string action_id_;
    std::uint32_t icon_;
    Rect rect_;
    Rect icon_rect_;
    Point title_origin_;
    Point body_origin_;
    double body_width_ = 0;
    Rect action_rect_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = true;
    bool activated_ = false;
};

}  // namespace vesk_ui::widget::empty_state

namespace vesk_ui {
using widget::empty_state::EmptyState;
}
