/*
 * Describes every shortcut the window handles and draws them as a centred card over a dimmed
 * window. The shortcuts live in one fixed table that both the drawing code and callers reading
 * `shortcut_entries()` share, in the order shown. `shortcut_list_rect` is the single source of the
 * card's geometry, so drawing and anything placing or hit-testing the card agree on where it is.
 * The card is sized from the table's length and capped by the window, and rows that don't fit are
 * cut off by a clip rather than scrolled.
 */
#include "app/shortcut_list.h"

#include <algorithm>
#include <array>

#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

// The declared size of 28 sets the card's natural height in `shortcut_list_rect`, so adding or
// removing a line means changing this count too.
constexpr std::array<ShortcutEntry, 28> kEntries = {{
    {"Ctrl+↵", "Run the query, or the statement waiting for confirmation"},
    {"Ctrl+Shift+↵", "Run the selection, or the statement under the caret"},
    {"Ctrl+Alt+↵", "Run the editor as a script, statement by statement"},
    {"Alt+↵", "Open the Run menu: run, run the statement at the caret, run as a script"},
    {"Alt+PgDn / Alt+PgUp", "Next / previous page of the table while the Data tab's rows have the keyboard"},
    {"Ctrl+E", "Show the whole message of the last failure"},
    {"Ctrl+Q", "Close the window (asks while a transaction is open)"},
    {"Ctrl+.", "Cancel the running query or export"},
    {"Ctrl+Shift+E", "Export the query result as CSV"},
    {"Ctrl+N", "New connection"},
    {"Ctrl+K / Ctrl+P", "Command palette: find tables, columns, queries; > for commands"},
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
    {"Ctrl+Space / Alt+/", "Complete a name in the editor (↑ / ↓ choose, Enter or Tab insert)"},
}};

// Widest the card gets; narrower windows shrink it to leave an 8 px margin each side.
constexpr double kCardWidth = 780;
// Vertical step between rows; with 28 rows the rows take 616 px below the 52 px header.
constexpr double kRowHeight = 22;
// Width of the keys column; the action column starts this far right of the keys' left edge.
constexpr double kKeysWidth = 210;

}  // namespace

std::span<const ShortcutEntry> shortcut_entries() {
    return kEntries;
}

// Works out the card's size and then centres it. Example: a 1000×800 window at the origin gives
// width min(984, 780) = 780 and height min(784, 72 + 22·28 = 688) = 688, so the card spans
// 110..890 by 56..744. A 600×500 window gives 584×484 at an offset of 8, leaving an 8 px margin.
vesk_ui::Rect shortcut_list_rect(const vesk_ui::Rect& window) {
    const double width = std::min(window.width() - 16, kCardWidth);
    const double height =
        std::min(window.height() - 16, 72 + kRowHeight * static_cast<double>(kEntries.size()));
    const double x0 = window.x0 + (window.width() - width) / 2;
    const double y0 = window.y0 + (window.height() - height) / 2;
    return {x0, y0, x0 + width, y0 + height};
}

// Scrim first, then the card ground and outline, then the clipped text, so the card covers the
// scrim and the text sits on top.
void draw_shortcut_list(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window) {
    const auto& colors = dc.theme.colors;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    p.fill_rect(window, colors.scrim);
    const vesk_ui::Rect card = shortcut_list_rect(window);
    const double x0 = card.x0, y0 = card.y0, width = card.width();
    p.fill_rounded_rect(card, corner_radius(card, 10), vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(card), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    // The clip keeps rows inside the card when the window is too short for all 28; push_clip is
    // paired with the pop at the end.
    p.push_clip(card);
    p.text("Keyboard shortcuts", {x0 + 20, y0 + 16}, 16, colors.text);
    double y = y0 + 52;
    for (const ShortcutEntry& entry : kEntries) {
        // Keys text is limited to 202 px, leaving an 8 px gap before the action column.
        p.text(entry.keys, {x0 + 20, y}, 12, colors.text, kKeysWidth - 8);
        // The action column runs from x0 + 230 and stops 20 px short of the card's right edge,
        // mirroring the 20 px left inset.
        p.text(entry.action, {x0 + 20 + kKeysWidth, y}, 12, colors.text_muted, width - 40 - kKeysWidth);
        y += kRowHeight;
    }
    p.pop();
}

}  // namespace db_client
