/*
 * Drives a FrameLoop from a line-based JSON protocol. Other threads post raw lines and mark the
 * end of input under a mutex. pump, on the loop's thread, takes lines one at a time, parses them,
 * turns each into synthetic input, semantic actions or operations through handle, and writes one
 * JSON answer per command. An idle command parks a pending answer that holds back every later line
 * until the loop reports idle or the command's deadline passes. The session counts as finished
 * once quit is answered, or once input has ended with no queued line and no pending idle.
 */
#include "automation/automation_session.h"

#include <chrono>

#include "vesk_ui/frame_loop.h"

namespace vesk_ui {

namespace {

using nlohmann::json;

/// A failed command: the text goes into the error answer.
struct CommandError {
    std::string message;
};

// Error answers echo the request id, or null when the request had no usable id, so the client can
// match them to commands.
json error_answer(const json& id, const std::string& message) {
    return {{"id", id}, {"ok", false}, {"error", message}};
}

// A field that is present but set to JSON null counts as absent, so defaults apply to it too.
const json* field(const json& request, const char* name) {
    auto it = request.find(name);
    return it == request.end() || it->is_null() ? nullptr : &*it;
}

// An absent field takes the fallback when one is given and is an error otherwise; a present field
// of the wrong type is always an error, even when a fallback exists.
double number_field(const json& request, const char* name, std::optional<double> fallback = std::nullopt) {
    const json* v = field(request, name);
    if (!v) {
        if (fallback) return *fallback;
        throw CommandError{std::string("missing number field \"") + name + "\""};
    }
    if (!v->is_number()) throw CommandError{std::string("field \"") + name + "\" must be a number"};
    return v->get<double>();
}

std::string string_field(const json& request, const char* name,
                         std::optional<std::string> fallback = std::nullopt) {
    const json* v = field(request, name);
    if (!v) {
        if (fallback) return *fallback;
        throw CommandError{std::string("missing text field \"") + name + "\""};
    }
    if (!v->is_string()) throw CommandError{std::string("field \"") + name + "\" must be a text"};
    return v->get<std::string>();
}

bool bool_field(const json& request, const char* name, bool fallback) {
    const json* v = field(request, name);
    if (!v) return fallback;
    if (!v->is_boolean()) throw CommandError{std::string("field \"") + name + "\" must be true or false"};
    return v->get<bool>();
}

// Each entry sets one flag, so duplicates are harmless. A non-text entry becomes an empty name and
// is rejected, and its raw JSON is quoted in the message.
Modifiers parse_mods(const json& request) {
    Modifiers mods;
    const json* v = field(request, "mods");
    if (!v) return mods;
    if (!v->is_array()) throw CommandError{"field \"mods\" must be a list"};
    for (const auto& m : *v) {
        const std::string name = m.is_string() ? m.get<std::string>() : "";
        if (name == "ctrl") {
            mods.ctrl = true;
        } else if (name == "shift") {
            mods.shift = true;
        } else if (name == "alt") {
            mods.alt = true;
        } else if (name == "super") {
            mods.super = true;
        } else {
            throw CommandError{"unknown modifier " + m.dump() + " (expected ctrl, shift, alt or super)"};
        }
    }
    return mods;
}

// Checks that the text is exactly one UTF-8 sequence by reading the length from the lead byte. For
// example, "é" is two bytes with lead 0xC3; 0xC3 >> 5 is 0x6, so the length is 2, which matches
// the size. "ab" gives a length of 1 against a size of 2 and is rejected.
bool is_single_character(const std::string& s) {
    if (s.empty()) return false;
    const auto lead = static_cast<unsigned char>(s[0]);
    const std::size_t len = lead < 0x80           ? 1
                            : (lead >> 5) == 0x6  ? 2
                            : (lead >> 4) == 0xe  ? 3
                            : (lead >> 3) == 0x1e ? 4
                                                  : 0;
    return len == s.size();
}

// Named keys are tried first, then a literal space, and only then a single character, so a name
// that is a key name never becomes typed text.
Key parse_key(const std::string& name) {
    if (auto named = named_key_from_name(name)) return Key::named_key(*named);
    if (name == " ") return Key::named_key(NamedKey::Space);
    if (is_single_character(name)) return Key::character(name);
    throw CommandError{"unknown key \"" + name + "\""};
}

PointerButton parse_button(const std::string& name) {
    if (name == "left") return PointerButton::Left;
    if (name == "right") return PointerButton::Right;
    if (name == "middle") return PointerButton::Middle;
    throw CommandError{"unknown button \"" + name + "\" (expected left or right)"};
}

// Without an answer the value is the text "pending". Completion is the text "completed", and
// cancellation and failure become objects carrying their message, plus a code for failure.
json progress_json(const std::optional<ProgressAnswer>& answer) {
    if (!answer) return "pending";
    return std::visit(
        [](const auto& a) -> json {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, ProgressCompleted>) {
                return "completed";
            } else if constexpr (std::is_same_v<T, ProgressCancelled>) {
                return json{{"cancelled", a.message}};
            } else {
                return json{{"failed", {{"code", a.code}, {"message", a.message}}}};
            }
        },
        *answer);
}

}  // namespace

