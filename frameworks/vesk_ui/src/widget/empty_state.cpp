/*
 * An empty-state panel: an icon, a bold title, wrapped body text and one primary action button,
 * stacked in a column centred in the widget's rectangle. place computes every piece's position
 * from rect_ before any drawing, so hit testing works from the first layout. draw can only widen
 * the button to fit its label and keeps action_rect_ matching what it paints. Pointer, keyboard,
 * accessibility and semantic actions all end by setting activated_, which the owner reads once
 * through take_activated.
 */
#include "vesk_ui/widget/empty_state.h"

#include <algorithm>

#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"

namespace vesk_ui::widget::empty_state {

namespace {
// A fixed column so hit rectangles exist before the first draw.
constexpr double kIconSide = 44;
constexpr double kTitleHeight = 22;
constexpr double kBodyHeight = 40;
constexpr double kButtonHeight = 34;
constexpr double kButtonMinWidth = 180;
// The column's total height is 44+14+22+6+40+16+34 = 176, which place uses to centre the column
// vertically.
constexpr double kColumnHeight = kIconSide + 14 + kTitleHeight + 6 + kBodyHeight + 16 + kButtonHeight;
constexpr double kTitleSize = 16;
constexpr double kBodySize = 13;
constexpr double kActionSize = 12.5;

/// A glyph for the framework's icon numbers; unknown numbers get a neutral mark.
std::string_view icon_glyph(std::uint32_t icon) {
    switch (icon) {
        case 56:
            return "\u25EB";  // ◫ database / table
        case 12:
            return "\u2315";  // search
        case 31:
            return "\u2709";  // message
        default:
            return "\u25C7";  // ◇
    }
}
}  // namespace

EmptyState::EmptyState(std::string title, std::string body, std::string action_label, std::string action_id,
                       std::uint32_t icon)
    : title_(std::move(title)),
      body_(std::move(body)),
      action_label_(std::move(action_label)),
      action_id_(std::move(action_id)),
      icon_(icon) {}

void EmptyState::set_rect(const Rect& area) {
    rect_ = area;
    place();
}

// The column is centred vertically but starts at least 16 below the top. Example: a rect spanning
// y 0..300 gives top = max(16, 150-88) = 62. The icon then spans 62..106, the title sits at 120,
// the body at 148, and the button spans 204..238. The body is at most 420 wide, keeping 24 clear
// on each side.
void EmptyState::place() {
    const Point c = rect_.center();
    const double top = std::max(rect_.y0 + 16, c.y - kColumnHeight / 2);
    icon_rect_ = Rect{c.x - kIconSide / 2, top, c.x + kIconSide / 2, top + kIconSide};
    body_width_ = std::max(0.0, std::min(420.0, rect_.width() - 48));
    title_origin_ = Point{c.x, icon_rect_.y1 + 14};
    body_origin_ = Point{c.x - body_width_ / 2, title_origin_.y + kTitleHeight + 6};
    const double button_top = body_origin_.y + kBodyHeight + 16;
    // Reuses the button width from earlier passes (draw may have widened it), with a minimum of
    // 180, so a relayout never shrinks it below the label.
    const double w = std::max(kButtonMinWidth, action_rect_.width());
    action_rect_ = Rect{c.x - w / 2, button_top, c.x + w / 2, button_top + kButtonHeight};
}

// Returns true at most once per activation.
bool EmptyState::take_activated() {
    const bool was = activated_;
    activated_ = false;
    return was;
}

void EmptyState::apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) {
    set_rect(tree.layout(node).translate(parent_offset.x, parent_offset.y));
}

