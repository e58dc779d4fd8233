// The destructive-statement card (texts, geometry, the 220-character excerpt, its buttons) and the two
// status texts of the active connection.
#include "views/confirmation_card.h"

#include <gtest/gtest.h>

#include "vesk_base/utf8.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

namespace db_client {
namespace {

// draw clears the scene first, so its commands hold only the latest card.
struct CardFixture {
    vesk_ui::Scene scene;
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();

    // The default pointer {-1, -1} lies outside every window, so no button is hovered; Cancel
    // holds focus by default.
    ConfirmationButtons draw(const vesk_ui::Rect& window, const std::string& sql,
                             const ConnectionRecord* record, vesk_ui::Point pointer = {-1, -1},
                             ConfirmationFocus focused = ConfirmationFocus::Cancel) {
        scene.clear();
        vesk_ui::DrawContext dc{scene, window, text, theme};
        return draw_confirmation_card(dc, window, sql, record, pointer, focused);
    }
};

TEST(ConfirmationCard, DrawsTitleTargetStatementWarningAndButtons) {
    CardFixture f;
    ConnectionRecord record = new_record(Engine::Postgres, "Analytics");
    record.host = "db.internal";
    record.database = "analytics";
    const ConfirmationButtons buttons = f.draw({0, 0, 1280, 800}, "DELETE FROM tracks", &record);

    // The card is 520 by 238, centred: in a 1280 by 800 window x0 = 380 and y0 = 281.
    const double x0 = (1280 - 520) / 2.0, y0 = (800 - 238) / 2.0;
    const auto* title = f.scene.find_text("Run destructive statement?");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->origin, (vesk_ui::Point{x0 + 24, y0 + 22}));
    EXPECT_DOUBLE_EQ(title->style.size, 18);
    const auto* target = f.scene.find_text("Connection: Analytics · " + connection_summary(record));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->origin, (vesk_ui::Point{x0 + 24, y0 + 52}));
    EXPECT_EQ(target->color, f.theme.colors.text_muted);
    // The wrap width is the card width less 24 on each side: 472.
    EXPECT_EQ(target->max_width, std::optional<double>(520 - 48));
    const auto* sql = f.scene.find_text("DELETE FROM tracks");
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->origin, (vesk_ui::Point{x0 + 34, y0 + 84}));
    // The statement is indented 10 further and wraps 20 narrower than the text above it, at 452.
    EXPECT_EQ(sql->max_width, std::optional<double>(520 - 48 - 20));
    const auto* warning = f.scene.find_text("This cannot be undone by the database client.");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->color, f.theme.colors.accent_4);
    EXPECT_EQ(warning->origin, (vesk_ui::Point{x0 + 24, y0 + 162}));
    EXPECT_NE(f.scene.find_text("Cancel"), nullptr);
    EXPECT_NE(f.scene.find_text("Run"), nullptr);
    const double x1 = x0 + 520, y1 = y0 + 238;
    // Buttons hang from the card's bottom-right corner (x1 = 900, y1 = 519): Run spans 804 to 880
    // and Cancel 706 to 794, both 32 tall and 16 above the bottom edge.
    EXPECT_EQ(buttons.cancel, (vesk_ui::Rect{x1 - 194, y1 - 48, x1 - 106, y1 - 16}));
    EXPECT_EQ(buttons.run, (vesk_ui::Rect{x1 - 96, y1 - 48, x1 - 20, y1 - 16}));
    EXPECT_EQ(confirmation_card_rects({0, 0, 1280, 800}).card, (vesk_ui::Rect{x0, y0, x1, y1}));

    // The keyboard's button wears the focus ring.
    for (ConfirmationFocus focused : {ConfirmationFocus::Cancel, ConfirmationFocus::Run}) {
        const ConfirmationButtons drawn =
            f.draw({0, 0, 1280, 800}, "DELETE FROM tracks", &record, {-1, -1}, focused);
        const vesk_ui::Rect ring =
            (focused == ConfirmationFocus::Cancel ? drawn.cancel : drawn.run).inflate(2, 2);
        bool ringed = false;
        for (const auto& command : f.scene.commands()) {
            if (const auto* stroke = std::get_if<vesk_ui::cmd::StrokeRoundedRect>(&command))
                ringed = ringed || (stroke->rect == ring && stroke->color == f.theme.colors.focus_ring);
        }
        EXPECT_TRUE(ringed);
    }
    // Redrawing with the default focus gives a fresh command list for the scrim check.
    f.draw({0, 0, 1280, 800}, "DELETE FROM tracks", &record);

    // The scrim covers the whole window before the card.
    const auto* first = std::get_if<vesk_ui::cmd::FillRect>(&f.scene.commands().front());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect, (vesk_ui::Rect{0, 0, 1280, 800}));
    EXPECT_EQ(first->color, f.theme.colors.scrim);
}

