// Closing the window: at most one card, listing everything closing would lose; agreeing closes.

#include <gtest/gtest.h>

#include "app/db_client_app.h"
#include "app_test_support.h"

namespace db_client {
namespace {

using testing::card_button_focused;
using testing::card_shown;
using testing::ctrl;
using testing::shown_node;
using testing::Window;
using vesk_ui::NamedKey;

// Ctrl+Q, the close shortcut every case below presses.
void press_close(Window& window) {
    window.key(vesk_ui::Key::character("q"), ctrl());
}

// With no open transaction and nothing running, close_stakes is empty. request_close then sets the
// quit request at once, and the next frame draws no card.
TEST(CloseCard, NothingAtStakeClosesAtOnce) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.settle();
    EXPECT_TRUE(app.close_stakes().empty());
    app.request_close();
    EXPECT_TRUE(app.take_quit_request());
    window.frame();
    EXPECT_FALSE(card_shown(app));
}

TEST(CloseCard, OneCardListsEveryStakeAndAsksOnce) {
    struct Case {
        const char* name;
        bool transaction;
        bool running;
        const char* title;
        std::vector<const char*> lines;
    };
    // A transaction alone gives a title naming its connection. A running statement, or both
    // stakes, give the general title. Each listed line must appear somewhere in the card's
    // statement text.
    const std::vector<Case> cases = {
        {"open transaction",
         true,
         false,
         "Close the window and roll back the open transaction on Sample · chinook?",
         {"Closing the window ends its session"}},
        {"running statement", false, true, "Close the window?", {"stops the running statement"}},
        {"both",
         true,
         true,
         "Close the window?",
         {"rolls back the open transaction on Sample · chinook", "stops the running statement"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        window.settle();
        if (c.transaction) {
            // Running BEGIN with Ctrl+Enter leaves a transaction open; the db.transaction node
            // shows it.
            window.set_editor_text("BEGIN");
            window.key(NamedKey::Enter, ctrl());
            window.settle();
            ASSERT_TRUE(shown_node(app, "db.transaction").has_value());
        }
        if (c.running) {
            window.set_editor_text(testing::kEndlessQuery);
            window.key(NamedKey::Enter, ctrl());
            // The first Ctrl+Enter raises the card, the second confirms it; the wait then lasts
            // until the statement can be cancelled, so it counts as running.
            window.key(NamedKey::Enter, ctrl());  // it starts with WITH, so it asks first
            testing::wait_until_cancellable(app);
        }

        press_close(window);
        ASSERT_TRUE(card_shown(app)) << "closing asks first";
        const auto card = shown_node(app, "db.confirm");
        EXPECT_EQ(card->label, std::optional<std::string>(c.title));
        const std::string body = shown_node(app, "db.confirm.statement")->value.value_or("");
        for (const char* line : c.lines) EXPECT_NE(body.find(line), std::string::npos) << body;
        // While the card is up, no quit request is set.
        EXPECT_FALSE(app.take_quit_request());

        // A second request while the card is up asks nothing new: the card and its focus stay.
        window.key(NamedKey::Tab);
        // Tab moves focus onto the card's Run button. A second close request that rebuilt the card
        // would lose that focus, which the next check relies on.
        ASSERT_TRUE(card_button_focused(app, "db.confirm.run"));
        press_close(window);
        EXPECT_TRUE(card_button_focused(app, "db.confirm.run")) << "the same card, not a second one";

        // Declining keeps the window and its work.
        window.key(NamedKey::Escape);
        EXPECT_FALSE(card_shown(app));
        EXPECT_FALSE(app.take_quit_request());
        // Escape leaves the transaction and the running statement exactly as they were before the
        // request.
        EXPECT_EQ(app.sessions.transaction.open, c.transaction);
        EXPECT_EQ(app.sessions.running_query.has_value(), c.running);

        // Agreeing closes in the next frame.
        press_close(window);
        ASSERT_TRUE(card_shown(app));
        window.key(NamedKey::Tab);
        // Tab then Enter picks the card's agreeing button.
        window.key(NamedKey::Enter);
        EXPECT_FALSE(card_shown(app));
        EXPECT_TRUE(app.take_quit_request()) << "the frame after the answer closes";
        // Closing ends the session, so the transaction is no longer open; a running statement
        // moves to cancelling rather than vanishing.
        EXPECT_FALSE(app.sessions.transaction.open) << "its transaction goes with the session";
        if (c.running) {
            EXPECT_TRUE(app.sessions.cancelling_query.has_value()) << "the running statement is stopped";
        }
    }
}

}  // namespace
}  // namespace db_client
