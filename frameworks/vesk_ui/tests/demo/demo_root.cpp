/*
 * Implements DemoRoot, a root widget that draws a header, a sliding sidebar, two buttons, a text
 * card, a status bubble and a context menu, or a full-content placeholder. build_layout records
 * whether the placeholder and menu are present, and take_relayout_request compares those records
 * with the current state. apply_layout advances the sidebar animation and derives every hit
 * rectangle that draw, handle_event, cursor_shape and accessibility then read. Clicks can arrive
 * from pointer events, keys, semantic actions, menu choices and operations. One tracked "Wait"
 * operation at a time is stored with a deadline, which operation_progress and needs_frame check
 * against the clock.
 */
#include "demo_root.h"

#include <cmath>
#include <string>

#include "vesk_ui/chrome.h"
#include "vesk_ui/surface.h"

namespace demo {

using namespace vesk_ui;

namespace {
constexpr double kHeaderHeight = 48;
constexpr double kSidebarWidth = 160;
// Used as exp(-rate * dt). At 60 frames a second the sidebar closes about 21% of its remaining gap
// per layout.
constexpr double kAnimationRate = 14;  // per second, exponential smoothing

// Returns -1 when the key is missing or not an integer, so callers treat any negative value,
// including a real negative number, as "not given".
int payload_number(const nlohmann::json& payload, const char* key) {
    if (!payload.is_object() || !payload.contains(key) || !payload[key].is_number_integer()) return -1;
    return payload[key].get<int>();
}
}  // namespace

DemoRoot::DemoRoot(DemoOptions options)
    : clicks_(options.clicks),
      placeholder_visible_(options.show_placeholder),
      placeholder_("Nothing here yet", "Start the demo to see buttons, menus and text.", "Start demo",
                   "demo.start", 56),
      menu_("demo.menu"),
      bubble_(std::chrono::duration<double>(1.0)) {
    // apply_menu_choice acts on the clicked index in push order: 0 adds ten, 1 resets, and index 2
    // ("Unavailable", pushed with false) changes nothing.
    menu_.push("Add ten clicks", "demo.menu.add-ten");
    menu_.push("Reset clicks", "demo.menu.reset");
    menu_.push("Unavailable", "demo.menu.unavailable", false);
}

void DemoRoot::on_frame(Context& cx) {
    ++frame_hooks_;
    {
        // The lock is needed because frame_times() may copy this vector from a test thread while
        // the loop appends to it.
        std::lock_guard lock(frame_times_mutex_);
        frame_times_.push_back(cx.now);
    }
    // Placeholder activation and menu clicks are collected here once per frame, as well as in
    // handle_event.
    if (placeholder_.take_activated()) placeholder_visible_ = false;
    apply_menu_choice();
}

void DemoRoot::apply_menu_choice() {
    auto choice = menu_.take_clicked();
    if (!choice) return;
    if (*choice == 0) clicks_ += 10;
    if (*choice == 1) clicks_ = 0;
}

NodeId DemoRoot::build_layout(LayoutTree& tree) {
    const NodeId root = tree.new_node();
    // Cleared on every build so that apply_layout positions the placeholder only when it was laid
    // out in this pass.
    placeholder_node_.reset();
    if (placeholder_visible_) {
        placeholder_node_ = placeholder_.build_layout(tree);
        tree.add_child(root, *placeholder_node_);
    }
    if (menu_.is_open()) tree.add_child(root, menu_.build_layout(tree));
    // These snapshots stay unchanged until the next build, so take_relayout_request keeps
    // returning true after placeholder visibility or menu openness changes, until the next
    // rebuild.
    last_placeholder_visible_ = placeholder_visible_;
    last_menu_open_ = menu_.is_open();
    return root;
}

bool DemoRoot::take_relayout_request() {
    return last_placeholder_visible_ != placeholder_visible_ || last_menu_open_ != menu_.is_open();
}

void DemoRoot::apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) {
    root_rect_ = tree.layout(node).translate(parent_offset.x, parent_offset.y);
    const auto now = Clock::now();
    // dt is zero on the first layout and capped at 0.1 s, so a long pause moves the sidebar at
    // most about 75% of the gap (1 - e^-1.4).
    const double dt =
        last_layout_ ? std::min(0.1, std::chrono::duration<double>(now - *last_layout_).count()) : 0;
    last_layout_ = now;
    const double k = std::exp(-kAnimationRate * dt);
    flap_.progress += (1 - k) * (sidebar_target_ - flap_.progress);
    // Snapping within 0.001 ends the animation: needs_frame uses the same threshold and stops
    // asking for frames.
    if (std::abs(flap_.progress - sidebar_target_) < 0.001) flap_.progress = sidebar_target_;

    // Example: at full reveal with root at (0,0), content starts at (160,48), the click button
    // spans 184..324 × 72..106, and the menu button spans 336..456 on the same row.
    const double sidebar = flap_.reveal() * kSidebarWidth;
    content_rect_ =
        Rect{root_rect_.x0 + sidebar, root_rect_.y0 + kHeaderHeight, root_rect_.x1, root_rect_.y1};
    click_rect_ =
        Rect{content_rect_.x0 + 24, content_rect_.y0 + 24, content_rect_.x0 + 164, content_rect_.y0 + 58};
    menu_button_rect_ = Rect{click_rect_.x1 + 12, click_rect_.y0, click_rect_.x1 + 132, click_rect_.y1};
    if (placeholder_node_) {
        placeholder_.set_rect(Rect{content_rect_.x0, content_rect_.y0, content_rect_.x1, content_rect_.y1});
    }
    if (menu_.is_open()) menu_.reanchor(root_rect_, menu_button_rect_);
}

