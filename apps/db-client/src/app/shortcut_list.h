#pragma once
// The list of every shortcut the window handles, shown over the window by F1.

#include <span>
#include <string_view>

#include "vesk_ui/widget.h"

namespace db_client {

/// One line of the list: the keys as a person presses them and what they do.
struct ShortcutEntry {
    std::string_view keys;
    std::string_view action;
};

/// Every shortcut the window handles, in the order the list shows them.
std::span<const ShortcutEntry> shortcut_entries();

/// The list card centred in `window`, as layout, hit-testing and drawing place it.
vesk_ui::Rect shortcut_list_rect(const vesk_ui::Rect& window);

/// Draws the scrim and the list card centred in `window`.
void draw_shortcut_list(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window);

}  // namespace db_client
