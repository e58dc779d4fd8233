#pragma once
// DbClientApp: the root widget of the window. It owns the database-side model (SessionState), the query
// tab's child widgets, the data views' states and the purely visual state of the workspace.
//
// The implementation is split by role:
//   state.cpp          construction, per-frame hook (metrics, grid resets), frame requests
//   layout.cpp         sidebar animation, the workspace geometry and the status bubble's timing
//   input.cpp          event routing over the last frame's hit rectangles, shortcuts, the Run path
//   draw.cpp           painting the workspace and recording its hit rectangles; nothing else changes
//
// A frame runs: on_frame (metrics measured, replies applied, grids reset) -> apply_layout (every rectangle)
// -> draw (reads the state, records the scene and `hits`). Input between frames acts on `hits`.
//   accessibility.cpp  the accessibility tree and semantic actions
//   operations.cpp     the operation executor and its framework hooks

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/active_run.h"
#include "app/export_flow.h"
#include "app/grid_tools.h"
#include "app/layer_stack.h"
#include "app/pending_choice.h"
#include "app/query_children.h"
#include "app/sidebar_panel.h"
#include "app/status_strip.h"
#include "app/structure_tab.h"
#include "app/workspace_geometry.h"
#include "app/workspace_hits.h"
#include "app/workspace_password.h"
#include "db/session.h"
#include "document/catalogue_rebuilder.h"
#include "document/client_operation.h"
#include "document/doc.h"
#include "document/search_provider.h"
#include "vesk_ui/action_host.h"
#include "vesk_ui/portal.h"
#include "vesk_ui/portal_save_dialog.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/widget/empty_state.h"
#include "vesk_ui/widget/nav_split.h"
#include "vesk_ui/widget/text_input.h"
#include "views/command_palette.h"
#include "views/completion_popup.h"
#include "views/confirmation_card.h"
#include "views/connection_dialog.h"
#include "views/grid.h"
#include "views/schema_tree.h"
#include "views/value_viewer.h"
#include "views/workspace_password_prompt.h"

