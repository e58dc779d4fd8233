// The menu under the Run button's arrow: Run, Run statement at caret and Run script, each the same path
// as its shortcut.

#include <array>

#include "app/db_client_app.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/context_menu.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

// One Run-menu item: its label, its semantic id and the run path it triggers.
struct RunMenuEntry {
    std::string_view label;
    std::string_view id;
    RunChoice choice;
};

// Menu order. `route_run_menu` maps a clicked index straight into this array, and items are pushed
// in this order, so indexes agree.
constexpr std::array<RunMenuEntry, 3> kRunMenu = {{
    {"Run", "db.query.run-menu.run", RunChoice::Run},
    {"Run statement at caret", "db.query.run-menu.statement", RunChoice::StatementAtCaret},
    {"Run script", "db.query.run-menu.script", RunChoice::Script},
}};

}  // namespace

void DbClientApp::open_run_menu() {
    // Nothing opens without a connection or outside the Query tab.
    if (sessions.connections.empty() || current_tab != WorkspaceTab::Query) return;
    // Items are pushed only on the first open; later opens reuse them.
    if (run_menu.items().empty()) {
        for (const RunMenuEntry& entry : kRunMenu)
            run_menu.push(std::string(entry.label), std::string(entry.id));
    }
    // With no Run button rect, the anchor is a 1 px sliver at the toolbar's left edge. Otherwise
    // it spans from the Run button's left edge to the arrow button's right edge.
    const vesk_ui::Rect anchor =
        run_button_rect.is_empty()
            ? vesk_ui::Rect{toolbar_rect.x0, toolbar_rect.y0, toolbar_rect.x0 + 1, toolbar_rect.y1}
            : vesk_ui::Rect{run_button_rect.x0, run_button_rect.y0, run_menu_button_rect.x1,
                            run_button_rect.y1};
    run_menu.open_anchored(root_rect, anchor);
    run_menu.focus_first_action();
    redraw_requested = true;
}

void DbClientApp::run_choice(RunChoice choice) {
    // The menu closes before the run starts, so it is already gone when the run's state is drawn.
    run_menu.close();
    redraw_requested = true;
    switch (choice) {
        case RunChoice::Run:
            return run_editor_query();
        case RunChoice::StatementAtCaret:
            return run_statement_at_caret();
        case RunChoice::Script:
            return run_editor_script();
    }
}

// Returns false when closed so the event goes on to the rest of the app.
bool DbClientApp::route_run_menu(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    if (!run_menu.is_open()) return false;
    run_menu.handle_event(event, cx);
    // A click is taken once and bounds-checked against `kRunMenu` before it selects a run path.
    if (const auto chosen = run_menu.take_clicked(); chosen && *chosen < kRunMenu.size()) {
        run_choice(kRunMenu[*chosen].choice);
    }
    // The menu is modal while open: nothing beneath sees the event.
    cx.handled = true;
    redraw_requested = true;
    return true;
}

void DbClientApp::draw_run_menu_button(vesk_ui::DrawContext& dc, vesk_ui::Color fill) {
    if (run_menu_button_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    // The arrow's hit area is registered only when the button is drawn, so clicks fall through
    // when it has no rect.
    hits.add(run_menu_button_rect, hit::RunMenuButton{});
    // The button stays highlighted while its menu is open or the pointer is over it.
    const bool hot = run_menu.is_open() || run_menu_button_rect.contains(pointer);
    p.fill_rounded_rect(run_menu_button_rect, corner_radius(run_menu_button_rect, 6),
                        hot ? dc.theme.colors.primary_hover : fill);
    const double cx = (run_menu_button_rect.x0 + run_menu_button_rect.x1) / 2;
    const double cy = (run_menu_button_rect.y0 + run_menu_button_rect.y1) / 2;
    // Two white strokes form a downward chevron 8 px wide and 4 px tall around the centre.
    p.line({cx - 4, cy - 2}, {cx, cy + 2}, vesk_ui::Color::white(), 1.6);
    p.line({cx, cy + 2}, {cx + 4, cy - 2}, vesk_ui::Color::white(), 1.6);
}

void DbClientApp::draw_run_menu(vesk_ui::DrawContext& dc) {
    if (!run_menu.is_open()) return;
    run_menu.draw(dc);
    // The hit area is registered only while the menu is open and drawn.
    hits.add(run_menu.rect(), hit::RunMenu{});
}

bool DbClientApp::perform_run_menu_action(std::string_view id, const vesk_ui::SemanticAction& action) {
    // Only activation counts; other semantic kinds are declined.
    if (action.kind != vesk_ui::SemanticActionKind::Activate) return false;
    if (id == "db.query.run-options") {
        if (sessions.connections.empty()) return false;
        // Switching to the Query tab first is needed because `open_run_menu` refuses on any other
        // tab.
        if (current_tab != WorkspaceTab::Query) switch_tab(WorkspaceTab::Query);
        open_run_menu();
        return true;
    }
    for (const RunMenuEntry& entry : kRunMenu) {
        // Item ids act only while the menu is open.
        if (id == entry.id && run_menu.is_open()) {
            run_choice(entry.choice);
            return true;
        }
    }
    return false;
}

}  // namespace db_client
