// CSV export from the query tab: the Export CSV control, the save request through the portal, the
// in-window save dialog shown as a modal layer, and what happens with the answer (the kept copy written
// here, or all rows handed to the database worker).

#include <algorithm>

#include "app/db_client_app.h"
#include "db/csv_export.h"
#include "db/destructive.h"
#include "vesk_ui/painter.h"
#include "vesk_ui/surface.h"
#include "views/corner_radius.h"
#include "views/data_view_palette.h"

namespace db_client {

namespace {

namespace portal = vesk_ui::portal;

constexpr std::string_view kAllRowsChoice = "all-rows";
constexpr std::string_view kAllRowsLabel = "All rows (runs the query again)";
constexpr std::string_view kAllRowsNote =
    "The result shows only its first rows. All rows runs the query again: the rows may differ from "
    "those shown.";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

bool DbClientApp::export_available() const {
    return sessions.active_record() != nullptr && sessions.query_result &&
           sessions.query_result->returns_rows && !export_pick && !sessions.running_export;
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
    export_snapshot = result;
    export_statement.reset();
    // Reading all rows runs the statement again, so it is offered only for a cut result of a statement
    // that is not destructive, on the connection that is still open.
    const ConnectionRecord* record = sessions.active_record();
    if (result.truncated && record != nullptr && sessions.connected) {
        const auto entry =
            std::find_if(sessions.history.rbegin(), sessions.history.rend(), [&](const HistoryEntry& e) {
                return e.connection_id == record->id && e.result_generation == sessions.query_generation;
            });
        if (entry != sessions.history.rend() && !is_destructive(entry->sql, sessions.classify_context()))
            export_statement = entry->sql;
    }
    portal::PickRequest request =
        portal::PickRequest::save("Export query results", "Export CSV", "query-results.csv")
            .filter(portal::FileFilter::named("CSV (comma-separated values)").glob("*.csv"))
            .thread_name("db-client-export-csv");
    if (export_statement) {
        request =
            std::move(request)
                .choices({portal::Choice::checkbox(std::string(kAllRowsChoice), std::string(kAllRowsLabel))})
                .note(std::string(kAllRowsNote));
    }
    export_pick = request.send(*portal);
    sessions.set_export_status(SessionStatus::busy("Choose where to save the CSV…"));
}

void DbClientApp::poll_export() {
    if (!export_pick) return;
    std::optional<portal::PickAnswer> answer = export_pick->try_recv();
    if (!answer && !export_pick->is_closed()) return;
    export_pick.reset();
    std::optional<QueryResult> snapshot = std::exchange(export_snapshot, std::nullopt);
    std::optional<std::string> statement = std::exchange(export_statement, std::nullopt);
    redraw_requested = true;
    if (!answer) {
        sessions.set_export_status(SessionStatus::error("CSV save dialog closed unexpectedly"));
        return;
    }
    std::visit(Overloaded{
                   [&](const portal::Picked& picked) {
                       if (!snapshot) return;
                       if (statement && picked.checked(kAllRowsChoice)) {
                           sessions.export_all_rows(std::move(*statement), picked.path);
                           return;
                       }
                       Result<std::uint64_t> written = write_csv(picked.path, *snapshot);
                       if (!written) {
                           sessions.set_export_status(
                               SessionStatus::error(csv_export_failed_text(written.error().message)));
                           return;
                       }
                       sessions.set_export_status(SessionStatus::info("Exported " + std::to_string(*written) +
                                                                      " rows to " + picked.path.string()));
                   },
                   [&](const portal::Dismissed&) { sessions.set_export_status(SessionStatus::none()); },
                   [&](const portal::PickError& error) {
                       sessions.set_export_status(
                           SessionStatus::error("Couldn't open the save dialog: " + error.description));
                   },
               },
               *answer);
}

void DbClientApp::host_save_dialog() {
    if (save_dialog && save_dialog->is_open()) return;
    if (save_dialog) {
        save_dialog.reset();
        redraw_requested = true;
    }
    std::optional<portal::PendingPick> next = save_queue->take();
    if (!next) return;
    save_dialog = std::make_unique<portal::SaveDialog>(std::move(*next));
    save_dialog->set_window_rect(root_rect);
    redraw_requested = true;
}

void DbClientApp::handle_save_dialog_event(const vesk_ui::Event& event, vesk_ui::EventContext& cx) {
    save_dialog->handle_event(event, cx);
    cx.handled = true;
    redraw_requested = true;
    // The answer is taken at once, so the status changes with the keystroke that closed the dialog.
    if (!save_dialog->is_open()) poll_export();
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
