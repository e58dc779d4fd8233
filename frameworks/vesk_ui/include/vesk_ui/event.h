// Input events as the framework delivers them. Pointer positions are in physical pixels together with the
// display scale factor; handlers divide by the scale to get logical pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vesk_ui/geometry.h"

namespace vesk_ui {

/// Keys that have names rather than text.
enum class NamedKey : std::uint8_t {
    None,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Space,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    ContextMenu,
    Insert,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

/// The name of a named key as the automation protocol writes it ("Enter", "ArrowUp", …).
std::string_view named_key_name(NamedKey key);
/// The named key for an automation name, or nothing.
std::optional<NamedKey> named_key_from_name(std::string_view name);

/// A key: either named or a character (its text, lower case for letters without Shift).
struct Key {
    NamedKey named = NamedKey::None;
    std::string text;

    /// A named key.
    static Key named_key(NamedKey k) { return {k, {}}; }
    /// A character key.
    static Key character(std::string t) { return {NamedKey::None, std::move(t)}; }
    bool is_named(NamedKey k) const { return named == k; }
    /// True when this is the character `c`, compared without regard to ASCII case.
    bool is_char(char c) const;
    friend bool operator==(const Key&, const Key&) = default;
};

/// Modifier keys held during an event.
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    /// The primary shortcut modifier: Control or the platform's command key.
    bool primary() const { return ctrl || super; }
    bool none() const { return !ctrl && !shift && !alt && !super; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

/// Pressed or released.
enum class KeyState : std::uint8_t { Pressed, Released };

/// Mouse buttons.
enum class PointerButton : std::uint8_t { Left, Middle, Right };

/// A key press or release.
struct KeyEvent {
    Key key;
    KeyState state = KeyState::Pressed;
    Modifiers mods;
    bool repeat = false;
};

/// Text typed (after the input method), for the focused text widget.
struct TextInputEvent {
    std::string text;
};

/// An input-method composition in progress (pre-edit text and its caret byte offset); empty text ends it.
struct ImeCompositionEvent {
    std::string text;
    std::size_t cursor = 0;
};

/// The pointer moved to `position` (physical pixels).
struct PointerMoveEvent {
    Point position;
    double scale = 1;
    Modifiers mods;
};

/// A pointer button went down or up at `position` (physical pixels).
struct PointerButtonEvent {
    Point position;
    double scale = 1;
    PointerButton button = PointerButton::Left;
    KeyState state = KeyState::Pressed;
    int clicks = 1;
    Modifiers mods;
};

/// Units of a wheel delta.
enum class WheelUnit : std::uint8_t { Lines, Pixels };

/// A wheel or touchpad scroll at `position` (physical pixels); positive dy scrolls content up (towards the
/// end).
struct WheelEvent {
    Point position;
    double scale = 1;
    double dx = 0;
    double dy = 0;
    WheelUnit unit = WheelUnit::Lines;
    Modifiers mods;
};

/// The window gained or lost keyboard focus.
struct FocusEvent {
    bool gained = true;
};

/// The pointer left the window.
struct PointerLeaveEvent {};

/// Every event the framework delivers.
using Event = std::variant<KeyEvent, TextInputEvent, ImeCompositionEvent, PointerMoveEvent,
                           PointerButtonEvent, WheelEvent, FocusEvent, PointerLeaveEvent>;

/// The logical position of a pointer event (physical position divided by its scale), if it has one.
std::optional<Point> logical_position(const Event& event);

}  // namespace vesk_ui
