#pragma once
// Where an action comes from and which document state it was made on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/types.h"

namespace vesk_actions::context {

/// Turns an identifier ("RenameConnection", "save_query", "export-csv") into a label ("Rename connection").
/// Words in capitals of two or more letters ("SQL") keep their case.
std::string humanize_identifier(std::string_view identifier);

/// The circumstances of one dispatch: the resource acted on, the action's label, and the document state.
struct ActionContext {
    std::string resource_id;
    std::string resource_label;
    std::string action_label;
    std::vector<crdt::ChangeId> heads;  ///< document heads the action was made on
    std::vector<std::uint8_t> actor;    ///< the local actor id, in bytes

    /// A copy with the document heads and the local actor filled in.
    ActionContext enriched_by(std::vector<crdt::ChangeId> document_heads,
                              std::vector<std::uint8_t> actor_bytes) const;
    /// "resource label: action label", used as the description of the change the action makes.
    std::string describe() const;
};

}  // namespace vesk_actions::context
