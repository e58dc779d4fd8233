#pragma once
// Dispatching typed document actions from a widget: the action host runs one dispatch through the action
// framework against the workspace document, with hooks that let the framework's surfaces (automation, command
// palette) observe each typed action before and after it ran.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.h"
#include "vesk_actions/action.h"
#include "vesk_actions/context.h"
#include "vesk_actions/executor.h"

namespace vesk_ui::bound_dispatch {

/// Hooks run around each typed dispatch. Both are optional.
struct BoundDispatch {
    /// Before the action runs; may name the document heads the action is bound to (e.g. the heads a control
    /// showed when the user chose it). Nullopt: use the document's current heads.
    std::function<std::optional<std::vector<crdt::ChangeId>>(const vesk_actions::action::EncodedAction&,
                                                             const crdt::Document&)>
        before;
    /// After the action ran and was committed, with the document's heads afterwards.
    std::function<void(const vesk_actions::action::EncodedAction&, const std::vector<crdt::ChangeId>&)>
        report;
};

/// Runs the `before` hook; nullopt when there is none or it names no heads.
std::optional<std::vector<crdt::ChangeId>> typed_action_before(
    const BoundDispatch& hooks, const vesk_actions::action::EncodedAction& encoded,
    const crdt::Document& document);
/// Runs the `report` hook, if any.
void report_typed_action(const BoundDispatch& hooks, const vesk_actions::action::EncodedAction& encoded,
                         const std::vector<crdt::ChangeId>& heads_after);

}  // namespace vesk_ui::bound_dispatch

namespace vesk_ui::action_host {

/// One dispatch as the host remembers it (the most recent ones are kept for automation and diagnostics).
struct DispatchRecord {
    std::string label;
    vesk_actions::action::EncodedAction encoded;
    std::vector<crdt::ChangeId> heads_before;
    std::vector<crdt::ChangeId> heads_after;
    bool ok = false;
};

/// Runs typed document actions for one widget tree. UI thread only.
class ActionHost {
  public:
    /// Receives warnings; by default they go to standard error as "warning: ...".
    using WarningSink = std::function<void(std::string_view)>;

    ActionHost();

    /// Installs the hooks run around each dispatch.
    void set_bound_dispatch(bound_dispatch::BoundDispatch hooks);
    /// Replaces where warnings go.
    void set_warning_sink(WarningSink sink);

    /// Dispatches one action of `kind` on the document: encodes it for that kind, asks `typed_action_before`
    /// for the heads (else reads the document's), enriches `context` with them and the local actor, applies
    /// and commits it through the LocalTransport, and reports the heads afterwards. A failure is logged as
    /// the warning "action dispatch failed: <error text>" and returned.
    vesk_actions::action::ActionResult<vesk_actions::executor::DispatchReceipt> dispatch_with_context(
        crdt::Document& document, std::string_view kind, const vesk_actions::context::ActionContext& context,
        const vesk_actions::action::ApplicableAction& action);

    /// The most recent dispatches, oldest first.
    const std::deque<DispatchRecord>& recent() const { return recent_; }

  private:
    void remember(DispatchRecord record);

    bound_dispatch::BoundDispatch hooks_;
    WarningSink warn_;
    vesk_actions::executor::LocalTransport transport_;
    std::deque<DispatchRecord> recent_;
};

}  // namespace vesk_ui::action_host
