/*
 * Runs encoded actions against a CRDT document for the UI and keeps a short log of each dispatch.
 * dispatch_with_context forces the action's operation type to the requested kind. It takes the
 * heads to act on from an optional before hook, or else from the document, and adds those heads
 * and the document's actor bytes to the context before dispatching through the executor. A failure
 * goes to the warning sink; a success reads the new heads and passes them to the report hook.
 * Either way a record is kept, and only the 64 newest records are retained.
 */
#include "vesk_ui/action_host.h"

#include <iostream>

#include "vesk_actions/resource.h"

namespace vesk_ui::bound_dispatch {

std::optional<std::vector<crdt::ChangeId>> typed_action_before(
    const BoundDispatch& hooks, const vesk_actions::action::EncodedAction& encoded,
    const crdt::Document& document) {
    // With no before hook installed this yields nothing, and the caller then uses the document's
    // current heads.
    if (!hooks.before) return std::nullopt;
    return hooks.before(encoded, document);
}

void report_typed_action(const BoundDispatch& hooks, const vesk_actions::action::EncodedAction& encoded,
                         const std::vector<crdt::ChangeId>& heads_after) {
    if (hooks.report) hooks.report(encoded, heads_after);
}

}  // namespace vesk_ui::bound_dispatch

namespace vesk_ui::action_host {

namespace {
constexpr std::size_t kRecentLimit = 64;
}

// Until set_warning_sink replaces it, each warning is written to standard error with a "warning: "
// prefix.
ActionHost::ActionHost() : warn_([](std::string_view text) { std::cerr << "warning: " << text << "\n"; }) {}

void ActionHost::set_bound_dispatch(bound_dispatch::BoundDispatch hooks) {
    hooks_ = std::move(hooks);
}

void ActionHost::set_warning_sink(WarningSink sink) {
    warn_ = std::move(sink);
}

vesk_actions::action::ActionResult<vesk_actions::executor::DispatchReceipt> ActionHost::dispatch_with_context(
    crdt::Document& document, std::string_view kind, const vesk_actions::context::ActionContext& context,
    const vesk_actions::action::ApplicableAction& action) {
    vesk_actions::action::ApplicableAction bound = action;
    bound.encoded = vesk_actions::resource::enforce_operation_type(action.encoded, kind);

    std::vector<crdt::ChangeId> heads =
        bound_dispatch::typed_action_before(hooks_, bound.encoded, document).value_or(document.heads());
    const crdt::ActorId& actor = document.actor();
    const vesk_actions::context::ActionContext enriched =
        context.enriched_by(heads, std::vector<std::uint8_t>(actor.bytes.begin(), actor.bytes.end()));

    auto receipt = vesk_actions::executor::dispatch_by_with_context(document, bound, transport_, enriched);
    // heads_after starts empty and is filled only on success, so a failed record keeps just the
    // heads it was dispatched against.
    DispatchRecord record{enriched.action_label, bound.encoded, std::move(heads), {}, receipt.ok()};
    if (!receipt) {
        warn_("action dispatch failed: " + receipt.error().text());
        remember(std::move(record));
        return receipt;
    }
    record.heads_after = document.heads();
    bound_dispatch::report_typed_action(hooks_, bound.encoded, record.heads_after);
    remember(std::move(record));
    return receipt;
}

void ActionHost::remember(DispatchRecord record) {
    recent_.push_back(std::move(record));
    while (recent_.size() > kRecentLimit) recent_.pop_front();
}

}  // namespace vesk_ui::action_host
