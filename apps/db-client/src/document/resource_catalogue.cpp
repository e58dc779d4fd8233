#include "document/resource_catalogue.h"

#include <utility>

#include "document/actions.h"

namespace db_client {

namespace {

using vesk_actions::resource::ActionSpec;
using vesk_actions::resource::Availability;
using vesk_actions::resource::EffectClass;
using vesk_actions::resource::ExecutionMode;
using vesk_actions::resource::Resource;
using vesk_actions::resource::TextParameter;
using vesk_ui::search::SearchEntry;

ActionSpec operation_spec(std::string id, std::string label, const DbClientOperation& operation) {
    return ActionSpec::with_payload(std::move(id), std::move(label), encode_operation(operation));
}

// Focusing and showing only change what is on screen; everything else does work.
ActionSpec view_only(ActionSpec spec) {
    spec.with_effect(EffectClass::ViewOnly);
    return spec;
}

std::string joined_id(std::string_view kind_word, std::initializer_list<std::string_view> parts) {
    std::string id(kind_word);
    for (std::string_view part : parts) {
        id += '/';
        id += part;
    }
    return id;
}

std::string database_label(const ConnectionRecord& connection) {
    return connection.database.empty() ? std::string("Connected database") : connection.database;
}

// History labels are one line: the SQL's line breaks and indentation become single spaces.
std::string one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    bool pending_space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pending_space = !line.empty();
            continue;
        }
        if (pending_space) line += ' ';
        pending_space = false;
        line += c;
    }
    return line;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Adds the resource and, when it offers an action, its search entry targeting the primary (first) action.
class CatalogueBuilder {
  public:
    explicit CatalogueBuilder(std::size_t expected) {
        built_.resources.reserve(expected);
        built_.entries.reserve(expected);
    }

    void add(Resource resource, std::optional<std::string> title = std::nullopt,
             std::optional<std::string> subtitle = std::nullopt,
             std::optional<std::string> extra_words = std::nullopt) {
        if (!resource.actions.empty()) {
            const ActionSpec& primary = resource.actions.front();
            built_.entries.push_back(SearchEntry{std::string(kDatabaseProviderName),
                                                 title ? std::move(*title) : resource.label,
                                                 std::move(subtitle),
                                                 std::move(extra_words),
                                                 resource.kind,
                                                 primary.label(),
                                                 {resource.id, primary.id()}});
        }
        std::string id = resource.id;
        built_.resources.insert_or_assign(std::move(id), std::move(resource));
    }

    BuiltCatalogue take() { return std::move(built_); }

  private:
    BuiltCatalogue built_;
};

void add_connections(const CatalogueSnapshot& snapshot, CatalogueBuilder& builder) {
    for (const ConnectionRecord& connection : snapshot.connections) {
        const std::string uuid = connection.id.to_string();
        Resource resource{"connection:" + uuid, "database.connection", connection.name, {}};
        resource.actions.push_back(operation_spec("connect", "Connect", db_operation::Connect{uuid}));
        if (!snapshot.sample_mode) {
            resource.actions.push_back(
                ActionSpec::with_payload("remove", "Remove saved connection",
                                         encode_db_action(remove_connection_action(connection.id)))
                    .destructive());
            resource.actions.push_back(
                ActionSpec::with_builder("rename", "Rename", std::string(kDbActionKind),
                                         over_action_args(rename_connection_builder(connection.id)))
                    .with_text_parameter(TextParameter{"Connection name", "", ""}));
        }
        builder.add(std::move(resource), connection.name, connection_summary(connection));
    }
}