void DemoRoot::draw(DrawContext& dc) {
    const Theme& theme = dc.theme;
    const Colors& c = theme.colors;
    Scene& s = dc.scene;
    const TextRenderer& text = dc.text;

    s.fill_rect(root_rect_, c.surface);
    const Rect header{root_rect_.x0, root_rect_.y0, root_rect_.x1, root_rect_.y0 + kHeaderHeight};
    const Color header_fill = paint::mix(c.surface_raised, Color::black(), 0.04f);
    s.fill_rect(header, header_fill);
    s.line({header.x0, header.y1 - 0.5}, {header.x1, header.y1 - 0.5}, surface::edge_on(header_fill), 1);
    const Size title = text.measure("Vesk demo", TextStyle::sans(15).bold());
    // The title is centred vertically in the 48-high header by using its measured height.
    text.draw_text(s, "Vesk demo", {header.x0 + 16, header.y0 + (kHeaderHeight - title.height) / 2},
                   TextStyle::sans(15).bold(), c.text, std::nullopt, TextWrap::ElideEnd);

    // The sidebar sits just left of content_rect_ and is as wide as the reveal allows, so it
    // slides in together with the content edge.
    if (flap_.reveal() > 0.001) {
        const Rect side{content_rect_.x0 - flap_.reveal() * kSidebarWidth, content_rect_.y0, content_rect_.x0,
                        root_rect_.y1};
        s.fill_rect(side, paint::mix(c.surface, Color::black(), 0.06f));
        text.draw_text(s, "SECTIONS", {side.x0 + 14, side.y0 + 14}, 10, c.text_muted, side.width() - 20);
        text.draw_text(s, "Overview", {side.x0 + 14, side.y0 + 36}, 13, c.text, side.width() - 20);
        text.draw_text(s, "Details", {side.x0 + 14, side.y0 + 60}, 13, c.text_muted, side.width() - 20);
    }

    // While the placeholder shows, the buttons, card, status bubble and menu are not drawn.
    if (placeholder_visible_) {
        placeholder_.draw(dc);
        return;
    }

    const bool hover_click = click_rect_.contains(pointer_);
    Button::paint(s, text, theme, click_rect_, "Click me", ButtonTone::Primary,
                  hover_click ? ButtonState::Hovered : ButtonState::Normal, 6, 13);
    Button::paint(
        s, text, theme, menu_button_rect_, "Menu \u25BE", ButtonTone::Neutral,
        menu_button_rect_.contains(pointer_) || menu_.is_open() ? ButtonState::Hovered : ButtonState::Normal,
        6, 12.5);

    const double x = content_rect_.x0 + 24;
    double y = click_rect_.y1 + 18;
    text.draw_text(s, "Clicks: " + std::to_string(clicks_.load()), {x, y}, 14, c.text);
    y += 28;
    text.draw_text(s, "Name: " + name_, {x, y}, 12, c.text_muted);
    y += 26;

    // A card with a clipped text and a translucent layer.
    const Rect card{x, y, std::min(content_rect_.x1 - 24, x + 360), y + 96};
    surface::card(s, card, c.surface_raised, 8);
    // This layer clips the long line to the card's inset instead of eliding it, which contrasts
    // with the elide_to_width line below.
    s.push_layer(1.0, card.inflate(-12, -10));
    text.draw_text(s,
                   "A long line that is clipped by the card's layer rather than elided by the text renderer",
                   {card.x0 + 12, card.y0 + 12}, 13, c.text);
    s.pop_layer();
    const std::string elided = text.elide_to_width(
        "An elided line that ends with an ellipsis when it is too long", 12, card.width() - 24);
    text.draw_text(s, elided, {card.x0 + 12, card.y0 + 38}, 12, c.text_muted);
    // A layer with no clip rectangle at 0.5 opacity draws the accent pill and its label at half
    // alpha.
    s.push_layer(0.5);
    s.fill_rounded_rect({card.x0 + 12, card.y0 + 64, card.x0 + 112, card.y0 + 84}, 10, c.accent);
    text.draw_text(s, "half alpha", {card.x0 + 22, card.y0 + 66}, 11, Colors::on_surface(c.accent).text);
    s.pop_layer();
    Button::paint(s, text, theme, {card.x1 - 92, card.y0 + 58, card.x1 - 12, card.y0 + 86}, "Delete",
                  ButtonTone::Destructive, ButtonState::Normal, 6, 12);

    // The bubble fades by time. Its layer is inflated around the pill so the pill's drawing stays
    // inside the clip.
    const double alpha = bubble_.alpha(dc.now);
    if (alpha > 0) {
        const std::string status = "Clicks: " + std::to_string(clicks_.load()) + "  \u00B7  ready";
        const Size pill = status_bubble::pill_size(text, status);
        const Rect r{root_rect_.x1 - 12 - pill.width, root_rect_.y1 - 12 - pill.height, root_rect_.x1 - 12,
                     root_rect_.y1 - 12};
        s.push_layer(alpha, r.inflate(12, 14));
        status_bubble::draw_pill(s, text, theme, r, status);
        s.pop_layer();
    }

    // Drawn last so the open menu lies on top of everything else.
    menu_.draw(dc);
}

