// Local operations: the executor with its refusal texts, the framework's immediate, tracked and progress
// hooks, and adding and removing connections.

#include <algorithm>

#include "app/db_client_app.h"
#include "app/document_actions.h"
#include "document/actions.h"

namespace db_client {

namespace {

// Returned by perform_tracked_operation before anything is decoded, when a tracked run is already
// recorded or a query is running.
constexpr std::string_view kAnotherRunning = "another database operation is already running";
// The session's own word for a run it refuses while another statement or an export holds the connection.
constexpr std::string_view kQueryRunning = "A query is already running";

// Visitor over DbClientOperation: each overload checks that the operation still fits the current
// session and then either acts and returns nullopt, or returns the refusal text. `id` is the
// parsed connection id, and execute_operation visits only when it parsed, so the overloads
// dereference it without checking.
struct Executor {
    DbClientApp& app;
    std::optional<Uuid> id;

    // Yields the active record only when it is the connection the operation names, so an operation
    // for a connection the user has since left is refused instead of being applied to another
    // database.
    const ConnectionRecord* selected() const {
        const ConnectionRecord* record = app.sessions.active_record();
        return record != nullptr && id && record->id == *id ? record : nullptr;
    }
    // The named connection must be the active one and the session must also be connected; being
    // selected is not enough.
    bool connected() const { return selected() != nullptr && app.sessions.connected; }
    bool busy() const { return app.sessions.running_query || app.sessions.running_export; }
    bool has_table(const std::string& schema, const std::string& table) const {
        return find_table(app.sessions.catalog, schema, table) != nullptr;
    }
    // Generations must match exactly: an operation for result 4 is refused once a newer query has
    // moved query_generation to 5, even though a result exists.
    bool current_result(std::uint64_t generation) const {
        return selected() != nullptr && app.sessions.query_generation == generation &&
               app.sessions.query_result;
    }

    // Searches every connection, not only the active one, makes the match active and starts
    // connecting; an empty list or an unknown id falls through to the refusal.
    std::optional<std::string> operator()(const db_operation::Connect&) {
        auto& connections = app.sessions.connections;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (connections[i].id == *id) {
                app.sessions.active = i;
                app.sessions.connect_active();
                return std::nullopt;
            }
        }
        return "connection is no longer available";
    }
    std::optional<std::string> operator()(const db_operation::RunQuery& op) {
        // This check comes first so that a connection that is gone gets a different message from
        // one that is present but not ready for SQL.
        if (selected() == nullptr) return "the requested connection is no longer active";
        if (selected() == nullptr || !app.sessions.may_run())
            return "connect to this database before running SQL";
        // The session would refuse it too, but only in the status strip: the caller must hear it.
        if (busy()) return std::string(kQueryRunning);
        // Sent only after the busy check, so a statement never queues behind a running query or
        // export.
        app.sessions.run_query(op.sql);
        return std::nullopt;
    }
    // Without a schema this only opens the sidebar. With one, the schema must be in the loaded
    // catalog by name, or nothing changes at all.
    std::optional<std::string> operator()(const db_operation::FocusCatalog& op) {
        if (selected() == nullptr) return "the catalog connection is no longer active";
        if (op.schema) {
            const auto& catalog = app.sessions.catalog;
            const bool known = std::any_of(catalog.begin(), catalog.end(), [&](const SchemaInfo& schema) {
                return schema.name == *op.schema;
            });
            if (!known) return "schema is no longer available in the active catalog";
            app.schema_tree.expand_schema(*op.schema);
        }
        // Opened even when already open; layout_workspace then recomputes the workspace areas for
        // the sidebar.
        app.sidebar_open = SidebarChoice::Open;
        app.layout_workspace();
        return std::nullopt;
    }
    std::optional<std::string> operator()(const db_operation::ShowResult& op) {
        if (!current_result(op.result_generation)) return "the query result is no longer current";
        app.switch_tab(WorkspaceTab::Query);
        return std::nullopt;
    }
    // Selects the table in the session and marks it in the schema tree, so the data view and the
    // navigator agree; a table missing from the catalog changes neither.
    std::optional<std::string> operator()(const db_operation::BrowseTable& op) {
        if (!connected()) return "the table's connection is no longer open";
        if (!has_table(op.schema, op.table)) return "table is no longer available in the active schema";
        app.sessions.select_table(op.schema, op.table);
        app.schema_tree.set_selected_table(op.schema, op.table);
        return std::nullopt;
    }
    std::optional<std::string> operator()(const db_operation::ExportCsv& op) {
        // The checks run from stale to unfit, so the caller gets the most specific reason.
        // Generation first, then no result at all, then a result without rows, then a destination
        // dialog that is already open.
        if (selected() == nullptr || app.sessions.query_generation != op.result_generation) {
            return "the query result is no longer current";
        }
        if (!app.sessions.query_result) return "there is no query result to export";
        if (!app.sessions.query_result->returns_rows)
            return "only row-returning query results can be exported as CSV";
        if (app.export_flow.choosing()) return "an export destination is already being selected";
        app.start_export(*app.sessions.query_result);
        return std::nullopt;
    }
    std::optional<std::string> operator()(const db_operation::RunHistory& op) {
        const auto& history = app.sessions.history;
        // Matches both the connection and the generation, so the same generation recorded under
        // another connection is never run here; the first match wins.
        const auto entry = std::find_if(history.begin(), history.end(), [&](const HistoryEntry& e) {
            return e.connection_id == *id && e.result_generation == op.generation;
        });
        // The entry is looked up before the connection state, so a vanished entry is reported even
        // while disconnected.
        if (entry == history.end()) return "the local history entry is no longer available";
        if (!connected()) return "the history entry's connection is no longer open";
        if (busy()) return std::string(kQueryRunning);
        // Runs the SQL stored in the entry, not the editor's current text.
        app.sessions.run_query(entry->sql);
        return std::nullopt;
    }
};

// Every operation alternative must have a `connection_id` member, or this generic lambda does not
// compile.
std::string_view connection_id_of(const DbClientOperation& operation) {
    return std::visit([](const auto& op) -> std::string_view { return op.connection_id; }, operation);
}

}  // namespace