void add_catalog(const std::string& uuid, const std::string& database, const Catalog& catalog,
                 CatalogueBuilder& builder) {
    for (const SchemaInfo& schema : catalog) {
        builder.add(Resource{joined_id("schema", {uuid, schema.name}),
                             "database.schema",
                             schema.name,
                             {view_only(operation_spec("focus", "Show schema",
                                                       db_operation::FocusCatalog{uuid, schema.name}))}},
                    std::nullopt, "Schema in " + database);
        for (const TableInfo& table : schema.tables) {
            const std::vector<ActionSpec> actions = {operation_spec(
                "browse", "Browse rows", db_operation::BrowseTable{uuid, schema.name, table.name})};
            builder.add(Resource{joined_id("relation", {uuid, schema.name, table.name}),
                                 table.is_view ? "database.view" : "database.table", table.name, actions},
                        std::nullopt, schema.name + "." + table.name);
            for (const ColumnInfo& column : table.columns) {
                std::string subtitle = table.name + "." + column.name;
                if (!column.data_type.empty()) subtitle += " · " + column.data_type;
                builder.add(Resource{joined_id("column", {uuid, schema.name, table.name, column.name}),
                                     "database.column", column.name, actions},
                            std::nullopt, std::move(subtitle));
            }
        }
    }
}

void add_transaction(const std::string& uuid, CatalogueBuilder& builder) {
    Resource resource{joined_id("transaction", {uuid}), "database.transaction", "Transaction", {}};
    resource.actions.push_back(
        operation_spec("begin", "Begin transaction", db_operation::RunQuery{uuid, "BEGIN"}));
    resource.actions.push_back(
        operation_spec("commit", "Commit transaction", db_operation::RunQuery{uuid, "COMMIT"}).destructive());
    resource.actions.push_back(
        operation_spec("rollback", "Roll back transaction", db_operation::RunQuery{uuid, "ROLLBACK"})
            .destructive());
    builder.add(std::move(resource), "Transaction", "Active database", "transaction begin commit rollback");
}

void add_history(const Uuid& connection_id, const std::string& uuid, const std::vector<HistoryEntry>& history,
                 CatalogueBuilder& builder) {
    builder.add(
        Resource{joined_id("query-history", {uuid}), "database.query-history", "Local query history", {}});
    std::size_t ordinal = 0;
    for (const HistoryEntry& entry : history) {
        if (entry.connection_id != connection_id) continue;
        ++ordinal;
        const std::string generation = std::to_string(entry.result_generation);
        builder.add(Resource{joined_id("query-history-entry", {uuid, generation}),
                             "database.query-history-entry",
                             "Query " + std::to_string(ordinal) + " · " + one_line(entry.sql),
                             {operation_spec("run", "Run historical query",
                                             db_operation::RunHistory{uuid, entry.result_generation})
                                  .destructive()}},
                    std::nullopt, "Local only — never shared with collaborators");
    }
}

void add_saved_queries(const CatalogueSnapshot& snapshot, const std::string& selected_uuid,
                       CatalogueBuilder& builder) {
    for (const doc::SavedQuery& query : snapshot.saved_queries) {
        Resource resource{"saved-query:" + query.id.to_string(), "database.saved-query", query.name, {}};
        resource.actions.push_back(
            operation_spec("run", "Run saved query", db_operation::RunQuery{selected_uuid, query.sql})
                .destructive());
        resource.actions.push_back(ActionSpec::with_payload("remove", "Remove saved query",
                                                            encode_db_action(remove_query_action(query.id)))
                                       .destructive());
        builder.add(std::move(resource), query.name, "Collaborative saved query");
    }
}

const ConnectionRecord* selected_connection(std::span<const ConnectionRecord> connections,
                                            const std::optional<std::size_t>& selected) {
    if (!selected || *selected >= connections.size()) return nullptr;
    return &connections[*selected];
}

}  // namespace

CatalogueSnapshot CatalogueSnapshot::of(const CatalogueInputs& inputs) {
    CatalogueSnapshot snapshot;
    snapshot.connections.assign(inputs.connections.begin(), inputs.connections.end());
    for (ConnectionRecord& connection : snapshot.connections) connection.password.clear();
    snapshot.selected = inputs.selected;
    snapshot.connected = inputs.connected;
    if (inputs.catalog != nullptr) snapshot.catalog = *inputs.catalog;
    snapshot.result = inputs.result;
    snapshot.history.assign(inputs.history.begin(), inputs.history.end());
    snapshot.saved_queries.assign(inputs.saved_queries.begin(), inputs.saved_queries.end());
    snapshot.sample_mode = inputs.sample_mode;
    return snapshot;
}

