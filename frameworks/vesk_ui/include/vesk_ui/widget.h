// The Widget interface every UI element implements, and the contexts the framework hands to it.
//
// Index:
//   1. Contexts (Context, EventContext, DrawContext)
//   2. Small answer types (CursorShape, TextInputKind, SizeConstraint, TextReview, availability)
//   3. Widget, its operations in the order the framework calls them, each with a default
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk_actions/resource.h"
#include "vesk_ui/access.h"
#include "vesk_ui/clipboard.h"
#include "vesk_ui/event.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/layout.h"
#include "vesk_ui/operation.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/workspace_document.h"

namespace vesk_ui {

namespace search {
class Provider;  // the search surface's provider interface
}
class ResourcePublisher;  // the action host's sink for resources a widget offers

/// The clock of frames and animations.
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------------------------
// 1. Contexts
// ---------------------------------------------------------------------------------------------------------------

/// Framework services available to every widget operation that may change state. UI thread only.
struct Context {
    /// The workspace document; null when the application runs without one.
    WorkspaceDocument* document = nullptr;
    Clipboard* clipboard = nullptr;
    const TextRenderer* text = nullptr;
    const Theme* theme = nullptr;
    /// The frame's instant.
    Clock::time_point now{};
};

/// The context of one input event. Set `handled` when the widget consumed the event.
struct EventContext : Context {
    /// Physical pixels per logical pixel; pointer positions in events are physical.
    double scale = 1;
    bool handled = false;
};

/// What `draw` records into.
struct DrawContext {
    Scene& scene;
    /// The widget's rectangle in logical pixels.
    Rect rect;
    const TextRenderer& text;
    const Theme& theme;
    /// Applied to everything the widget records.
    Transform transform{};
    Clock::time_point now{};
};

// ---------------------------------------------------------------------------------------------------------------
// 2. Answer types
// ---------------------------------------------------------------------------------------------------------------

/// Mouse cursor shapes a widget can ask for.
enum class CursorShape : std::uint8_t {
    Default,
    Text,
    Pointer,
    RowResize,
    ColumnResize,
    Move,
    NotAllowed,
    Wait
};

/// The kind of text a focused widget accepts; the platform opens its input method for it.
enum class TextInputKind : std::uint8_t { Plain, Password, Multiline, Code };

/// A known or available size; an absent dimension is unknown or unbounded.
struct SizeConstraint {
    std::optional<double> width;
    std::optional<double> height;
};

/// What a screen reader's review of a text widget reads: the text, the caret and the selection (byte
/// offsets).
struct TextReview {
    std::string text;
    std::size_t caret = 0;
    std::optional<std::size_t> selection_anchor;
};

/// Tells widgets, when the framework refreshes control availability, what is going on around them.
struct ControlAvailability {
    /// A tracked operation is running, so controls that start one may be shown as unavailable.
    bool operation_running = false;
};

// ---------------------------------------------------------------------------------------------------------------
// 3. Widget
// ---------------------------------------------------------------------------------------------------------------

/// A UI element. The framework calls every operation on the UI thread; each has a default so a widget only
/// implements what it needs.
class Widget {
  public:
    virtual ~Widget() = default;

    /// Per-frame hook: called once at the start of every frame, before layout.
    virtual void on_frame(Context& cx) { (void)cx; }

    /// Registers this widget's layout node (and its children's) and returns its node.
    virtual NodeId build_layout(LayoutTree& tree) { return tree.new_node(); }

    /// The preferred size: the known dimension when given, else the available one, else a fallback.
    virtual Size measure(SizeConstraint known, SizeConstraint available) {
        return {known.width.value_or(available.width.value_or(0)),
                known.height.value_or(available.height.value_or(0))};
    }

    /// Reads the widget's rectangle from the laid-out tree (relative to `parent_offset`); runs every frame,
    /// so animations advance here.
    virtual void apply_layout(const LayoutTree& tree, NodeId node, Point parent_offset) {
        (void)tree, (void)node, (void)parent_offset;
    }

    /// Records the widget into the scene.
    virtual void draw(DrawContext& dc) { (void)dc; }

    /// Handles one input event; sets `cx.handled` when it consumed it.
    virtual void handle_event(const Event& event, EventContext& cx) { (void)event, (void)cx; }

    /// The child widgets that get layout nodes, focus, events and accessibility, in order.
    virtual std::vector<Widget*> children() { return {}; }

    /// A short type name for diagnostics and automation.
    virtual std::string_view type_name() const { return "Widget"; }

