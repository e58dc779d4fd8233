/*
 * Maps named keys to and from their names through one fixed table, matches single-character key
 * text without regard to case, and turns the positions of pointer and wheel events into logical
 * coordinates by dividing by each event's scale.
 */
#include "vesk_ui/event.h"

#include <array>
#include <cctype>
#include <utility>

namespace vesk_ui {

namespace {
// Both lookup directions scan this table in order and stop at the first match, so each key and
// each name should appear only once.
constexpr std::array<std::pair<NamedKey, std::string_view>, 28> kNames{{
    {NamedKey::Enter, "Enter"},
    {NamedKey::Escape, "Escape"},
    {NamedKey::Tab, "Tab"},
    {NamedKey::Backspace, "Backspace"},
    {NamedKey::Delete, "Delete"},
    {NamedKey::Space, "Space"},
    {NamedKey::ArrowUp, "ArrowUp"},
    {NamedKey::ArrowDown, "ArrowDown"},
    {NamedKey::ArrowLeft, "ArrowLeft"},
    {NamedKey::ArrowRight, "ArrowRight"},
    {NamedKey::Home, "Home"},
    {NamedKey::End, "End"},
    {NamedKey::PageUp, "PageUp"},
    {NamedKey::PageDown, "PageDown"},
    {NamedKey::ContextMenu, "ContextMenu"},
    {NamedKey::Insert, "Insert"},
    {NamedKey::F1, "F1"},
    {NamedKey::F2, "F2"},
    {NamedKey::F3, "F3"},
    {NamedKey::F4, "F4"},
    {NamedKey::F5, "F5"},
    {NamedKey::F6, "F6"},
    {NamedKey::F7, "F7"},
    {NamedKey::F8, "F8"},
    {NamedKey::F9, "F9"},
    {NamedKey::F10, "F10"},
    {NamedKey::F11, "F11"},
    {NamedKey::F12, "F12"},
}};
}  // namespace

std::string_view named_key_name(NamedKey key) {
    for (const auto& [k, name] : kNames) {
        if (k == key) return name;
    }
    // A key that is not in the table, NamedKey::None included, yields an empty view.
    return "";
}

std::optional<NamedKey> named_key_from_name(std::string_view name) {
    for (const auto& [k, n] : kNames) {
        if (n == name) return k;
    }
    return std::nullopt;
}

bool Key::is_char(char c) const {
    // Named keys never match, and the text must be exactly one byte; both sides go through
    // unsigned char before tolower so bytes above 127 never reach it as negative values, and text
    // "Q" matches 'q'.
    return named == NamedKey::None && text.size() == 1 &&
           std::tolower(static_cast<unsigned char>(text[0])) == std::tolower(static_cast<unsigned char>(c));
}

std::optional<Point> logical_position(const Event& event) {
    auto divide = [](Point p, double scale) {
        // A scale that is zero, negative or NaN falls back to 1; position (200, 100) at scale 2
        // gives (100, 50).
        return Point{p.x / (scale > 0 ? scale : 1), p.y / (scale > 0 ? scale : 1)};
    };
    if (const auto* m = std::get_if<PointerMoveEvent>(&event)) return divide(m->position, m->scale);
    if (const auto* b = std::get_if<PointerButtonEvent>(&event)) return divide(b->position, b->scale);
    if (const auto* w = std::get_if<WheelEvent>(&event)) return divide(w->position, w->scale);
    // Key, text and other events carry no position.
    return std::nullopt;
}

}  // namespace vesk_ui