std::size_t estimated_resource_count(const CatalogueInputs& inputs) {
    std::size_t count = inputs.connections.size() + inputs.saved_queries.size() + 1;
    if (selected_connection(inputs.connections, inputs.selected) == nullptr) return count;
    count += 3 + inputs.history.size();
    if (inputs.catalog == nullptr) return count;
    for (const SchemaInfo& schema : *inputs.catalog) {
        count += 1 + schema.tables.size();
        for (const TableInfo& table : schema.tables) count += table.columns.size();
    }
    return count;
}

BuiltCatalogue build_resource_catalogue(const CatalogueSnapshot& snapshot) {
    std::size_t expected = snapshot.connections.size() + snapshot.saved_queries.size() + 8;
    for (const SchemaInfo& schema : snapshot.catalog) {
        expected += 1 + schema.tables.size();
        for (const TableInfo& table : schema.tables) expected += table.columns.size();
    }
    CatalogueBuilder builder(expected);
    add_connections(snapshot, builder);

    const ConnectionRecord* selected = selected_connection(snapshot.connections, snapshot.selected);
    const std::string selected_uuid = selected != nullptr ? selected->id.to_string() : std::string();
    if (selected != nullptr) {
        const std::string database = database_label(*selected);
        if (snapshot.connected) {
            builder.add(Resource{joined_id("database", {selected_uuid, database}),
                                 "database.database",
                                 database,
                                 {view_only(operation_spec("focus", "Show database",
                                                           db_operation::FocusCatalog{selected_uuid, {}}))}},
                        std::nullopt, "Active database");
        }
        add_catalog(selected_uuid, database, snapshot.catalog, builder);
    }
    if (snapshot.result) {
        const std::string uuid = snapshot.result->connection_id.to_string();
        const std::uint64_t generation = snapshot.result->generation;
        builder.add(
            Resource{joined_id("query-result", {uuid, std::to_string(generation)}),
                     "database.query-result",
                     snapshot.result->summary,
                     {view_only(operation_spec("show", "Show query result",
                                               db_operation::ShowResult{uuid, generation})),
                      operation_spec("export_csv", "Export CSV", db_operation::ExportCsv{uuid, generation})}},
            "Current query result");
    }
    if (selected != nullptr) {
        if (snapshot.connected) add_transaction(selected_uuid, builder);
        add_history(selected->id, selected_uuid, snapshot.history, builder);
    }
    add_saved_queries(snapshot, selected_uuid, builder);
    return builder.take();
}

vesk_actions::resource::Resource workspace_resource(const std::optional<Uuid>& selected_connection,
                                                    bool connected, std::string_view editor_sql) {
    Resource resource{"database", "database.workspace", "Database", {}};
    ActionSpec run = ActionSpec::with_builder("query", "Run SQL", std::string(kDbOperationKind),
                                              over_action_args(run_sql_builder(selected_connection)));
    run.with_text_parameter(TextParameter{"SQL query", "SELECT …", ""})
        .destructive()
        .execution(ExecutionMode::Tracked);
    if (!connected) {
        run.with_availability(
            Availability::unavailable("not_connected", "Open a saved connection before running SQL"));
    }
    resource.actions.push_back(std::move(run));
    if (!is_blank(editor_sql)) {
        resource.actions.push_back(
            ActionSpec::with_builder("save_query", "Save current query", std::string(kDbActionKind),
                                     over_action_args(save_query_builder(std::string(editor_sql))))
                .with_text_parameter(TextParameter{"Query name", "", "Saved query"}));
    }
    return resource;
}

}  // namespace db_client
