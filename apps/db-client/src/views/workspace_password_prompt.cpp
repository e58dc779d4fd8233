/*
 * Runs a modal card that asks for a server password and reports what the user chose as a
 * PasswordPromptAnswer, which the owner then acts on. `open` resets and focuses the field.
 * `layout` computes `geometry_` and places the text input. `handle_event` marks every event
 * handled while open, then routes keys to `handle_key`, left presses to `handle_press`, and the
 * rest to the field. `draw`, the press hit tests and `accessibility` all read the geometry of the
 * last `layout` call, so layout must run before them. The password leaves the field only through
 * `take_password`, which empties it.
 */
#include "views/workspace_password_prompt.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

using vesk_ui::Rect;

// The card's height is fixed; its width is only the upper bound that `for_window` clamps against
// the window.
constexpr double kCardWidth = 440;
constexpr double kCardHeight = 232;
constexpr double kCardMargin = 8;
constexpr double kInputTextSize = 13;
// Tab order for `handle_key`: Field, Cancel, Connect, wrapping at both ends.
constexpr std::array<PasswordPromptStop, 3> kStops = {PasswordPromptStop::Field, PasswordPromptStop::Cancel,
                                                      PasswordPromptStop::Connect};

bool is_pressed(const vesk_ui::KeyEvent& key) {
    return key.state == vesk_ui::KeyState::Pressed;
}

}  // namespace

// Width example: a 300-wide window gives max(240, 300-16)=284, then min(440, 284)=284. The width
// never drops below 240, so in a window narrower than 256 the card reaches past both edges by the
// same amount.
PasswordPromptGeometry PasswordPromptGeometry::for_window(const Rect& window) {
    const double width = std::min(kCardWidth, std::max(240.0, window.width() - 2 * kCardMargin));
    const double x0 = window.x0 + (window.width() - width) / 2;
    // The card is centred vertically but its top stays at least 8 below the window's top. A window
    // shorter than 248 therefore pushes the card's bottom past the window rather than its top.
    const double y0 = window.y0 + std::max(kCardMargin, (window.height() - kCardHeight) / 2);
    const double x1 = x0 + width;
    PasswordPromptGeometry g;
    g.card = {x0, y0, x1, y0 + kCardHeight};
    g.title = {x0 + 24, y0 + 20, x1 - 24, y0 + 44};
    g.server = {x0 + 24, y0 + 52, x1 - 24, y0 + 70};
    g.field = {x0 + 24, y0 + 100, x1 - 24, y0 + 128};
    g.error = {x0 + 24, y0 + 134, x1 - 24, y0 + 168};
    // Both buttons hang from the card's right and bottom edges: Cancel is 90 wide and Connect 76,
    // both 32 tall with 16 left below them. The field and the error row keep a 24 inset on each
    // side.
    g.cancel = {x1 - 200, g.card.y1 - 48, x1 - 110, g.card.y1 - 16};
    g.connect = {x1 - 100, g.card.y1 - 48, x1 - 24, g.card.y1 - 16};
    return g;
}

// Password mode is set once here, so the field is masked for the prompt's whole life.
WorkspacePasswordPrompt::WorkspacePasswordPrompt()
    : field_(vesk_ui::TextInput::local()
                 .with_id(std::string(kFieldId))
                 .with_label("Password")
                 .with_text_size(kInputTextSize)
                 .with_mode(vesk_ui::InputMode::Password)) {}

// Emptying the field on every open means text from an earlier prompt never reappears. `set_focus`
// also hands the field the keyboard.
void WorkspacePasswordPrompt::open(std::string location, std::string error) {
    open_ = true;
    location_ = std::move(location);
    error_ = std::move(error);
    field_.set_text("");
    set_focus(PasswordPromptStop::Field);
}

// The error is cleared but `location_` is kept until the next `open`.
void WorkspacePasswordPrompt::close() {
    open_ = false;
    field_.set_text("");
    field_.set_focus(false);
    error_.clear();
}