TEST(ConfirmationCard, NarrowWindowAndNoConnection) {
    CardFixture f;
    const ConfirmationButtons buttons = f.draw({0, 0, 400, 300}, "DROP TABLE albums;", nullptr);
    EXPECT_NE(f.scene.find_text("No active connection"), nullptr);
    // At a width of 400 the card fills the window: Run's right edge sits 20 from the window edge.
    EXPECT_DOUBLE_EQ(buttons.run.x1, 400 - 20) << "the card is as wide as the window";
    // (300 - 238) / 2 = 31, so Run's bottom edge is at 31 + 238 - 16 = 253.
    EXPECT_DOUBLE_EQ(buttons.run.y1, (300 - 238) / 2.0 + 238 - 16);
}

TEST(ConfirmationCard, ShowsTheFirst220Characters) {
    CardFixture f;
    // Zero-width spaces (three bytes each) keep the excerpt narrow enough to be drawn unelided.
    std::string sql = "DELETE FROM t";
    // The statement is 13 + 300 = 313 characters, so the excerpt has to cut it.
    for (int i = 0; i < 300; ++i) sql += "\u200b";
    f.draw({0, 0, 1280, 800}, sql, nullptr);
    const vesk_ui::cmd::Text* shown = nullptr;
    for (const auto& command : f.scene.commands()) {
        if (const auto* text = std::get_if<vesk_ui::cmd::Text>(&command);
            text && text->text.starts_with("DELETE")) {
            shown = text;
        }
    }
    ASSERT_NE(shown, nullptr);
    // The excerpt holds 220 characters as counted by utf8::count and is a prefix of the statement.
    EXPECT_EQ(vesk::utf8::count(shown->text), 220u);
    EXPECT_TRUE(sql.starts_with(shown->text));

    f.draw({0, 0, 1280, 800}, "DELETE FROM tracks", nullptr);
    EXPECT_NE(f.scene.find_text("DELETE FROM tracks"), nullptr) << "a short statement is shown whole";
}

TEST(ConfirmationCard, AReasonTakesTheLineUnderTheBoxAsASentence) {
    CardFixture f;
    vesk_ui::DrawContext dc{f.scene, {0, 0, 1280, 800}, f.text, f.theme};
    // note is left at its default and is looked up as the warning below.
    const CardText text{.body = "SELECT bump()", .reason = "calls bump(), which may write"};
    draw_confirmation_card(dc, {0, 0, 1280, 800}, text, nullptr, {-1, -1}, ConfirmationFocus::Cancel);
    const double x0 = (1280 - 520) / 2.0, y0 = (800 - 238) / 2.0;
    const auto* reason = f.scene.find_text("Calls bump(), which may write.");
    ASSERT_NE(reason, nullptr);
    // The reason is drawn at y0 + 150 as a sentence: first letter capitalised and a full stop
    // added.
    EXPECT_EQ(reason->origin, (vesk_ui::Point{x0 + 24, y0 + 150}));
    const auto* warning = f.scene.find_text(text.note);
    ASSERT_NE(warning, nullptr);
    // The warning moves from y0 + 162 to y0 + 170 to make room for the reason.
    EXPECT_EQ(warning->origin, (vesk_ui::Point{x0 + 24, y0 + 170})) << "the warning moves under the reason";

    struct Case {
        std::string reason, sentence;
    };
    // An empty reason stays empty, a text that already ends in a full stop gets no second one, and
    // an initial capital is left as it is.
    for (const Case& c : {Case{"", ""}, Case{"changes server settings", "Changes server settings."},
                          Case{"SELECT … INTO writes its result", "SELECT … INTO writes its result."},
                          Case{"ends here.", "Ends here."}})
        EXPECT_EQ(reason_sentence(c.reason), c.sentence) << c.reason;
}

TEST(StatusTexts, ConnectionLineAndStateWord) {
    SessionState session;
    // With no connections the line is "No connection" and the state word is "ready".
    EXPECT_EQ(status_texts(session), (std::pair<std::string, std::string>{"No connection", "ready"}));

    session.connections.push_back(new_record(Engine::Mysql, "Shop"));
    // The table count sums over schemas: 2 + 1 gives the "3 tables" checked below.
    session.catalog = {SchemaInfo{"a", {TableInfo{}, TableInfo{}}}, SchemaInfo{"b", {TableInfo{}}}};
    struct Case {
        SessionStatus status;
        std::string word;
    };
    for (const Case& c :
         {Case{SessionStatus::none(), "ready"}, Case{SessionStatus::busy("Running…"), "working…"},
          Case{SessionStatus::info("12 rows in 3 ms"), "12 rows in 3 ms"},
          Case{SessionStatus::error("boom"), "error"}}) {
        SCOPED_TRACE(c.word);
        session.status = c.status;
        const auto [line, word] = status_texts(session);
        EXPECT_EQ(line, "MySQL  ·  Shop  ·  3 tables");
        EXPECT_EQ(word, c.word);
    }
    // There is a single connection, so index 5 lies past the end of the list.
    session.active = 5;
    EXPECT_EQ(status_texts(session).first, "No connection") << "an index past the list names no connection";
}

}  // namespace
}  // namespace db_client