namespace db_client {

/// The three workspace tabs, Query first.
enum class WorkspaceTab { Query, Data, Structure };
/// The tabs in header order.
inline constexpr std::array<WorkspaceTab, 3> kWorkspaceTabs = {WorkspaceTab::Query, WorkspaceTab::Data,
                                                               WorkspaceTab::Structure};
/// A tab's label: "Query", "Data" or "Structure".
std::string_view tab_label(WorkspaceTab tab);

/// The Data tab's title: "schema.table   ·   rows 101–200 of 250", the total being the count, else the
/// server's estimate "≈N", else left out.
std::string data_page_title(const TableRef& table, std::uint64_t offset, std::size_t rows_on_page,
                            const TableInfo* info);

/// The Data tab's page sizes, in the order the page-size choice shows them.
inline constexpr std::array<std::uint64_t, 3> kDataPageSizes = {100, 500, 1000};
/// A page size as the choice shows it: "100", "500", "1,000".
std::string page_size_label(std::uint64_t size);
/// The Data tab's title while a filter applies: "schema.table   ·   rows 1–10 of 10" with the filtered
/// count, "… rows 1–10" without one.
std::string filtered_page_title(const TableRef& table, std::uint64_t offset, std::size_t rows_on_page,
                                std::optional<std::int64_t> count);

/// The choices of the menu under the Run button, in its order.
enum class RunChoice { Run, StatementAtCaret, Script };

/// The user's explicit sidebar choice; automatic follows the window width.
enum class SidebarChoice { Automatic, Open, Closed };

/// The keyboard regions F6 and Shift+F6 move between (`focus_regions` gives their order).
enum class FocusRegion {
    Connections,
    SchemaTree,
    Tabs,
    Editor,
    Grid,
    TreeFilter,
    SavedQueries,
    History,
    DataFilter
};

/// The layers that, while shown, take every pointer press, wheel and key and stand in for the workspace in
/// the accessibility tree; `top_modal` names the topmost one (the layer stack's top, else the overlay
/// sidebar, which the window's width decides).
enum class ModalLayer {
    None,
    SaveDialog,
    WorkspacePassword,
    Dialog,
    Shortcuts,
    ErrorPanel,
    Card,
    SnippetsMenu,
    OverlaySidebar,
    Palette
};

/// Whether the previous layout was narrow.
enum class LastNarrow { Unknown, Yes, No };

/// Windows narrower than this show the sidebar as an overlay.
inline constexpr double kNarrowBreakpoint = 820;
/// Width of the navigator sidebar.
inline constexpr double kSidebarWidth = 268;

/// Run's shortcut hint: the command glyph on a Mac, the Control key's name elsewhere.
#ifdef __APPLE__
inline constexpr std::string_view kRunShortcutHint = "⌘↵";
#else
inline constexpr std::string_view kRunShortcutHint = "Ctrl+↵";
#endif

/// The text measurements the workspace geometry needs, taken in the per-frame hook.
struct WorkspaceMetrics {
    /// Label widths of the Query, Data and Structure tabs at 13 px.
    std::array<double, 3> tab_label_widths{40, 40, 70};
    /// Width of the Run button (at least 150).
    double run_button_width = 150;
    /// Width of the Snippets button (at least 110).
    double snippets_button_width = 110;
    /// Width of the Export CSV button.
    double export_button_width = 96;
    /// The theme's gap scale.
    double gap_scale = 1;
    friend bool operator==(const WorkspaceMetrics&, const WorkspaceMetrics&) = default;
};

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
    /// The catalogue's resources that are few (connections, results, saved queries …) and the workspace
    /// resource; tables, views and columns are resolved through the search provider.
    void publish_resources(vesk_ui::ResourcePublisher& publisher) override;
    std::shared_ptr<vesk_ui::search::Provider> search_provider() override;
    /// Closing the window while something is at stake asks first, once, on the close card.
    bool close_requested(vesk_ui::Context& cx) override;
    bool take_quit_request() override;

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
    /// Removes connection `index` (the built-in sample entry of the user's workspace is hidden instead).
    void remove_connection(std::size_t index, vesk_ui::Context& cx);
    /// Lists the built-in sample entry first again (`shown`) or hides it; remembered on this machine.
    void set_sample_entry_shown(bool shown);
    /// Whether `record`'s row offers the remove (×) button: every saved connection, and the user's
    /// workspace's sample entry (which it hides); the sample of sample mode has none.
    bool offers_remove(const ConnectionRecord& record) const;
    /// On the first frame of a workspace never used before (no connection entry, no editor text): the
    /// sample query goes into the editor and runs on the sample entry, so the window opens as useful as
    /// the sample does.
    void open_sample_on_first_launch(vesk_ui::Context& cx);
    /// Cancels the running query; true when a cancel was issued.
    bool cancel_running_query();

    // ---- Keyboard and modal layers (keyboard.cpp)
    // ----------------------------------------------------------------
    /// The topmost modal layer shown, or None.
    ModalLayer top_modal() const;
    /// Parks `choice` behind the confirmation card, whose keyboard focus starts on Cancel.
    void park(PendingChoice choice);
    /// What the shown card waits for, or null without a card.
    const PendingChoice* pending_choice() const;
    /// The regions F6 reaches now, in order (hidden ones left out).
    std::vector<FocusRegion> focus_regions() const;
    /// Moves the keyboard to the next (+1) or previous (-1) region.
    void move_region_focus(int direction);
    /// Gives the keyboard to a region (the editor takes its text focus along), or to none.
    void set_focus_region(std::optional<FocusRegion> region);
    /// The rectangle the focus ring of a region surrounds (its current row or cell for lists and the grid).
    std::optional<vesk_ui::Rect> focus_ring_rect() const;
    /// The grid of the current tab and its result, when it shows one.
    std::pair<GridView*, const QueryResult*> current_grid();
    /// Switches to the next (+1) or previous (-1) tab, wrapping.
    void step_tab(int direction);

