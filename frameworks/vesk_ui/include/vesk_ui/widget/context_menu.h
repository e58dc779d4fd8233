// A context menu: a floating list of actions anchored to a rectangle, driven by pointer and keyboard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vesk_ui/widget.h"

namespace vesk_ui::widget::context_menu {

/// One entry of a menu.
struct MenuItem {
    std::string label;
    std::string action_id;
    bool enabled = true;
};

/// A context menu. Open it with `open_anchored`; a chosen item closes it and is taken with `take_clicked`.
/// Keys while open: ArrowUp/ArrowDown move (wrapping), Home/End jump, Enter/Space choose, Escape dismisses.
class ContextMenu final : public Widget {
  public:
    /// A closed, empty menu whose accessibility node has the id `id`.
    explicit ContextMenu(std::string id = {});

    /// Appends an item.
    void push(std::string label, std::string action_id, bool enabled = true);
    /// Opens the menu next to `anchor` (below it, or above when there is no room), kept inside `bounds`.
    void open_anchored(const Rect& bounds, const Rect& anchor);
    /// Moves an open menu to a new anchor and bounds (after a layout change).
    void reanchor(const Rect& bounds, const Rect& anchor);
    /// Gives keyboard focus to the first enabled item.
    void focus_first_action();
    /// Chooses item `index` (when it exists and is enabled): records it and closes the menu.
    void click_item(std::size_t index);
    /// Closes without choosing.
    void close();
    /// True while open.
    bool is_open() const { return open_; }
    /// Returns and clears the chosen item, if any.
    std::optional<std::size_t> take_clicked();
    /// The item's rectangle while open (logical pixels).
    std::optional<Rect> item_rect(std::size_t index) const;
    /// The whole menu's rectangle while open.
    const Rect& rect() const { return rect_; }
    /// The item with keyboard focus, if any.
    std::optional<std::size_t> focused_item() const { return focused_; }
    /// The items.
    const std::vector<MenuItem>& items() const { return items_; }

    /// Height of one item row.
    static constexpr double kItemHeight = 28;
    /// Padding inside the menu's frame.
    static constexpr double kPadding = 6;

    // Widget
    void draw(DrawContext& dc) override;
    void handle_event(const Event& event, EventContext& cx) override;
    std::string_view type_name() const override { return "ContextMenu"; }
    std::optional<CursorShape> cursor_shape(Point position) override;
    std::optional<bool> focus() const override { return open_; }
    std::optional<AccessNode> accessibility() override;
    bool perform_action(AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) override;

  private:
    void place();
    std::optional<std::size_t> item_at(Point p) const;
    void move_focus(int step);

    std::string id_;
    std::vector<MenuItem> items_;
    bool open_ = false;
    Rect bounds_;
    Rect anchor_;
    Rect rect_;
    double width_ = 232;
    std::optional<std::size_t> focused_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> clicked_;
};

}  // namespace vesk_ui::widget::context_menu

namespace vesk_ui {
using widget::context_menu::ContextMenu;
using widget::context_menu::MenuItem;
}  // namespace vesk_ui
