// The resource catalogue in the window: the per-frame refresh of the catalogue and its search index, the
// resources the root publishes, its search provider, and running control invocations and encoded actions.

#include "app/db_client_app.h"
#include "app/document_actions.h"
#include "app/workspace_text.h"
#include "document/actions.h"
#include "vesk_ui/control_dispatch.h"

namespace db_client {

void DbClientApp::refresh_catalogue(vesk_ui::Context& cx) {
    if (crdt::Document* document = workspace_crdt(cx)) {
        std::vector<crdt::ChangeId> heads = document->heads();
        if (heads != saved_queries_heads) {
            saved_queries = doc::read_saved_queries(*document);
            saved_queries_heads = std::move(heads);
        }
    }
    CatalogueInputs inputs;
    // The document's heads move with every keystroke in the editor, so they are left out: the two things
    // the catalogue reads from the document, the connections and the saved queries, are compared by content.
    inputs.connections = sessions.connections;
    if (sessions.active < sessions.connections.size()) inputs.selected = sessions.active;
    inputs.connected = sessions.connected;
    inputs.catalog = &sessions.catalog;
    inputs.catalog_names = sessions.catalog_names;
    if (const ConnectionRecord* record = sessions.active_record();
        record != nullptr && sessions.query_result) {
        inputs.result =
            CurrentResult{record->id, sessions.query_generation, summary_text(*sessions.query_result)};
    }
    inputs.history = sessions.history;
    inputs.saved_queries = saved_queries;
    inputs.sample_mode = sample_mode;
    catalogue_rebuilder->refresh(inputs);
    if (std::optional<std::string> failure = catalogue_rebuilder->failure();
        failure && sessions.status != SessionStatus::error(*failure)) {
        sessions.status = SessionStatus::error(std::move(*failure));
        redraw_requested = true;
    }
}

vesk_actions::resource::Resource DbClientApp::current_workspace_resource() const {
    const ConnectionRecord* record = sessions.active_record();
    return workspace_resource(record ? std::optional(record->id) : std::nullopt,
                              record != nullptr && sessions.connected, editor_sql());
}

void DbClientApp::publish_resources(vesk_ui::ResourcePublisher& publisher) {
    publisher.publish(current_workspace_resource());
    const std::shared_ptr<const BuiltCatalogue> built = catalogue_rebuilder->state()->catalogue();
    for (const auto& [id, resource] : built->resources) publisher.publish(resource);
}

std::shared_ptr<vesk_ui::search::Provider> DbClientApp::search_provider() {
    return database_search;
}

void DbClientApp::run_control_invocation(const vesk_actions::resource::ControlInvocation& invocation,
                                         vesk_ui::Context& cx) {
    redraw_requested = true;
    auto encoded = vesk_ui::encode_invocation(*this, invocation);
    if (!encoded) {
        sessions.status = SessionStatus::error(encoded.error());
        return;
    }
    if (auto refusal = perform_encoded_action(encoded.value(), cx))
        sessions.status = SessionStatus::error(*refusal);
}

std::optional<std::string> DbClientApp::perform_encoded_action(
    const vesk_actions::action::EncodedAction& action, vesk_ui::Context& cx) {
    redraw_requested = true;
    if (action.kind == kDbActionKind) {
        auto decoded = db_action_from_json(action.payload);
        if (!decoded) return decoded.error().message;
        dispatch_db_action(*this, cx, decoded.value());
        return std::nullopt;
    }
    const vesk_ui::OperationResult result =
        vesk_ui::perform_encoded(*this, action, vesk_actions::resource::ExecutionMode::Immediate, 0, cx);
    if (const auto* refused = std::get_if<vesk_ui::OperationRefused>(&result)) return refused->message;
    if (std::holds_alternative<vesk_ui::OperationDeclined>(result)) return "this action cannot run here";
    // What a command surface ran is shown: a browsed table's rows (the operation already asked for them),
    // a query's result.
    if (auto operation = operation_from_json(action.payload)) {
        const DbClientOperation& ran = operation.value();
        if (std::holds_alternative<db_operation::BrowseTable>(ran)) {
            current_tab = WorkspaceTab::Data;
        } else if (std::holds_alternative<db_operation::RunQuery>(ran) ||
                   std::holds_alternative<db_operation::RunHistory>(ran)) {
            current_tab = WorkspaceTab::Query;
        }
        layout_workspace();
    }
    return std::nullopt;
}

}  // namespace db_client