    // ---- Statements, scripts, failures and transactions (script_run.cpp)
    // ------------------------------------------------------------------------
    /// Runs the selection, else the statement under the caret (briefly highlighted); asks first when it
    /// may change data or schema.
    void run_statement_at_caret();
    /// Runs every statement of the editor in order; asks once when any of them is destructive.
    void run_editor_script();
    /// Asks on the card to commit (true) or roll back (false) the open transaction.
    void ask_end_transaction(bool commit);
    /// Connects or removes at once, or first asks to roll back the live session's open transaction.
    void leave_session(LeaveRequest request, vesk_ui::Context& cx);
    /// What closing the window now would lose, in the close card's order.
    std::vector<CloseStake> close_stakes() const;
    /// Closes at once when nothing is at stake, else shows the close card (once: a second request while it
    /// is shown leaves it as it is).
    void request_close();
    /// Performs what the card agreed to that needs the frame's context (leaving a session, closing the
    /// window, a palette action); per frame.
    void perform_approved_choice(vesk_ui::Context& cx);
    /// Opens the panel with the whole failure message.
    void open_error_panel();
    /// What the card says for the pending question.
    CardText card_text() const;
    /// The card's answer: runs what it asked about (`run`), or drops it.
    void answer_card(bool run);
    /// Per frame: puts the caret on a new failure's position, and measures the marked line and the
    /// highlighted statement for drawing.
    void follow_failure_and_flash(vesk_ui::Context& cx);
    /// Draws the transaction indicator with its buttons in the toolbar.
    void draw_transaction_indicator(vesk_ui::DrawContext& dc);
    /// Draws the failure panel.
    void draw_error_panel(vesk_ui::DrawContext& dc);
    /// The failure panel's events.
    void handle_error_panel_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// The failure panel's rectangle and its Copy and Close buttons.
    struct ErrorPanelRects {
        vesk_ui::Rect panel, text, copy, close;
    };
    ErrorPanelRects error_panel_rects() const;
    /// True while the toolbar shows the transaction indicator.
    bool shows_transaction() const;
    // ---- Grid selection, clipboard and value viewer (grid_input.cpp)
    // ----------------------------------------------------------------------
    /// A press on a grid: gives it the keyboard, then selects, sorts, resizes or scrolls; a double click
    /// opens the value viewer; a right press selects the cell and opens the copy menu.
    void press_grid(GridSlot slot, const vesk_ui::PointerButtonEvent& button, vesk_ui::Point p,
                    vesk_ui::Context& cx);
    /// Pointer moves and releases for a grid drag and the value viewer; true when taken.
    bool route_grid_pointer(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// Keys while the grid or the value viewer has the keyboard; true when taken.
    bool handle_grid_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx);
    /// Events while the copy menu is open (it takes them all); false when it is closed.
    bool route_grid_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// Copies the current grid's selection to the clipboard; a refusal goes to the status strip.
    void copy_grid_selection(GridCopy format, vesk_ui::Context& cx);
    /// Opens the value viewer beside the current grid on its cursor's cell.
    void open_value_viewer();
    /// Closes the value viewer; the keyboard goes back to the grid when the viewer had it.
    void close_value_viewer();
    /// Asks where to save the value viewer's value and writes its bytes there (export flow).
    void save_value_to_file();
    /// Gives the value viewer the right part of its grid's area while it is open on the current tab.
    void layout_value_viewer();
    /// Draws the value viewer beside the grid of `slot` when it belongs there.
    void draw_value_viewer(vesk_ui::DrawContext& dc, GridSlot slot);
    /// Draws the open copy menu on top.
    void draw_grid_menu(vesk_ui::DrawContext& dc);
    /// The value viewer's accessibility node when it is shown beside the grid of `slot`.
    std::optional<vesk_ui::AccessNode> value_viewer_node(GridSlot slot);
    /// The grid copy commands and the viewer's close button as semantic actions.
    bool perform_grid_action(std::string_view id, const vesk_ui::SemanticAction& action,
                             vesk_ui::Context& cx);
    /// The slot of the grid the current tab shows.
    std::optional<GridSlot> current_grid_slot() const;
    /// Selects a foreign key's referenced table, staying on the Structure tab.
    void select_foreign_key_target(const intent::SelectTable& target);

