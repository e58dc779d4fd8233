// CSV export from the query tab: the Export CSV control, the save request through the portal, the
// in-window save dialog shown as a modal layer, and what happens with the answer (the kept copy written
// here, or all rows handed to the database worker).

#include <algorithm>

#include "app/db_client_app.h"
#include "db/destructive.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

bool DbClientApp::export_available() const {
    return sessions.active_record() != nullptr && sessions.query_result &&
           sessions.query_result->returns_rows && !export_flow.choosing() && !sessions.running_export;
}

void DbClientApp::request_export() {
    redraw_requested = true;
    const ConnectionRecord* record = sessions.active_record();
    if (record == nullptr) {
        sessions.set_export_status(SessionStatus::error("there is no query result to export"));
        return;
    }
    if (auto refusal =
            execute_operation(db_operation::ExportCsv{record->id.to_string(), sessions.query_generation})) {
        sessions.set_export_status(SessionStatus::error(*refusal));
    }
}

void DbClientApp::start_export(const QueryResult& result) {
    std::optional<std::string> statement;
    // Reading all rows runs the statement again, so it is offered only for a cut result of a statement
    // that is not destructive, on the connection that is still open.
    const ConnectionRecord* record = sessions.active_record();
    if (result.truncated && record != nullptr && sessions.connected) {
        const auto entry =
            std::find_if(sessions.history.rbegin(), sessions.history.rend(), [&](const HistoryEntry& e) {
                return e.connection_id == record->id && e.result_generation == sessions.query_generation;
            });
        if (entry != sessions.history.rend() && !is_destructive(entry->sql, sessions.classify_context()))
            statement = entry->sql;
    }
    apply_export(
        export_flow.start(result, std::move(statement), record != nullptr ? record->engine : Engine::Sqlite));
}

void DbClientApp::apply_export(ExportIntent intent) {
    redraw_requested = true;
    if (auto* status = std::get_if<export_intent::Status>(&intent)) {
        sessions.set_export_status(std::move(status->status));
    } else if (auto* all = std::get_if<export_intent::AllRows>(&intent)) {
        sessions.export_all_rows(std::move(all->statement), all->path, std::move(all->options));
    }
}

void DbClientApp::poll_export() {
    if (!export_flow.choosing()) return;
    if (auto intent = export_flow.poll()) apply_export(std::move(*intent));
    if (!export_flow.choosing()) redraw_requested = true;
}

void DbClientApp::host_save_dialog() {
    if (!export_flow.host_save_dialog(root_rect)) return;
    if (export_flow.shows_save_dialog()) {
        layers.open(layer::SaveDialog{});
    } else {
        layers.close<layer::SaveDialog>();
    }
    redraw_requested = true;
}

void DbClientApp::handle_save_dialog_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    export_flow.save_dialog()->handle_event(event, cx);
    cx.handled = true;
    redraw_requested = true;
    // The answer is taken at once, so the status changes with the keystroke that closed the dialog.
    if (!export_flow.shows_save_dialog()) poll_export();
}

bool DbClientApp::cancel_export() {
    const bool issued = sessions.cancel_export();
    redraw_requested = true;
    return issued;
}

void DbClientApp::draw_export_button(vesk_ui::DrawContext& dc) {
    if (export_button_rect.is_empty()) return;
    vesk_ui::Painter p(dc.scene, dc.text, dc.transform);
    const auto& colors = dc.theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(dc.theme);
    hits.add(export_button_rect, hit::ExportButton{});
    const bool enabled = export_available();
    const bool hot = enabled && export_button_rect.contains(pointer);
    vesk_ui::surface::card(dc.scene, p.to_scene(export_button_rect), hot ? palette.hover : colors.chip,
                           corner_radius(export_button_rect, 6));
    const double h = dc.text.measure("Export CSV", 12.5).height;
    p.text("Export CSV",
           {export_button_rect.x0 + 12, export_button_rect.y0 + (export_button_rect.height() - h) / 2}, 12.5,
           enabled ? colors.text : colors.text_muted);
}

}  // namespace db_client
