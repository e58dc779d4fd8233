#include "vesk_actions/executor.h"

namespace vesk_actions::executor {

action::ActionResult<std::optional<crdt::ChangeId>> LocalTransport::replicate(crdt::Document& document,
                                                                              const AppliedAction& applied) {
    std::string message = applied.context ? applied.context->describe() : applied.encoded.kind;
    auto committed = document.commit(std::move(message));
    if (!committed) return action::ActionError{action::ActionErrorCode::Replicate, committed.error().message};
    return *committed;
}

namespace {

action::ActionResult<DispatchReceipt> run(crdt::Document& document, const action::ApplicableAction& action,
                                          ActionTransport& transport, const context::ActionContext* context) {
    if (!action.apply) return action::ActionError{action::ActionErrorCode::Apply, "action has no apply step"};
    // Edits made before the action (typing) are their own change, so the action's change holds only its
    // writes and a failed action can take back exactly what it wrote. A typing change that could not be
    // written (a full disk, a read-only file) is committed all the same and kept by the store to be written
    // later; the action goes on top of it instead of being lost, and is kept with it.
    if (document.has_pending_changes()) {
        (void)document.commit();
        if (document.has_pending_changes())
            return action::ActionError{action::ActionErrorCode::Replicate,
                                       "cannot commit the edits before the action"};
    }
    if (crdt::Status applied = action.apply(document); !applied) {
        document.rollback();
        return action::ActionError{action::ActionErrorCode::Apply, applied.error().message};
    }
    auto replicated = transport.replicate(document, AppliedAction{action.encoded, context});
    if (!replicated) return replicated.error();
    return DispatchReceipt{*replicated, document.heads()};
}

}  // namespace

action::ActionResult<DispatchReceipt> dispatch_by(crdt::Document& document,
                                                  const action::ApplicableAction& action,
                                                  ActionTransport& transport) {
    return run(document, action, transport, nullptr);
}

action::ActionResult<DispatchReceipt> dispatch_by_with_context(crdt::Document& document,
                                                               const action::ApplicableAction& action,
                                                               ActionTransport& transport,
                                                               const context::ActionContext& context) {
    return run(document, action, transport, &context);
}

}  // namespace vesk_actions::executor