    // ---- Data tab paging (data_paging.cpp)
    // ------------------------------------------------------------------------
    /// Requests the next (+1) or previous (-1) page of the selected table; false at either end.
    bool page_data(int direction);
    /// Alt+PgDn / Alt+PgUp while the data grid has the keyboard; true when taken.
    bool handle_data_paging_key(const vesk_ui::KeyEvent& key);
    /// True when there is a next (+1) or previous (-1) page to go to.
    bool can_page_data(int direction) const;
    /// Reads page `offset` of the selected table through `filter`; asks on the card first when the
    /// statement that reads it may change data or holds more than one statement.
    void request_data_page(std::string filter, std::uint64_t offset);
    /// Applies the filter field's condition from the first page (Enter in the field).
    void apply_data_filter();
    /// Empties the filter field and reads the table unfiltered again (Escape in the field).
    void clear_data_filter();
    /// Chooses how many rows a page holds and reads the page that keeps the first row shown.
    void set_data_page_size(std::uint64_t size);
    /// Places the page buttons, the page-size choice, the filter field and the grid on the Data tab.
    void layout_data_tab_items();
    /// Draws the Data tab's page buttons, page-size choice and filter field.
    void draw_data_controls(vesk_ui::DrawContext& dc);
    /// Presses in and keys for the filter field, and the Data tab's buttons; true when taken.
    bool route_data_tab_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// `table` with the grid's rows as children, its cursor's cell focused while the grid has the keyboard.
    vesk_ui::AccessNode grid_access_node(vesk_ui::AccessNode table, const GridView& grid,
                                         const QueryResult& result) const;
    /// The Data tab's controls and grid as accessibility nodes.
    std::vector<vesk_ui::AccessNode> data_tab_nodes();
    /// The Data tab's semantic actions; true when taken.
    bool perform_data_action(std::string_view id, const vesk_ui::SemanticAction& action);
    /// Per frame: a newly selected table starts with an empty filter field.
    void follow_selected_table();

    // ---- The menu under the Run button (run_menu.cpp)
    // ------------------------------------------------------------------------
    /// Opens the menu of run choices under the Run button, its first choice focused.
    void open_run_menu();
    /// Runs as the choice says.
    void run_choice(RunChoice choice);
    /// Events while the run menu is open (it takes them all); false when it is closed.
    bool route_run_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// Draws the arrow beside Run, in Run's colour `fill`.
    void draw_run_menu_button(vesk_ui::DrawContext& dc, vesk_ui::Color fill);
    /// Draws the open run menu on top.
    void draw_run_menu(vesk_ui::DrawContext& dc);
    /// "db.query.run-options" opens the run menu; its choices run; true when taken.
    bool perform_run_menu_action(std::string_view id, const vesk_ui::SemanticAction& action);

