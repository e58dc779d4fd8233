// Drawing the workspace in one pass: header and tabs, the current tab's content, the sidebar, the toggle, the
// status bubble, and on top the resize menu, the confirmation card and the connection dialog. Drawing also
// records the rectangles that input handling tests, so a click acts on what the last frame showed.

#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/widget/button.h"
#include "views/confirmation_card.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"
#include "views/structure_view.h"

namespace db_client {

namespace {

using vesk_ui::Color;
using vesk_ui::Rect;

constexpr std::array<std::pair<WorkspaceTab, std::string_view>, 3> kTabs = {
    {{WorkspaceTab::Query, "Query"}, {WorkspaceTab::Data, "Data"}, {WorkspaceTab::Structure, "Structure"}}};

// A point moved by the frame's transform.
vesk_ui::Point at(const vesk_ui::DrawContext& dc, double x, double y) {
    return {x + dc.transform.tx, y + dc.transform.ty};
}

// Text vertically centred in a band.
double centred_y(const Rect& band, double text_height) {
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
    return "pg";
}

}  // namespace

std::string DbClientApp::status_bubble_text() const {
    const auto [connection, state] = status_texts(sessions);
    if (!workspace_status.empty()) return connection + "  ·  " + state + "  ·  " + workspace_status;
    return connection + "  ·  " + state;
}

void DbClientApp::draw(vesk_ui::DrawContext& dc) {
    update_metrics(dc.text, dc.theme);
    sync_grids(dc.text);
    draw_header(dc);

    if (sessions.connections.empty()) {
        empty_state_rect = {main_rect.x0, main_rect.y0 + header_band_height, main_rect.x1, main_rect.y1};
        empty_state.set_rect(empty_state_rect);
        empty_state.draw(dc);
    } else {
        switch (current_tab) {
            case WorkspaceTab::Data:
                draw_data_tab(dc);
                break;
            case WorkspaceTab::Structure:
                draw_structure_tab(dc);
                break;
            case WorkspaceTab::Query:
                draw_query_tab(dc);
                break;
        }
    }

    if (!scrim_rect.is_empty()) {
        const double alpha = std::clamp(std::round(128 * flap.reveal()), 0.0, 255.0);
        dc.scene.fill_rect(
            dc.transform.apply(scrim_rect),
            vesk_ui::paint::with_alpha(dc.theme.colors.scrim, static_cast<std::uint8_t>(alpha)));
    }
    if (flap.reveal() > 0.001) draw_sidebar(dc);
    draw_toggle(dc);
    draw_status_bubble(dc);
    if (current_tab == WorkspaceTab::Query && resize_menu.menu.is_open()) resize_menu.draw(dc);
    if (pending_confirmation) {
        const ConfirmationButtons buttons =
            draw_confirmation_card(dc, root_rect, *pending_confirmation, sessions.active_record(), pointer);
        confirm_cancel_rect = buttons.cancel;
        confirm_run_rect = buttons.run;
    }
    if (connection_dialog.open) connection_dialog.draw(dc, root_rect);
    redraw_requested = false;
}

void DbClientApp::update_metrics(const vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme) {
    const double h13 = text.measure("Ag", 13).height;
    const double h12 = text.measure("Ag", 12).height;
    const double header = std::max(2 * theme.chrome_inset + h13 + 12, 38.0);
    const double toolbar = std::max(h13 + 10 + 12, 40.0);
    const double status = std::max(h12 + 10, 26.0);
    const double tab = std::max(header - 12, 26.0);
    if (header != header_band_height || toolbar != toolbar_band_height || status != status_strip_height ||
        tab != tab_height || band_inset != 6) {
        header_band_height = header;
        toolbar_band_height = toolbar;
        status_strip_height = status;
        tab_height = tab;
        band_inset = 6;
        layout_workspace();
    }
}

void DbClientApp::sync_grids(const vesk_ui::TextRenderer& text) {
    query_grid.update_metrics(text);
    data_grid.update_metrics(text);
    if (sessions.query_generation != seen_result_generation) {
        if (sessions.query_result) query_grid.reset_for_result(*sessions.query_result, text);
        seen_result_generation = sessions.query_generation;
    }
    if (sessions.data_generation != seen_data_generation) {
        if (sessions.data_result) data_grid.reset_for_result(*sessions.data_result, text);
        seen_data_generation = sessions.data_generation;
    }
}

void DbClientApp::draw_header(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect band{main_rect.x0, main_rect.y0, main_rect.x1, main_rect.y0 + header_band_height};
    dc.scene.fill_rect(dc.transform.apply(band), palette.header);
    dc.scene.line(at(dc, band.x0, band.y1 - 0.5), at(dc, band.x1, band.y1 - 0.5),
                  vesk_ui::surface::edge_on(palette.header), 1);

    tab_hits.clear();
    double x = main_rect.x0 + 8 + (toggle_visible() ? tab_height + 14 : 0);
    for (const auto& [tab, label] : kTabs) {
        const double width = dc.text.measure(label, 13).width + 28;
        const Rect rect{x, main_rect.y0 + band_inset, x + width,
                        main_rect.y0 + header_band_height - band_inset};
        tab_hits.emplace_back(tab, rect);
        const bool current = tab == current_tab;
        if (current) {
            dc.scene.fill_rounded_rect(dc.transform.apply(rect), corner_radius(rect, 6), palette.selection);
        } else if (rect.contains(pointer)) {
            dc.scene.fill_rounded_rect(dc.transform.apply(rect), corner_radius(rect, 6), palette.hover);
        }
        const double h = dc.text.measure(label, 13).height;
        dc.text.draw_text(dc.scene, label, {rect.x0 + 14, centred_y(rect, h)}, 13,
                          current ? colors.text : colors.text_muted, std::nullopt, dc.transform);
        x += width + 4;
    }

    if (sessions.selected_table) {
        const std::string label = sessions.selected_table->schema + " · " + sessions.selected_table->table;
        const vesk_ui::Size size = dc.text.measure(label, 12);
        dc.text.draw_text(dc.scene, label, {main_rect.x1 - 14 - size.width, centred_y(band, size.height)}, 12,
                          colors.text_muted, std::nullopt, dc.transform);
    }
}

void DbClientApp::draw_data_tab(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const double top = main_rect.y0 + header_band_height;
    const Rect band{main_rect.x0, top, main_rect.x1, top + toolbar_band_height};
    dc.scene.fill_rect(dc.transform.apply(band), palette.surface);
    if (sessions.selected_table && sessions.data_result) {
        const TableRef& table = *sessions.selected_table;
        const TableInfo* info = find_table(sessions.catalog, table.schema, table.table);
        const std::uint64_t total =
            info && info->row_count ? static_cast<std::uint64_t>(*info->row_count) : 0;
        const std::uint64_t first = sessions.page_offset + 1;
        const std::uint64_t last =
            std::min<std::uint64_t>(sessions.page_offset + sessions.data_result->rows.size(), total);
        const std::string title = table.schema + "." + table.table + "   ·   rows " + std::to_string(first) +
                                  "–" + std::to_string(last) + " of " + std::to_string(total);
        const double h = dc.text.measure(title, 13).height;
        dc.text.draw_text(dc.scene, title, {main_rect.x0 + 12, centred_y(band, h)}, 13, colors.text,
                          std::nullopt, dc.transform);
        data_grid.draw(dc.scene, dc.transform, dc.text, dc.theme, *sessions.data_result);
    } else {
        const std::string_view hint = "Select a table in the schema browser to view its rows.";
        const double h = dc.text.measure(hint, 14).height;
        dc.text.draw_text(dc.scene, hint, {band.x0 + 12, centred_y(band, h)}, 14, colors.text_muted,
                          std::nullopt, dc.transform);
    }
}

void DbClientApp::draw_structure_tab(vesk_ui::DrawContext& dc) {
    const double top = main_rect.y0 + header_band_height;
    const Rect area{main_rect.x0 + 8, top + 8, main_rect.x1 - 8, main_rect.y1 - 8};
    const TableInfo* table =
        sessions.selected_table
            ? find_table(sessions.catalog, sessions.selected_table->schema, sessions.selected_table->table)
            : nullptr;
    if (table != nullptr) {
        draw_structure_view(dc.scene, dc.transform, dc.text, dc.theme, area, *table);
    } else {
        dc.text.draw_text(dc.scene, "Select a table to inspect its structure.", {area.x0 + 8, area.y0 + 8},
                          14, dc.theme.colors.text_muted, std::nullopt, dc.transform);
    }
}

void DbClientApp::draw_query_tab(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    dc.scene.fill_rect(dc.transform.apply(toolbar_rect), palette.surface);

    // Run button.
    const double run_width =
        std::max(dc.text.measure("▶  Run", 13).width + 14 + 16 + dc.text.measure("⌘↵", 12).width + 14, 150.0);
    run_button_rect = {toolbar_rect.x0 + 10, toolbar_rect.y0 + band_inset, toolbar_rect.x0 + 10 + run_width,
                       toolbar_rect.y1 - band_inset};
    const Color run_fill = run_button_hovered ? colors.primary_hover : colors.primary;
    dc.scene.fill_rounded_rect(dc.transform.apply(run_button_rect), corner_radius(run_button_rect, 6),
                               run_fill);
    const double h13 = dc.text.measure("▶  Run", 13).height;
    dc.text.draw_text(dc.scene, "▶  Run", {run_button_rect.x0 + 14, centred_y(run_button_rect, h13)}, 13,
                      Color::white(), std::nullopt, dc.transform);
    const vesk_ui::Size hint = dc.text.measure("⌘↵", 12);
    dc.text.draw_text(dc.scene, "⌘↵",
                      {run_button_rect.x1 - 14 - hint.width, centred_y(run_button_rect, hint.height)}, 12,
                      vesk_ui::Colors::on_surface(run_fill).muted, std::nullopt, dc.transform);

    // Snippets button.
    const double snippets_width = std::max(dc.text.measure("Snippets ▾", 12.5).width + 24, 110.0);
    snippets_button_rect = {run_button_rect.x1 + 8, run_button_rect.y0,
                            run_button_rect.x1 + 8 + snippets_width, run_button_rect.y1};
    const bool snippets_hot = snippets_open || snippets_button_rect.contains(pointer);
    vesk_ui::surface::card(dc.scene, dc.transform.apply(snippets_button_rect),
                           snippets_hot ? palette.hover : colors.chip,
                           corner_radius(snippets_button_rect, 6));
    const double h125 = dc.text.measure("Snippets ▾", 12.5).height;
    dc.text.draw_text(dc.scene, "Snippets ▾",
                      {snippets_button_rect.x0 + 12, centred_y(snippets_button_rect, h125)}, 12.5,
                      colors.text, std::nullopt, dc.transform);

    query_editor.editor.draw_embedded(dc);
    divider.draw(dc);
    confirm_run_rect = {};
    confirm_cancel_rect = {};
    cancel_button_rect = {};
    if (!pending_confirmation) draw_status_strip(dc);

    if (sessions.query_result) {
        // Only ever lowered: a small gap must not pull the grid up over the status strip.
        query_grid.rect.y0 = std::max(
            query_grid.rect.y0, std::min(editor_rect.y1 + 8 + 20 * dc.theme.gap_scale, query_grid.rect.y1));
        query_grid.draw(dc.scene, dc.transform, dc.text, dc.theme, *sessions.query_result);
    }
    if (snippets_open) draw_snippets_menu(dc);
}

void DbClientApp::draw_status_strip(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    std::string text;
    Color color = colors.text_muted;
    switch (sessions.status.kind) {
        case SessionStatus::Kind::None:
            text = "Ready";
            break;
        case SessionStatus::Kind::Busy:
            text = sessions.status.text;
            color = colors.primary;
            break;
        case SessionStatus::Kind::Info:
            text = sessions.status.text;
            color = colors.accent_2;
            break;
        case SessionStatus::Kind::Error:
            text = (sessions.query_result ? "✕ Query failed — previous result remains visible: " : "✕ ") +
                   sessions.status.text;
            color = colors.accent_4;
            break;
    }
    const double h = dc.text.measure(text, 12).height;
    const double cancel_width = sessions.running_query ? 84 : 0;
    dc.text.draw_text(dc.scene, text, {main_rect.x0 + 12, centred_y(status_rect, h)}, 12, color,
                      std::max(0.0, status_rect.x1 - cancel_width - main_rect.x0 - 12), dc.transform);
    if (sessions.running_query) {
        cancel_button_rect = {status_rect.x1 - 76, status_rect.y0 + 2, status_rect.x1, status_rect.y1 - 2};
        vesk_ui::Button::paint(dc.scene, dc.text, dc.theme, cancel_button_rect, "Cancel",
                               vesk_ui::ButtonTone::Neutral,
                               cancel_button_rect.contains(pointer) ? vesk_ui::ButtonState::Hovered
                                                                    : vesk_ui::ButtonState::Normal,
                               6, 12, dc.transform);
    }
}

void DbClientApp::draw_snippets_menu(vesk_ui::DrawContext& dc) {
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect menu = snippets_menu_rect(snippets_button_rect);
    dc.scene.fill_rounded_rect(dc.transform.apply(menu), corner_radius(menu, 8),
                               vesk_ui::chrome::shell::panel_ground(dc.theme));
    vesk_ui::surface::edge_outline(dc.scene, dc.transform.apply(menu), 8,
                                   vesk_ui::chrome::shell::panel_border(dc.theme));
    for (std::size_t i = 0; i < kSnippets.size(); ++i) {
        const Rect row{menu.x0, menu.y0 + 28.0 * static_cast<double>(i), menu.x1,
                       menu.y0 + 28.0 * static_cast<double>(i + 1)};
        if (row.contains(pointer)) dc.scene.fill_rect(dc.transform.apply(row), palette.hover);
        const double h = dc.text.measure(kSnippets[i].title, 12).height;
        dc.text.draw_text(dc.scene, kSnippets[i].title, {row.x0 + 12, centred_y(row, h)}, 12,
                          dc.theme.colors.text, std::nullopt, dc.transform);
    }
}

void DbClientApp::draw_sidebar(vesk_ui::DrawContext& dc) {
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const Rect& s = sidebar_rect;
    dc.scene.fill_rect(dc.transform.apply(s), palette.sunken);
    dc.scene.fill_rect(dc.transform.apply(Rect{s.x1 - 1, s.y0, s.x1, s.y1}),
                       vesk_ui::surface::edge_on(palette.sunken));
    dc.text.draw_text(dc.scene, "CONNECTIONS", {s.x0 + 14, s.y0 + 14}, 10, colors.text_muted, std::nullopt,
                      dc.transform);

    connection_row_hits.clear();
    connection_remove_hits.clear();
    double y = s.y0 + 32;
    for (std::size_t i = 0; i < sessions.connections.size(); ++i, y += 44) {
        const ConnectionRecord& record = sessions.connections[i];
        const Rect row{s.x0 + 8, y, s.x1 - 8, y + 40};
        connection_row_hits.emplace_back(i, row);
        const bool hovered = hovered_connection == i;
        if (i == sessions.active) {
            dc.scene.fill_rounded_rect(dc.transform.apply(row), corner_radius(row, 6), palette.selection);
        } else if (hovered) {
            dc.scene.fill_rounded_rect(dc.transform.apply(row), corner_radius(row, 6), palette.hover);
        }
        const Rect badge{row.x0 + 8, y + 9, row.x0 + 38, y + 31};
        const Color badge_fill = record.engine == Engine::Sqlite     ? colors.accent
                                 : record.engine == Engine::Postgres ? colors.primary
                                                                     : colors.accent_3;
        dc.scene.fill_rounded_rect(dc.transform.apply(badge), corner_radius(badge, 5), badge_fill);
        dc.text.draw_text(dc.scene, engine_badge(record.engine), {row.x0 + 11, y + 13}, 10, Color::white(),
                          std::nullopt, dc.transform);
        const double text_width = std::max(0.0, row.width() - 56);
        dc.text.draw_text(dc.scene, record.name, {row.x0 + 46, y + 6}, 13, colors.text, text_width,
                          dc.transform);
        dc.text.draw_text(dc.scene, connection_summary(record), {row.x0 + 46, y + 22}, 10.5,
                          colors.text_muted, text_width, dc.transform);

        if (hovered && !record.is_sample) {
            const Rect remove{row.x1 - 26, y + 4, row.x1 - 6, y + 24};
            connection_remove_hits.emplace_back(i, remove);
            const bool over = remove.contains(pointer);
            if (over)
                dc.scene.fill_rounded_rect(dc.transform.apply(remove), corner_radius(remove, 5),
                                           palette.hover);
            const double cx = (remove.x0 + remove.x1) / 2, cy = (remove.y0 + remove.y1) / 2;
            const Color glyph = over ? colors.accent_4 : colors.text_muted;
            dc.scene.line(at(dc, cx - 4, cy - 4), at(dc, cx + 4, cy + 4), glyph, 1.5);
            dc.scene.line(at(dc, cx + 4, cy - 4), at(dc, cx - 4, cy + 4), glyph, 1.5);
        } else {
            const Color dot = record.engine == Engine::Sqlite                ? colors.text_muted
                              : (i == sessions.active && sessions.connected) ? colors.accent_2
                                                                             : colors.accent_3;
            const Rect dot_rect{row.x1 - 12 - 3.5, y + 12 - 3.5, row.x1 - 12 + 3.5, y + 12 + 3.5};
            dc.scene.fill_rounded_rect(dc.transform.apply(dot_rect), 3.5, dot);
        }
    }
    if (sessions.connections.empty()) {
        dc.text.draw_text(dc.scene, "No connections yet", {s.x0 + 14, y + 2}, 12.5, colors.text, std::nullopt,
                          dc.transform);
        dc.text.draw_text(dc.scene, "Add one to get started.", {s.x0 + 14, y + 22}, 11, colors.text_muted,
                          std::nullopt, dc.transform);
        y += 52;
    }
    new_connection_button_rect = {s.x0 + 8, y, s.x1 - 8, y + 30};
    const bool hot = new_connection_button_rect.contains(pointer);
    dc.scene.fill_rounded_rect(dc.transform.apply(new_connection_button_rect),
                               corner_radius(new_connection_button_rect, 6),
                               hot ? colors.primary_hover : colors.primary);
    const double h = dc.text.measure("+  New connection", 12).height;
    dc.text.draw_text(dc.scene, "+  New connection",
                      {new_connection_button_rect.x0 + 12, centred_y(new_connection_button_rect, h)}, 12,
                      Color::white(), std::nullopt, dc.transform);
    schema_tree.draw(dc.scene, dc.transform, dc.text, dc.theme, sessions);
}

void DbClientApp::draw_toggle(vesk_ui::DrawContext& dc) {
    if (!toggle_visible()) {
        toggle_rect = {};
        return;
    }
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    const double top = main_rect.y0 + (header_band_height - tab_height) / 2;
    toggle_rect = {main_rect.x0 + 10, top, main_rect.x0 + 10 + tab_height, top + tab_height};
    vesk_ui::surface::card(dc.scene, dc.transform.apply(toggle_rect),
                           toggle_rect.contains(pointer) ? palette.hover : palette.header,
                           corner_radius(toggle_rect, 6));
    const double cx = (toggle_rect.x0 + toggle_rect.x1) / 2;
    const double cy = (toggle_rect.y0 + toggle_rect.y1) / 2;
    const Color ink = dc.theme.colors.text;
    if (flap.reveal() > 0.5) {
        dc.scene.line(at(dc, cx - 5, cy - 5), at(dc, cx + 5, cy + 5), ink, 1.6);
        dc.scene.line(at(dc, cx + 5, cy - 5), at(dc, cx - 5, cy + 5), ink, 1.6);
    } else {
        for (double dy : {-5.0, 0.0, 5.0})
            dc.scene.line(at(dc, cx - 6, cy + dy), at(dc, cx + 6, cy + dy), ink, 1.6);
    }
}

void DbClientApp::draw_status_bubble(vesk_ui::DrawContext& dc) {
    const std::string text = status_bubble_text();
    if (text != last_status_text) {
        status_bubble.poke(dc.now);
        last_status_text = text;
    }
    const vesk_ui::Size size = vesk_ui::status_bubble::pill_size(dc.text, text, 11.5);
    const Rect pill{root_rect.x1 - 12 - size.width, root_rect.y1 - 12 - size.height, root_rect.x1 - 12,
                    root_rect.y1 - 12};
    const Rect hover_region{pill.x0 - 40, pill.y0 - 24, root_rect.x1, root_rect.y1};
    status_bubble.set_hover(status_preview || hover_region.contains(pointer), dc.now);
    const double alpha = status_bubble.alpha(dc.now);
    if (alpha > 0) {
        dc.scene.push_layer(alpha, dc.transform.apply(pill.inflate(12, 14)));
        vesk_ui::status_bubble::draw_pill(dc.scene, dc.text, dc.theme, pill, text, 11.5, dc.transform);
        dc.scene.pop_layer();
    }
}

}  // namespace db_client
