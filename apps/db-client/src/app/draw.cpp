// Drawing the workspace in one pass: header and tabs, the current tab's content, the sidebar, the toggle, the
// status bubble, and on top the resize menu, the confirmation card and the connection dialog. Drawing reads
// the state the frame hook and the layout prepared and changes none of it: the one thing it writes is the
// list of hit rectangles it painted, in paint order, so a click acts on what the last frame showed.

#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/db_client_app.h"
#include "app/shortcut_list.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/confirmation_card.h"
#include "views/contrast.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"
#include "views/structure_view.h"

namespace db_client {

namespace {

using vesk_ui::Color;
using vesk_ui::Rect;

// Text vertically centred in a band.
double centred_y(const Rect& band, double text_height) {
    // Offsets the text by half the band's free height. For example, a band at y0 = 10 that is 40
    // tall, with text 16 high, puts the text at 10 + 12 = 22.
    return band.y0 + (band.height() - text_height) / 2;
}

std::string_view engine_badge(Engine engine) {
    switch (engine) {
        case Engine::Sqlite:
            return "lite";
        case Engine::Postgres:
            return "pg";
        case Engine::Mysql:
            return "sql";
    }
    // Reached only for a value outside the three enumerators, which then shows the Postgres badge.
    return "pg";
}

}  // namespace

void DbClientApp::draw(vesk_ui::DrawContext& dc) {
#ifndef NDEBUG
    // Debug builds snapshot the state drawing may read, so the assert at the end catches any draw
    // step that mutates it.
    const auto before = drawn_state();
#endif
    // Cleared first so the list holds only this frame's rectangles. Each later add lands in paint
    // order, bottom to top.
    hits.clear();
    draw_header(dc);

    // With no connections the empty state replaces every tab, whatever current_tab holds.
    if (sessions.connections.empty()) {
        empty_state.draw(dc);
        hits.add(empty_state_rect, hit::EmptyState{});
    } else {
        switch (current_tab) {
            case WorkspaceTab::Data:
                draw_data_tab(dc);
                break;
            case WorkspaceTab::Structure:
                structure_tab.draw(dc, hits, sessions);
                break;
            case WorkspaceTab::Query:
                draw_query_tab(dc);
                break;
        }
    }

    if (!scrim_rect.is_empty()) {
        vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
        // Scrim opacity follows the flap's reveal. At reveal 0.5 alpha is round(64) = 64, and
        // fully shown it is 128. The clamp keeps the value inside the byte range before the cast.
        const double alpha = std::clamp(std::round(128 * flap.reveal()), 0.0, 255.0);
        p.fill_rect(scrim_rect,
                    vesk_ui::paint::with_alpha(dc.theme.colors.scrim, static_cast<std::uint8_t>(alpha)));
        // The scrim is registered on the modal hit layer, so it blocks the content painted beneath
        // it.
        hits.add(scrim_rect, hit::Scrim{}, vesk_ui::HitLayer::Modal);
    }
    // A flap revealed by 0.001 or less paints nothing and registers no sidebar hits.
    if (flap.reveal() > 0.001) draw_sidebar(dc);
    draw_toggle(dc);
    status_strip.draw_status_bubble(dc, sessions, root_rect);
    // The resize menu is shown only on the Query tab, even when its menu is still open.
    if (current_tab == WorkspaceTab::Query && resize_menu.menu.is_open()) {
        resize_menu.draw(dc);
        hits.add(resize_menu.menu.rect(), hit::ResizeMenu{});
    }
    // The focus ring is hidden under any modal except the overlay sidebar.
    if (top_modal() == ModalLayer::None || top_modal() == ModalLayer::OverlaySidebar) draw_focus_ring(dc);
    draw_grid_menu(dc);
    draw_run_menu(dc);
    // Completion is painted only on the Query tab with no modal on top.
    if (current_tab == WorkspaceTab::Query && top_modal() == ModalLayer::None) completion.draw(dc);
    // The layers, bottom to top, in the stack's order (the one the events are routed in).
    for (const Layer& entry : layers.entries()) {
        // Each stack entry is drawn by the branch matching its alternative, chosen at compile
        // time. An alternative matched by no branch draws nothing.
        std::visit(
            [&](const auto& shown) {
                using T = std::decay_t<decltype(shown)>;
                if constexpr (std::is_same_v<T, layer::SnippetsMenu>) {
                    // The snippets layer can stay on the stack off the Query tab; it is drawn only
                    // on that tab.
                    if (current_tab == WorkspaceTab::Query) draw_snippets_menu(dc, shown.highlight);
                } else if constexpr (std::is_same_v<T, layer::Palette>) {
                    if (palette.is_open()) draw_palette(dc);
                } else if constexpr (std::is_same_v<T, layer::Card>) {
                    // The card covers the whole root on the modal layer. The cancel and run
                    // rectangles are added after it, so they come later in paint order.
                    draw_confirmation_card(dc, root_rect, card_text(), sessions.active_record(), pointer,
                                           shown.focus);
                    hits.add(root_rect, hit::ConfirmationCard{}, vesk_ui::HitLayer::Modal);
                    hits.add(confirm_cancel_rect, hit::ConfirmCancel{});
                    hits.add(confirm_run_rect, hit::ConfirmRun{});
                } else if constexpr (std::is_same_v<T, layer::ConnectionDialog>) {
                    // The layer may still be stacked after the dialog closed; then it draws
                    // nothing and adds no hit.
                    if (connection_dialog.open) {
                        connection_dialog.draw(dc, root_rect);
                        hits.add(root_rect, hit::ConnectionDialog{}, vesk_ui::HitLayer::Modal);
                    }
                } else if constexpr (std::is_same_v<T, layer::ErrorPanel>) {
                    draw_error_panel(dc);
                } else if constexpr (std::is_same_v<T, layer::ShortcutList>) {
                    draw_shortcut_list(dc, root_rect);
                    hits.add(root_rect, hit::ShortcutList{}, vesk_ui::HitLayer::Modal);
                } else if constexpr (std::is_same_v<T, layer::WorkspacePassword>) {
                    if (password_prompt.is_open()) {
                        password_prompt.draw(dc, root_rect);
                        hits.add(root_rect, hit::PasswordPrompt{}, vesk_ui::HitLayer::Modal);
                    }
                } else if constexpr (std::is_same_v<T, layer::SaveDialog>) {
                    // The save dialog adds no hit rectangle here and is drawn only while the
                    // export flow shows it.
                    if (export_flow.shows_save_dialog()) export_flow.save_dialog()->draw(dc);
                }
            },
            entry);
    }
#ifndef NDEBUG
    assert(drawn_state() == before && "drawing changes no state but the hit rectangles it painted");
#endif
}

void DbClientApp::draw_header(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect band{main_rect.x0, main_rect.y0, main_rect.x1, main_rect.y0 + header_band_height};
    p.fill_rect(band, palette.header);
    // The edge line sits half a unit above the band's bottom, so its one-unit stroke stays inside
    // the band.
    p.line({band.x0, band.y1 - 0.5}, {band.x1, band.y1 - 0.5}, vesk_ui::surface::edge_on(palette.header), 1);

    // Tab rectangles come from layout. The current tab gets the selection fill, and another tab
    // under the pointer gets the hover fill. Labels are inset 14 from the left.
    for (const auto& [tab, rect] : tab_hits) {
        const std::string_view label = tab_label(tab);
        hits.add(rect, hit::Tab{tab});
        const bool current = tab == current_tab;
        if (current) {
            p.fill_rounded_rect(rect, corner_radius(rect, 6), palette.selection);
        } else if (rect.contains(pointer)) {
            p.fill_rounded_rect(rect, corner_radius(rect, 6), palette.hover);
        }
        const double h = dc.text.measure(label, 13).height;
        p.text(label, {rect.x0 + 14, centred_y(rect, h)}, 13, current ? colors.text : colors.text_muted);
    }

    if (sessions.selected_table) {
        const std::string label = sessions.selected_table->schema + " · " + sessions.selected_table->table;
        const vesk_ui::Size size = dc.text.measure(label, 12);
        // The table label is right-aligned 14 in from the main area's right edge, at x = x1 - 14 -
        // width.
        p.text(label, {main_rect.x1 - 14 - size.width, centred_y(band, size.height)}, 12, colors.text_muted);
    }
}

void DbClientApp::draw_data_tab(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const double top = main_rect.y0 + header_band_height;
    const Rect band{main_rect.x0, top, main_rect.x1, top + toolbar_band_height};
    p.fill_rect(band, palette.surface);
    draw_data_controls(dc);
    // The data tab shows one of three things: a result with its grid, the query error, or a hint
    // when no table is selected.
    if (sessions.selected_table && sessions.data_result) {
        const TableRef& table = *sessions.selected_table;
        // An unfiltered page takes its title from the catalog entry of the table. A filtered page
        // uses the filtered row count instead.
        const std::string title =
            sessions.data_filter.empty()
                ? data_page_title(table, sessions.page_offset, sessions.data_result->rows.size(),
                                  find_table(sessions.catalog, table.schema, table.table))
                : filtered_page_title(table, sessions.page_offset, sessions.data_result->rows.size(),
                                      sessions.filtered_count);
        const double h = dc.text.measure(title, 13).height;
        p.text(title, {main_rect.x0 + 12, centred_y(band, h)}, 13, colors.text);
        data_grid.draw(dc.scene, dc.transform, dc.text, dc.theme, *sessions.data_result);
        hits.add(data_grid.rect, hit::Grid{GridSlot::Data});
        draw_value_viewer(dc, GridSlot::Data);
    } else if (sessions.selected_table && sessions.data_error) {
        const TableRef& table = *sessions.selected_table;
        const std::string title = table.schema + "." + table.table;
        const double h = dc.text.measure(title, 13).height;
        p.text(title, {main_rect.x0 + 12, centred_y(band, h)}, 13, colors.text);
        // The error wraps at the main width less 24, which keeps a 12 margin on each side.
        p.text(*sessions.data_error, {main_rect.x0 + 12, data_grid.rect.y0 + 12}, 13, colors.accent_4,
               main_rect.x1 - main_rect.x0 - 24);
    } else {
        const std::string_view hint = "Select a table in the schema browser to view its rows.";
        const double h = dc.text.measure(hint, 14).height;
        p.text(hint, {band.x0 + 12, centred_y(band, h)}, 14, colors.text_muted);
    }
}

void DbClientApp::draw_query_tab(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    p.fill_rect(toolbar_rect, palette.surface);

    // Run button, drawn disabled while a query runs.
    hits.add(run_button_rect, hit::RunButton{});
    // The button is disabled while a query runs. Its fill then mixes the primary colour 0.55
    // toward the surface; otherwise hover picks the hover colour.
    const bool run_enabled = !sessions.running_query.has_value();
    const Color run_fill = !run_enabled         ? vesk_ui::paint::mix(colors.primary, colors.surface, 0.55F)
                           : run_button_hovered ? colors.primary_hover
                                                : colors.primary;
    p.fill_rounded_rect(run_button_rect, corner_radius(run_button_rect, 6), run_fill);
    const double h13 = dc.text.measure("▶  Run", 13).height;
    p.text("▶  Run", {run_button_rect.x0 + 14, centred_y(run_button_rect, h13)}, 13, Color::white());
    // The shortcut hint is right-aligned 14 inside the button. Its muted colour is taken from
    // on_surface of the actual fill, so it contrasts in every state.
    const vesk_ui::Size hint = dc.text.measure(kRunShortcutHint, 12);
    p.text(kRunShortcutHint, {run_button_rect.x1 - 14 - hint.width, centred_y(run_button_rect, hint.height)},
           12, vesk_ui::Colors::on_surface(run_fill).muted);
    draw_run_menu_button(dc, run_fill);

    // Snippets button.
    hits.add(snippets_button_rect, hit::SnippetsButton{});
    // The button stays highlighted while its menu layer is open, not only under the pointer.
    const bool snippets_hot =
        layers.contains<layer::SnippetsMenu>() || snippets_button_rect.contains(pointer);
    vesk_ui::surface::card(dc.scene, p.to_scene(snippets_button_rect),
                           snippets_hot ? palette.hover : colors.chip,
                           corner_radius(snippets_button_rect, 6));
    const double h125 = dc.text.measure("Snippets ▾", 12.5).height;
    p.text("Snippets ▾", {snippets_button_rect.x0 + 12, centred_y(snippets_button_rect, h125)}, 12.5,
           colors.text);

    draw_transaction_indicator(dc);
    draw_export_button(dc);

    query_editor.editor.draw_embedded(dc);
    active_run.draw(dc, editor_rect);
    hits.add(editor_rect, hit::Editor{});
    divider.draw(dc);
    hits.add(divider_rect, hit::Divider{});
    // The status strip and its hits are left out while a confirmation card is stacked.
    if (!layers.contains<layer::Card>()) status_strip.draw(dc, hits, sessions, pointer);

    // The query grid and its value viewer appear only once there is a result.
    if (sessions.query_result) {
        query_grid.draw(dc.scene, dc.transform, dc.text, dc.theme, *sessions.query_result);
        hits.add(query_grid.rect, hit::Grid{GridSlot::Query});
        draw_value_viewer(dc, GridSlot::Query);
    }
}

// Rows follow kSnippets order. A highlight index outside that range highlights no row.
void DbClientApp::draw_snippets_menu(vesk_ui::DrawContext& dc, std::size_t highlight) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect menu = snippets_menu_rect(snippets_button_rect);
    p.fill_rounded_rect(menu, corner_radius(menu, 8), vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, p.to_scene(menu), 8,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    for (std::size_t i = 0; i < kSnippets.size(); ++i) {
        const Rect row = snippet_row_rect(menu, i);
        hits.add(row, hit::SnippetRow{i});
        if (i == highlight) p.fill_rect(row, palette.hover);
        const double h = dc.text.measure(kSnippets[i].title, 12).height;
        p.text(kSnippets[i].title, {row.x0 + 12, centred_y(row, h)}, 12, dc.theme.colors.text);
    }
}

void DbClientApp::draw_sidebar(vesk_ui::DrawContext& dc) {
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect& s = sidebar_rect;
    p.fill_rect(s, palette.sunken);
    p.fill_rect(Rect{s.x1 - 1, s.y0, s.x1, s.y1}, vesk_ui::surface::edge_on(palette.sunken));
    p.text("CONNECTIONS", {s.x0 + 14, s.y0 + 14}, 10, colors.text_muted);

    // When the sidebar does not accept clicks it is still painted, but none of its rectangles are
    // registered as hits.
    const bool clickable = sidebar_accepts_clicks();
    if (clickable) hits.add(s, hit::Sidebar{});
    // Bounded by both lists, so connections without a laid-out row are skipped instead of indexing
    // past sidebar_items.rows.
    for (std::size_t i = 0; i < sessions.connections.size() && i < sidebar_items.rows.size(); ++i) {
        const ConnectionRecord& record = sessions.connections[i];
        const ConnectionRowRects& rects = sidebar_items.rows[i];
        const Rect& row = rects.row;
        const double y = row.y0;
        if (clickable) hits.add(row, hit::ConnectionRow{i});
        const bool hovered = hovered_connection == i;
        // The active connection takes the selection fill before hover is considered.
        if (i == sessions.active) {
            p.fill_rounded_rect(row, corner_radius(row, 6), palette.selection);
        } else if (hovered) {
            p.fill_rounded_rect(row, corner_radius(row, 6), palette.hover);
        }
        const Rect& badge = rects.badge;
        const Color badge_fill = record.engine == Engine::Sqlite     ? colors.accent
                                 : record.engine == Engine::Postgres ? colors.primary
                                                                     : colors.accent_3;
        p.fill_rounded_rect(badge, corner_radius(badge, 5), badge_fill);
        p.text(engine_badge(record.engine), {row.x0 + 11, y + 13}, 10, Color::white());
        // Name and summary share a width of the row less 56, never below zero. For example, a
        // 200-wide row gives 144.
        const double text_width = std::max(0.0, row.width() - 56);
        p.text(record.name, {row.x0 + 46, y + 6}, 13, colors.text, text_width);
        p.text(connection_summary(record), {row.x0 + 46, y + 22}, 10.5, colors.text_muted, text_width);

        // The remove cross replaces the status dot only on the hovered row, and only when
        // offers_remove allows it.
        if (hovered && offers_remove(record)) {
            const Rect& remove = rects.remove;
            if (clickable) hits.add(remove, hit::RemoveConnection{i});
            const bool over = remove.contains(pointer);
            if (over) p.fill_rounded_rect(remove, corner_radius(remove, 5), palette.hover);
            const double cx = (remove.x0 + remove.x1) / 2, cy = (remove.y0 + remove.y1) / 2;
            const Color glyph = over ? colors.accent_4 : colors.text_muted;
            p.line({cx - 4, cy - 4}, {cx + 4, cy + 4}, glyph, 1.5);
            p.line({cx + 4, cy - 4}, {cx - 4, cy + 4}, glyph, 1.5);
        } else {
            // SQLite rows get a muted dot. The active row while connected gets accent_2, and every
            // other row gets accent_3.
            const Color dot = record.engine == Engine::Sqlite                ? colors.text_muted
                              : (i == sessions.active && sessions.connected) ? colors.accent_2
                                                                             : colors.accent_3;
            p.fill_rounded_rect(rects.status_dot, 3.5, dot);
        }
    }
    // The empty-list message is placed at the top that layout reserved for it.
    if (sessions.connections.empty()) {
        const double y = sidebar_items.message_top;
        p.text("No connections yet", {s.x0 + 14, y + 2}, 12.5, colors.text);
        p.text("Add one to get started.", {s.x0 + 14, y + 22}, 11, colors.text_muted);
    }
    if (clickable) hits.add(new_connection_button_rect, hit::NewConnection{});
    const bool hot = new_connection_button_rect.contains(pointer);
    p.fill_rounded_rect(new_connection_button_rect, corner_radius(new_connection_button_rect, 6),
                        hot ? colors.primary_hover : colors.primary);
    const double h = dc.text.measure("+  New connection", 12).height;
    p.text("+  New connection",
           {new_connection_button_rect.x0 + 12, centred_y(new_connection_button_rect, h)}, 12,
           Color::white());
    // The schema tree is painted after the connection rows and registers as a single area hit.
    schema_tree.paint(dc.scene, dc.transform, dc.text, dc.theme, sessions.catalog);
    if (clickable) hits.add(schema_tree.rect, hit::SchemaTreeArea{});
    draw_sidebar_panel(*this, dc, clickable);
    draw_sidebar_menu(*this, dc);
}

void DbClientApp::draw_toggle(vesk_ui::DrawContext& dc) {
    // An empty toggle rectangle means layout hid it, so nothing is painted or hit-tested.
    if (toggle_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    hits.add(toggle_rect, hit::SidebarToggle{});
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    vesk_ui::surface::card(dc.scene, p.to_scene(toggle_rect),
                           toggle_rect.contains(pointer) ? palette.hover : palette.header,
                           corner_radius(toggle_rect, 6));
    const double cx = (toggle_rect.x0 + toggle_rect.x1) / 2;
    const double cy = (toggle_rect.y0 + toggle_rect.y1) / 2;
    const Color ink = dc.theme.colors.text;
    // Past half reveal the icon is a close cross; otherwise it shows three bars spaced 5 apart.
    if (flap.reveal() > 0.5) {
        p.line({cx - 5, cy - 5}, {cx + 5, cy + 5}, ink, 1.6);
        p.line({cx + 5, cy - 5}, {cx - 5, cy + 5}, ink, 1.6);
    } else {
        for (double dy : {-5.0, 0.0, 5.0}) p.line({cx - 6, cy + dy}, {cx + 6, cy + dy}, ink, 1.6);
    }
}

}  // namespace db_client
