// The status strip on its own terms: its presses answer with intents, its nodes follow the session, and a
// press on the failure it shows opens the whole message.

#include "app/status_strip.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace db_client {
namespace {

using testing::Window;

// `press` is called directly with each hit, without a click. Hits belonging to the tabs or the
// editor answer `nullopt`.
TEST(StatusStrip, PressesOnItsHitsAnswerWithIntents) {
    struct Case {
        const char* name;
        WorkspaceHit hit;
        std::optional<Intent> expected;
    };
    const std::vector<Case> cases = {
        {"Cancel", hit::CancelQuery{}, intent::CancelRun{}},
        {"failure text", hit::FailureText{}, intent::ShowFailure{}},
        {"sync item", hit::WorkspaceSync{}, intent::AskWorkspacePassword{}},
        {"a tab is not the strip's", hit::Tab{WorkspaceTab::Data}, std::nullopt},
        {"the editor is not the strip's", hit::Editor{}, std::nullopt},
    };
    Window window(testing::sample_root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window.app().status_strip.press(c.hit), c.expected);
    }
}

TEST(StatusStrip, ItsNodesFollowTheSessionAndStayInsideTheStrip) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // The status is set directly and a frame is drawn. The label only has to end with the text, as
    // the strip may put something in front of it.
    app.sessions.status = SessionStatus::info("3 rows");
    window.frame();
    const auto status = testing::shown_node(app, "db.status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->role, vesk_ui::Role::Status);
    ASSERT_TRUE(status->label);
    EXPECT_TRUE(status->label->ends_with("3 rows")) << *status->label;
    EXPECT_FALSE(testing::shows(app, "db.query.cancel")) << "nothing runs";

    window.set_editor_text(testing::kEndlessQuery);
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    // The second press answers the card if one is shown. The cancel node is measured only after
    // `wait_until_cancellable`.
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    ASSERT_TRUE(app.sessions.running_query.has_value());
    testing::wait_until_cancellable(app);
    window.frame();
    const vesk_ui::Rect strip = app.status_strip.rect();
    const vesk_ui::Rect cancel = testing::shown_bounds(app, "db.query.cancel");
    ASSERT_FALSE(cancel.is_empty());
    // All four edges of the Cancel bounds must lie within the strip's rect.
    EXPECT_GE(cancel.x0, strip.x0);
    EXPECT_LE(cancel.x1, strip.x1);
    EXPECT_GE(cancel.y0, strip.y0);
    EXPECT_LE(cancel.y1, strip.y1);
    window.click(cancel);
    window.settle();
    EXPECT_FALSE(app.sessions.running_query.has_value()) << "the press cancelled the run";
    EXPECT_FALSE(testing::shows(app, "db.query.cancel"));
}

TEST(StatusStrip, APressOnTheFailureShowsTheWholeMessage) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    app.sessions.status = SessionStatus::error("no such table: nowhere");
    window.frame();
    // The failure is drawn as text beginning with `✕`.
    const auto* failure = testing::text_starting_with(window.scene(), "✕");
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(testing::shows(app, "db.error"));
    // The click lands 4 px in from the text's origin at half its height, so it falls on the
    // failure text itself.
    window.click(vesk_ui::Point{failure->origin.x + 4, failure->origin.y + failure->size.height / 2});
    ASSERT_TRUE(testing::shows(app, "db.error"));
    const auto message = testing::shown_node(app, "db.error.message");
    ASSERT_TRUE(message);
    // The panel's message node holds the full status text in its `value`.
    EXPECT_NE(message->value.value_or("").find("no such table: nowhere"), std::string::npos);
}

}  // namespace
}  // namespace db_client
