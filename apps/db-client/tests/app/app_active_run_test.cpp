// ActiveRun on its own: where a failure puts the editor's caret (code points of what was sent, from its
// place in the editor), when the mark goes, and how long the highlighted statement lasts.

#include "app/active_run.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// Each case starts a run from `source` at byte `origin` and reports a failure at `position`. That
// position counts code points from where the sent text began. The expected caret is a byte offset
// into `editor`. No position, a changed editor or a detached run gives no caret.
TEST(ActiveRun, AFailurePointsIntoTheTextThatRan) {
    struct Case {
        const char* name;
        std::string source;
        std::size_t origin;
        bool detached;
        std::string editor;
        std::optional<std::size_t> position;
        std::optional<std::size_t> caret;
    };
    // In the first line ä takes two bytes and € three, so code point 11 (the semicolon) sits at
    // byte 14; the first case checks that conversion.
    const std::string text = "SELECT 'ä€';\nSELECT x FROM WHERE";
    // Byte offset of the second statement; from there, "SELECT x FROM " is 14 code points, so
    // position 14 lands on WHERE in the second case.
    const std::size_t second = text.find("SELECT x");
    const std::vector<Case> cases = {
        {"whole editor, after multibyte text", text, 0, false, text, 11, text.find(";")},
        {"statement from its place", text, second, false, text, 14, text.find("WHERE")},
        {"past the end stays inside", text, second, false, text, 999, text.size()},
        {"the editor changed since", text, 0, false, text + " ", 3, std::nullopt},
        {"run from elsewhere", text, 0, true, text, 3, std::nullopt},
        {"no failure", text, 0, false, text, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveRun run;
        run.start(c.source, c.origin);
        // start_detached after start marks the run as not taken from the editor's text, so its
        // failures move neither caret nor mark.
        if (c.detached) run.start_detached();
        EXPECT_EQ(run.follow_failure(c.editor, c.position), c.caret);
        EXPECT_EQ(run.error_mark(), c.caret) << "the mark lies where the caret goes";
    }
}

TEST(ActiveRun, TheMarkGoesWhenItsTextChanges) {
    ActiveRun run;
    run.start("SELECT nope", 0);
    // The first report moves the caret to byte 7; a later call without a failure returns nothing.
    ASSERT_EQ(run.follow_failure("SELECT nope", 7), std::optional<std::size_t>(7));
    EXPECT_EQ(run.follow_failure("SELECT nope", std::nullopt), std::nullopt) << "the caret moves once";
    EXPECT_EQ(run.error_mark(), std::optional<std::size_t>(7)) << "the mark stays with its text";
    // Dropping one character makes the editor text differ from what ran, which removes the mark.
    run.follow_failure("SELECT nop", std::nullopt);
    EXPECT_FALSE(run.error_mark().has_value());
}

TEST(ActiveRun, TheHighlightLastsUntilItsInstant) {
    ActiveRun run;
    const auto now = vesk_ui::Clock::now();
    // The highlight's end is 700 ms after `now`; both measure calls below pass an instant 1 s
    // after `now`, already past it.
    run.flash(0, 6, now + std::chrono::milliseconds(700));
    vesk_ui::TextInput input = vesk_ui::TextInput::local();
    input.set_text("SELECT 1");
    // The second argument is false here, true on the next call; only with it true does the
    // highlight end.
    run.measure(input, false, {0, 0, 400, 200}, now + std::chrono::seconds(1));
    EXPECT_TRUE(run.flashing()) << "nothing is measured without a renderer";
    run.measure(input, true, {0, 0, 400, 200}, now + std::chrono::seconds(1));
    EXPECT_FALSE(run.flashing()) << "past its instant the highlight ends";
}

}  // namespace
}  // namespace db_client
