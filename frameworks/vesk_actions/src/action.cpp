/*
 * Turns an action error into the text shown in logs and to users by putting a phrase chosen by the
 * error code in front of its message.
 */
#include "vesk_actions/action.h"

namespace vesk_actions::action {

std::string ActionError::text() const {
    switch (code) {
        case ActionErrorCode::UnknownKind:
            return "unknown action kind: " + message;
        case ActionErrorCode::Decode:
            return "cannot decode action: " + message;
        case ActionErrorCode::Apply:
            return "cannot apply action: " + message;
        case ActionErrorCode::Replicate:
            return "cannot share action with collaborators: " + message;
        case ActionErrorCode::Unavailable:
            return "action unavailable: " + message;
    }
    // Reached only for a code value outside the enumerators, in which case the bare message is
    // returned.
    return message;
}

}  // namespace vesk_actions::action
