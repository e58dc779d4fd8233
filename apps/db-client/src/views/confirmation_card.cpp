#include "views/confirmation_card.h"

#include <algorithm>

#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/corner_radius.h"

namespace db_client {

namespace {

constexpr double kCardWidth = 520;
constexpr double kCardHeight = 238;
constexpr std::size_t kShownSqlCharacters = 220;

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

}  // namespace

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
    const auto& colors = dc.theme.colors;
    const auto& t = dc.transform;
    dc.scene.fill_rect(t.apply(window), colors.scrim);

    const double width = std::min(window.width(), kCardWidth);
    const double x0 = window.x0 + (window.width() - width) / 2;
    const double y0 = window.y0 + (window.height() - kCardHeight) / 2;
    const vesk_ui::Rect card{x0, y0, x0 + width, y0 + kCardHeight};
    dc.scene.fill_rounded_rect(t.apply(card), corner_radius(card, 10),
                               vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, t.apply(card), 10,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));

    dc.text.draw_text(dc.scene, "Run destructive statement?", {x0 + 24, y0 + 22}, 18, colors.text,
                      std::nullopt, t);
    const std::string target =
        connection ? "Connection: " + connection->name + " · " + connection_summary(*connection)
                   : "No active connection";
    dc.text.draw_text(dc.scene, target, {x0 + 24, y0 + 52}, 12, colors.text_muted, width - 48, t);

    const vesk_ui::Rect box{x0 + 24, y0 + 74, card.x1 - 24, y0 + 144};
    dc.scene.fill_rounded_rect(t.apply(box), corner_radius(box, 6), colors.field);
    dc.text.draw_text(dc.scene, first_characters(sql, kShownSqlCharacters), {box.x0 + 10, box.y0 + 10}, 12,
                      colors.text, box.width() - 20, t);
    dc.text.draw_text(dc.scene, "This cannot be undone by the database client.", {x0 + 24, y0 + 162}, 11.5,
                      colors.accent_4, std::nullopt, t);

    ConfirmationButtons buttons;
    buttons.cancel = {card.x1 - 194, card.y1 - 48, card.x1 - 106, card.y1 - 16};
    buttons.run = {card.x1 - 96, card.y1 - 48, card.x1 - 20, card.y1 - 16};
    const auto state = [&pointer](const vesk_ui::Rect& r) {
        return r.contains(pointer) ? vesk_ui::ButtonState::Hovered : vesk_ui::ButtonState::Normal;
    };
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, buttons.cancel, "Cancel",
                           vesk_ui::ButtonTone::Neutral, state(buttons.cancel), 6, 12, t);
    vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, buttons.run, "Run", vesk_ui::ButtonTone::Destructive,
                           state(buttons.run), 6, 12, t);
    const vesk_ui::Rect ring =
        (focused == ConfirmationFocus::Cancel ? buttons.cancel : buttons.run).inflate(2, 2);
    dc.scene.stroke_rounded_rect(t.apply(ring), corner_radius(ring, 8), colors.focus_ring, 2);
    buttons.card = card;
    return buttons;
}

}  // namespace db_client
