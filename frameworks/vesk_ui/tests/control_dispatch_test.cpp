/*
 * Checks how a control invocation is turned into an encoded action and how an encoded action
 * reaches a widget's operation hooks. Root publishes resources through the publisher and exposes
 * OneResourceProvider as its search provider, so a lookup can be answered by either source. The
 * first test runs one table of invocations through encode_invocation, then drops the provider and
 * calls resolve_resource. The second test passes encoded actions to perform_encoded and reads back
 * the requests that Root recorded.
 */
#include "vesk_ui/control_dispatch.h"

#include <gtest/gtest.h>

#include "vesk_ui/search.h"
#include "vesk_ui/widget.h"

namespace vesk_ui {
namespace {

using vesk_actions::action::EncodedAction;
using vesk_actions::resource::ActionSpec;
using vesk_actions::resource::Availability;
using vesk_actions::resource::ControlInvocation;
using vesk_actions::resource::Resource;

// Builds a resource with a single "open" action whose encoded action has kind "test.op" and
// carries the given payload, so each test can tell which copy was resolved.
Resource resource(std::string id, std::string payload) {
    return Resource{
        id, "test.thing", id, {ActionSpec::with_payload("open", "Open", EncodedAction{"test.op", payload})}};
}

// A provider that resolves one resource, as a big catalogue resolves what it does not publish.
class OneResourceProvider final : public search::Provider {
  public:
    std::string name() const override { return "Test"; }
    std::optional<std::size_t> stats() const override { return 1; }
    bool cursor_is_current(const search::SearchCursor&) const override { return false; }
    std::vector<search::SearchResult> query(std::string_view, std::size_t) const override { return {}; }
    vesk::Expected<search::SearchPage, search::SearchCatalogError> query_page(
        std::string_view, std::size_t, std::size_t,
        const std::optional<search::SearchCursor>&) const override {
        return search::SearchPage{};
    }
    // Answers only the address searched/open; every other target gets nullopt, so published and
    // unknown resources cannot come from this provider.
    std::optional<Resource> resolve(const search::SearchTarget& target) const override {
        if (target.resource_id != "searched" || target.action_id != "open") return std::nullopt;
        return resource("searched", "from the provider");
    }
};

// Publishes two resources, one of them unavailable, and records the operations handed to it.
class Root final : public Widget {
  public:
    // "published" is published twice and the dispatch test expects "replaced", so the later copy
    // of a duplicate id wins. "locked" keeps its action but marks it unavailable.
    void publish_resources(ResourcePublisher& publisher) override {
        publisher.publish(resource("published", "first"));
        publisher.publish(resource("published", "replaced"));
        Resource locked = resource("locked", "never");
        locked.actions[0].with_availability(Availability::unavailable("locked", "It is locked"));
        publisher.publish(std::move(locked));
    }
    std::shared_ptr<search::Provider> search_provider() override { return provider; }
    // Every request that reaches this hook is recorded, so the test can check kind, payload, mode
    // and invocation id afterwards.
    OperationResult perform_operation(const OperationRequest& request, Context&) override {
        requests.push_back(request);
        return OperationDone{};
    }
    // Immediate requests go through perform_operation. Tracked ones are recorded here and refused
    // with "busy", which lets the test tell the two paths apart by their result.
    OperationResult perform_tracked_operation(const OperationRequest& request, Context& cx) override {
        if (request.mode == OperationMode::Immediate) return perform_operation(request, cx);
        requests.push_back(request);
        return OperationRefused{"busy"};
    }
    std::shared_ptr<OneResourceProvider> provider = std::make_shared<OneResourceProvider>();
    std::vector<OperationRequest> requests;
};

// Every invocation uses the same id, 7. Only the address (resource id, action id) changes from
// case to case.
ControlInvocation invocation(std::string resource_id, std::string action_id = "open") {
    ControlInvocation made;
    made.id = 7;
    made.address = {std::move(resource_id), std::move(action_id)};
    return made;
}

// The cases show the lookup order: a published resource first, then the search provider. An
// unavailable action is refused with its own message. An unknown action or an unknown resource is
// refused with the generic "no longer available" text.
TEST(ControlDispatchTest, ResolvesPublishedThenSearchedResourcesAndRefusesWhatCannotRun) {
    Root root;
    const struct {
        const char* resource;
        const char* action;
        std::optional<std::string> payload;
        std::optional<std::string> refusal;
    } cases[] = {
        {"published", "open", "replaced", std::nullopt},
        {"searched", "open", "from the provider", std::nullopt},
        {"locked", "open", std::nullopt, "It is locked"},
        {"published", "close", std::nullopt, "This action is no longer available"},
        {"unknown", "open", std::nullopt, "This action is no longer available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + "/" + c.action);
        auto encoded = encode_invocation(root, invocation(c.resource, c.action));
        if (c.payload) {
            ASSERT_TRUE(encoded.ok()) << encoded.error();
            EXPECT_EQ(encoded.value(), (EncodedAction{"test.op", *c.payload}));
        } else {
            ASSERT_FALSE(encoded.ok());
            EXPECT_EQ(encoded.error(), *c.refusal);
        }
    }
    // Once Root's provider pointer is empty, search_provider returns null, and a resource found
    // only by search no longer resolves.
    root.provider.reset();
    EXPECT_FALSE(resolve_resource(root, {"searched", "open"}).has_value()) << "without a provider";
}

TEST(ControlDispatchTest, HandsEncodedActionsToTheImmediateOrTrackedHook) {
    Root root;
    Context cx;
    // The same action is sent twice, first as Immediate with invocation number 3 and then as
    // Tracked with 4. Whichever hook receives each request, Root records it once, so two requests
    // are expected.
    const EncodedAction action{"test.op", "{\"Go\":{}}"};
    EXPECT_TRUE(std::holds_alternative<OperationDone>(
        perform_encoded(root, action, vesk_actions::resource::ExecutionMode::Immediate, 3, cx)));
    const OperationResult tracked =
        perform_encoded(root, action, vesk_actions::resource::ExecutionMode::Tracked, 4, cx);
    ASSERT_TRUE(std::holds_alternative<OperationRefused>(tracked));
    ASSERT_EQ(root.requests.size(), 2u);
    EXPECT_EQ(root.requests[0].mode, OperationMode::Immediate);
    EXPECT_EQ(root.requests[0].kind, "test.op");
    EXPECT_EQ(root.requests[0].payload_json, "{\"Go\":{}}");
    EXPECT_EQ(root.requests[1].mode, OperationMode::Tracked);
    // The numeric invocation 4 reaches the request as the string "4".
    EXPECT_EQ(root.requests[1].invocation_id, "4");
}

}  // namespace
}  // namespace vesk_ui