void DemoRoot::click(Clock::time_point now) {
    ++clicks_;
    (void)now;
}

void DemoRoot::open_menu() {
    // The menu is anchored to the menu button within the root rectangle, and its first action
    // takes focus.
    menu_.open_anchored(root_rect_, menu_button_rect_);
    menu_.focus_first_action();
}

void DemoRoot::handle_event(const Event& event, EventContext& cx) {
    // The placeholder and then the open menu see each event first. Each one stops dispatch only
    // when it marks the event handled. Activation or a menu choice is applied at once, not on the
    // next frame.
    if (placeholder_visible_) {
        placeholder_.handle_event(event, cx);
        if (placeholder_.take_activated()) placeholder_visible_ = false;
        if (cx.handled) return;
    }
    if (menu_.is_open()) {
        menu_.handle_event(event, cx);
        apply_menu_choice();
        if (cx.handled) return;
    }
    if (auto p = logical_position(event); p && std::holds_alternative<PointerMoveEvent>(event)) {
        pointer_ = *p;
        return;
    }
    if (std::holds_alternative<PointerLeaveEvent>(event)) {
        // Resets to the initial value, so no button is drawn as hovered once the pointer leaves.
        pointer_ = Point{-1, -1};
        return;
    }
    if (const auto* b = std::get_if<PointerButtonEvent>(&event)) {
        // Divides by the event's scale to convert the device position into the logical coordinates
        // the rectangles use.
        const Point p{b->position.x / b->scale, b->position.y / b->scale};
        pointer_ = p;
        // The position is updated on every button event, but only a left press acts.
        if (b->state != KeyState::Pressed || b->button != PointerButton::Left) return;
        if (click_rect_.contains(p)) {
            click(cx.now);
            cx.handled = true;
        } else if (menu_button_rect_.contains(p)) {
            open_menu();
            cx.handled = true;
        }
        return;
    }
    if (const auto* typed = std::get_if<TextInputEvent>(&event)) {
        name_ += typed->text;
        cx.handled = true;
        return;
    }
    if (const auto* k = std::get_if<KeyEvent>(&event); k && k->state == KeyState::Pressed) {
        // 's' and 'b' count only without modifiers. Enter needs the primary modifier.
        if (k->key.is_char('s') && k->mods.none()) {
            sidebar_target_ = sidebar_target_ > 0.5 ? 0.0 : 1.0;
            cx.handled = true;
        } else if (k->key.is_char('b') && k->mods.none()) {
            bubble_.poke(cx.now);
            cx.handled = true;
        } else if (k->key.is_named(NamedKey::Enter) && k->mods.primary()) {
            click(cx.now);
            cx.handled = true;
        }
    }
}

