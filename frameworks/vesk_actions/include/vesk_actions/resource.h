#pragma once
// Typed resources and the action specs they offer to command surfaces and search.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_actions/action.h"
#include "vesk_actions/door.h"
#include "vesk_actions/params.h"

namespace vesk_actions::resource {

/// Whether running an action only changes what is shown, or does work.
enum class EffectClass : std::uint8_t { ViewOnly = 0, Working = 1 };
/// How the framework runs an action: answered at once, or tracked until it reports completion.
enum class ExecutionMode : std::uint8_t { Immediate = 0, Tracked = 1 };

/// A text the user supplies before the action runs.
struct TextParameter {
    std::string label;
    std::string placeholder;
    std::string default_value;
};

/// Whether an action can run now; when not, a machine-readable reason and a message for people.
struct Availability {
    bool available = true;
    std::string reason_code;
    std::string message;

    /// An unavailable state with its reason.
    static Availability unavailable(std::string reason_code, std::string message);
};

/// Builds the payload of an action from its arguments. Shared and immutable, so any thread may call it.
using PayloadBuilder = std::shared_ptr<
    const std::function<action::ActionResult<action::EncodedAction>(const params::ActionArgs&)>>;

/// Wraps a builder over arguments.
PayloadBuilder builder_from_args(
    std::function<action::ActionResult<action::EncodedAction>(const params::ActionArgs&)> build);
/// Adapts a builder over one text: it receives the argument "value", or empty text when it is missing.
PayloadBuilder builder_from_text(std::function<action::EncodedAction(std::string_view)> build);

/// The encoded action bound to `kind`, the kind its spec declares.
action::EncodedAction enforce_operation_type(action::EncodedAction encoded, std::string_view kind);

/// One action a resource offers.
class ActionSpec {
  public:
    /// An action with a ready-made payload; its declared kind is the payload's kind.
    static ActionSpec with_payload(std::string id, std::string label, action::EncodedAction payload);
    /// An action whose payload is built from arguments when it runs.
    static ActionSpec with_builder(std::string id, std::string label, std::string declared_kind,
                                   PayloadBuilder builder);

    /// Marks the action destructive (command surfaces ask before running it).
    ActionSpec& destructive();
    /// Sets how the framework runs it.
    ActionSpec& execution(ExecutionMode mode);
    /// Declares the text parameter the user fills in.
    ActionSpec& with_text_parameter(TextParameter parameter);
    /// Sets whether it can run now.
    ActionSpec& with_availability(Availability availability);
    /// Sets its effect class.
    ActionSpec& with_effect(EffectClass effect);

    const std::string& id() const { return id_; }
    const std::string& label() const { return label_; }
    const std::string& declared_kind() const { return declared_kind_; }
    bool is_destructive() const { return destructive_; }
    ExecutionMode execution_mode() const { return execution_; }
    EffectClass effect() const { return effect_; }
    const std::optional<TextParameter>& text_parameter() const { return parameter_; }
    const Availability& availability() const { return availability_; }
    /// The fixed payload, or nullptr when the payload is built.
    const action::EncodedAction* fixed_payload() const;

    /// The action to run with these arguments, bound to the declared kind; Unavailable when it cannot run.
    action::ActionResult<action::EncodedAction> encode(const params::ActionArgs& args) const;

  private:
    std::string id_;
    std::string label_;
    std::string declared_kind_;
    std::variant<action::EncodedAction, PayloadBuilder> payload_;
    std::optional<TextParameter> parameter_;
    Availability availability_;
    bool destructive_ = false;
    ExecutionMode execution_ = ExecutionMode::Immediate;
    EffectClass effect_ = EffectClass::Working;
};

/// Something the program can act on, with its actions (the first is the primary one).
struct Resource {
    std::string id;
    std::string kind;
    std::string label;
    std::vector<ActionSpec> actions;

    /// The action with this id, or nullptr.
    const ActionSpec* find(std::string_view action_id) const;
};

/// A request from a control (a widget, the command palette, automation) to run one resource action.
struct ControlInvocation {
    std::uint64_t id = 0;  ///< identifies the invocation when its progress is asked for
    door::ActionAddress address;
    params::ActionArgs args;
    ExecutionMode mode = ExecutionMode::Immediate;
};

}  // namespace vesk_actions::resource
