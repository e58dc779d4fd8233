#pragma once
// Running an action against a document and sharing its effect with collaborators.

#include <optional>
#include <vector>

#include "crdt/document.h"
#include "vesk_actions/action.h"
#include "vesk_actions/context.h"

namespace vesk_actions::executor {

/// An action whose effect has been written to the document, on its way to collaborators.
struct AppliedAction {
    const action::EncodedAction& encoded;
    const context::ActionContext* context = nullptr;
};

/// Shares applied actions with collaborators.
class ActionTransport {
  public:
    virtual ~ActionTransport() = default;
    /// Makes the document's pending effect of `applied` available to collaborators. Returns the change made,
    /// or nullopt when the action changed nothing.
    virtual action::ActionResult<std::optional<crdt::ChangeId>> replicate(crdt::Document& document,
                                                                          const AppliedAction& applied) = 0;
};

/// Commits the document's open transaction as one change; the document's store persists it, and every process
/// that has the workspace open receives it from there.
class LocalTransport final : public ActionTransport {
  public:
    action::ActionResult<std::optional<crdt::ChangeId>> replicate(crdt::Document& document,
                                                                  const AppliedAction& applied) override;
};

/// What a successful dispatch did.
struct DispatchReceipt {
    std::optional<crdt::ChangeId> change;  ///< the change made, nullopt when the action changed nothing
    std::vector<crdt::ChangeId> heads;     ///< document heads afterwards
};

/// Applies the action to the document and replicates it. When the apply step fails, its error is returned
/// and nothing is replicated; what it wrote before failing stays in the open transaction.
action::ActionResult<DispatchReceipt> dispatch_by(crdt::Document& document,
                                                  const action::ApplicableAction& action,
                                                  ActionTransport& transport);
/// As dispatch_by, recording the context with the change (its description names the action).
action::ActionResult<DispatchReceipt> dispatch_by_with_context(crdt::Document& document,
                                                               const action::ApplicableAction& action,
                                                               ActionTransport& transport,
                                                               const context::ActionContext& context);

}  // namespace vesk_actions::executor