std::vector<Widget*> DemoRoot::children() {
    std::vector<Widget*> out;
    // Only the widgets currently shown are exposed as children: the placeholder while visible and
    // the menu while open.
    if (placeholder_visible_) out.push_back(&placeholder_);
    if (menu_.is_open()) out.push_back(&menu_);
    return out;
}

std::optional<CursorShape> DemoRoot::cursor_shape(Point position) {
    if (menu_.is_open()) {
        // The open menu is asked first. If it has no shape for this point, the placeholder or
        // buttons decide.
        if (auto shape = menu_.cursor_shape(position)) return shape;
    }
    // The placeholder's answer is returned even when empty, so the hidden buttons never show a
    // pointer cursor.
    if (placeholder_visible_) return placeholder_.cursor_shape(position);
    if (click_rect_.contains(position) || menu_button_rect_.contains(position)) return CursorShape::Pointer;
    return std::nullopt;
}

std::optional<AccessNode> DemoRoot::accessibility() {
    if (placeholder_visible_) return std::nullopt;  // the placeholder describes itself
    // Each action_id here matches an id handled by perform_semantic_action. The counter has none
    // and is only a status.
    AccessNode click_button{
        .role = Role::Button, .label = "Click me", .action_id = "demo.click", .focusable = true};
    click_button.bounds = click_rect_;
    AccessNode menu_button{.role = Role::Button, .label = "Open menu", .action_id = "demo.open-menu"};
    menu_button.focusable = true;
    AccessNode counter{.role = Role::Status, .label = "Clicks: " + std::to_string(clicks_.load())};
    counter.id = "demo.counter";
    AccessNode name{.role = Role::TextField, .label = "Name", .value = name_, .action_id = "demo.name"};
    AccessNode toggle{.role = Role::ToggleButton, .label = "Toggle sidebar", .action_id = "demo.sidebar"};
    toggle.checked = sidebar_target_ > 0.5;
    AccessNode root{.role = Role::Application, .label = "Vesk demo", .description = "Exercises the UI layer"};
    root.bounds = root_rect_;
    return std::move(root).with_children({click_button, menu_button, counter, name, toggle});
}

