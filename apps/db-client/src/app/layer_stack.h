#pragma once
// The layers shown over the workspace, as one stack of entries. An entry is modal (it takes every event:
// the connection dialog, the confirmation card, the workspace password prompt, the in-window save dialog,
// the failure panel) or transient (the global shortcuts still come first: the command palette, the
// snippets menu, the list of shortcuts). Entries stack by their kind's rank, so which one is on top does
// not depend on the order things happened to open in.

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "app/pending_choice.h"
#include "views/confirmation_card.h"

namespace db_client {

namespace layer {

/// The in-window "Save as" prompt (its dialog lives with the export).
struct SaveDialog {
    friend bool operator==(const SaveDialog&, const SaveDialog&) = default;
};
/// The prompt asking for the shared workspace's password.
struct WorkspacePassword {
    friend bool operator==(const WorkspacePassword&, const WorkspacePassword&) = default;
};
/// The connection dialog.
struct ConnectionDialog {
    friend bool operator==(const ConnectionDialog&, const ConnectionDialog&) = default;
};
/// The F1 list of shortcuts.
struct ShortcutList {
    friend bool operator==(const ShortcutList&, const ShortcutList&) = default;
};
/// The panel with the whole failure message.
struct ErrorPanel {
    friend bool operator==(const ErrorPanel&, const ErrorPanel&) = default;
};
/// The confirmation card, with what waits for its answer and the button Enter and Space press.
struct Card {
    PendingChoice choice;
    ConfirmationFocus focus = ConfirmationFocus::Cancel;
    friend bool operator==(const Card&, const Card&) = default;
};
/// The command palette.
struct Palette {
    friend bool operator==(const Palette&, const Palette&) = default;
};
/// The snippets menu under its button, with the row the keyboard points at.
struct SnippetsMenu {
    std::size_t highlight = 0;
    friend bool operator==(const SnippetsMenu&, const SnippetsMenu&) = default;
};

}  // namespace layer

/// One entry of the stack; the alternatives are in rank order, the first one topmost.
using Layer =
    std::variant<layer::SaveDialog, layer::WorkspacePassword, layer::ConnectionDialog, layer::ShortcutList,
                 layer::ErrorPanel, layer::Card, layer::Palette, layer::SnippetsMenu>;

/// Whether an entry takes every event or lets the global shortcuts through first.
enum class LayerKind { Modal, Transient };

/// The kind of `layer`.
LayerKind layer_kind(const Layer& layer);

/// The layers shown, bottom to top; at most one entry of each alternative.
class LayerStack {
  public:
    /// Shows `layer`, replacing an entry of the same alternative, at its rank.
    void open(Layer layer);

    /// Removes the entry of alternative `T`; true when one was shown.
    template <class T>
    bool close() {
        const auto found = index_of<T>();
        if (!found) return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*found));
        return true;
    }

    /// The entry of alternative `T`, or null.
    template <class T>
    T* find() {
        const auto found = index_of<T>();
        return found ? &std::get<T>(entries_[*found]) : nullptr;
    }
    template <class T>
    const T* find() const {
        const auto found = index_of<T>();
        return found ? &std::get<T>(entries_[*found]) : nullptr;
    }

    /// True while an entry of alternative `T` is shown.
    template <class T>
    bool contains() const {
        return index_of<T>().has_value();
    }

    /// The entries, bottom to top.
    const std::vector<Layer>& entries() const { return entries_; }
    /// True when nothing is shown.
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const LayerStack&, const LayerStack&) = default;

  private:
    template <class T>
    std::optional<std::size_t> index_of() const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (std::holds_alternative<T>(entries_[i])) return i;
        }
        return std::nullopt;
    }

    std::vector<Layer> entries_;
};

}  // namespace db_client
