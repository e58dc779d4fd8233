#pragma once
// The card that asks before a destructive statement runs, and the two status texts of the active connection
// that the status bubble and the accessibility tree show.

#include <string>
#include <string_view>
#include <utility>

#include "db/connection_record.h"
#include "db/session.h"
#include "vesk_ui/widget.h"

namespace db_client {

/// The connection line ("SQLite  ·  name  ·  7 tables" or "No connection") and the state word ("ready",
/// "working…", the info text or "error").
std::pair<std::string, std::string> status_texts(const SessionState& session);

/// The card's two buttons, in Tab order; the keyboard starts on Cancel.
enum class ConfirmationFocus { Cancel, Run };

/// The card's rectangle and its two button rectangles, for hit-testing.
struct ConfirmationButtons {
    vesk_ui::Rect cancel;
    vesk_ui::Rect run;
};

/// The card's rectangles for a window: the card itself, the box showing the statement and the two buttons.
struct ConfirmationCardRects {
    vesk_ui::Rect card;
    vesk_ui::Rect sql_box;
    vesk_ui::Rect cancel;
    vesk_ui::Rect run;
};

/// The card centred in `window` (at most 520 wide), as layout, drawing and hit-testing place it.
ConfirmationCardRects confirmation_card_rects(const vesk_ui::Rect& window);

/// What the card asks: its title, the text in its box, why the text asks, the warning under the box and
/// the confirming button's label.
struct CardText {
    std::string title = "Run destructive statement?";
    std::string body;
    /// Why the statement asks ("calls bump(), which may write"); empty for questions that need no reason.
    std::string reason = {};
    std::string note = "This cannot be undone by the database client.";
    std::string action = "Run";
};

/// `reason` as the card shows it: a sentence with a capital and a full stop ("Calls bump(), which may
/// write.").
std::string reason_sentence(std::string_view reason);

/// Draws the scrim and the card asking `text`, centred in `window`, with a focus ring around the `focused`
/// button.
ConfirmationButtons draw_confirmation_card(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window,
                                           const CardText& text, const ConnectionRecord* connection,
                                           vesk_ui::Point pointer, ConfirmationFocus focused);

/// Draws the scrim and the "Run destructive statement?" card centred in `window` for `sql`, with a focus
/// ring around the `focused` button.
ConfirmationButtons draw_confirmation_card(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window,
                                           const std::string& sql, const ConnectionRecord* connection,
                                           vesk_ui::Point pointer, ConfirmationFocus focused);

}  // namespace db_client