// Copies the text out, then empties the field, so afterwards only the caller holds the password.
std::string WorkspacePasswordPrompt::take_password() {
    std::string password = field_.text();
    field_.set_text("");
    return password;
}

// Keeps `focus_` and the field's own focus in step: only the Field stop gives the text input the
// keyboard.
void WorkspacePasswordPrompt::set_focus(PasswordPromptStop stop) {
    focus_ = stop;
    field_.set_focus(stop == PasswordPromptStop::Field);
}

PasswordPromptAnswer WorkspacePasswordPrompt::handle_event(const vesk_ui::Event& event,
                                                           vesk_ui::EventContext& cx) {
    // A closed prompt leaves `cx.handled` untouched, so the event still reaches the layers beneath
    // it.
    if (!open_) return PasswordPromptAnswer::None;
    // A modal layer: whatever the event, nothing beneath sees it.
    cx.handled = true;
    if (const auto* move = std::get_if<vesk_ui::PointerMoveEvent>(&event)) {
        // Positions are divided by the event's scale to match the logical coordinates `geometry_`
        // uses. The stored point drives the buttons' hover state in `draw`.
        pointer_ = {move->position.x / move->scale, move->position.y / move->scale};
        field_.handle_event(event, cx);
        return PasswordPromptAnswer::None;
    }
    if (const auto* button = std::get_if<vesk_ui::PointerButtonEvent>(&event)) {
        // Only a left press is hit-tested here; releases and other buttons go straight to the
        // field.
        if (button->button == vesk_ui::PointerButton::Left && button->state == vesk_ui::KeyState::Pressed)
            return handle_press({button->position.x / button->scale, button->position.y / button->scale},
                                event, cx);
        field_.handle_event(event, cx);
        return PasswordPromptAnswer::None;
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event)) {
        // Key releases are swallowed (already marked handled) and otherwise ignored.
        if (!is_pressed(*key)) return PasswordPromptAnswer::None;
        return handle_key(*key, event, cx);
    }
    // Typed text and input-method composition belong to the field (a masked field never shows pre-edit).
    if (focus_ == PasswordPromptStop::Field) field_.handle_event(event, cx);
    return PasswordPromptAnswer::None;
}

PasswordPromptAnswer WorkspacePasswordPrompt::handle_key(const vesk_ui::KeyEvent& key,
                                                         const vesk_ui::Event& event,
                                                         vesk_ui::EventContext& cx) {
    using vesk_ui::NamedKey;
    if (key.key.is_named(NamedKey::Tab)) {
        // `focus_` is always one of the three stops, so `at` is 0 to 2. The double modulo keeps a
        // negative step in range: Shift+Tab from Field gives (0-1)%3 = -1, then (-1+3)%3 = 2,
        // which is Connect.
        const auto at = std::find(kStops.begin(), kStops.end(), focus_) - kStops.begin();
        const auto n = static_cast<std::ptrdiff_t>(kStops.size());
        const auto next = ((at + (key.mods.shift ? -1 : 1)) % n + n) % n;
        set_focus(kStops[static_cast<std::size_t>(next)]);
        return PasswordPromptAnswer::None;
    }
    // Escape cancels from any stop, the field included.
    if (key.key.is_named(NamedKey::Escape)) return PasswordPromptAnswer::Cancel;
    // Enter presses the focused button, or Connect from the field; Space presses a focused button only.
    const bool on_field = focus_ == PasswordPromptStop::Field;
    // Enter from Field or Connect answers Connect, and from Cancel answers Cancel. Space on the
    // field is not consumed here, so it falls through and types a space.
    if (key.key.is_named(NamedKey::Enter) || (!on_field && key.key.is_named(NamedKey::Space))) {
        return focus_ == PasswordPromptStop::Cancel ? PasswordPromptAnswer::Cancel
                                                    : PasswordPromptAnswer::Connect;
    }
    // Any other key (caret moves, deletion) reaches the field only while it has the keyboard.
    if (on_field) field_.handle_event(event, cx);
    return PasswordPromptAnswer::None;
}

