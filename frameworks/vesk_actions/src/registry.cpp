/*
 * Keeps one decoder per kind in a sorted map, so kinds() returns the names in order and
 * registering a kind again replaces its decoder.
 */
#include "vesk_actions/registry.h"

namespace vesk_actions::registry {

void ActionRegistry::register_decoder(std::string kind, Decoder decoder) {
    decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool ActionRegistry::contains(std::string_view kind) const {
    return decoders_.find(kind) != decoders_.end();
}

std::vector<std::string> ActionRegistry::kinds() const {
    std::vector<std::string> kinds;
    for (const auto& entry : decoders_) kinds.push_back(entry.first);
    return kinds;
}

action::ActionResult<action::ApplicableAction> ActionRegistry::decode(
    const action::EncodedAction& encoded) const {
    const auto it = decoders_.find(encoded.kind);
    // The message is the kind itself, giving text such as "unknown action kind: test.operation"; a
    // decoder's own error passes through unchanged.
    if (it == decoders_.end()) return action::ActionError{action::ActionErrorCode::UnknownKind, encoded.kind};
    return it->second(encoded);
}

}  // namespace vesk_actions::registry
