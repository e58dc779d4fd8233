/*
 * Resolves and runs actions addressed by a resource id and an action id. Widgets publish resources
 * into a publisher, in which a later publication with the same id replaces the earlier one.
 * resolve_resource looks there first and falls back to the root's search provider.
 * encode_invocation turns a resolved action and its arguments into an EncodedAction or a
 * user-facing error text, and perform_encoded sends the encoding to the root as a tracked or an
 * immediate operation.
 */
#include "vesk_ui/control_dispatch.h"

#include <algorithm>

#include "vesk_ui/search.h"
#include "vesk_ui/widget.h"

namespace vesk_ui {

using vesk_actions::resource::Resource;

void ResourcePublisher::publish(Resource resource) {
    const auto same = std::find_if(resources_.begin(), resources_.end(),
                                   [&](const Resource& known) { return known.id == resource.id; });
    // A republished id replaces the entry in place and keeps its position, so ids stay unique.
    if (same != resources_.end()) {
        *same = std::move(resource);
        return;
    }
    resources_.push_back(std::move(resource));
}

const Resource* ResourcePublisher::find(std::string_view id) const {
    const auto found = std::find_if(resources_.begin(), resources_.end(),
                                    [&](const Resource& known) { return known.id == id; });
    // The pointer refers into the publisher's own storage, so it is valid only while the publisher
    // lives and is not republished to.
    return found != resources_.end() ? &*found : nullptr;
}

std::optional<Resource> resolve_resource(Widget& root, const vesk_actions::door::ActionAddress& address) {
    ResourcePublisher publisher;
    root.publish_resources(publisher);
    if (const Resource* published = publisher.find(address.resource_id)) {
        // A published resource that lacks the action ends the lookup; the search provider is
        // consulted only for ids no widget published.
        if (published->find(address.action_id) != nullptr) return *published;
        return std::nullopt;
    }
    if (const std::shared_ptr<search::Provider> provider = root.search_provider()) {
        return provider->resolve(search::SearchTarget{address.resource_id, address.action_id});
    }
    return std::nullopt;
}

vesk::Expected<vesk_actions::action::EncodedAction, std::string> encode_invocation(
    Widget& root, const vesk_actions::resource::ControlInvocation& invocation) {
    const std::optional<Resource> resource = resolve_resource(root, invocation.address);
    if (!resource) return std::string("This action is no longer available");
    const vesk_actions::resource::ActionSpec* spec = resource->find(invocation.address.action_id);
    if (!spec->availability().available) return spec->availability().message;
    auto encoded = spec->encode(invocation.args);
    if (!encoded) return encoded.error().message;
    return std::move(encoded).value();
}

OperationResult perform_encoded(Widget& root, const vesk_actions::action::EncodedAction& action,
                                vesk_actions::resource::ExecutionMode mode, std::uint64_t invocation_id,
                                Context& cx) {
    OperationRequest request;
    request.kind = action.kind;
    request.payload_json = action.payload;
    if (mode == vesk_actions::resource::ExecutionMode::Tracked) {
        request.mode = OperationMode::Tracked;
        // The numeric id is sent as decimal text, for example 42 becomes "42".
        request.invocation_id = std::to_string(invocation_id);
        return root.perform_tracked_operation(request, cx);
    }
    return root.perform_operation(request, cx);
}

}  // namespace vesk_ui
