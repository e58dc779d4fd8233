/*
 * A pop-up menu of labelled actions placed next to an anchor rectangle inside given bounds. The
 * menu frame lives in rect_, and every item's hit and draw rectangle is derived from it, so any
 * call to place moves all of them together. draw can widen the menu to its longest label and place
 * it again. Keyboard, pointer and accessibility input move focused_ and hovered_, and choosing an
 * enabled item stores its index in clicked_ and closes the menu. The owner reads the choice once
 * through take_clicked.
 */
#include "vesk_ui/widget/context_menu.h"

#include <algorithm>

#include "vesk_ui/chrome.h"
#include "vesk_ui/surface.h"

namespace vesk_ui::widget::context_menu {

namespace {
constexpr double kGap = 4;
constexpr double kRadius = 8;
constexpr double kLabelSize = 12.5;
}  // namespace

ContextMenu::ContextMenu(std::string id) : id_(std::move(id)) {}

void ContextMenu::push(std::string label, std::string action_id, bool enabled) {
    items_.push_back(MenuItem{std::move(label), std::move(action_id), enabled});
    // Re-places an open menu so its height follows the new item count.
    if (open_) place();
}

// Clears clicked_ as well, so a choice left over from an earlier opening is not reported.
void ContextMenu::open_anchored(const Rect& bounds, const Rect& anchor) {
    open_ = true;
    hovered_.reset();
    focused_.reset();
    clicked_.reset();
    reanchor(bounds, anchor);
}

void ContextMenu::reanchor(const Rect& bounds, const Rect& anchor) {
    bounds_ = bounds;
    anchor_ = anchor;
    place();
}

// The height is the padding plus one row per item, and the width never exceeds the bounds. The
// menu is centred under the anchor and clamped horizontally. It flips above the anchor only if it
// would overflow the bottom and there is room above. Example: bounds 0..600, anchor 500..520,
// h=120 gives y=524 below; 644 > 600, and 500-4-120=376 fits, so y=376.
void ContextMenu::place() {
    const double h = 2 * kPadding + kItemHeight * static_cast<double>(items_.size());
    const double w = std::min(width_, std::max(0.0, bounds_.width()));
    double x = anchor_.center().x - w / 2;
    x = std::clamp(x, bounds_.x0, std::max(bounds_.x0, bounds_.x1 - w));
    double y = anchor_.y1 + kGap;
    if (y + h > bounds_.y1 && anchor_.y0 - kGap - h >= bounds_.y0) y = anchor_.y0 - kGap - h;
    y = std::max(y, bounds_.y0);
    rect_ = Rect{x, y, x + w, y + h};
}

// Leaves no focus when every item is disabled.
void ContextMenu::focus_first_action() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].enabled) {
            focused_ = i;
            return;
        }
    }
    focused_.reset();
}

// Ignores out-of-range and disabled items. clicked_ outlives close() until take_clicked reads it.
void ContextMenu::click_item(std::size_t index) {
    if (index >= items_.size() || !items_[index].enabled) return;
    clicked_ = index;
    close();
}

void ContextMenu::close() {
    open_ = false;
    hovered_.reset();
    focused_.reset();
}

// Returns the choice at most once.
std::optional<std::size_t> ContextMenu::take_clicked() {
    auto c = clicked_;
    clicked_.reset();
    return c;
}

std::optional<Rect> ContextMenu::item_rect(std::size_t index) const {
    // A closed menu has no item rectangles, so item_at finds nothing and the cursor stays
    // unchanged.
    if (!open_ || index >= items_.size()) return std::nullopt;
    const double top = rect_.y0 + kPadding + kItemHeight * static_cast<double>(index);
    return Rect{rect_.x0 + kPadding, top, rect_.x1 - kPadding, top + kItemHeight};
}

std::optional<std::size_t> ContextMenu::item_at(Point p) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (auto r = item_rect(i); r && r->contains(p)) return i;
    }
    return std::nullopt;
}

// With nothing focused, the start is -1 or n, so the first step lands on the first or last item.
// The double modulo wraps negative indices: at 0 with step -1 and n=3, it gives 2. At most n tries
// are made, skipping disabled items, and if all are disabled the focus is left as it was.
void ContextMenu::move_focus(int step) {
    const auto n = static_cast<int>(items_.size());
    if (n == 0) return;
    int i = focused_ ? static_cast<int>(*focused_) : (step > 0 ? -1 : n);
    for (int tries = 0; tries < n; ++tries) {
        i = ((i + step) % n + n) % n;
        if (items_[static_cast<std::size_t>(i)].enabled) {
            focused_ = static_cast<std::size_t>(i);
            return;
        }
    }
}

