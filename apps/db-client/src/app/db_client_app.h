#pragma once
// DbClientApp: the root widget of the window. It owns the database-side model (SessionState), the query
// tab's child widgets, the data views' states and the purely visual state of the workspace.
//
// The implementation is split by role:
//   state.cpp          construction, per-frame hook, frame requests
//   layout.cpp         sidebar animation and the workspace geometry
//   input.cpp          event routing, shortcuts, the Run path
//   draw.cpp           painting the workspace and recording hit rectangles
//   accessibility.cpp  the accessibility tree and semantic actions
//   operations.cpp     the operation executor and its framework hooks

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/query_children.h"
#include "db/session.h"
#include "document/client_operation.h"
#include "vesk_ui/action_host.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/empty_state.h"
#include "vesk_ui/widget/nav_split.h"
#include "vesk_ui/widget/status_bubble.h"
#include "views/connection_dialog.h"
#include "views/grid.h"
#include "views/schema_tree.h"

namespace db_client {

/// The three workspace tabs, Query first.
enum class WorkspaceTab { Query, Data, Structure };

/// The user's explicit sidebar choice; automatic follows the window width.
enum class SidebarChoice { Automatic, Open, Closed };

/// Whether the previous layout was narrow.
enum class LastNarrow { Unknown, Yes, No };

/// Windows narrower than this show the sidebar as an overlay.
inline constexpr double kNarrowBreakpoint = 820;
/// Width of the navigator sidebar.
inline constexpr double kSidebarWidth = 268;

/// A tracked operation started through the framework, until the worker reports completion.
struct TrackedOperation {
    std::string invocation_id;
};

/// The Snippets menu's rectangle under the Snippets button.
vesk_ui::Rect snippets_menu_rect(const vesk_ui::Rect& snippets_button);

/// The root widget. UI thread only.
class DbClientApp final : public vesk_ui::Widget {
  public:
    /// Builds the workspace around `sessions`; `sample_mode` keeps connections in memory only.
    DbClientApp(SessionState sessions, bool sample_mode);

    // ---- Widget
    // ------------------------------------------------------------------------------------------------
    void on_frame(vesk_ui::Context& cx) override;
    vesk_ui::NodeId build_layout(vesk_ui::LayoutTree& tree) override;
    vesk_ui::Size measure(vesk_ui::SizeConstraint known, vesk_ui::SizeConstraint available) override;
    void apply_layout(const vesk_ui::LayoutTree& tree, vesk_ui::NodeId node,
                      vesk_ui::Point parent_offset) override;
    void draw(vesk_ui::DrawContext& dc) override;
    void handle_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) override;
    std::vector<vesk_ui::Widget*> children() override;
    std::string_view type_name() const override { return "DbClientApp"; }
    std::optional<vesk_ui::CursorShape> cursor_shape(vesk_ui::Point position) override;
    std::optional<bool> focus() const override;
    std::optional<vesk_ui::Rect> ime_cursor_rect() const override;
    std::optional<vesk_ui::TextInputKind> text_input_kind() const override;
    std::optional<vesk_ui::AccessNode> accessibility() override;
    bool perform_action(vesk_ui::AccessAction action, std::optional<std::size_t> item) override;
    bool perform_semantic_action(std::string_view id, const vesk_ui::SemanticAction& action,
                                 vesk_ui::Context& cx) override;
    std::optional<vesk_actions::resource::ControlInvocation> take_control_invocation() override;
    void refresh_control_action_availability(const vesk_ui::ControlAvailability& availability) override;
    std::optional<nlohmann::json> get_state() const override;
    void set_state(const nlohmann::json& state) override;
    std::optional<vesk_ui::TextReview> text_review() const override;
    vesk_ui::OperationResult perform_operation(const vesk_ui::OperationRequest& request,
                                               vesk_ui::Context& cx) override;
    vesk_ui::OperationResult perform_tracked_operation(const vesk_ui::OperationRequest& request,
                                                       vesk_ui::Context& cx) override;
    std::optional<vesk_ui::ProgressAnswer> operation_progress(std::string_view invocation_id,
                                                              vesk_ui::ProgressRequest request,
                                                              vesk_ui::Context& cx) override;
    bool captures_pointer() const override;
    /// The SQL editor's unsaved typing: the framework asks only the root, so the root answers for its editor.
    bool needs_commit() const override;
    /// Writes the SQL editor's typing to the workspace document.
    void commit(vesk_ui::Context& cx) override;
    bool needs_frame() const override;
    bool take_relayout_request() override;