PasswordPromptAnswer WorkspacePasswordPrompt::handle_press(vesk_ui::Point p, const vesk_ui::Event& event,
                                                           vesk_ui::EventContext& cx) {
    // Recording the press point keeps the hover state right even when no move event came first.
    pointer_ = p;
    if (geometry_.cancel.contains(p)) return PasswordPromptAnswer::Cancel;
    if (geometry_.connect.contains(p)) return PasswordPromptAnswer::Connect;
    // Focus moves to the field before the press is forwarded, so the field handles it as the
    // focused input.
    if (geometry_.field.contains(p)) {
        set_focus(PasswordPromptStop::Field);
        field_.handle_event(event, cx);
    }
    // A press beside the card does not dismiss it: only Cancel and Escape do.
    return PasswordPromptAnswer::None;
}

PasswordPromptAnswer WorkspacePasswordPrompt::perform_semantic_action(std::string_view id,
                                                                      const vesk_ui::SemanticAction& action) {
    using vesk_ui::SemanticActionKind;
    if (!open_) return PasswordPromptAnswer::None;
    if (id == kCancelId && action.kind == SemanticActionKind::Activate) return PasswordPromptAnswer::Cancel;
    if (id == kConnectId && action.kind == SemanticActionKind::Activate) return PasswordPromptAnswer::Connect;
    // SetValue replaces the field's text. Every kind except Toggle, SetValue included, also
    // focuses the field, while Toggle changes nothing.
    if (id == kFieldId) {
        if (action.kind == SemanticActionKind::SetValue) field_.set_text(action.value);
        if (action.kind != SemanticActionKind::Toggle) set_focus(PasswordPromptStop::Field);
    }
    return PasswordPromptAnswer::None;
}

void WorkspacePasswordPrompt::layout(const Rect& window) {
    // The text input sits 10 inside the field's rect on each side, leaving room for the field's
    // drawn outline.
    geometry_ = PasswordPromptGeometry::for_window(window);
    const Rect& f = geometry_.field;
    field_.apply_layout_external({f.x0 + 10, f.y0, f.x1 - 10, f.y1});
}

