// Operations handed to a widget from outside (automation, command surfaces, control bindings): immediate and
// tracked requests, their results, and the progress answers of tracked ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace vesk_ui {

/// Whether the caller waits for the effect only (immediate) or tracks its completion by invocation id.
enum class OperationMode : std::uint8_t { Immediate, Tracked };

/// One operation request: an action kind and its JSON payload.
struct OperationRequest {
    std::string kind;
    /// The payload as JSON text, exactly as the caller sent it.
    std::string payload_json;
    OperationMode mode = OperationMode::Immediate;
    /// The control invocation id of a tracked request; empty for immediate ones.
    std::string invocation_id;
    /// False when the caller only probes whether the operation would be accepted.
    bool handle = true;

    /// The payload parsed; a discarded (is_discarded()) value when it is not valid JSON.
    nlohmann::json payload() const { return nlohmann::json::parse(payload_json, nullptr, false); }
};

/// The operation was carried out (or, tracked, started).
struct OperationDone {};
/// The widget does not handle this kind of request.
struct OperationDeclined {};
/// The widget handles the kind but refused this request; `message` says why.
struct OperationRefused {
    std::string message;
};
/// The outcome of an operation hook.
using OperationResult = std::variant<OperationDone, OperationDeclined, OperationRefused>;

/// Whether a progress request polls a tracked operation or asks to cancel it.
enum class ProgressRequest : std::uint8_t { Poll, Cancel };

/// The tracked operation finished successfully.
struct ProgressCompleted {};
/// The tracked operation was cancelled.
struct ProgressCancelled {
    std::string message;
};
/// The tracked operation (or the cancel request) failed.
struct ProgressFailed {
    std::string code;
    std::string message;
};
/// A settled answer of a progress hook; no answer (an empty optional) means still pending.
using ProgressAnswer = std::variant<ProgressCompleted, ProgressCancelled, ProgressFailed>;

}  // namespace vesk_ui
