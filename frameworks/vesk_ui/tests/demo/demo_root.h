// A small root widget that exercises the whole UI layer: drawing, text, theme helpers, stock widgets,
// accessibility, semantic actions, operation hooks and animations. Used by the tests and the window test.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk_ui/widget.h"
#include "vesk_ui/widget/button.h"
#include "vesk_ui/widget/context_menu.h"
#include "vesk_ui/widget/empty_state.h"
#include "vesk_ui/widget/nav_split.h"
#include "vesk_ui/widget/status_bubble.h"

namespace demo {

/// How the demo starts.
struct DemoOptions {
    int clicks = 0;
    bool show_placeholder = false;
};

/// The demo's root widget.
class DemoRoot final : public vesk_ui::Widget {
  public:
    explicit DemoRoot(DemoOptions options = {});

    // Observations for tests (the counters are atomic so a test thread may read them while the loop runs).
    int clicks() const { return clicks_; }
    std::uint64_t frame_hooks() const { return frame_hooks_.load(); }
    /// Keeps needs_frame true until `until` (a stand-in for pending background work). Thread-safe.
    void keep_busy_until(vesk_ui::Clock::time_point until) { busy_until_ = until.time_since_epoch().count(); }
    /// The instants of every per-frame hook so far. Thread-safe.
    std::vector<vesk_ui::Clock::time_point> frame_times() const {
        std::lock_guard lock(frame_times_mutex_);
        return frame_times_;
    }
    vesk_ui::ContextMenu& menu() { return menu_; }
    vesk_ui::EmptyState& placeholder() { return placeholder_; }
    const vesk_ui::Rect& click_rect() const { return click_rect_; }
    const vesk_ui::Rect& menu_button_rect() const { return menu_button_rect_; }
    bool sidebar_open() const { return sidebar_target_ > 0.5; }
    const std::string& name() const { return name_; }

    // Widget
    void on_frame(vesk_ui::Context& cx) override;
    vesk_ui::NodeId build_layout(vesk_ui::LayoutTree& tree) override;
    void apply_layout(const vesk_ui::LayoutTree& tree, vesk_ui::NodeId node,
                      vesk_ui::Point parent_offset) override;
    void draw(vesk_ui::DrawContext& dc) override;
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) override;
    std::vector<vesk_ui::Widget*> children() override;
    std::string_view type_name() const override { return "DemoRoot"; }
    std::optional<vesk_ui::CursorShape> cursor_shape(vesk_ui::Point position) override;
    std::optional<vesk_ui::AccessNode> accessibility() override;
    bool perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                 vesk_ui::Context& cx) override;
    vesk_ui::OperationResult perform_operation(const vesk_ui::OperationRequest& request,
                                               vesk_ui::Context& cx) override;
    vesk_ui::OperationResult perform_tracked_operation(const vesk_ui::OperationRequest& request,
                                                       vesk_ui::Context& cx) override;
    std::optional<vesk_ui::ProgressAnswer> operation_progress(std::string_view invocation_id,
                                                              vesk_ui::ProgressRequest request,
                                                              vesk_ui::Context& cx) override;
    bool needs_frame() const override;
    bool take_relayout_request() override;

  private:
    struct TrackedWait {
        std::string invocation;
        vesk_ui::Clock::time_point done_at;
    };
    void click(vesk_ui::Clock::time_point now);
    void open_menu();
    void apply_menu_choice();

    std::atomic<int> clicks_;
    std::atomic<std::uint64_t> frame_hooks_{0};
    std::atomic<vesk_ui::Clock::rep> busy_until_{0};
    mutable std::mutex frame_times_mutex_;
    std::vector<vesk_ui::Clock::time_point> frame_times_;
    bool placeholder_visible_;
    bool last_placeholder_visible_ = false;
    bool last_menu_open_ = false;
    std::string name_ = "nobody";
    vesk_ui::EmptyState placeholder_;
    vesk_ui::ContextMenu menu_;
    vesk_ui::StatusBubble bubble_;
    vesk_ui::FlapState flap_;
    double sidebar_target_ = 1.0;
    std::optional<vesk_ui::Clock::time_point> last_layout_;
    std::optional<TrackedWait> tracked_;
    vesk_ui::Rect root_rect_;
    vesk_ui::Rect content_rect_;
    vesk_ui::Rect click_rect_;
    vesk_ui::Rect menu_button_rect_;
    vesk_ui::Point pointer_{-1, -1};
    std::optional<vesk_ui::NodeId> placeholder_node_;
};

}  // namespace demo