    // ---- Completion in the SQL editor (completion.cpp)
    // ------------------------------------------------------------------------------
    /// The popup's share of an event before the workspace sees it: Ctrl+Space and Alt+/ open it; while it
    /// is open, Up/Down/PgUp/PgDn, Enter, Tab, Escape and presses and wheels on it. True when taken.
    bool route_completion_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// After the editor took an event (`edited`: it changed the text): refilters or closes the open popup,
    /// or opens it by itself after a "." behind a known relation or alias and at a name's second letter.
    void follow_editor_event(const vesk_ui::Event& event, bool edited);
    /// Opens (or refills) the popup for the caret; `requested` by the user it also lists keywords only.
    void show_completion(bool requested);
    /// Replaces the word at the caret by candidate `index` and closes the popup; false when nothing went in.
    bool insert_completion(std::size_t index);
    /// Whether Enter takes the open popup's choice: not when the list came up by itself and was not moved
    /// in, nor when the word typed already is the chosen name (then Enter is a new line). Tab always takes
    /// it.
    bool enter_accepts_completion() const;
    /// Per frame: closes the popup once the editor is out of reach (another tab, a modal layer, no focus).
    void keep_completion_in_step();
    /// "db.completion.<n>": activate inserts candidate n, focus chooses it; false for other ids.
    bool perform_completion_action(std::string_view id, vesk_ui::SemanticActionKind kind);
    /// The engine whose words completion offers: the active connection's (SQLite for the sample).
    Engine completion_engine() const;
    /// True while the SQL editor is shown, has the keyboard and no modal layer covers it.
    bool completion_reachable() const;
    /// The context at the editor's caret (into `context`) and its candidates.
    std::vector<CompletionCandidate> completion_at_caret(CompletionContext& context) const;

    // ---- Operations (operations.cpp)
    // -----------------------------------------------------------------------------
    /// Executes a local operation; the refusal text on failure.
    std::optional<std::string> execute_operation(const DbClientOperation& operation);
    /// Applies what a record asked for in answer to an event.
    void apply(const Intent& request, vesk_ui::Context& cx);

    // ---- Resource catalogue, command palette and control invocations (palette*.cpp)
    // ----------------------------------------------------------------------
    /// Per-frame step: rebuilds the resource catalogue and search index when their inputs changed; a failed
    /// refresh becomes the error status.
    void refresh_catalogue(vesk_ui::Context& cx);
    /// The workspace resource ("Run SQL", "Save current query") for the current state.
    vesk_actions::resource::Resource current_workspace_resource() const;
    /// Runs a control invocation handed over by the frame loop (the launcher installs this as its handler);
    /// a refusal becomes the error status.
    void run_control_invocation(const vesk_actions::resource::ControlInvocation& invocation,
                                vesk_ui::Context& cx);
    /// Performs an encoded action: shared ones go to the document, local ones to the operation hooks. The
    /// refusal text on failure.
    std::optional<std::string> perform_encoded_action(const vesk_actions::action::EncodedAction& action,
                                                      vesk_ui::Context& cx);
    /// Opens the command palette (Ctrl+K, Ctrl+P).
    void open_palette();
    /// Fills the palette's rows for its field's text: ranked search hits, or commands after ">".
    void update_palette_rows();
    /// Performs the palette's chosen row (or, while it asks a parameter, the action with the typed text).
    void activate_palette_row(vesk_ui::Context& cx);
    /// The palette's events while it is open.
    void handle_palette_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    /// What the card says for a parked palette action: its label, its resource and the SQL it carries.
    CardText palette_card_text(const choice::PaletteAction& parked) const;

    // ---- CSV export (export.cpp)
    // ---------------------------------------------------------------------------------
    /// True when the Export CSV control is enabled: a current row-returning result, no destination being
    /// chosen and no export running.
    bool export_available() const;
    /// Runs the ExportCsv operation for the current query result (button, shortcut, accessibility); a
    /// refusal goes to the status.
    void request_export();
    /// Keeps a copy of `result` and asks the portal where to save it (the ExportCsv operation's effect).
    void start_export(const QueryResult& result);
    /// Takes the portal's answer without waiting, when it has come, and writes the file or says why not.
    void poll_export();
    /// Shows the next request queued for the in-window save dialog once no dialog is open.
    void host_save_dialog();
    /// Applies what the export asks for: its status line, or reading all rows on the worker.
    void apply_export(ExportIntent intent);
    /// Cancels the running export; true when a cancel was issued.
    bool cancel_export();