// Returns false for any id and action kind pair not listed, for example SetValue on "demo.click".
bool DemoRoot::perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
    using K = SemanticActionKind;
    if (id == "demo.click" && action.kind == K::Activate) {
        click(cx.now);
        return true;
    }
    if (id == "demo.open-menu" && action.kind == K::Activate) {
        open_menu();
        return true;
    }
    if (id == "demo.sidebar" && (action.kind == K::Activate || action.kind == K::Toggle)) {
        sidebar_target_ = sidebar_target_ > 0.5 ? 0.0 : 1.0;
        return true;
    }
    if (id == "demo.name" && action.kind == K::SetValue) {
        name_ = action.value;
        return true;
    }
    return false;
}

OperationResult DemoRoot::perform_operation(const OperationRequest& request, Context& cx) {
    (void)cx;
    // Requests of other kinds, or without a handle, are declined, not refused.
    if (request.kind != "demo.operation" || !request.handle) return OperationDeclined{};
    const nlohmann::json payload = request.payload();
    if (payload.is_discarded() || !payload.is_object())
        return OperationRefused{"the payload is not an object"};
    // A non-negative integer "Add" adds that many clicks. A "Wait" payload is refused here because
    // only the tracked hook can hold it.
    if (int n = payload_number(payload, "Add"); n >= 0) {
        clicks_ += n;
        return OperationDone{};
    }
    if (payload.contains("Wait")) return OperationRefused{"Wait needs a tracked request"};
    return OperationRefused{"unknown demo operation"};
}

OperationResult DemoRoot::perform_tracked_operation(const OperationRequest& request, Context& cx) {
    if (request.mode == OperationMode::Immediate || request.kind != "demo.operation") {
        return perform_operation(request, cx);
    }
    // Only one wait can run at a time. A second tracked wait is refused until operation_progress
    // clears the first.
    if (tracked_) return OperationRefused{"another demo operation is already running"};
    const int ms = payload_number(request.payload(), "Wait");
    // Without a usable "Wait", the request falls back to perform_operation, so a tracked "Add"
    // still runs immediately.
    if (ms < 0) return perform_operation(request, cx);
    // Example: "Wait": 250 finishes 250 ms after this context's time.
    tracked_ = TrackedWait{request.invocation_id, cx.now + std::chrono::milliseconds(ms)};
    return OperationDone{};
}

std::optional<ProgressAnswer> DemoRoot::operation_progress(std::string_view invocation_id,
                                                           ProgressRequest request, Context& cx) {
    // Answers only for the invocation that holds the wait. Any other id gets nullopt.
    if (!tracked_ || tracked_->invocation != invocation_id) return std::nullopt;
    if (request == ProgressRequest::Cancel) {
        // A cancel that arrives after the deadline fails and leaves the wait stored.
        if (cx.now >= tracked_->done_at) {
            return ProgressFailed{"demo.cancel_not_active", "The wait already finished"};
        }
        tracked_.reset();
        return ProgressCancelled{"Cancelled by request"};
    }
    // Polling returns nullopt until the deadline. After it, the wait is cleared and reports
    // completion, which lets a new wait start.
    if (cx.now < tracked_->done_at) return std::nullopt;
    tracked_.reset();
    return ProgressCompleted{};
}

bool DemoRoot::needs_frame() const {
    const auto now = Clock::now();
    // Keeps frames coming while the sidebar animates, the bubble fades, a wait is pending, or
    // keep_busy_until's tick count is ahead of the clock.
    return std::abs(flap_.progress - sidebar_target_) >= 0.001 || bubble_.needs_frame(now) ||
           (tracked_ && now < tracked_->done_at) || now.time_since_epoch().count() < busy_until_.load();
}

}  // namespace demo
