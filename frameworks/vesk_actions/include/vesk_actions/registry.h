#pragma once
// Decoders of encoded actions, by kind.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_actions/action.h"

namespace vesk_actions::registry {

/// Turns an encoded action of one kind into an applicable action, or explains why it cannot.
using Decoder = std::function<action::ActionResult<action::ApplicableAction>(const action::EncodedAction&)>;

/// The kinds of shared action a program understands. Filled once at start, then read.
class ActionRegistry {
  public:
    /// Registers (or replaces) the decoder for `kind`.
    void register_decoder(std::string kind, Decoder decoder);
    /// True when a decoder for `kind` is registered.
    bool contains(std::string_view kind) const;
    /// The registered kinds, sorted.
    std::vector<std::string> kinds() const;
    /// Decodes with the kind's decoder; UnknownKind when none is registered.
    action::ActionResult<action::ApplicableAction> decode(const action::EncodedAction& encoded) const;

  private:
    std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace vesk_actions::registry