    // ---- Layout (layout.cpp)
    // -----------------------------------------------------------------------------------
    /// Advances the sidebar animation one step for the current `root_rect`.
    void step_sidebar(vesk_ui::Clock::time_point now);
    /// Recomputes every workspace rectangle from `root_rect`, the metrics and the sidebar state.
    void layout_workspace();
    /// True when the window is narrower than the breakpoint.
    bool is_narrow() const { return root_rect.width() < kNarrowBreakpoint; }
    /// The sidebar's effective open state: the explicit choice, else open when wide (if `open_when_wide`).
    bool sidebar_effectively_open() const;
    /// Toggles the sidebar against its effective state.
    void toggle_sidebar();
    /// Closes the sidebar explicitly (overlay scrim, Escape, choosing a table).
    void close_sidebar();
    /// True while sidebar rows and buttons take clicks.
    bool sidebar_accepts_clicks() const;
    /// Where the flap's progress is heading: 1 shown, 0 hidden.
    double sidebar_target() const;
    /// True when the sidebar toggle button is shown.
    bool toggle_visible() const;

    // ---- Editor height (query_children.cpp)
    // ----------------------------------------------------------------------
    void set_editor_height(bool manual, double height);
    void adjust_editor_height(double delta);
    void open_resize_menu();
    void apply_child_commands();
    /// Replaces the editor text by snippet `index` (a diffed splice when a document is bound).
    void insert_snippet(std::size_t index, vesk_ui::Context& cx);

    // ---- Input (input.cpp)
    // ---------------------------------------------------------------------------------------
    /// The global shortcuts; true when the key was taken.
    bool handle_shortcut(const vesk_ui::KeyEvent& key);
    /// Runs the editor's SQL, or parks it for confirmation when it may change data or schema.
    void run_editor_query();
    /// The editor's current text.
    std::string editor_sql() const;
    /// Runs the parked statement.
    void confirm_pending();
    /// Discards the parked statement.
    void cancel_pending();
    /// Sends one statement to the active connection.
    void run_sql(std::string sql);
    /// Makes a tab current (Data requests the selected table's rows again).
    void switch_tab(WorkspaceTab tab);
    /// Opens the connection dialog on an empty form.
    void open_connection_dialog();
    /// Registers a connection saved in the dialog.
    void add_connection(ConnectionRecord record, vesk_ui::Context& cx);
    /// Removes connection `index`.
    void remove_connection(std::size_t index, vesk_ui::Context& cx);
    /// Cancels the running query; true when a cancel was issued.
    bool cancel_running_query();

    // ---- Drawing helpers (draw.cpp)
    // ------------------------------------------------------------------------------
    /// The status bubble's text: the connection line and the state word joined by "  ·  ".
    std::string status_bubble_text() const;

    // ---- Operations (operations.cpp)
    // -----------------------------------------------------------------------------
    /// Executes a local operation; the refusal text on failure.
    std::optional<std::string> execute_operation(const DbClientOperation& operation);

    // ---- State
    // -----------------------------------------------------------------------------------------------------
    SessionState sessions;
    WorkspaceTab current_tab = WorkspaceTab::Query;
    QueryEditorChild query_editor;
    QueryDivider divider;
    QueryResizeMenu resize_menu;
    GridView query_grid;
    GridView data_grid;
    ConnectionDialog connection_dialog;
    vesk_ui::EmptyState empty_state;
    SchemaTree schema_tree;
    vesk_ui::action_host::ActionHost action_host;
    vesk_ui::StatusBubble status_bubble;
    std::optional<std::string> last_status_text;
    /// The workspace document's problem (edits not saved, a damaged change skipped), empty when none.
    std::string workspace_status;

