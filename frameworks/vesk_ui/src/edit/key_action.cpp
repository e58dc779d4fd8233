/*
 * Maps editing actions to and from the kebab-case names in one table, and turns key presses into
 * actions. key_action_name and key_action_from_name both scan kNames in a straight line.
 * parse_key_action_id strips kKeyActionPrefix and then does the same lookup. key_action_for acts
 * only on pressed keys: it chooses by named key, modifiers and LineMode, and a key with no name
 * falls through to letter shortcuts that need the primary modifier.
 */
#include "vesk_ui/edit/key_action.h"

#include <array>
#include <utility>

namespace vesk_ui::edit {

namespace {

// One table serves both directions, so adding an action here gives it a name and makes it
// parseable; the declared size, 36, must equal the number of pairs listed.
constexpr std::array<std::pair<KeyAction, std::string_view>, 36> kNames{{
    {KeyAction::MoveLeft, "move-left"},
    {KeyAction::MoveRight, "move-right"},
    {KeyAction::MoveUp, "move-up"},
    {KeyAction::MoveDown, "move-down"},
    {KeyAction::MoveWordLeft, "move-word-left"},
    {KeyAction::MoveWordRight, "move-word-right"},
    {KeyAction::MoveLineStart, "move-line-start"},
    {KeyAction::MoveLineEnd, "move-line-end"},
    {KeyAction::MoveDocumentStart, "move-document-start"},
    {KeyAction::MoveDocumentEnd, "move-document-end"},
    {KeyAction::MovePageUp, "move-page-up"},
    {KeyAction::MovePageDown, "move-page-down"},
    {KeyAction::SelectLeft, "select-left"},
    {KeyAction::SelectRight, "select-right"},
    {KeyAction::SelectUp, "select-up"},
    {KeyAction::SelectDown, "select-down"},
    {KeyAction::SelectWordLeft, "select-word-left"},
    {KeyAction::SelectWordRight, "select-word-right"},
    {KeyAction::SelectLineStart, "select-line-start"},
    {KeyAction::SelectLineEnd, "select-line-end"},
    {KeyAction::SelectDocumentStart, "select-document-start"},
    {KeyAction::SelectDocumentEnd, "select-document-end"},
    {KeyAction::SelectPageUp, "select-page-up"},
    {KeyAction::SelectPageDown, "select-page-down"},
    {KeyAction::SelectAll, "select-all"},
    {KeyAction::DeleteBackward, "delete-backward"},
    {KeyAction::DeleteForward, "delete-forward"},
    {KeyAction::DeleteWordBackward, "delete-word-backward"},
    {KeyAction::DeleteWordForward, "delete-word-forward"},
    {KeyAction::InsertNewline, "insert-newline"},
    {KeyAction::InsertTab, "insert-tab"},
    {KeyAction::Undo, "undo"},
    {KeyAction::Redo, "redo"},
    {KeyAction::Copy, "copy"},
    {KeyAction::Cut, "cut"},
    {KeyAction::Paste, "paste"},
}};

// A motion key with Shift selects; with the word modifier (primary, or Alt as on macOS) it moves by words.
KeyAction pick(bool shift, KeyAction move, KeyAction select) {
    // Only Shift is decided here: each caller has already chosen between the word and character
    // pair before calling.
    return shift ? select : move;
}

}  // namespace

// An action absent from the table yields an empty view rather than an error.
std::string_view key_action_name(KeyAction action) {
    for (const auto& [a, name] : kNames) {
        if (a == action) return name;
    }
    return {};
}

// Matching is exact and case-sensitive: "Move-Left" or "move_left" yields nullopt.
std::optional<KeyAction> key_action_from_name(std::string_view name) {
    for (const auto& [a, n] : kNames) {
        if (n == name) return a;
    }
    return std::nullopt;
}

std::optional<KeyAction> parse_key_action_id(std::string_view id) {
    // An id lacking the prefix yields nullopt even when its remainder is a valid name; prefix
    // followed by "undo" yields Undo.
    if (!id.starts_with(kKeyActionPrefix)) return std::nullopt;
    return key_action_from_name(id.substr(kKeyActionPrefix.size()));
}

std::optional<KeyAction> key_action_for(const KeyEvent& event, LineMode mode) {
    // Any state other than Pressed maps to nothing, so each action fires once per press.
    if (event.state != KeyState::Pressed) return std::nullopt;
    const Modifiers& m = event.mods;
    // Alt counts as the word modifier here, but Home, End and the letter shortcuts test primary
    // alone.
    const bool word = m.primary() || m.alt;
    const bool shift = m.shift;
    const bool multi = mode == LineMode::MultiLine;
    switch (event.key.named) {
        case NamedKey::ArrowLeft:
            return word ? pick(shift, KeyAction::MoveWordLeft, KeyAction::SelectWordLeft)
                        : pick(shift, KeyAction::MoveLeft, KeyAction::SelectLeft);
        case NamedKey::ArrowRight:
            return word ? pick(shift, KeyAction::MoveWordRight, KeyAction::SelectWordRight)
                        : pick(shift, KeyAction::MoveRight, KeyAction::SelectRight);
        case NamedKey::ArrowUp:
            // A single-line field has no line above, so Up goes to the start of the text (and
            // Down, below, to its end).
            if (!multi) return pick(shift, KeyAction::MoveDocumentStart, KeyAction::SelectDocumentStart);
            return pick(shift, KeyAction::MoveUp, KeyAction::SelectUp);
        case NamedKey::ArrowDown:
            if (!multi) return pick(shift, KeyAction::MoveDocumentEnd, KeyAction::SelectDocumentEnd);
            return pick(shift, KeyAction::MoveDown, KeyAction::SelectDown);
        case NamedKey::Home:
            // Only primary, not Alt, turns Home and End into document moves.
            return m.primary() ? pick(shift, KeyAction::MoveDocumentStart, KeyAction::SelectDocumentStart)
                               : pick(shift, KeyAction::MoveLineStart, KeyAction::SelectLineStart);
        case NamedKey::End:
            return m.primary() ? pick(shift, KeyAction::MoveDocumentEnd, KeyAction::SelectDocumentEnd)
                               : pick(shift, KeyAction::MoveLineEnd, KeyAction::SelectLineEnd);
        case NamedKey::PageUp:
            return pick(shift, KeyAction::MovePageUp, KeyAction::SelectPageUp);
        case NamedKey::PageDown:
            return pick(shift, KeyAction::MovePageDown, KeyAction::SelectPageDown);
        case NamedKey::Backspace:
            return word ? KeyAction::DeleteWordBackward : KeyAction::DeleteBackward;
        case NamedKey::Delete:
            // Shift+Delete cuts, but with a word modifier Shift is ignored and a word is deleted
            // forward.
            if (shift && !word) return KeyAction::Cut;
            return word ? KeyAction::DeleteWordForward : KeyAction::DeleteForward;
        case NamedKey::Insert:
            // Shift is tested first, so Shift+primary+Insert pastes rather than copies.
            if (shift) return KeyAction::Paste;
            if (m.primary()) return KeyAction::Copy;
            return std::nullopt;
        case NamedKey::Enter:
            // The primary modifier with Enter runs the query: never the editor's.
            if (!multi || m.primary() || m.alt) return std::nullopt;
            return KeyAction::InsertNewline;
        case NamedKey::Tab:
            // Tab inserts only with no modifiers at all in a multi-line field; any other case
            // yields no action.
            if (!multi || !m.none()) return std::nullopt;
            return KeyAction::InsertTab;
        case NamedKey::None:
            // Unnamed keys (characters) leave the switch for the letter shortcuts below.
            break;
        default:
            // Every other named key has no editing action.
            return std::nullopt;
    }
    // Alt with primary disqualifies a shortcut, while Shift does not: primary+Shift+c still
    // copies.
    if (!m.primary() || m.alt) return std::nullopt;
    if (event.key.is_char('a')) return KeyAction::SelectAll;
    if (event.key.is_char('z')) return shift ? KeyAction::Redo : KeyAction::Undo;
    // primary+y redoes whether or not Shift is held.
    if (event.key.is_char('y')) return KeyAction::Redo;
    if (event.key.is_char('c')) return KeyAction::Copy;
    if (event.key.is_char('x')) return KeyAction::Cut;
    if (event.key.is_char('v')) return KeyAction::Paste;
    return std::nullopt;
}

}  // namespace vesk_ui::edit
