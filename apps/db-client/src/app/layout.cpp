// Workspace layout: the sidebar flap's animation and the one geometry routine every rectangle comes from.

#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"

namespace db_client {

namespace {

constexpr double kContentInset = 8;
constexpr double kDividerHeight = 10;
constexpr double kAnimationRate = 14;
constexpr double kAnimationStepCap = 0.1;
constexpr double kSnapThreshold = 0.001;
constexpr float kWrapWidthChange = 0.5f;

double seconds_between(vesk_ui::Clock::time_point from, vesk_ui::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool DbClientApp::sidebar_effectively_open() const {
    switch (sidebar_open) {
        case SidebarChoice::Open:
            return true;
        case SidebarChoice::Closed:
            return false;
        case SidebarChoice::Automatic:
            return !is_narrow() && open_when_wide;
    }
    return false;
}

void DbClientApp::toggle_sidebar() {
    sidebar_open = sidebar_effectively_open() ? SidebarChoice::Closed : SidebarChoice::Open;
    redraw_requested = true;
}

void DbClientApp::close_sidebar() {
    sidebar_open = SidebarChoice::Closed;
    redraw_requested = true;
}

bool DbClientApp::sidebar_accepts_clicks() const {
    if (!is_narrow()) return flap.reveal() > 0.5;
    return sidebar_open == SidebarChoice::Open;
}

double DbClientApp::sidebar_target() const {
    if (is_narrow()) return sidebar_open == SidebarChoice::Open ? 1.0 : 0.0;
    const bool open =
        sidebar_open == SidebarChoice::Automatic ? open_when_wide : sidebar_open == SidebarChoice::Open;
    return open ? 1.0 : 0.0;
}

bool DbClientApp::toggle_visible() const {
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

    const double dt = std::max(0.0, seconds_between(last_layout_instant, now));
    last_layout_instant = now;
    if (jump) {
        flap.progress = target;
        return;
    }
    const double k = std::exp(-kAnimationRate * std::min(dt, kAnimationStepCap));
    flap.progress += (1 - k) * (target - flap.progress);
    if (std::fabs(flap.progress - target) < kSnapThreshold) flap.progress = target;
}

void DbClientApp::layout_workspace() {
    const auto& r = root_rect;
    const double width = r.width();
    const double sidebar_width = std::min(width, kSidebarWidth);
    if (!is_narrow()) {
        const double shown = flap.reveal() * sidebar_width;
        sidebar_rect = {r.x0, r.y0, r.x0 + shown, r.y1};
        main_rect = {r.x0 + shown, r.y0, r.x1, r.y1};
        scrim_rect = {};
    } else {
        main_rect = r;
        const double left = r.x0 - sidebar_width * (1 - flap.slide());
        sidebar_rect = {left, r.y0, left + sidebar_width, r.y1};
        scrim_rect = flap.reveal() > 0.001 ? r : vesk_ui::Rect{};
    }

    const double n = static_cast<double>(sessions.connections.size());
    const double tree_top = sidebar_rect.y0 + 30 + 16 + 32 + 44 * n + (n == 0 ? 52 : 0);
    schema_tree.rect = {sidebar_rect.x0, tree_top, sidebar_rect.x1, sidebar_rect.y1};

    const double content_top = main_rect.y0 + header_band_height;
    switch (current_tab) {
        case WorkspaceTab::Data:
            data_grid.rect = {main_rect.x0 + kContentInset, content_top + toolbar_band_height,
                              main_rect.x1 - kContentInset, main_rect.y1 - kContentInset};
            break;
        case WorkspaceTab::Structure:
            break;
        case WorkspaceTab::Query: {
            toolbar_rect = {main_rect.x0, content_top, main_rect.x1, content_top + toolbar_band_height};
            const double editor_top = toolbar_rect.y1;
            const double line_height = query_editor.line_height();
            const double max_height = std::max(0.0, main_rect.y1 - editor_top - 10 - 26 - 56 - 8);
            const double min_height = std::min(3 * line_height, max_height);
            const double desired =
                manual_editor_height ? editor_height : query_editor.content_height() + 2 * line_height;
            const double height = std::clamp(desired, min_height, max_height);

            const double x0 = main_rect.x0 + kContentInset;
            const double x1 = main_rect.x1 - kContentInset;
            editor_rect = {x0, editor_top, x1, editor_top + height};
            divider_rect = {x0, editor_rect.y1, x1, editor_rect.y1 + kDividerHeight};
            status_rect = {x0, divider_rect.y1, x1, divider_rect.y1 + status_strip_height};
            query_grid.rect = {x0, status_rect.y1, x1, main_rect.y1 - kContentInset};

            if (resize_menu.menu.is_open()) resize_menu.menu.reanchor(main_rect, divider_rect);
            const float wrap = static_cast<float>(std::max(editor_rect.width(), 1.0));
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
}

vesk_ui::Size DbClientApp::measure(vesk_ui::SizeConstraint known, vesk_ui::SizeConstraint available) {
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
    step_sidebar(vesk_ui::Clock::now());
    layout_workspace();
    if (sessions.connections.empty()) {
        empty_state_rect = {main_rect.x0, main_rect.y0 + header_band_height, main_rect.x1, main_rect.y1};
        empty_state.set_rect(empty_state_rect);
    }
}

}  // namespace db_client