    vesk_ui::FlapState flap;
    SidebarChoice sidebar_open = SidebarChoice::Automatic;
    LastNarrow last_narrow = LastNarrow::Unknown;
    bool open_when_wide = true;
    vesk_ui::Clock::time_point last_layout_instant;

    bool manual_editor_height = false;
    double editor_height = 0;

    vesk_ui::Rect root_rect, sidebar_rect, main_rect, scrim_rect, toolbar_rect, editor_rect, divider_rect,
        status_rect, empty_state_rect;
    double header_band_height = 38;
    double toolbar_band_height = 40;
    double status_strip_height = 26;
    double tab_height = 26;
    double band_inset = 6;

    std::vector<std::pair<WorkspaceTab, vesk_ui::Rect>> tab_hits;
    std::vector<std::pair<std::size_t, vesk_ui::Rect>> connection_row_hits;
    std::vector<std::pair<std::size_t, vesk_ui::Rect>> connection_remove_hits;
    vesk_ui::Rect run_button_rect, snippets_button_rect, cancel_button_rect, new_connection_button_rect,
        toggle_rect, confirm_run_rect, confirm_cancel_rect;

    vesk_ui::Point pointer;
    bool run_button_hovered = false;
    std::optional<std::size_t> hovered_connection;
    std::optional<std::pair<double, double>> divider_drag;  ///< (start pointer y, start editor height)
    bool snippets_open = false;
    std::optional<std::string> pending_confirmation;
    std::uint64_t seen_result_generation = UINT64_MAX;
    std::uint64_t seen_data_generation = UINT64_MAX;
    std::optional<Uuid> pending_active_connection;
    std::optional<TrackedOperation> tracked_operation;
    bool sample_mode;
    bool document_seeded = false;
    bool layout_dirty = false;
    bool redraw_requested = true;
    bool status_preview = false;

  private:
    struct ChildShape {
        bool has_connections;
        bool menu_open;
        WorkspaceTab tab;
        friend bool operator==(const ChildShape&, const ChildShape&) = default;
    };
    ChildShape child_shape() const;
    void sync_connections_from_document(vesk_ui::Context& cx);
    std::optional<ChildShape> last_child_shape_;

    // Input routing steps (input.cpp).
    void route_pointer_move(const vesk_ui::PointerMoveEvent& move, vesk_ui::EventContext& cx);
    void route_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx);
    void route_wheel(const vesk_ui::WheelEvent& wheel, vesk_ui::EventContext& cx);
    void route_button(const vesk_ui::PointerButtonEvent& button, vesk_ui::EventContext& cx);
    bool press_sidebar(vesk_ui::Point p, vesk_ui::Context& cx);
    bool press_query_tab(vesk_ui::Point p, vesk_ui::Context& cx);

    // Drawing steps (draw.cpp).
    void update_metrics(const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme);
    void sync_grids(const vesk_ui::TextRenderer& text);
    void draw_header(vesk_ui::DrawContext& dc);
    void draw_data_tab(vesk_ui::DrawContext& dc);
    void draw_structure_tab(vesk_ui::DrawContext& dc);
    void draw_query_tab(vesk_ui::DrawContext& dc);
    void draw_status_strip(vesk_ui::DrawContext& dc);
    void draw_snippets_menu(vesk_ui::DrawContext& dc);
    void draw_sidebar(vesk_ui::DrawContext& dc);
    void draw_toggle(vesk_ui::DrawContext& dc);
    void draw_status_bubble(vesk_ui::DrawContext& dc);

    // Accessibility (accessibility.cpp).
    vesk_ui::AccessNode navigator_node() const;
    vesk_ui::AccessNode workspace_node();
};

}  // namespace db_client