// An id that does not parse is refused without visiting. A redraw is requested only when the
// operation ran, since a refusal changed nothing.
std::optional<std::string> DbClientApp::execute_operation(const DbClientOperation& operation) {
    Executor executor{*this, Uuid::parse(connection_id_of(operation))};
    if (!executor.id) return "invalid database connection id";
    auto refusal = std::visit(executor, operation);
    if (!refusal) redraw_requested = true;
    return refusal;
}

// Routes each intent kind to its handler, then requests a redraw for every kind, which is all a
// Repaint needs. CopyText does nothing when the context has no clipboard.
void DbClientApp::apply(const Intent& request, vesk_ui::Context& cx) {
    std::visit(
        [&](const auto& asked) {
            using T = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<T, intent::CancelRun>) {
                cancel_running_query();
            } else if constexpr (std::is_same_v<T, intent::ShowFailure>) {
                open_error_panel();
            } else if constexpr (std::is_same_v<T, intent::AskWorkspacePassword>) {
                open_workspace_password(cx);
            } else if constexpr (std::is_same_v<T, intent::SelectTable>) {
                select_foreign_key_target(asked);
            } else if constexpr (std::is_same_v<T, intent::Repaint>) {
                // Only the frame below.
            } else if constexpr (std::is_same_v<T, intent::CopyText>) {
                if (cx.clipboard != nullptr) cx.clipboard->set_text(asked.text);
            } else if constexpr (std::is_same_v<T, intent::ShowError>) {
                sessions.status = SessionStatus::error(asked.message);
            }
        },
        request);
    redraw_requested = true;
}

// A target missing from the loaded catalog is ignored silently. The schema is expanded so the
// selected table is visible in the tree, and layout follows the change.
void DbClientApp::select_foreign_key_target(const intent::SelectTable& target) {
    if (find_table(sessions.catalog, target.schema, target.table) == nullptr) return;
    sessions.select_table(target.schema, target.table);
    schema_tree.expand_schema(target.schema);
    schema_tree.set_selected_table(target.schema, target.table);
    layout_workspace();
    redraw_requested = true;
}

vesk_ui::OperationResult DbClientApp::perform_operation(const vesk_ui::OperationRequest& request,
                                                        vesk_ui::Context&) {
    // Declined rather than Refused for a foreign kind or a missing handle. A payload that fails to
    // parse and an executor refusal both become Refused with their message.
    if (request.kind != kDbOperationKind || !request.handle) return vesk_ui::OperationDeclined{};
    auto operation = operation_from_json(request.payload_json);
    if (!operation) return vesk_ui::OperationRefused{operation.error().message};
    if (auto refusal = execute_operation(operation.value())) return vesk_ui::OperationRefused{*refusal};
    return vesk_ui::OperationDone{};
}

vesk_ui::OperationResult DbClientApp::perform_tracked_operation(const vesk_ui::OperationRequest& request,
                                                                vesk_ui::Context& cx) {
    // Immediate requests skip the single-run rule below and go straight through perform_operation.
    if (request.mode == vesk_ui::OperationMode::Immediate) return perform_operation(request, cx);
    if (request.kind != kDbOperationKind || !request.handle) return vesk_ui::OperationDeclined{};
    if (active_run.tracked() || sessions.running_query)
        return vesk_ui::OperationRefused{std::string(kAnotherRunning)};
    // The worker's queue length before the call shows whether the operation sent a database
    // request. For example, 0 pending before and 1 after gives sent_request = true.
    const std::size_t pending_before = sessions.worker.pending();
    vesk_ui::OperationResult result = perform_operation(request, cx);
    // Tracking is recorded only for a Done result; a refused or declined operation leaves no
    // tracked run behind.
    if (std::holds_alternative<vesk_ui::OperationDone>(result)) {
        // A save dialog the operation opened decides its outcome as a database request would.
        active_run.tracked() = TrackedOperation{
            request.invocation_id, sessions.worker.pending() > pending_before || export_flow.choosing()};
    }
    return result;
}

