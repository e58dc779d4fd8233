/*
 * Tests the framework end to end on real documents and stores. The tests check identifier labels,
 * address round trips, registry lookups, dispatch with and without a context, and rollback of a
 * failed apply. They also check sharing a change between two stores on one file, keeping an action
 * when writes fail, how specs encode payloads, and how contexts gain heads and an actor. The disk
 * tests create a temporary directory with mkdtemp and remove it at the end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "crdt/store.h"
#include "vesk_actions/context.h"
#include "vesk_actions/door.h"
#include "vesk_actions/executor.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

namespace vesk_actions {
namespace {

using action::ActionErrorCode;
using action::ApplicableAction;
using action::EncodedAction;

// An action that sets root key "name" to its payload text, or fails when the payload is "fail".
ApplicableAction set_name(std::string payload) {
    EncodedAction encoded{"test.action", payload};
    return ApplicableAction{encoded, [payload](crdt::Document& doc) -> crdt::Status {
                                // "touched" is written before the failure check, so a failed apply
                                // leaves a write in the open transaction that dispatch must roll
                                // back.
                                if (crdt::Status s = doc.put(crdt::kRoot, "touched", true); !s) return s;
                                if (payload == "fail") return crdt::Error{"refused"};
                                return doc.put(crdt::kRoot, "name", payload);
                            }};
}

TEST(HumanizeIdentifierTest, MakesLabelsFromIdentifiers) {
    // "RunSQLQuery" checks that an acronym keeps its case, while "ExportCsv" is lowercased because
    // "Csv" has a lower letter.
    const std::pair<const char*, const char*> cases[] = {
        {"RenameConnection", "Rename connection"},
        {"AddConnection", "Add connection"},
        {"save_query", "Save query"},
        {"export-csv", "Export csv"},
        {"ExportCsv", "Export csv"},
        {"RunSQLQuery", "Run SQL query"},
        {"Connect", "Connect"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(context::humanize_identifier(input), expected) << input;
}

TEST(ActionAddressTest, EncodingRoundTripsAnyIds) {
    // The second address holds both '#' and '%', which must be escaped; empty ids encode to "#"
    // alone.
    const door::ActionAddress addresses[] = {
        {"connection:8c1e0c55-4a8f-4c3e-9a8e-3e9f7a1b2c3d", "connect"},
        {"relation/u/my#schema/t%1", "browse"},
        {"", ""},
    };
    for (const auto& address : addresses) {
        const std::string text = address.encode();
        EXPECT_EQ(door::ActionAddress::decode(text), address) << text;
    }
    // Moving a character from one id to the other must change the text, which holds because the
    // separator's position is part of it.
    EXPECT_NE(addresses[0].encode(),
              (door::ActionAddress{"connection:8c1e0c55-4a8f-4c3e-9a8e-3e9f7a1b2c3", "dconnect"}).encode());
    EXPECT_FALSE(door::ActionAddress::decode("no separator"));
    // "%zz" is not one of the two escapes, so the whole address is rejected.
    EXPECT_FALSE(door::ActionAddress::decode("bad%zzescape#x"));
}

TEST(RegistryTest, DecodesRegisteredKindsOnly) {
    registry::ActionRegistry registry;
    registry.register_decoder("test.action",
                              [](const EncodedAction& encoded) { return set_name(encoded.payload); });
    EXPECT_TRUE(registry.contains("test.action"));
    EXPECT_FALSE(registry.contains("test.operation"));

    // A registered kind decodes to an action whose apply step writes the payload into the
    // document.
    auto decoded = registry.decode(EncodedAction{"test.action", "alpha"});
    ASSERT_TRUE(decoded);
    crdt::Document doc;
    ASSERT_TRUE(decoded->apply(doc));
    EXPECT_EQ(doc.get(crdt::kRoot, "name"), crdt::Value(crdt::Scalar(std::string("alpha"))));

    auto unknown = registry.decode(EncodedAction{"test.operation", "{}"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, ActionErrorCode::UnknownKind);
    EXPECT_EQ(unknown.error().text(), "unknown action kind: test.operation");
}

TEST(DispatchTest, AppliesCommitsAndDescribesTheChange) {
    crdt::Document doc;
    executor::LocalTransport transport;
    context::ActionContext context{"org.example.Thing", "Thing", "Rename thing", {}, {}};
    // With a context, LocalTransport uses describe() as the change message, which is checked below
    // as "Thing: Rename thing".
    auto receipt = executor::dispatch_by_with_context(doc, set_name("beta"), transport, context);
    ASSERT_TRUE(receipt) << receipt.error().text();
    ASSERT_TRUE(receipt->change.has_value());
    EXPECT_EQ(receipt->heads, doc.heads());
    // The new change is the only head, since the document started with no changes.
    EXPECT_EQ(receipt->heads, std::vector<crdt::ChangeId>{*receipt->change});
    EXPECT_FALSE(doc.has_pending_changes());
    EXPECT_EQ(doc.changes().back().message, "Thing: Rename thing");

    // Without a context the change message is the encoded kind; the count shows one new change,
    // with no extra commit for pending edits.
    auto plain = executor::dispatch_by(doc, set_name("gamma"), transport);
    ASSERT_TRUE(plain);
    EXPECT_EQ(doc.changes().size(), 2u);
}

TEST(DispatchTest, FailedApplyTakesBackItsWritesAndNoLaterCommitSavesThem) {
    crdt::Document doc;
    executor::LocalTransport transport;
    // Typing before the action is kept as its own change, not taken back with the action.
    ASSERT_TRUE(doc.put(crdt::kRoot, "typed", std::string("select 1")));
    auto failed = executor::dispatch_by(doc, set_name("fail"), transport);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ActionErrorCode::Apply);
    EXPECT_EQ(failed.error().text(), "cannot apply action: refused");
    // Rollback discarded "touched", so nothing is pending and the failed action left no change.
    EXPECT_FALSE(doc.has_pending_changes());
    EXPECT_FALSE(doc.get(crdt::kRoot, "touched"));
    ASSERT_EQ(doc.changes().size(), 1u);
    EXPECT_TRUE(doc.get(crdt::kRoot, "typed"));

    auto later = executor::dispatch_by(doc, set_name("beta"), transport);
    ASSERT_TRUE(later);
    ASSERT_EQ(doc.changes().size(), 2u);
    // The failed action's writes were in neither the typing change nor the later action's change.
    EXPECT_EQ(doc.changes()[1].ops.size(), 2u);
    EXPECT_EQ(doc.changes()[0].ops.size(), 1u) << "the typing change holds only the typing";
}

TEST(DispatchTest, LocalTransportSharesTheChangeWithAnotherProcessView) {
    char pattern[] = "/tmp/vesk-actions-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path path = std::filesystem::path(pattern) / "w.sqlite";
    {
        // Two stores on the same file act as two views of one workspace, as two processes would.
        auto mine = crdt::Store::open(path);
        auto theirs = crdt::Store::open(path);
        ASSERT_TRUE(mine && theirs);
        executor::LocalTransport transport;
        ASSERT_TRUE(executor::dispatch_by((*mine)->document(), set_name("shared"), transport));
        // pull must pick up the change the first store persisted, giving the same value and the
        // same heads.
        auto pulled = (*theirs)->pull();
        ASSERT_TRUE(pulled);
        EXPECT_TRUE(*pulled);
        EXPECT_EQ((*theirs)->document().get(crdt::kRoot, "name"),
                  crdt::Value(crdt::Scalar(std::string("shared"))));
        EXPECT_EQ((*theirs)->document().heads(), (*mine)->document().heads());
    }
    std::filesystem::remove_all(pattern);
}

TEST(DispatchTest, AnActionSentWhileTypingCannotBeWrittenIsKeptAndWrittenWithIt) {
    char pattern[] = "/tmp/vesk-actions-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path path = std::filesystem::path(pattern) / "w.sqlite";
    // The file size limit stands for a full disk: it belongs to the process, so the writer is a child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Each failing step in the child exits with its own code from 10 to 19, which the parent sees
    // through WEXITSTATUS. _exit skips the test framework's exit handling in the forked copy.
    if (pid == 0) {
        auto store = crdt::Store::open(path);
        if (!store) _exit(10);
        crdt::Document& doc = (*store)->document();
        // This commit happens before the limit is lowered, so the store starts with one written
        // change.
        if (!doc.put(crdt::kRoot, "first", true) || !doc.commit()) _exit(11);
        // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(12);
        // The soft limit is set to zero and the hard limit is kept, so the original limit can be
        // restored later without privileges.
        const rlimit full{0, limit.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &full) != 0) _exit(13);

        // Typing is still in its group when the action comes; neither can be written now.
        if (!doc.put(crdt::kRoot, "typed", std::string("select 1"))) _exit(14);
        executor::LocalTransport transport;
        auto dispatched = executor::dispatch_by(doc, set_name("beta"), transport);
        // dispatch commits the typing and applies the action, then fails when its own commit
        // reports an error, which surfaces as Replicate.
        if (dispatched || dispatched.error().code != ActionErrorCode::Replicate) _exit(15);
        if (!doc.get(crdt::kRoot, "name") || !doc.get(crdt::kRoot, "typed")) _exit(16);  // applied in memory
        // The store must hold the unwritten changes and report the write error.
        if (!(*store)->has_unwritten_changes() || !(*store)->write_error()) _exit(17);

        // The disk has room again: both go out, typing first.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(18);
        // retry_writes must write everything that was kept, leaving nothing unwritten.
        if (!(*store)->retry_writes() || (*store)->has_unwritten_changes()) _exit(19);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here rather than reporting an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    {
        // A fresh store reads the file back, showing that all three writes reached the disk.
        auto reopened = crdt::Store::open(path);
        ASSERT_TRUE(reopened);
        const crdt::Document& doc = (*reopened)->document();
        EXPECT_TRUE(doc.get(crdt::kRoot, "first"));
        EXPECT_EQ(doc.get(crdt::kRoot, "typed"), crdt::Value(crdt::Scalar(std::string("select 1"))));
        EXPECT_EQ(doc.get(crdt::kRoot, "name"), crdt::Value(crdt::Scalar(std::string("beta"))));
    }
    std::filesystem::remove_all(pattern);
}

TEST(ActionSpecTest, EncodesFixedAndBuiltPayloadsBoundToTheDeclaredKind) {
    using resource::ActionSpec;
    const ActionSpec fixed =
        ActionSpec::with_payload("connect", "Connect", EncodedAction{"app.op", "{\"Connect\":1}"});
    // A fixed payload ignores arguments and keeps its kind, which is also its declared kind.
    auto encoded = fixed.encode({});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, (EncodedAction{"app.op", "{\"Connect\":1}"}));

    ActionSpec built = ActionSpec::with_builder("rename", "Rename", "app.action",
                                                resource::builder_from_text([](std::string_view text) {
                                                    return EncodedAction{"other.kind", std::string(text)};
                                                }));
    // The parameter has an empty default, so a missing value reaches the builder as empty text.
    built.with_text_parameter({"Connection name", "", ""}).destructive();
    EXPECT_TRUE(built.is_destructive());
    auto with_value = built.encode(params::ActionArgs().set_text("value", "prod"));
    ASSERT_TRUE(with_value);
    EXPECT_EQ(*with_value, (EncodedAction{"app.action", "prod"}));  // the declared kind wins
    auto missing = built.encode({});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->payload, "");

    ActionSpec defaulted = ActionSpec::with_builder("save", "Save", "app.action",
                                                    resource::builder_from_text([](std::string_view text) {
                                                        return EncodedAction{"", std::string(text)};
                                                    }));
    defaulted.with_text_parameter({"Query name", "", "Saved query"});
    // No "value" is given, so encode fills in the non-empty default before calling the builder.
    EXPECT_EQ(defaulted.encode({})->payload, "Saved query");

    // This is a copy, so fixed keeps its default availability.
    ActionSpec unavailable = fixed;
    unavailable.with_availability(
        resource::Availability::unavailable("not_connected", "Open a connection first"));
    auto refused = unavailable.encode({});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ActionErrorCode::Unavailable);
    EXPECT_EQ(refused.error().message, "Open a connection first");
}

TEST(ActionContextTest, EnrichmentAddsHeadsAndActor) {
    crdt::Document doc;
    // A committed change gives the document a head to copy into the context.
    doc.put(crdt::kRoot, "k", true);
    doc.commit();
    const context::ActionContext base{"org.vesk.Database", "Database", "Add connection", {}, {}};
    const std::vector<std::uint8_t> actor(doc.actor().bytes.begin(), doc.actor().bytes.end());
    const auto enriched = base.enriched_by(doc.heads(), actor);
    EXPECT_EQ(enriched.heads, doc.heads());
    // The test expects the local actor id to be sixteen bytes.
    EXPECT_EQ(enriched.actor.size(), 16u);
    EXPECT_EQ(enriched.resource_id, "org.vesk.Database");
    // enriched_by returns a copy, so the base context keeps its empty heads.
    EXPECT_TRUE(base.heads.empty());
}

}  // namespace
}  // namespace vesk_actions
