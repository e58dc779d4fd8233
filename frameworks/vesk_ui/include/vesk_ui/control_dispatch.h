// Running control invocations: a control (a command palette row, a binding, automation) names one action of
// one resource by its address; the root widget's published resources, else its search provider, resolve the
// address to the action spec, which is encoded with the invocation's arguments and handed to the root's
// operation hooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_actions/action.h"
#include "vesk_actions/resource.h"
#include "vesk_base/expected.h"
#include "vesk_ui/operation.h"

namespace vesk_ui {

class Widget;
struct Context;

/// Collects the resources a widget offers through `Widget::publish_resources`.
class ResourcePublisher {
  public:
    /// Offers `resource`; a later one with the same id replaces it.
    void publish(vesk_actions::resource::Resource resource);
    /// The resource with this id, or nullptr.
    const vesk_actions::resource::Resource* find(std::string_view id) const;
    /// Every resource offered, in publishing order.
    const std::vector<vesk_actions::resource::Resource>& resources() const { return resources_; }

  private:
    std::vector<vesk_actions::resource::Resource> resources_;
};

/// The resource `address` names: the one `root` publishes, else its search provider's resolution. Nothing
/// when neither knows it or the resource no longer offers the action.
std::optional<vesk_actions::resource::Resource> resolve_resource(
    Widget& root, const vesk_actions::door::ActionAddress& address);

/// The encoded action an invocation asks for: the resolved action spec encoded with the invocation's
/// arguments. Fails with a text for people when the address no longer resolves or the action is unavailable
/// (its availability message).
vesk::Expected<vesk_actions::action::EncodedAction, std::string> encode_invocation(
    Widget& root, const vesk_actions::resource::ControlInvocation& invocation);

/// Hands `action` to the root's operation hooks: the tracked hook under the invocation's id when `mode` is
/// tracked, else the immediate hook.
OperationResult perform_encoded(Widget& root, const vesk_actions::action::EncodedAction& action,
                                vesk_actions::resource::ExecutionMode mode, std::uint64_t invocation_id,
                                Context& cx);

}  // namespace vesk_ui