std::optional<vesk_ui::ProgressAnswer> DbClientApp::operation_progress(std::string_view invocation_id,
                                                                       vesk_ui::ProgressRequest request,
                                                                       vesk_ui::Context&) {
    // Any other invocation id gets nullopt, the same answer as a run that is still going.
    if (!active_run.tracked() || active_run.tracked()->invocation_id != invocation_id) return std::nullopt;
    if (request == vesk_ui::ProgressRequest::Cancel) {
        // Tracking is cleared only when a query was actually cancelled; otherwise the run stays
        // tracked and this request reports a failure.
        if (cancel_running_query()) {
            active_run.tracked().reset();
            return vesk_ui::ProgressCancelled{"Cancellation requested for this query"};
        }
        return vesk_ui::ProgressFailed{"db_client.cancel_not_active",
                                       "The requested query already completed; no newer query was cancelled"};
    }
    // Replies are drained first so that pending() below reflects the answers that have already
    // arrived.
    sessions.pump_replies();
    if (export_flow.choosing()) {
        poll_export();
        redraw_requested = true;
    }
    // Still running while the worker owes a reply or the save dialog is open.
    if (sessions.worker.pending() != 0 || export_flow.choosing()) return std::nullopt;
    // Only a database request this operation sent can fail later; an error shown before it started (or
    // after an operation that needed no request) is not its failure.
    const bool sent_request = active_run.tracked()->sent_request;
    active_run.tracked().reset();
    redraw_requested = true;
    // Reads the session status after the reply has been applied, so its error text becomes this
    // operation's failure message.
    if (sent_request && sessions.status.kind == SessionStatus::Kind::Error) {
        return vesk_ui::ProgressFailed{"db_client.operation_failed", sessions.status.text};
    }
    return vesk_ui::ProgressCompleted{};
}

void DbClientApp::add_connection(ConnectionRecord record, vesk_ui::Context& cx) {
    redraw_requested = true;
    // In sample mode the connection is added and started right here, without dispatching a
    // document action.
    if (sample_mode) {
        // Connecting runs on the worker; the per-frame hook applies its answer, so the window never waits.
        std::string password = std::move(record.password);
        // A moved-from string is valid but unspecified, so it is cleared to be sure the stored
        // record carries no password.
        record.password.clear();
        sessions.add_and_start_connect(std::move(record), std::move(password));
        return;
    }
    // The password is kept in memory under the record's id and cleared from the record before the
    // action is built, so the dispatched action does not carry it.
    sessions.passwords[record.id] = record.password;
    record.password.clear();
    const Uuid id = record.id;
    dispatch_db_action(*this, cx, add_connection_action(record));
    // Remembered after dispatch as the connection to make active.
    pending_active_connection = id;
}

void DbClientApp::remove_connection(std::size_t index, vesk_ui::Context& cx) {
    auto& connections = sessions.connections;
    // An out-of-range index does nothing, not even a redraw.
    if (index >= connections.size()) return;
    redraw_requested = true;
    // The built-in sample entry is hidden instead of removed.
    if (sessions.sample_entry && connections[index].id == sessions.sample_entry->id) {
        set_sample_entry_shown(false);
        return;
    }
    // The sample of a sample-mode window is its own database, not a saved connection: never removed.
    if (connections[index].is_sample) return;
    // A failure shown for the connection being removed goes with it.
    if (index == sessions.active && sessions.status.kind == SessionStatus::Kind::Error)
        sessions.status = SessionStatus::none();
    // Outside sample mode the removal goes out as a document action and the list is not edited
    // here.
    if (!sample_mode) {
        dispatch_db_action(*this, cx, remove_connection_action(connections[index].id));
        return;
    }
    if (index == sessions.active) sessions.disconnect();
    // Example: with 4 connections and active 3, removing 1 leaves 3 connections and, after the
    // step below, active 2.
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
    // Keep the active index on the same record when an earlier one goes.
    if (index < sessions.active) --sessions.active;
    // Clamps the index when the active record itself was last. With 3 connections and active 2
    // removed, 2 >= 2 gives 1; an empty list gives 0.
    if (sessions.active >= connections.size())
        sessions.active = connections.empty() ? 0 : connections.size() - 1;
    // The hover is dropped because the rows shifted under it.
    hovered_connection.reset();
}

}  // namespace db_client
