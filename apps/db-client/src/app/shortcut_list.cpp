#include "app/shortcut_list.h"

#include <algorithm>
#include <array>

#include "vesk_ui/surface.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

constexpr std::array<ShortcutEntry, 19> kEntries = {{
    {"Ctrl+↵", "Run the query, or the statement waiting for confirmation"},
    {"Ctrl+.", "Cancel the running query"},
    {"Ctrl+N", "New connection"},
    {"Ctrl+PgDn / Ctrl+PgUp", "Next / previous tab"},
    {"F6 / Shift+F6", "Next / previous region: connections, schema, tabs, editor, results"},
    {"↑ / ↓", "Move in the connection list, the schema tree and the results"},
    {"→ / ←", "Expand / collapse in the schema tree; move across the results"},
    {"← / →", "Previous / next tab while the tabs have the keyboard"},
    {"Enter", "Connect to the connection or open the table under the cursor"},
    {"Tab / Shift+Tab", "Next / previous control in the dialog and the confirmation"},
    {"Enter / Space", "Press the focused button"},
    {"Esc", "Close the dialog, the confirmation, a menu or the overlay navigator"},
    {"F1", "Show or hide this list"},
    {"Ctrl+Z / Ctrl+Shift+Z, Ctrl+Y", "Undo / redo in the editor"},
    {"Ctrl+A", "Select all"},
    {"Ctrl+C / Ctrl+X / Ctrl+V", "Copy / cut / paste"},
    {"Ctrl+← / Ctrl+→", "Previous / next word (with Shift: select)"},
    {"Ctrl+Home / Ctrl+End", "Start / end of the text"},
    {"Tab", "Indent in the editor"},
}};

constexpr double kCardWidth = 780;
constexpr double kRowHeight = 22;
constexpr double kKeysWidth = 210;

}  // namespace

std::span<const ShortcutEntry> shortcut_entries() {
    return kEntries;
}

vesk_ui::Rect draw_shortcut_list(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window) {
    const auto& colors = dc.theme.colors;
    const auto& t = dc.transform;
    dc.scene.fill_rect(t.apply(window), colors.scrim);
    const double width = std::min(window.width() - 16, kCardWidth);
    const double height =
        std::min(window.height() - 16, 72 + kRowHeight * static_cast<double>(kEntries.size()));
    const double x0 = window.x0 + (window.width() - width) / 2;
    const double y0 = window.y0 + (window.height() - height) / 2;
    const vesk_ui::Rect card{x0, y0, x0 + width, y0 + height};
    dc.scene.fill_rounded_rect(t.apply(card), corner_radius(card, 10),
                               vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, t.apply(card), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    dc.scene.push_layer(1, t.apply(card));
    dc.text.draw_text(dc.scene, "Keyboard shortcuts", {x0 + 20, y0 + 16}, 16, colors.text, std::nullopt, t);
    double y = y0 + 52;
    for (const ShortcutEntry& entry : kEntries) {
        dc.text.draw_text(dc.scene, entry.keys, {x0 + 20, y}, 12, colors.text, kKeysWidth - 8, t);
        dc.text.draw_text(dc.scene, entry.action, {x0 + 20 + kKeysWidth, y}, 12, colors.text_muted,
                          width - 40 - kKeysWidth, t);
        y += kRowHeight;
    }
    dc.scene.pop_layer();
    return card;
}

}  // namespace db_client
