#pragma once
// Encoded actions, their errors, and actions ready to be applied to a document.

#include <functional>
#include <string>

#include "crdt/document.h"
#include "crdt/expected.h"

namespace vesk_actions::action {

/// An action in its portable form: a kind naming its decoder (e.g. "app.action") and the JSON payload text.
struct EncodedAction {
    std::string kind;
    std::string payload;

    friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

/// What went wrong with an action.
enum class ActionErrorCode {
    UnknownKind,  ///< no decoder is registered for the kind
    Decode,       ///< the payload does not decode
    Apply,        ///< the apply step failed on the document
    Replicate,    ///< the change could not be committed for collaborators
    Unavailable,  ///< the action cannot run now
};

/// A failed decode, apply or dispatch. `text()` is the form shown in logs and to users.
struct ActionError {
    ActionErrorCode code = ActionErrorCode::Apply;
    std::string message;

    /// The message prefixed by what failed, e.g. "cannot decode action: missing field `id`".
    std::string text() const;
};

/// A value or an ActionError.
template <class T>
using ActionResult = crdt::Expected<T, ActionError>;

/// A decoded action bound to its effect on a document.
struct ApplicableAction {
    EncodedAction encoded;
    /// Writes the action's effect into the document's open transaction.
    std::function<crdt::Status(crdt::Document&)> apply;
};

}  // namespace vesk_actions::action