    /// The cursor to show with the pointer at `position` (logical pixels); nothing leaves it to others.
    virtual std::optional<CursorShape> cursor_shape(Point position) {
        (void)position;
        return std::nullopt;
    }

    /// Whether the widget has keyboard focus; nothing when it cannot take focus.
    virtual std::optional<bool> focus() const { return std::nullopt; }
    /// Gives or takes keyboard focus.
    virtual void set_focus(bool focused) { (void)focused; }

    /// The caret rectangle the input method anchors its window to (logical pixels), while text input is
    /// active.
    virtual std::optional<Rect> ime_cursor_rect() const { return std::nullopt; }

    /// The widget's accessibility node with its subtree, or nothing.
    virtual std::optional<AccessNode> accessibility() { return std::nullopt; }

    /// Performs an accessibility action addressed to the widget itself (`item` selects an entry of a
    /// list-like widget). True when performed.
    virtual bool perform_action(AccessAction action, std::optional<std::size_t> item) {
        (void)action, (void)item;
        return false;
    }

    /// Performs a semantic action addressed to a node by action id. True when handled.
    virtual bool perform_semantic_action(std::string_view id, const SemanticAction& action, Context& cx) {
        (void)id, (void)action, (void)cx;
        return false;
    }

    /// The kind of text input the widget accepts while focused; nothing when it takes no text.
    virtual std::optional<TextInputKind> text_input_kind() const { return std::nullopt; }

    /// True when local edits wait to be written to the document; the framework then calls `commit`.
    virtual bool needs_commit() const { return false; }
    /// Writes pending local edits to the document.
    virtual void commit(Context& cx) { (void)cx; }

    /// A control invocation (a resource action one of the widget's controls asked for), taken once. The
    /// framework resolves it to the action's payload and runs it through the operation hooks.
    virtual std::optional<vesk_actions::resource::ControlInvocation> take_control_invocation() {
        return std::nullopt;
    }

    /// The action ids the widget offers as control bindings; by default every action id of its tree.
    virtual std::vector<widget::SemanticActionBinding> control_action_bindings() {
        return widget::semantic_action_bindings(accessibility());
    }

    /// Lets the widget update which of its controls are available.
    virtual void refresh_control_action_availability(const ControlAvailability& availability) {
        (void)availability;
    }

    /// View state worth keeping across sessions (caret, scroll), or nothing.
    virtual std::optional<nlohmann::json> get_state() const { return std::nullopt; }
    /// Restores view state produced by `get_state`.
    virtual void set_state(const nlohmann::json& state) { (void)state; }

    /// What a screen reader reviews while the widget has focus, or nothing.
    virtual std::optional<TextReview> text_review() const { return std::nullopt; }

    /// Offers the widget's resources and their actions to the action host.
    virtual void publish_resources(ResourcePublisher& publisher) { (void)publisher; }

    /// Immediate operation hook. Declines by default.
    virtual OperationResult perform_operation(const OperationRequest& request, Context& cx) {
        (void)request, (void)cx;
        return OperationDeclined{};
    }

    /// Tracked operation hook: starts the operation under `request.invocation_id`. An immediate request is
    /// handed to `perform_operation`.
    virtual OperationResult perform_tracked_operation(const OperationRequest& request, Context& cx) {
        if (request.mode == OperationMode::Immediate) return perform_operation(request, cx);
        return OperationDeclined{};
    }

    /// Progress hook: polls or cancels the tracked operation `invocation_id`; nothing while it is pending (or
    /// unknown to the widget).
    virtual std::optional<ProgressAnswer> operation_progress(std::string_view invocation_id,
                                                             ProgressRequest request, Context& cx) {
        (void)invocation_id, (void)request, (void)cx;
        return std::nullopt;
    }

    /// The widget's search provider, or nothing.
    virtual std::shared_ptr<search::Provider> search_provider() { return nullptr; }

    /// True while the widget wants every pointer event, even outside its rectangle (a drag in progress).
    virtual bool captures_pointer() const { return false; }

    /// True while the widget needs further frames without input (animations, pending work).
    virtual bool needs_frame() const { return false; }

    /// True when the layout tree must be rebuilt; asking clears the request.
    virtual bool take_relayout_request() { return false; }
    /// The user asked to close the window (its close button, or Control+Q). True closes it now; false keeps
    /// it open (the root may ask first, and end the window later through `take_quit_request`).
    virtual bool close_requested(Context& cx) {
        (void)cx;
        return true;
    }
    /// True once the root decided to end the window after it declined a close request.
    virtual bool take_quit_request() { return false; }
};

}  // namespace vesk_ui
