// The editing commands a text widget performs, their names, and the keys that trigger them. Keys, semantic
// actions ("vesk.key-action:" + name) and automation all end in the same command, so they behave alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk_ui/event.h"

namespace vesk_ui::edit {

/// One editing command.
enum class KeyAction : std::uint8_t {
    MoveLeft,
    MoveRight,
    MoveUp,
    MoveDown,
    MoveWordLeft,
    MoveWordRight,
    MoveLineStart,
    MoveLineEnd,
    MoveDocumentStart,
    MoveDocumentEnd,
    MovePageUp,
    MovePageDown,
    SelectLeft,
    SelectRight,
    SelectUp,
    SelectDown,
    SelectWordLeft,
    SelectWordRight,
    SelectLineStart,
    SelectLineEnd,
    SelectDocumentStart,
    SelectDocumentEnd,
    SelectPageUp,
    SelectPageDown,
    SelectAll,
    DeleteBackward,
    DeleteForward,
    DeleteWordBackward,
    DeleteWordForward,
    InsertNewline,
    InsertTab,
    Undo,
    Redo,
    Copy,
    Cut,
    Paste,
};

/// The prefix of semantic action ids that name a key action ("vesk.key-action:select-all").
inline constexpr std::string_view kKeyActionPrefix = "vesk.key-action:";

/// The action's name in kebab case ("move-word-left").
std::string_view key_action_name(KeyAction action);
/// The action for a name, or nothing.
std::optional<KeyAction> key_action_from_name(std::string_view name);
/// The action named by a semantic action id that starts with `kKeyActionPrefix`, or nothing.
std::optional<KeyAction> parse_key_action_id(std::string_view id);

/// Whether a widget takes line breaks and tabs (a code editor) or not (a one-line field).
enum class LineMode : std::uint8_t { SingleLine, MultiLine };

/// The action a pressed key triggers in a text widget, or nothing (the key is left to others: plain
/// characters arrive as text input, and the primary modifier with Enter is the application's).
std::optional<KeyAction> key_action_for(const KeyEvent& event, LineMode mode);

}  // namespace vesk_ui::edit