    // ---- State
    // -----------------------------------------------------------------------------------------------------
    SessionState sessions;
    /// The status strip under the editor and the status bubble.
    StatusStrip status_strip{sessions};
    WorkspaceTab current_tab = WorkspaceTab::Query;
    QueryEditorChild query_editor;
    QueryDivider divider;
    QueryResizeMenu resize_menu;
    GridView query_grid;
    GridView data_grid;
    /// The grids' copy commands and menu, and the value viewer.
    GridTools grid_tools;
    /// The menu of run choices under the Run button's arrow.
    vesk_ui::ContextMenu run_menu{"db.query.run-menu"};
    /// The Data tab's WHERE filter field.
    vesk_ui::TextInput data_filter_input =
        vesk_ui::TextInput::local().with_id("db.data.filter").with_label("WHERE filter");
    /// The table the filter field's text was typed for.
    std::optional<TableRef> filter_table;
    ConnectionDialog connection_dialog;
    vesk_ui::EmptyState empty_state;
    SchemaTree schema_tree;
    /// The tree filter and the "Saved queries" and "History" sections (sidebar.cpp).
    SidebarPanel sidebar_panel;
    vesk_ui::action_host::ActionHost action_host;

    // ---- Changes the workspace file does not take (workspace_recovery.cpp)
    /// Changes a failed write keeps out of the workspace file (0 while writing works): a close stake.
    std::size_t unsaved_edits = 0;
    /// The offer to merge an earlier window's recovery files was made (once per window).
    bool recovery_offered = false;
    /// Per frame: follows the unsaved changes, and offers once to merge an earlier window's kept changes.
    void follow_workspace_recovery(vesk_ui::Context& cx);
    /// Merges the kept changes (the card's Merge) and says how it went in the status line.
    void merge_recovered(vesk_ui::Context& cx, std::size_t changes);

    // ---- Sharing a workspace that lives on a server (workspace_members.cpp)
    /// Asks the document who the workspace belongs to, first sharing it with `change`'s role (or taking it
    /// back); the status line says "Asking the workspace's server…" until the answer is in.
    void ask_workspace_members(vesk_ui::Context& cx, std::optional<std::pair<std::string, bool>> change);
    /// Per frame: shows the server's answer about the members in the status line once it is in.
    void follow_workspace_members(vesk_ui::Context& cx);