void ContextMenu::draw(DrawContext& dc) {
    if (!open_) return;
    const Theme& theme = dc.theme;
    // Widen to the longest label; hit rectangles follow because they derive from rect_.
    double widest = 0;
    for (const auto& item : items_) widest = std::max(widest, dc.text.measure(item.label, kLabelSize).width);
    // The width only ever grows; shorter labels later do not shrink it. The extra 28 adds to the
    // padding on both sides.
    if (widest + 2 * kPadding + 28 > width_) {
        width_ = widest + 2 * kPadding + 28;
        place();
    }
    const Rect frame = dc.transform.apply(rect_);
    dc.scene.fill_rounded_rect(frame, kRadius, chrome::shell::panel_ground(theme));
    surface::edge_outline(dc.scene, frame, kRadius, chrome::shell::panel_border(theme), 1);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Rect row = dc.transform.apply(*item_rect(i));
        // A focused row's highlight wins over a hovered one.
        if (focused_ == i) {
            dc.scene.fill_rounded_rect(row, 5, paint::with_alpha(theme.colors.primary, 46));
        } else if (hovered_ == i) {
            dc.scene.fill_rounded_rect(row, 5, paint::with_alpha(theme.colors.tint, 18));
        }
        const Color ink = items_[i].enabled ? theme.colors.text : theme.colors.text_muted;
        const Size t = dc.text.measure(items_[i].label, kLabelSize);
        dc.text.draw_text(dc.scene, items_[i].label,
                          Point{row.x0 + 10, row.y0 + (row.height() - t.height) / 2}, kLabelSize, ink,
                          std::max(0.0, row.width() - 20));
    }
}

void ContextMenu::handle_event(const Event& event, EventContext& cx) {
    if (!open_) return;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Releases and repeats are ignored. Each key listed below is marked handled, and all other
        // keys pass through.
        if (key->state != KeyState::Pressed) return;
        switch (key->key.named) {
            case NamedKey::ArrowDown:
                move_focus(1);
                break;
            case NamedKey::ArrowUp:
                move_focus(-1);
                break;
            case NamedKey::Home:
                // Clearing the focus first makes move_focus start from the edge, landing on the
                // first enabled item (Home) or the last (End).
                focused_.reset();
                move_focus(1);
                break;
            case NamedKey::End:
                focused_.reset();
                move_focus(-1);
                break;
            case NamedKey::Enter:
            case NamedKey::Space:
                if (focused_) click_item(*focused_);
                break;
            case NamedKey::Escape:
                close();
                break;
            case NamedKey::Tab:
                close();
                break;
            default:
                return;  // other keys are not the menu's
        }
        cx.handled = true;
        return;
    }
    const auto p = logical_position(event);
    if (std::holds_alternative<PointerMoveEvent>(event) && p) {
        hovered_ = item_at(*p);
        // Hovering an enabled item also moves keyboard focus there. Moves are only marked handled
        // inside the menu frame.
        if (hovered_ && items_[*hovered_].enabled) focused_ = hovered_;
        cx.handled = rect_.contains(*p);
        return;
    }
    if (const auto* button = std::get_if<PointerButtonEvent>(&event); button && p) {
        // Releases are consumed only over the menu.
        if (button->state != KeyState::Pressed) {
            cx.handled = rect_.contains(*p);
            return;
        }
        // A press on a disabled item or on the padding leaves the menu open but is still consumed.
        if (auto item = item_at(*p)) {
            click_item(*item);
        } else if (!rect_.contains(*p)) {
            close();  // a press elsewhere dismisses the menu and is not passed on
        }
        cx.handled = true;
        return;
    }
    // Wheel events over the menu are consumed.
    if (std::holds_alternative<WheelEvent>(event) && p && rect_.contains(*p)) cx.handled = true;
}

std::optional<CursorShape> ContextMenu::cursor_shape(Point position) {
    if (open_ && item_at(position)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> ContextMenu::accessibility() {
    if (!open_) return std::nullopt;
    std::vector<AccessNode> children;
    // Positions in the set are 1-based; disabled items stay listed but are marked disabled.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        AccessNode item;
        item.role = Role::MenuItem;
        item.label = items_[i].label;
        item.action_id = items_[i].action_id;
        item.bounds = item_rect(i);
        item.focusable = true;
        item.focused = focused_ == i;
        item.disabled = !items_[i].enabled;
        item.position_in_set = static_cast<std::uint32_t>(i + 1);
        item.set_size = static_cast<std::uint32_t>(items_.size());
        children.push_back(std::move(item));
    }
    AccessNode menu;
    menu.role = Role::Menu;
    if (!id_.empty()) menu.id = id_;
    menu.bounds = rect_;
    return std::move(menu).with_children(std::move(children));
}

bool ContextMenu::perform_action(AccessAction action, std::optional<std::size_t> item) {
    // Activates only an enabled item in range. Blur closes an open menu.
    if (action == AccessAction::Default && item && *item < items_.size() && items_[*item].enabled) {
        click_item(*item);
        return true;
    }
    if (action == AccessAction::Blur && open_) {
        close();
        return true;
    }
    return false;
}

bool ContextMenu::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    (void)cx;
    // Matches the first enabled item whose action id equals id, and does this whether or not the
    // menu is open.
    if (action.kind != SemanticActionKind::Activate) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].action_id == id && items_[i].enabled) {
            click_item(i);
            return true;
        }
    }
    return false;
}

}  // namespace vesk_ui::widget::context_menu