void EmptyState::draw(DrawContext& dc) {
    const Theme& theme = dc.theme;
    const TextRenderer& text = dc.text;
    const Transform t = dc.transform;

    // The button grows to its label; keep the hit rectangle in step with what is drawn.
    const double label_w = text.measure(action_label_, kActionSize).width;
    // Widening keeps the button's current centre, leaving 20 on each side of the label.
    if (label_w + 40 > action_rect_.width()) {
        const double cx = action_rect_.center().x;
        const double w = label_w + 40;
        action_rect_.x0 = cx - w / 2;
        action_rect_.x1 = cx + w / 2;
    }

    dc.scene.fill_rounded_rect(t.apply(icon_rect_), 12, paint::with_alpha(theme.colors.primary, 36));
    const std::string_view glyph = icon_glyph(icon_);
    const Size g = text.measure(glyph, 22);
    text.draw_text(dc.scene, glyph,
                   Point{icon_rect_.center().x - g.width / 2, icon_rect_.center().y - g.height / 2}, 22,
                   theme.colors.primary, std::nullopt, t);

    const TextStyle title_style = TextStyle::sans(kTitleSize).bold();
    // Centres the title from its measured width clipped to the rect width minus 24; longer titles
    // are elided at the end.
    const double title_w =
        std::min(text.measure(title_, title_style).width, std::max(0.0, rect_.width() - 24));
    text.draw_text(dc.scene, title_, Point{title_origin_.x - title_w / 2, title_origin_.y}, title_style,
                   theme.colors.text, std::max(0.0, rect_.width() - 24), TextWrap::ElideEnd, t);

    const Size body = text.measure(body_, TextStyle::sans(kBodySize), body_width_, TextWrap::Word);
    // Centres the word-wrapped block by its widest line inside body_width_.
    const double body_x = body_origin_.x + std::max(0.0, (body_width_ - body.width) / 2);
    text.draw_text(dc.scene, body_, Point{body_x, body_origin_.y}, TextStyle::sans(kBodySize),
                   theme.colors.text_muted, body_width_, TextWrap::Word, t);

    // Pressed wins over hovered; the button is never drawn disabled.
    ButtonState state = pressed_   ? ButtonState::Pressed
                        : hovered_ ? ButtonState::Hovered
                                   : ButtonState::Normal;
    Button::paint(dc.scene, text, theme, action_rect_, action_label_, ButtonTone::Primary, state, 6,
                  kActionSize, t);
    if (focused_) {
        // The ring sits 3 outside the button, so its radius is the button's 6 plus 3.
        surface::edge_outline(dc.scene, t.apply(action_rect_.inflate(3, 3)), 9,
                              paint::with_alpha(theme.colors.focus_ring, 150), 1.5);
    }
}

void EmptyState::handle_event(const Event& event, EventContext& cx) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Only an unmodified Enter or Space while focused activates; all other keys are left
        // unhandled.
        if (key->state == KeyState::Pressed && focused_ && key->mods.none() &&
            (key->key.is_named(NamedKey::Enter) || key->key.is_named(NamedKey::Space))) {
            activated_ = true;
            cx.handled = true;
        }
        return;
    }
    const auto p = logical_position(event);
    if (std::holds_alternative<PointerMoveEvent>(event) && p) {
        hovered_ = action_rect_.contains(*p);
        return;
    }
    // Leaving clears the press, so a release after re-entering the button does not activate.
    if (std::holds_alternative<PointerLeaveEvent>(event)) {
        hovered_ = false;
        pressed_ = false;
        return;
    }
    if (const auto* button = std::get_if<PointerButtonEvent>(&event); button && p) {
        // A left press inside the button arms it and gives it focus. The later release activates
        // only if the button is still armed and the pointer is inside, and any release disarms it.
        // A press outside leaves the focus unchanged.
        if (button->button != PointerButton::Left) return;
        const bool inside = action_rect_.contains(*p);
        if (button->state == KeyState::Pressed && inside) {
            pressed_ = true;
            focused_ = true;
            cx.handled = true;
        } else if (button->state == KeyState::Released) {
            if (pressed_ && inside) {
                activated_ = true;
                cx.handled = true;
            }
            pressed_ = false;
        }
    }
}

std::optional<CursorShape> EmptyState::cursor_shape(Point position) {
    if (action_rect_.contains(position)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> EmptyState::accessibility() {
    AccessNode action;
    action.role = Role::Button;
    action.label = action_label_;
    action.action_id = action_id_;
    action.focusable = true;
    action.focused = focused_;
    action.bounds = action_rect_;
    AccessNode group;
    group.role = Role::Group;
    group.label = title_;
    group.description = body_;
    // The group's id is the action id with ".placeholder" appended, so it differs from the
    // button's action id.
    group.id = action_id_ + ".placeholder";
    group.bounds = rect_;
    return std::move(group).with_children({std::move(action)});
}

bool EmptyState::perform_action(AccessAction action, std::optional<std::size_t> item) {
    (void)item;
    // Default activates even without focus.
    if (action == AccessAction::Default) {
        activated_ = true;
        return true;
    }
    if (action == AccessAction::Focus) {
        focused_ = true;
        return true;
    }
    return false;
}

bool EmptyState::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    (void)cx;
    // Responds only to its own action id, and only Activate and Focus do anything.
    if (id != action_id_) return false;
    switch (action.kind) {
        case SemanticActionKind::Activate:
            activated_ = true;
            return true;
        case SemanticActionKind::Focus:
            focused_ = true;
            return true;
        default:
            return false;
    }
}

}  // namespace vesk_ui::widget::empty_state