void WorkspacePasswordPrompt::draw(vesk_ui::DrawContext& dc, const Rect& window) {
    const auto& theme = dc.theme;
    const auto& colors = theme.colors;
    const PasswordPromptGeometry& g = geometry_;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    // The scrim covers the whole window before the card is painted, dimming everything under the
    // modal.
    p.fill_rect(window, colors.scrim);
    p.fill_rounded_rect(g.card, corner_radius(g.card, 12), vesk_ui::chrome::shell::panel_ground(theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(g.card), 12,
                                   vesk_ui::chrome::shell::panel_border(theme));
    // Clipping to the card keeps a long location or error inside it; the `pop` at the end undoes
    // this clip.
    p.push_clip(g.card);
    p.text("Workspace password", {g.title.x0, g.title.y0}, 18, colors.text);
    p.text(location_, {g.server.x0, g.server.y0}, 12, colors.text_muted, g.server.width());
    // The label sits 16 above the field, in the gap between the server line (ending at y0+70) and
    // the field (starting at y0+100).
    p.text("Password", {g.field.x0, g.field.y0 - 16}, 11, colors.text_muted);

    // A refusal outlines the field in the accent colour even when it lacks focus. Without one, a
    // focused field gets the focus ring and an unfocused one is a plain card.
    const bool failed = !error_.empty();
    if (focus_ == PasswordPromptStop::Field || failed) {
        p.fill_rounded_rect(g.field, corner_radius(g.field, 6), colors.field);
        p.stroke_rounded_rect(g.field, corner_radius(g.field, 6),
                              failed ? colors.accent_4 : colors.focus_ring, 1.5);
    } else {
        vesk_ui::surface::card(dc.scene, p.to_scene(g.field), colors.field, corner_radius(g.field, 6));
    }
    field_.draw(dc, vesk_ui::PresenceCtx::empty());
    // The error row shows either the refusal or a hint, each wrapped to the row's width.
    if (failed) {
        p.text(error_, {g.error.x0, g.error.y0}, 11, colors.accent_4, g.error.width());
    } else {
        p.text("The password is kept in memory for this session only.", {g.error.x0, g.error.y0}, 10.5,
               colors.text_muted, g.error.width());
    }

    const auto state = [this](const Rect& r) {
        return r.contains(pointer_) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, theme, g.cancel, "Cancel", vesk_ui::ButtonTone::Neutral,
                           state(g.cancel), 6, 12.5, p.transform());
    vesk_ui::Button::paint(dc.scene, dc.text, theme, g.connect, "Connect", vesk_ui::ButtonTone::Primary,
                           state(g.connect), 6, 12.5, p.transform());
    // The ring sits 2 outside the button and is drawn only around the focused one.
    const auto ring = [&](const Rect& rect) {
        p.stroke_rounded_rect(rect.inflate(2, 2), corner_radius(rect, 8), colors.focus_ring, 2);
    };
    if (focus_ == PasswordPromptStop::Cancel) ring(g.cancel);
    if (focus_ == PasswordPromptStop::Connect) ring(g.connect);
    p.pop();
}

vesk_ui::AccessNode WorkspacePasswordPrompt::accessibility() const {
    using vesk_ui::AccessNode;
    using vesk_ui::Role;
    // The root is modal and bounded by the card. Its children come in order: the server line, the
    // field, Cancel, Connect.
    AccessNode root;
    root.role = Role::Dialog;
    root.label = "Workspace password";
    root.description = "The workspace server asks for a password: " + location_;
    root.id = std::string(kLayerId);
    root.modal = true;
    root.bounds = geometry_.card;

    AccessNode server;
    server.role = Role::Label;
    server.label = location_;
    server.bounds = geometry_.server;

    AccessNode field;
    field.role = Role::TextField;
    field.label = "Password";
    field.id = std::string(kFieldId);
    field.action_id = std::string(kFieldId);
    field.focusable = true;
    field.focused = focus_ == PasswordPromptStop::Field;
    field.bounds = geometry_.field;
    // The password never leaves the field: its node has no value, only the refusal when there is one.
    if (!error_.empty()) field.description = error_;

    std::vector<AccessNode> kids{std::move(server), std::move(field)};
    // Each button's id doubles as its action id, which is what `perform_semantic_action` compares
    // against.
    for (auto [label, id, stop] : {std::tuple{"Cancel", kCancelId, PasswordPromptStop::Cancel},
                                   std::tuple{"Connect", kConnectId, PasswordPromptStop::Connect}}) {
        AccessNode button;
        button.role = Role::Button;
        button.label = label;
        button.id = std::string(id);
        button.action_id = std::string(id);
        button.focusable = true;
        button.focused = focus_ == stop;
        button.bounds = stop == PasswordPromptStop::Cancel ? geometry_.cancel : geometry_.connect;
        kids.push_back(std::move(button));
    }
    return std::move(root).with_children(std::move(kids));
}

std::optional<vesk_ui::TextInputKind> WorkspacePasswordPrompt::text_input_kind() const {
    // Both input-method queries answer only while the prompt is open and the field has the
    // keyboard, so no other stop asks for text input.
    if (!open_ || focus_ != PasswordPromptStop::Field) return std::nullopt;
    return field_.text_input_kind();
}

std::optional<vesk_ui::Rect> WorkspacePasswordPrompt::ime_cursor_rect() const {
    if (!open_ || focus_ != PasswordPromptStop::Field) return std::nullopt;
    return field_.ime_cursor_rect();
}

}  // namespace db_client
