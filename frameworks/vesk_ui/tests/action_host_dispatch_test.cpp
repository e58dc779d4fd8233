/*
 * Checks how ActionHost::dispatch_with_context runs an action against a crdt::Document: the bound
 * before hook may return the heads the action was based on, the reducer runs, the change is
 * committed with a message built from the context's fields, and the report hook receives the heads
 * afterwards. Each dispatch, successful or failed, lands in recent() with its encoded kind,
 * heads_before and ok flag. When the reducer fails, its partial writes are undone, the error goes
 * to the warning sink and the report hook is skipped. Each test installs its hooks with
 * set_bound_dispatch, and optionally set_warning_sink, before dispatching.
 */
#include <gtest/gtest.h>

#include "vesk_ui/action_host.h"

namespace vesk_ui::action_host {
namespace {

using vesk_actions::action::ApplicableAction;
using vesk_actions::action::EncodedAction;

// The reducer writes "attempted" before checking the name, so with an empty name the failure test
// can see whether earlier writes survive; the "unbound" kind here is replaced by the kind passed
// to dispatch_with_context, which is what the hooks and recent() report.
ApplicableAction put_name(std::string name) {
    return ApplicableAction{EncodedAction{"unbound", "{\"SetName\":\"" + name + "\"}"},
                            [name](crdt::Document& document) -> crdt::Status {
                                if (crdt::Status s = document.put(crdt::kRoot, "attempted", true); !s)
                                    return s;
                                if (name.empty()) return crdt::Error{"a name is required"};
                                return document.put(crdt::kRoot, "name", name);
                            }};
}

// Its second and third fields are what the commit message joins, giving "Thing: Set name" below.
const vesk_actions::context::ActionContext kContext{"org.example.Thing", "Thing", "Set name", {}, {}};

TEST(ActionHostTest, RunsTheDispatchStepsInOrder) {
    crdt::Document document;
    document.put(crdt::kRoot, "seed", true);
    document.commit();
    const std::vector<crdt::ChangeId> seed_heads = document.heads();

    ActionHost host;
    std::vector<std::string> events;
    std::vector<crdt::ChangeId> reported;
    host.set_bound_dispatch({
        [&](const EncodedAction& encoded,
            const crdt::Document&) -> std::optional<std::vector<crdt::ChangeId>> {
            events.push_back("before " + encoded.kind);
            // Returning nullopt means no bound state, so the host falls back to the document's
            // current heads, here seed_heads.
            return std::nullopt;
        },
        [&](const EncodedAction& encoded, const std::vector<crdt::ChangeId>& heads) {
            events.push_back("report " + encoded.kind);
            reported = heads;
        },
    });
    auto receipt = host.dispatch_with_context(document, "app.action", kContext, put_name("alpha"));
    ASSERT_TRUE(receipt) << receipt.error().text();
    EXPECT_EQ(events, (std::vector<std::string>{"before app.action", "report app.action"}));
    EXPECT_EQ(reported, document.heads());
    // Differing from seed_heads shows the report hook sees the heads after the commit, not before
    // it.
    EXPECT_NE(reported, seed_heads);
    EXPECT_FALSE(document.has_pending_changes()) << "the change is committed for collaborators";
    EXPECT_EQ(document.changes().back().message, "Thing: Set name");
    ASSERT_EQ(host.recent().size(), 1u);
    EXPECT_EQ(host.recent().back().heads_before, seed_heads)
        << "without a bound state the current heads are used";
    EXPECT_EQ(host.recent().back().encoded.kind, "app.action");
}

TEST(ActionHostTest, BoundHeadsFromTheBeforeHookAreUsed) {
    crdt::Document document;
    document.put(crdt::kRoot, "a", true);
    document.commit();
    const std::vector<crdt::ChangeId> shown = document.heads();
    document.put(crdt::kRoot, "b", true);
    document.commit();

    ActionHost host;
    // shown predates the "b" commit, so recent() can only record it if the hook's heads win over
    // the current ones; the empty report hook shows that step may be left out.
    host.set_bound_dispatch(
        {[&](const EncodedAction&, const crdt::Document&) { return std::optional(shown); }, {}});
    ASSERT_TRUE(host.dispatch_with_context(document, "app.action", kContext, put_name("beta")));
    EXPECT_EQ(host.recent().back().heads_before, shown);
}

TEST(ActionHostTest, FailuresAreLoggedAsWarningsAndNotReported) {
    crdt::Document document;
    ActionHost host;
    std::vector<std::string> warnings;
    bool reported = false;
    host.set_warning_sink([&](std::string_view text) { warnings.emplace_back(text); });
    // The before hook is empty here, so heads_before falls back to the current heads as in the
    // first test.
    host.set_bound_dispatch(
        {{}, [&](const EncodedAction&, const std::vector<crdt::ChangeId>&) { reported = true; }});
    auto failed = host.dispatch_with_context(document, "app.action", kContext, put_name(""));
    ASSERT_FALSE(failed);
    // The reducer's own error text arrives wrapped in two prefixes, one from applying the action
    // and one from the dispatch.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"action dispatch failed: cannot apply action: a name is required"}));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(document.get(crdt::kRoot, "attempted"))
        << "what the reducer wrote before failing is taken back";
    EXPECT_FALSE(document.has_pending_changes()) << "so no later commit can save it";
    EXPECT_FALSE(host.recent().back().ok);
}

}  // namespace
}  // namespace vesk_ui::action_host
