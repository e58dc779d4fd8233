// Workspace layout: the sidebar flap's animation and the one geometry routine every rectangle comes from.
// Layout reads the metrics the per-frame hook measured; drawing and hit-testing then use what it computed.

#include <algorithm>
#include <array>
#include <cmath>

#include "app/db_client_app.h"
#include "views/confirmation_card.h"

namespace db_client {

namespace {

// Horizontal inset of the query tab's editor, divider, strip and grid from main_rect, and also the
// grid's bottom margin.
constexpr double kContentInset = 8;
constexpr double kDividerHeight = 10;
// The flap's exponential approach rate per second. A frame longer than kAnimationStepCap seconds
// counts as that long, and kSnapThreshold ends the approach.
constexpr double kAnimationRate = 14;
constexpr double kAnimationStepCap = 0.1;
constexpr double kSnapThreshold = 0.001;
// Wrap-width changes of half a pixel or less are ignored, so rounding noise does not force a
// second layout pass.
constexpr float kWrapWidthChange = 0.5f;
constexpr double kPillClearance = 6;  // between a grid's last row and the status bubble

double seconds_between(vesk_ui::Clock::time_point from, vesk_ui::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::string_view tab_label(WorkspaceTab tab) {
    switch (tab) {
        case WorkspaceTab::Query:
            return "Query";
        case WorkspaceTab::Data:
            return "Data";
        case WorkspaceTab::Structure:
            return "Structure";
    }
    // Reached only for a value outside the enum.
    return "Query";
}

bool DbClientApp::sidebar_effectively_open() const {
    switch (sidebar_open) {
        case SidebarChoice::Open:
            return true;
        case SidebarChoice::Closed:
            return false;
        case SidebarChoice::Automatic:
            // Automatic is open only when wide and open_when_wide is set, so on a narrow window it
            // always means closed.
            return !is_narrow() && open_when_wide;
    }
    return false;
}

void DbClientApp::toggle_sidebar() {
    // Turns the effective state into an explicit choice. For example, Automatic while wide and
    // open becomes Closed.
    sidebar_open = sidebar_effectively_open() ? SidebarChoice::Closed : SidebarChoice::Open;
    redraw_requested = true;
}

void DbClientApp::close_sidebar() {
    sidebar_open = SidebarChoice::Closed;
    redraw_requested = true;
}

bool DbClientApp::sidebar_accepts_clicks() const {
    // When wide, the flap takes clicks once it is more than half revealed, so a mostly hidden flap
    // mid-animation ignores them. When narrow, only an explicit Open choice takes clicks.
    if (!is_narrow()) return flap.reveal() > 0.5;
    return sidebar_open == SidebarChoice::Open;
}

double DbClientApp::sidebar_target() const {
    // When narrow, open_when_wide is ignored, so both Automatic and Closed target 0.
    if (is_narrow()) return sidebar_open == SidebarChoice::Open ? 1.0 : 0.0;
    const bool open =
        sidebar_open == SidebarChoice::Automatic ? open_when_wide : sidebar_open == SidebarChoice::Open;
    return open ? 1.0 : 0.0;
}

bool DbClientApp::toggle_visible() const {
    // The toggle stays visible while narrow, or while the wide flap is not yet essentially fully
    // revealed.
    return is_narrow() || flap.reveal() < 0.999;
}

void DbClientApp::step_sidebar(vesk_ui::Clock::time_point now) {
    const bool narrow = is_narrow();
    const LastNarrow current = narrow ? LastNarrow::Yes : LastNarrow::No;
    bool jump = false;
    if (last_narrow == LastNarrow::Unknown) {
        last_narrow = current;
        jump = true;  // first layout: no animation
    } else if (last_narrow != current) {
        sidebar_open = SidebarChoice::Automatic;  // crossing the breakpoint resets the choice
        last_narrow = current;
    }

    const double target = sidebar_target();

    // A negative gap counts as zero. The instant is stored even on a jump, so the next step
    // measures from this frame.
    const double dt = std::max(0.0, seconds_between(last_layout_instant, now));
    last_layout_instant = now;
    if (jump) {
        flap.progress = target;
        return;
    }
    // At 60 fps, dt is about 0.0167 and k = exp(-14 × 0.0167) ≈ 0.79, so each frame covers about
    // 21% of the remaining distance. A 0.5 s stall is capped at 0.1 s, giving k ≈ 0.25 and a move
    // of about 75%.
    const double k = std::exp(-kAnimationRate * std::min(dt, kAnimationStepCap));
    flap.progress += (1 - k) * (target - flap.progress);
    if (std::fabs(flap.progress - target) < kSnapThreshold) flap.progress = target;
}

void DbClientApp::layout_workspace() {
    const auto& r = root_rect;
    const double width = r.width();
    const double sidebar_width = std::min(width, kSidebarWidth);
    // When wide, the sidebar pushes the main area right by its revealed width. When narrow, it
    // overlays the full-width main area and slides in from the left.
    if (!is_narrow()) {
        const double shown = flap.reveal() * sidebar_width;
        sidebar_rect = {r.x0, r.y0, r.x0 + shown, r.y1};
        main_rect = {r.x0 + shown, r.y0, r.x1, r.y1};
        scrim_rect = {};
    } else {
        main_rect = r;
        // slide() = 0 puts the sidebar fully off the left edge; slide() = 1 puts it flush with x0.
        const double left = r.x0 - sidebar_width * (1 - flap.slide());
        sidebar_rect = {left, r.y0, left + sidebar_width, r.y1};
        // The scrim covers the whole root whenever any of the narrow flap shows, and is empty
        // otherwise.
        scrim_rect = flap.reveal() > 0.001 ? r : vesk_ui::Rect{};
    }

    layout_sidebar_items();
    layout_header();
    empty_state_rect =
        sessions.connections.empty()
            ? vesk_ui::Rect{main_rect.x0, main_rect.y0 + header_band_height, main_rect.x1, main_rect.y1}
            : vesk_ui::Rect{};

    const double content_top = main_rect.y0 + header_band_height;
    // The structure area is set on every tab, inset 8 on each side below the header band.
    structure_tab.set_area({main_rect.x0 + 8, content_top + 8, main_rect.x1 - 8, main_rect.y1 - 8});
    switch (current_tab) {
        case WorkspaceTab::Data:
            layout_data_tab_items();
            break;
        case WorkspaceTab::Structure:
            break;
        case WorkspaceTab::Query: {
            toolbar_rect = {main_rect.x0, content_top, main_rect.x1, content_top + toolbar_band_height};
            const double editor_top = toolbar_rect.y1;
            const double line_height = query_editor.line_height();
            // Never negative. min_height, three lines tall, yields to max_height when the window
            // is too short, which keeps std::clamp's bounds ordered.
            const double max_height = std::max(0.0, main_rect.y1 - editor_top - 10 - 26 - 56 - 8);
            const double min_height = std::min(3 * line_height, max_height);
            // An automatic height is the text plus two spare lines. For example, with a line
            // height of 20 and content of 30, desired is 70 against a minimum of 60, so the editor
            // is 70 tall unless max_height is lower.
            const double desired =
                manual_editor_height ? editor_height : query_editor.content_height() + 2 * line_height;
            const double height = std::clamp(desired, min_height, max_height);

            const double x0 = main_rect.x0 + kContentInset;
            const double x1 = main_rect.x1 - kContentInset;
            editor_rect = {x0, editor_top, x1, editor_top + height};
            divider_rect = {x0, editor_rect.y1, x1, editor_rect.y1 + kDividerHeight};
            status_strip.set_rect({x0, divider_rect.y1, x1, divider_rect.y1 + status_strip.height()},
                                  main_rect.x0);
            const vesk_ui::Rect status_rect = status_strip.rect();
            query_grid.rect = {x0, status_rect.y1, x1, main_rect.y1 - kContentInset};
            if (sessions.query_result) {
                // Only ever lowered: a small gap must not pull the grid up over the status strip.
                query_grid.rect.y0 =
                    std::max(query_grid.rect.y0,
                             std::min(editor_rect.y1 + 8 + 20 * metrics.gap_scale, query_grid.rect.y1));
            }

            // An open resize menu follows the divider to its new place.
            if (resize_menu.menu.is_open()) resize_menu.menu.reanchor(main_rect, divider_rect);
            const float wrap = static_cast<float>(std::max(editor_rect.width(), 1.0));
            // A changed wrap width changes the text's content height, so layout_dirty asks
            // apply_layout for a second pass.
            if (std::fabs(query_editor.wrap_width - wrap) > kWrapWidthChange) {
                query_editor.wrap_width = wrap;
                layout_dirty = true;
            }
            divider.rect = divider_rect;
            divider.height = height;
            divider.automatic = !manual_editor_height;
            query_editor.set_rect(editor_rect);
            break;
        }
    }
    status_strip.place_pill(root_rect);
    const vesk_ui::Rect status_pill = status_strip.pill();
    // The status bubble keeps the window's bottom edge to itself: the grids end above it, so a row is never
    // hidden under it, whichever way it fades.
    for (GridView* grid : {&query_grid, &data_grid}) {
        // Empty grids are skipped. The max with y0 keeps a grid's rect from inverting when the
        // pill sits above its top.
        if (!grid->rect.is_empty())
            grid->rect.y1 = std::max(grid->rect.y0, std::min(grid->rect.y1, status_pill.y0 - kPillClearance));
    }
    layout_value_viewer();
    layout_query_tab_items();
    // Cleared on every pass, so a closed card leaves no hit areas behind.
    confirm_cancel_rect = {};
    confirm_run_rect = {};
    if (layers.contains<layer::Card>()) {
        const ConfirmationCardRects card = confirmation_card_rects(root_rect);
        confirm_cancel_rect = card.cancel;
        confirm_run_rect = card.run;
    }
    if (auto* dialog = export_flow.save_dialog()) dialog->set_window_rect(root_rect);
    if (password_prompt.is_open()) password_prompt.layout(root_rect);
}

void DbClientApp::layout_sidebar_items() {
    sidebar_items = sidebar_geometry(sidebar_rect, sessions.connections.size());
    layout_sidebar_panel(*this, sidebar_items.tree_top);
    new_connection_button_rect = sidebar_items.new_connection;
    connection_row_hits.clear();
    connection_remove_hits.clear();
    for (std::size_t i = 0; i < sidebar_items.rows.size(); ++i) {
        connection_row_hits.emplace_back(i, sidebar_items.rows[i].row);
        // Only the hovered row gets a remove hit area, and only when its connection offers
        // removal.
        if (hovered_connection == i && offers_remove(sessions.connections[i])) {
            connection_remove_hits.emplace_back(i, sidebar_items.rows[i].remove);
        }
    }
}

void DbClientApp::layout_header() {
    tab_hits.clear();
    // Tabs start after the toggle's space when the toggle shows. Each tab is its label width plus
    // 28, with 4 between tabs; a 40-wide label gives a 68-wide tab, and the next tab starts 72
    // further on.
    double x = main_rect.x0 + 8 + (toggle_visible() ? tab_height + 14 : 0);
    for (std::size_t i = 0; i < kWorkspaceTabs.size(); ++i) {
        const double width = metrics.tab_label_widths[i] + 28;
        tab_hits.emplace_back(kWorkspaceTabs[i],
                              vesk_ui::Rect{x, main_rect.y0 + band_inset, x + width,
                                            main_rect.y0 + header_band_height - band_inset});
        x += width + 4;
    }
    toggle_rect = {};
    if (toggle_visible()) {
        const double top = main_rect.y0 + (header_band_height - tab_height) / 2;
        toggle_rect = {main_rect.x0 + 10, top, main_rect.x0 + 10 + tab_height, top + tab_height};
    }
}

void DbClientApp::layout_query_tab_items() {
    run_button_rect = {};
    run_menu_button_rect = {};
    snippets_button_rect = {};
    export_button_rect = {};
    status_strip.set_cancel_shown(false);
    // Toolbar hit areas are cleared first, so any other tab, or no connections, leaves no stale
    // buttons.
    if (current_tab != WorkspaceTab::Query || sessions.connections.empty()) return;
    run_button_rect = {toolbar_rect.x0 + 10, toolbar_rect.y0 + band_inset,
                       toolbar_rect.x0 + 10 + metrics.run_button_width, toolbar_rect.y1 - band_inset};
    run_menu_button_rect = {run_button_rect.x1 + 2, run_button_rect.y0, run_button_rect.x1 + 28,
                            run_button_rect.y1};
    snippets_button_rect = {run_menu_button_rect.x1 + 8, run_button_rect.y0,
                            run_menu_button_rect.x1 + 8 + metrics.snippets_button_width, run_button_rect.y1};
    export_button_rect = {snippets_button_rect.x1 + 8, run_button_rect.y0,
                          snippets_button_rect.x1 + 8 + metrics.export_button_width, run_button_rect.y1};
    // Cancel shows only while a query or export runs and no confirmation card is open.
    if ((sessions.running_query || sessions.running_export) && !layers.contains<layer::Card>()) {
        status_strip.set_cancel_shown(true);
    }
    transaction_rect = commit_button_rect = rollback_button_rect = {};
    if (shows_transaction()) {
        // After Export CSV, as wide as the toolbar leaves room for beside its two buttons (its label
        // elides), never narrower than a short label.
        const double x = export_button_rect.x1 + 12;
        // Gap plus Commit's width (74) and gap plus Rollback's width (88). For example, with
        // toolbar_rect.x1 = 1000 and x = 500, 1000 - 10 - 174 - 500 = 316 is clamped to 150.
        const double buttons = 6 + 74 + 6 + 88;
        const double width = std::clamp(toolbar_rect.x1 - 10 - buttons - x, 48.0, 150.0);
        transaction_rect = {x, run_button_rect.y0, x + width, run_button_rect.y1};
        commit_button_rect = {transaction_rect.x1 + 6, run_button_rect.y0, transaction_rect.x1 + 80,
                              run_button_rect.y1};
        rollback_button_rect = {commit_button_rect.x1 + 6, run_button_rect.y0, commit_button_rect.x1 + 94,
                                run_button_rect.y1};
    }
}

vesk_ui::Size DbClientApp::measure(vesk_ui::SizeConstraint known, vesk_ui::SizeConstraint available) {
    // Without known or available sizes, the app asks for 1280 × 800.
    return {known.width.value_or(available.width.value_or(1280)),
            known.height.value_or(available.height.value_or(800))};
}

vesk_ui::NodeId DbClientApp::build_layout(vesk_ui::LayoutTree& tree) {
    const vesk_ui::NodeId root = tree.new_node();
    for (vesk_ui::Widget* child : children()) tree.add_child(root, child->build_layout(tree));
    return root;
}

void DbClientApp::apply_layout(const vesk_ui::LayoutTree& tree, vesk_ui::NodeId node,
                               vesk_ui::Point parent_offset) {
    root_rect = tree.layout(node).translate(parent_offset.x, parent_offset.y);
    // The flap steps before geometry is computed, so every rectangle uses this frame's reveal.
    step_sidebar(vesk_ui::Clock::now());
    layout_workspace();
    // The editor's height follows its text wrapped at the width just given: when that width changed, lay
    // out once more so both settle within this frame.
    if (layout_dirty) layout_workspace();
    // The empty state's rect is set only while there are no connections, matching when
    // empty_state_rect is non-empty.
    if (sessions.connections.empty()) empty_state.set_rect(empty_state_rect);
    if (connection_dialog.open) connection_dialog.layout(root_rect);
    // The bubble is updated after the final layout pass, against the root rect it settled on.
    status_strip.update_status_bubble(sessions, root_rect, pointer, frame_instant);
    // The frame drawn next answers every redraw asked for so far.
    redraw_requested = false;
}

}  // namespace db_client