AutomationSession::AutomationSession(std::function<void(const std::string&)> write_answer)
    : write_answer_(std::move(write_answer)) {}

void AutomationSession::post(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void AutomationSession::close_input() {
    std::lock_guard lock(mutex_);
    input_closed_ = true;
}

bool AutomationSession::has_ready_work() const {
    std::lock_guard lock(mutex_);
    // While an idle is pending, queued lines are not ready, which keeps the caller from pumping
    // until the deadline or idleness.
    return !pending_idle_ && !lines_.empty();
}

std::optional<Clock::time_point> AutomationSession::deadline() const {
    std::lock_guard lock(mutex_);
    if (pending_idle_) return pending_idle_->deadline;
    return std::nullopt;
}

bool AutomationSession::finished() const {
    std::lock_guard lock(mutex_);
    return quit_answered_ || (input_closed_ && lines_.empty() && !pending_idle_);
}

void AutomationSession::answer(const json& a) {
    write_answer_(a.dump());
}

// Returns true when nothing is pending or the pending idle has just been answered. At the deadline
// it answers with idle false instead of waiting any longer.
bool AutomationSession::settle_idle(FrameLoop& loop, Clock::time_point now) {
    if (!pending_idle_) return true;
    const bool idle = loop.is_idle();
    if (!idle && now < pending_idle_->deadline) return false;
    answer({{"id", pending_idle_->id}, {"ok", true}, {"idle", idle}});
    pending_idle_.reset();
    return true;
}

void AutomationSession::pump(FrameLoop& loop, Clock::time_point now) {
    for (;;) {
        if (!settle_idle(loop, now)) return;
        std::string line;
        {
            std::lock_guard lock(mutex_);
            // Lines are taken one at a time under the lock, and the command runs outside it, so
            // post can keep queuing from other threads while a command is handled.
            if (lines_.empty() || quit_answered_) return;
            line = std::move(lines_.front());
            lines_.pop_front();
        }
        // Blank lines get no answer at all, not even an error.
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;  // blank lines are not commands
        // Parsing without exceptions marks bad text as discarded instead of throwing.
        json request = json::parse(line, nullptr, false);
        if (request.is_discarded()) {
            answer(error_answer(nullptr, "malformed command: not a JSON object"));
            continue;
        }
        if (auto a = handle(request, loop, now)) answer(*a);
        // Time is re-read after each command because handling can take a while, and a later idle
        // deadline is measured from this value.
        now = Clock::now();
    }
}

std::optional<json> AutomationSession::handle(const json& request, FrameLoop& loop, Clock::time_point now) {
    if (!request.is_object()) return error_answer(nullptr, "malformed command: not a JSON object");
    // The id is copied as given, of any JSON type, so every answer can echo it.
    const json id = request.contains("id") ? request["id"] : json(nullptr);
    try {
        const json* cmd_field = field(request, "cmd");
        if (!cmd_field || !cmd_field->is_string()) throw CommandError{"missing text field \"cmd\""};
        const std::string cmd = cmd_field->get<std::string>();
        json ok{{"id", id}, {"ok", true}};
        // Client coordinates are logical pixels and are multiplied by this scale before delivery.
        // For example, x 10 at scale 2 is delivered as 20.
        const double scale = loop.platform().scale();

        if (cmd == "tree") {
            auto tree = loop.accessibility_tree();
            ok["tree"] = tree ? access_node_to_json(*tree) : json(nullptr);
            // Bounds are logical pixels; this many physical pixels make one.
            ok["scale"] = scale;
            return ok;
        }
        if (cmd == "act") {
            const std::string target = string_field(request, "target");
            const std::string action_name = string_field(request, "action", "activate");
            auto kind = semantic_action_from_name(action_name);
            if (!kind) throw CommandError{"unknown action \"" + action_name + "\""};
            SemanticAction action{*kind, {}};
            // Only SetValue reads a value field, and for it the field is required.
            if (*kind == SemanticActionKind::SetValue) action.value = string_field(request, "value");
            ok["handled"] = loop.perform_semantic_action(target, action);
            loop.run_frame();
            return ok;
        }
        if (cmd == "key") {
            const Key key = parse_key(string_field(request, "key"));
            const Modifiers mods = parse_mods(request);
            // A key command always sends a press followed by its release, with the same modifiers
            // on both.
            loop.deliver(KeyEvent{key, KeyState::Pressed, mods, false});
            loop.deliver(KeyEvent{key, KeyState::Released, mods, false});
            loop.run_frame();
            return ok;
        }
        if (cmd == "text") {
            loop.deliver(TextInputEvent{string_field(request, "text")});
            loop.run_frame();
            return ok;
        }
        if (cmd == "pointer") {
            const Point p{number_field(request, "x") * scale, number_field(request, "y") * scale};
            const PointerButton button = parse_button(string_field(request, "button", "left"));
            const std::string action = string_field(request, "action", "click");
            const Modifiers mods = parse_mods(request);
            // The action is checked before any event goes out, so a bad action delivers nothing.
            if (action != "move" && action != "press" && action != "release" && action != "click") {
                throw CommandError{"unknown pointer action \"" + action + "\""};
            }
            // The pointer always moves to the point first, so press and release land where the
            // loop believes the pointer is. Click sends both press and release with a click count
            // of 1.
            loop.deliver(PointerMoveEvent{p, scale, mods});
            if (action == "press" || action == "click") {
                loop.deliver(PointerButtonEvent{p, scale, button, KeyState::Pressed, 1, mods});
            }
            if (action == "release" || action == "click") {
                loop.deliver(PointerButtonEvent{p, scale, button, KeyState::Released, 1, mods});
            }
            loop.run_frame();
            return ok;
        }
        if (cmd == "wheel") {
            const Point p{number_field(request, "x") * scale, number_field(request, "y") * scale};
            const std::string unit = string_field(request, "unit", "lines");
            // The unit is checked before the WheelEvent is built, so its type test on "lines" only
            // has two outcomes left.
            if (unit != "lines" && unit != "pixels")
                throw CommandError{"unknown wheel unit \"" + unit + "\""};
            WheelEvent wheel{p,
                             scale,
                             number_field(request, "dx", 0.0),
                             number_field(request, "dy", 0.0),
                             unit == "lines" ? WheelUnit::Lines : WheelUnit::Pixels,
                             parse_mods(request)};
            loop.deliver(PointerMoveEvent{p, scale, wheel.mods});
            loop.deliver(wheel);
            loop.run_frame();
            return ok;
        }
        if (cmd == "resize") {
            const double w = number_field(request, "width");
            const double h = number_field(request, "height");
            // The bounds are inclusive, so 1 and 16384 are both accepted.
            if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) {
                throw CommandError{"width and height must be between 1 and 16384"};
            }
            loop.resize(Size{w, h});
            loop.run_frame();
            return ok;
        }
        if (cmd == "idle") {
            const double timeout_ms = number_field(request, "timeout_ms", 5000.0);
            if (timeout_ms < 0) throw CommandError{"field \"timeout_ms\" must not be negative"};
            loop.run_frame();  // lets the per-frame hook pick up what arrived before deciding
            // The deadline is measured from the caller's time. For example, a default 5000 ms idle
            // pumped at time T gives up at T plus 5 s. Setting pending_idle_ makes pump stop
            // taking lines until it settles.
            pending_idle_ = PendingIdle{id, now + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double, std::milli>(timeout_ms))};
            if (settle_idle(loop, Clock::now())) return std::nullopt;  // answered already
            return std::nullopt;
        }
        if (cmd == "screenshot") {
            const std::string path = string_field(request, "path");
            if (!loop.write_screenshot(path)) throw CommandError{"could not write the screenshot to " + path};
            return ok;
        }
        if (cmd == "operation") {
            const json* payload = field(request, "payload");
            if (!payload) throw CommandError{"missing field \"payload\""};
            OperationRequest op;
            op.kind = string_field(request, "kind", "db_client.operation");
            op.payload_json = payload->dump();
            op.mode =
                bool_field(request, "tracked", false) ? OperationMode::Tracked : OperationMode::Immediate;
            if (op.mode == OperationMode::Tracked)
                op.invocation_id = "automation-" + std::to_string(next_invocation_++);
            const OperationResult result = loop.perform_operation(op);
            std::visit(
                [&ok, &op](const auto& r) {
                    using T = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<T, OperationDone>) {
                        ok["result"] = "done";
                        if (op.mode == OperationMode::Tracked) ok["invocation"] = op.invocation_id;
                    } else if constexpr (std::is_same_v<T, OperationDeclined>) {
                        ok["result"] = "declined";
                    } else {
                        // Any other result variant is reported by putting its message text in
                        // place of "done" or "declined".
                        ok["result"] = r.message;
                    }
                },
                result);
            loop.run_frame();
            return ok;
        }
        if (cmd == "progress") {
            const std::string invocation = string_field(request, "invocation");
            const bool cancel = bool_field(request, "cancel", false);
            ok["progress"] = progress_json(loop.operation_progress(
                invocation, cancel ? ProgressRequest::Cancel : ProgressRequest::Poll));
            loop.run_frame();
            return ok;
        }
        if (cmd == "quit") {
            {
                std::lock_guard lock(mutex_);
                // Set under the lock because finished() reads it from other threads. Once set,
                // pump takes no further lines.
                quit_answered_ = true;
            }
            loop.request_quit();
            return ok;
        }
        throw CommandError{"unknown command \"" + cmd + "\""};
    } catch (const CommandError& e) {
        return error_answer(id, e.message);
    } catch (const std::exception& e) {
        // nlohmann throws on values it cannot convert; a bad line must never end the session.
        return error_answer(id, std::string("malformed command: ") + e.what());
    }
}

}  // namespace vesk_ui