    // ---- The workspace password prompt (workspace_password.cpp)
    // ------------------------------------------------------------------------
    /// The prompt asking for the workspace server's password, a modal layer while open.
    WorkspacePasswordPrompt password_prompt;
    /// When the prompt opens by itself and what it says under the field.
    PasswordFollow password_follow;
    /// Per frame: opens the prompt when the document starts asking for a password, closes it once it no
    /// longer does.
    void follow_workspace_password(vesk_ui::Context& cx);
    /// Opens the prompt for the document's server (the status item's press and its Activate action); false
    /// when the document does not need a password.
    bool open_workspace_password(vesk_ui::Context& cx);
    /// Acts on the prompt's answer: Connect hands the password to the document, Cancel closes it.
    void answer_workspace_password(PasswordPromptAnswer answer, vesk_ui::Context& cx);
    /// The prompt's share of the event routing while it is the top modal layer.
    void handle_workspace_password_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);

    vesk_ui::FlapState flap;
    SidebarChoice sidebar_open = SidebarChoice::Automatic;
    LastNarrow last_narrow = LastNarrow::Unknown;
    bool open_when_wide = true;
    vesk_ui::Clock::time_point last_layout_instant;

    bool manual_editor_height = false;
    double editor_height = 0;

    vesk_ui::Rect root_rect, sidebar_rect, main_rect, scrim_rect, toolbar_rect, editor_rect, divider_rect,
        empty_state_rect;
    /// The sidebar's rows and buttons, from `sidebar_geometry`.
    SidebarGeometry sidebar_items;
    WorkspaceMetrics metrics;
    double header_band_height = 38;
    double toolbar_band_height = 40;
    double tab_height = 26;
    double band_inset = 6;

    // Item rectangles, set by the layout (empty while the item is not shown).
    std::vector<std::pair<WorkspaceTab, vesk_ui::Rect>> tab_hits;
    std::vector<std::pair<std::size_t, vesk_ui::Rect>> connection_row_hits;
    std::vector<std::pair<std::size_t, vesk_ui::Rect>> connection_remove_hits;
    /// The Data tab's controls (empty while hidden).
    vesk_ui::Rect previous_page_rect, next_page_rect, data_filter_label_rect, data_filter_rect,
        data_cancel_rect;
    std::array<vesk_ui::Rect, kDataPageSizes.size()> page_size_rects{};
    /// The arrow beside Run that opens the run menu.
    vesk_ui::Rect run_menu_button_rect;
    vesk_ui::Rect run_button_rect, snippets_button_rect, export_button_rect, new_connection_button_rect,
        toggle_rect, confirm_run_rect, confirm_cancel_rect;

    /// The CSV export: its copy of the result, the save request and the in-window save dialog.
    ExportFlow export_flow;

    /// Keeps the resource catalogue and search index in step with the state (builds big ones off the UI
    /// thread).
    std::unique_ptr<CatalogueRebuilder> catalogue_rebuilder;
    /// The "Database" search provider over the published catalogue.
    std::shared_ptr<DatabaseSearchProvider> database_search;
    /// The document's saved queries, read again only when the document's heads change.
    std::vector<doc::SavedQuery> saved_queries;
    std::vector<crdt::ChangeId> saved_queries_heads;
    /// The command palette overlay.
    CommandPalette palette;
    /// What the card's Run approved that needs the frame's context (the document, removing a connection,
    /// closing), performed in the next frame.
    std::optional<PendingChoice> approved_choice;
    /// The next control invocation the palette hands to the frame loop.
    std::optional<vesk_actions::resource::ControlInvocation> pending_invocation;
    std::uint64_t next_invocation_id = 1;

    /// The hit rectangles the last frame painted, in paint order; the one thing `draw` writes.
    WorkspaceHits hits;

    vesk_ui::Point pointer;
    bool run_button_hovered = false;
    std::optional<std::size_t> hovered_connection;
    std::optional<std::pair<double, double>> divider_drag;  ///< (start pointer y, start editor height)
    /// The layers shown over the workspace (dialogs, the card, the palette, menus), bottom to top.
    LayerStack layers;
    /// The completion popup under the editor's caret, and where the word it completes starts.
    CompletionPopup completion;
    std::size_t completion_begin = 0;
    /// The region that has the keyboard (none: the workspace's own shortcuts only).
    std::optional<FocusRegion> focused_region;
    /// The connection row and tree row the arrow keys move (the grids keep their own cursor).
    std::size_t connection_cursor = 0;
    std::size_t tree_cursor = 0;
    /// The last run's marks in the editor and the tracked operation.
    ActiveRun active_run;
    /// Transaction indicator rectangles in the toolbar (empty while hidden).
    vesk_ui::Rect transaction_rect, commit_button_rect, rollback_button_rect;
    /// The failure panel's selectable, copyable text.
    vesk_ui::TextInput error_panel_text =
        vesk_ui::TextInput::local().with_mode(vesk_ui::InputMode::MultiLine);
    /// The user agreed to close the window; the frame loop ends it.
    bool quit_requested = false;
    /// The Structure tab's description of the selected table.
    StructureTab structure_tab;
    std::uint64_t seen_result_generation = UINT64_MAX;
    std::uint64_t seen_data_generation = UINT64_MAX;
    std::optional<Uuid> pending_active_connection;
    bool sample_mode;
    /// The file that hides the sample entry on this machine; empty: hiding is not remembered.
    std::filesystem::path sample_hidden_marker;
    bool document_seeded = false;
    bool layout_dirty = false;
    bool redraw_requested = true;
    /// The instant of the frame being built, from the per-frame hook.
    vesk_ui::Clock::time_point frame_instant{};

    /// Every field `draw` must leave unchanged (all but `hits` and the child widgets' own caches), for
    /// the debug check that drawing changes no layout state.
    auto drawn_state() const {
        return std::make_tuple(
            current_tab, query_grid, data_grid, schema_tree, status_strip.laid_out_state(), flap.progress,
            sidebar_open, last_narrow, open_when_wide, last_layout_instant, manual_editor_height,
            editor_height, root_rect, sidebar_rect, main_rect, scrim_rect, toolbar_rect, editor_rect,
            divider_rect, empty_state_rect, sidebar_items, metrics, header_band_height, toolbar_band_height,
            tab_height, band_inset, tab_hits, connection_row_hits, connection_remove_hits, run_button_rect,
            snippets_button_rect, export_button_rect, new_connection_button_rect, toggle_rect,
            confirm_run_rect, confirm_cancel_rect, pointer, run_button_hovered, hovered_connection,
            divider_drag, layers, seen_result_generation, seen_data_generation, pending_active_connection,
            active_run, sample_mode, document_seeded, layout_dirty, redraw_requested, frame_instant,
            connection_dialog.laid_out_state(), structure_tab.laid_out_state(), completion.is_open(),
            completion.chosen());
    }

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

    // The in-window save dialog's share of the event routing (export.cpp).
    void handle_save_dialog_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);

    // Input routing steps (input.cpp).
    /// Routes one event in priority order (handle_event drops closed layers around it).
    void route_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    void route_pointer_move(const vesk_ui::PointerMoveEvent& move, vesk_ui::EventContext& cx);
    void route_key(const vesk_ui::KeyEvent& key, vesk_ui::EventContext& cx);
    void route_wheel(const vesk_ui::WheelEvent& wheel, vesk_ui::EventContext& cx);
    void route_button(const vesk_ui::PointerButtonEvent& button, vesk_ui::EventContext& cx);
    // Modal layers and regions (keyboard.cpp).
    /// Drops the entries of widgets that closed themselves (the dialog, the palette, the prompts).
    void drop_closed_layers();
    void handle_card_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    void handle_snippets_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    void handle_shortcuts_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx);
    bool handle_region_key(const vesk_ui::KeyEvent& key, vesk_ui::Context& cx);
    void draw_focus_ring(vesk_ui::DrawContext& dc);
    vesk_ui::AccessNode card_node() const;
    vesk_ui::AccessNode snippets_node() const;

    // Per-frame steps (state.cpp).
    void update_metrics(const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme);
    void sync_grids(const vesk_ui::TextRenderer& text);

    // Layout steps (layout.cpp).
    void layout_sidebar_items();
    void layout_header();
    void layout_query_tab_items();

    // Pointer routing over `hits` (input.cpp).
    void press_target(const WorkspaceHit& target, vesk_ui::Point p, vesk_ui::Context& cx, bool& consumed);

    // Drawing steps (draw.cpp).
    void draw_header(vesk_ui::DrawContext& dc);
    void draw_data_tab(vesk_ui::DrawContext& dc);
    void draw_query_tab(vesk_ui::DrawContext& dc);
    void draw_export_button(vesk_ui::DrawContext& dc);
    void draw_snippets_menu(vesk_ui::DrawContext& dc, std::size_t highlight);
    void draw_sidebar(vesk_ui::DrawContext& dc);
    void draw_toggle(vesk_ui::DrawContext& dc);

    // The command palette's drawing (palette.cpp).
    void draw_palette(vesk_ui::DrawContext& dc);

    // Accessibility (accessibility.cpp).
    vesk_ui::AccessNode navigator_node() const;
    vesk_ui::AccessNode workspace_node();
};

}  // namespace db_client
