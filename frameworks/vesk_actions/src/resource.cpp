/*
 * Builds action specs and turns them into encoded actions. A spec holds either a fixed payload or
 * a shared builder. encode checks availability first, then copies the fixed payload or runs the
 * builder, filling "value" from the text parameter's default, and finally sets the kind to the
 * declared kind. The chaining setters each return the spec so that options can be set in one
 * expression, and Resource::find looks actions up by id.
 */
#include "vesk_actions/resource.h"

namespace vesk_actions::resource {

Availability Availability::unavailable(std::string reason_code, std::string message) {
    return Availability{false, std::move(reason_code), std::move(message)};
}

PayloadBuilder builder_from_args(
    std::function<action::ActionResult<action::EncodedAction>(const params::ActionArgs&)> build) {
    return std::make_shared<
        const std::function<action::ActionResult<action::EncodedAction>(const params::ActionArgs&)>>(
        std::move(build));
}

PayloadBuilder builder_from_text(std::function<action::EncodedAction(std::string_view)> build) {
    return builder_from_args([build = std::move(build)](const params::ActionArgs& args)
                                 -> action::ActionResult<action::EncodedAction> {
        // A missing "value" becomes empty text, and this adapter never fails because the wrapped
        // function returns an action, not a result.
        return build(args.text("value").value_or(std::string()));
    });
}

action::EncodedAction enforce_operation_type(action::EncodedAction encoded, std::string_view kind) {
    encoded.kind = std::string(kind);
    return encoded;
}

ActionSpec ActionSpec::with_payload(std::string id, std::string label, action::EncodedAction payload) {
    ActionSpec spec;
    spec.id_ = std::move(id);
    spec.label_ = std::move(label);
    // The declared kind is taken from the payload, so encode's rebinding leaves a fixed payload's
    // kind as given.
    spec.declared_kind_ = payload.kind;
    spec.payload_ = std::move(payload);
    return spec;
}

ActionSpec ActionSpec::with_builder(std::string id, std::string label, std::string declared_kind,
                                    PayloadBuilder builder) {
    ActionSpec spec;
    spec.id_ = std::move(id);
    spec.label_ = std::move(label);
    spec.declared_kind_ = std::move(declared_kind);
    spec.payload_ = std::move(builder);
    return spec;
}

ActionSpec& ActionSpec::destructive() {
    destructive_ = true;
    return *this;
}

ActionSpec& ActionSpec::execution(ExecutionMode mode) {
    execution_ = mode;
    return *this;
}

ActionSpec& ActionSpec::with_text_parameter(TextParameter parameter) {
    parameter_ = std::move(parameter);
    return *this;
}

ActionSpec& ActionSpec::with_availability(Availability availability) {
    availability_ = std::move(availability);
    return *this;
}

ActionSpec& ActionSpec::with_effect(EffectClass effect) {
    effect_ = effect;
    return *this;
}

const action::EncodedAction* ActionSpec::fixed_payload() const {
    return std::get_if<action::EncodedAction>(&payload_);
}

action::ActionResult<action::EncodedAction> ActionSpec::encode(const params::ActionArgs& args) const {
    if (!availability_.available) {
        return action::ActionError{action::ActionErrorCode::Unavailable, availability_.message};
    }
    if (const auto* fixed = fixed_payload()) return enforce_operation_type(*fixed, declared_kind_);
    // fixed_payload returned null, so the variant holds the builder.
    const PayloadBuilder& builder = std::get<PayloadBuilder>(payload_);
    params::ActionArgs filled = args;
    // The default is filled in only when a text parameter is declared, "value" is absent and the
    // default is non-empty; an explicitly given empty value is kept.
    if (parameter_ && !args.text("value") && !parameter_->default_value.empty()) {
        filled.set_text("value", parameter_->default_value);
    }
    auto built = (*builder)(filled);
    if (!built) return built.error();
    return enforce_operation_type(std::move(built).value(), declared_kind_);
}

const ActionSpec* Resource::find(std::string_view action_id) const {
    for (const ActionSpec& spec : actions) {
        // A linear scan; when ids repeat, the first spec with that id is returned.
        if (spec.id() == action_id) return &spec;
    }
    return nullptr;
}

}  // namespace vesk_actions::resource
