/*
 * Lays out and paints a modal card that asks for confirmation before a statement runs, and builds
 * the two status texts for a session. confirmation_card_rects is the one place the card's geometry
 * comes from. draw_confirmation_card paints into those rectangles and returns the button
 * rectangles, so a caller hit-tests exactly what was drawn. The overload taking a plain SQL string
 * wraps it in a CardText, which keeps that type's default title, note and button label.
 * reason_sentence shapes the optional reason line that the card shows under the statement box.
 */
#include "views/confirmation_card.h"

#include <algorithm>

#include "common/utf8.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

constexpr double kCardWidth = 520;
constexpr double kCardHeight = 238;
// A count of characters, not bytes; utf8_prefix_bytes turns it into a byte length before the
// statement is cut.
constexpr std::size_t kShownSqlCharacters = 220;

}  // namespace

// Only an ASCII a–z first byte is capitalised, and a full stop is added unless the text already
// ends with one. For example, "calls bump(), which may write" becomes "Calls bump(), which may
// write." A reason ending in "?" still gets a "." after it. An empty reason comes back empty.
std::string reason_sentence(std::string_view reason) {
    std::string sentence(reason);
    if (sentence.empty()) return sentence;
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    if (sentence.back() != '.') sentence += '.';
    return sentence;
}

// Only the width shrinks to fit the window. The height stays 238, so a window shorter than that
// gives a card overhanging the window equally above and below. For example, a window 1000 wide at
// x0 = 0 gives width 520 and x0 = 240. The buttons hang off the card's bottom-right corner: Cancel
// is 88 wide, Run is 76 wide, both are 32 tall, with a 10 px gap between them.
ConfirmationCardRects confirmation_card_rects(const vesk_ui::Rect& window) {
    const double width = std::min(window.width(), kCardWidth);
    const double x0 = window.x0 + (window.width() - width) / 2;
    const double y0 = window.y0 + (window.height() - kCardHeight) / 2;
    ConfirmationCardRects rects;
    rects.card = {x0, y0, x0 + width, y0 + kCardHeight};
    rects.sql_box = {x0 + 24, y0 + 74, rects.card.x1 - 24, y0 + 144};
    rects.cancel = {rects.card.x1 - 194, rects.card.y1 - 48, rects.card.x1 - 106, rects.card.y1 - 16};
    rects.run = {rects.card.x1 - 96, rects.card.y1 - 48, rects.card.x1 - 20, rects.card.y1 - 16};
    return rects;
}

// Tables are summed over every schema in session.catalog, and only when there is an active record.
// An Error status shows just the word "error"; only an Info status passes its own text through.
std::pair<std::string, std::string> status_texts(const SessionState& session) {
    std::string connection = "No connection";
    if (const ConnectionRecord* record = session.active_record()) {
        std::size_t tables = 0;
        for (const SchemaInfo& schema : session.catalog) tables += schema.tables.size();
        connection = std::string(engine_label(record->engine)) + "  ·  " + record->name + "  ·  " +
                     std::to_string(tables) + " tables";
    }
    std::string state;
    switch (session.status.kind) {
        case SessionStatus::Kind::None:
            state = "ready";
            break;
        case SessionStatus::Kind::Busy:
            state = "working…";
            break;
        case SessionStatus::Kind::Info:
            state = session.status.text;
            break;
        case SessionStatus::Kind::Error:
            state = "error";
            break;
    }
    return {std::move(connection), std::move(state)};
}

ConfirmationButtons draw_confirmation_card(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window,
                                           const std::string& sql, const ConnectionRecord* connection,
                                           vesk_ui::Point pointer, ConfirmationFocus focused) {
    // Forwards to the CardText overload with only the body set.
    return draw_confirmation_card(dc, window, CardText{.body = sql}, connection, pointer, focused);
}

ConfirmationButtons draw_confirmation_card(vesk_ui::DrawContext& dc, const vesk_ui::Rect& window,
                                           const CardText& text, const ConnectionRecord* connection,
                                           vesk_ui::Point pointer, ConfirmationFocus focused) {
    const std::string& sql = text.body;
    const auto& colors = dc.theme.colors;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    // The scrim covers the whole window first, so the card is painted on top of it.
    p.fill_rect(window, colors.scrim);

    const ConfirmationCardRects rects = confirmation_card_rects(window);
    const vesk_ui::Rect& card = rects.card;
    const double x0 = card.x0, y0 = card.y0, width = card.width();
    p.fill_rounded_rect(card, corner_radius(card, 10), vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(card), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));

    // Text runs are limited to width - 48, which leaves the card's 24 px padding on each side.
    p.text(text.title, {x0 + 24, y0 + 22}, 18, colors.text, width - 48);
    const std::string target =
        connection ? "Connection: " + connection->name + " · " + connection_summary(*connection)
                   : "No active connection";
    p.text(target, {x0 + 24, y0 + 52}, 12, colors.text_muted, width - 48);

    const vesk_ui::Rect& box = rects.sql_box;
    p.fill_rounded_rect(box, corner_radius(box, 6), colors.field);
    // The statement is cut to a byte prefix of at most kShownSqlCharacters characters. It is drawn
    // from the box's top-left corner, inset by 10 px.
    p.text(sql.substr(0, utf8_prefix_bytes(sql, kShownSqlCharacters)), {box.x0 + 10, box.y0 + 10}, 12,
           colors.text, box.width() - 20);
    if (text.reason.empty()) {
        p.text(text.note, {x0 + 24, y0 + 162}, 11.5, colors.accent_4, width - 48);
    } else {
        // The reason takes the line under the box; the warning moves down to the buttons' edge.
        p.text(reason_sentence(text.reason), {x0 + 24, y0 + 150}, 12, colors.text, width - 48);
        p.text(text.note, {x0 + 24, y0 + 170}, 11.5, colors.accent_4, width - 48);
    }

    // These are the same rectangles confirmation_card_rects gives, so hit-testing against the
    // returned value matches the drawing.
    const ConfirmationButtons buttons{rects.cancel, rects.run};
    // Hover is decided only by whether the pointer is inside the button; no pressed state is
    // drawn.
    const auto state = [&pointer](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, buttons.cancel, "Cancel",
                           vesk_ui::ButtonTone::Neutral, state(buttons.cancel), 6, 12, p.transform());
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, buttons.run, text.action,
                           vesk_ui::ButtonTone::Destructive, state(buttons.run), 6, 12, p.transform());
    // The ring is stroked after both buttons and inflated by 2 px, so it sits just outside the
    // focused button.
    const vesk_ui::Rect ring =
        (focused == ConfirmationFocus::Cancel ? buttons.cancel : buttons.run).inflate(2, 2);
    p.stroke_rounded_rect(ring, corner_radius(ring, 8), colors.focus_ring, 2);
    return buttons;
}

}  // namespace db_client
