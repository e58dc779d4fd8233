// The frame loop: per-frame hook, layout, draw into a Scene, present only when the scene changed. Frames come
// on input, on wake() and, paced at the display rate, while the root needs frames; otherwise the loop blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_ui/access.h"
#include "vesk_ui/app.h"
#include "vesk_ui/operation.h"
#include "vesk_ui/platform.h"
#include "vesk_ui/render/raster.h"
#include "vesk_ui/scene.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/workspace_document.h"

namespace vesk_ui {

class AutomationSession;

/// Counters of a loop's work, readable from any thread.
struct FrameStats {
    std::uint64_t frames = 0;    ///< frames run (hook, layout, draw)
    std::uint64_t presents = 0;  ///< frames rasterised and shown
};

/// Runs one root widget on one platform. All methods but `request_quit`, `stats` and `wake` are for the UI
/// thread (the thread that calls `run`).
class FrameLoop {
  public:
    FrameLoop(Platform& platform, std::unique_ptr<Widget> root, App& app, Theme theme,
              std::unique_ptr<WorkspaceDocument> document = nullptr);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    /// Runs frames until `request_quit` (or the platform's quit request). The global wake() reaches this loop
    /// while it runs.
    void run();
    /// Makes `run` return after the current iteration. Thread-safe.
    void request_quit();
    /// Wakes the loop for a frame. Thread-safe.
    void wake();

    /// Runs one frame now, unpaced: hook, layout, draw, present when changed.
    void run_frame();
    /// Runs frames (paced) until the loop is idle or `timeout` passes; true when idle.
    bool run_until_idle(std::chrono::milliseconds timeout);
    /// True when no frame is wanted: the root needs none, no event waits and the document has nothing
    /// pending.
    bool is_idle() const;
    /// True while the root, a wake or the document asks for another frame.
    bool wants_frame() const;

    /// Delivers an input event to the root widget (updating cursor and text input) and asks for a frame.
    void deliver(const Event& event);
    /// Changes the content size (logical pixels) and relays out.
    void resize(Size size);

    /// The root's accessibility tree with the child widgets' nodes in place (a window node when the root has
    /// none).
    std::optional<AccessNode> accessibility_tree();
    /// Performs a semantic action on the node whose id or action id is `target`: the root first, then the
    /// child widgets in order. True when one handled it.
    bool perform_semantic_action(std::string_view target, const SemanticAction& action);
    /// Hands an operation to the root's hooks (tracked ones under their invocation id).
    OperationResult perform_operation(const OperationRequest& request);
    /// Asks the root's progress hook about a tracked operation.
    std::optional<ProgressAnswer> operation_progress(std::string_view invocation_id, ProgressRequest request);

    /// The scene of the last frame.
    const Scene& last_scene() const { return last_scene_; }
    /// The last frame rasterised at the platform's scale.
    render::Image render_image() const;
    /// Writes the last frame as PNG; false when the file could not be written.
    bool write_screenshot(const std::filesystem::path& path) const;

    /// Answers automation lines (one JSON object per line) through `write_answer`. Call before `run`.
    void enable_automation(std::function<void(const std::string&)> write_answer);
    /// Queues one automation line from any thread and wakes the loop.
    void post_automation_line(std::string line);
    /// Tells the loop that no further automation lines will come; it quits once the queued ones are answered.
    void close_automation_input();
    /// Switches to `theme` at the next frame (the desktop's dark or light preference changed); any thread.
    void post_theme(Theme theme);

    /// Receives the control invocations widgets hand over (see Widget::take_control_invocation), once per
    /// frame on the UI thread. The action host installs it: it resolves the invocation's address to the
    /// resource's action and runs it through the root's operation hooks. Without a handler invocations are
    /// dropped.
    using ControlInvocationHandler =
        std::function<void(const vesk_actions::resource::ControlInvocation&, Widget& root, Context& cx)>;
    /// Installs the handler for control invocations.
    void set_control_invocation_handler(ControlInvocationHandler handler) {
        control_invocation_handler_ = std::move(handler);
    }

    /// The root widget.
    Widget& root() { return *root_; }
    /// The platform.
    Platform& platform() { return platform_; }
    /// The text renderer frames draw with.
    const TextRenderer& text_renderer() const { return text_; }
    /// The theme frames draw with.
    const Theme& theme() const { return theme_; }
    /// Frame and present counters.
    FrameStats stats() const { return {frames_.load(), presents_.load()}; }
    /// The interval between paced frames.
    Clock::duration frame_period() const { return period_; }

  private:
    Context make_context(Clock::time_point now);
    // Offers the close to the root; quits when it agrees.
    void request_close();
    void handle_platform_event(const PlatformEvent& event);
    void update_window_services();
    void run_control_invocations(Context& cx);
    std::optional<Clock::time_point> next_deadline(Clock::time_point now) const;
    bool frame_due(Clock::time_point now) const;

    Platform& platform_;
    std::unique_ptr<Widget> root_;
    App& app_;
    Theme theme_;
    std::unique_ptr<WorkspaceDocument> document_;
    TextRenderer text_;
    LayoutTree tree_;
    std::optional<NodeId> root_node_;
    bool relayout_ = true;
    Scene scene_;
    Scene last_scene_;
    std::optional<std::uint64_t> presented_hash_;
    bool force_present_ = true;
    bool frame_wanted_ = true;
    /// The character of the last key press when the root took it as a shortcut: the text it types next is
    /// dropped.
    std::string shortcut_text_;
    std::optional<Clock::time_point> last_frame_;
    Clock::duration period_;
    std::string applied_title_;
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> presents_{0};
    std::unique_ptr<AutomationSession> automation_;
    ControlInvocationHandler control_invocation_handler_;
    std::mutex theme_mutex_;
    /// A theme posted from another thread, taken at the next frame.
    std::optional<Theme> posted_theme_;
};

}  // namespace vesk_ui
