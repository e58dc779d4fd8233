/*
 * Builds the command catalogue for the database client: a map of resources, each with its actions,
 * plus a search entry list that targets each resource's first action. CatalogueSnapshot::of copies
 * the inputs with passwords cleared and reuses the catalog name table when its shape still
 * matches. build_resource_catalogue then adds connections, the selected database and its catalog,
 * the current result, transaction and history actions, and saved queries. Tables, views and
 * columns get only search entries. Their resources are rebuilt on demand by BuiltCatalogue::find
 * and all, which share relation_resource and column_resource with the id scheme used while
 * building.
 */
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
using vesk_ui::search::SearchEntryList;

// The operation is encoded into the payload now, so running the action later needs nothing from
// this snapshot.
ActionSpec operation_spec(std::string id, std::string label, const DbClientOperation& operation) {
    return ActionSpec::with_payload(std::move(id), std::move(label), encode_operation(operation));
}

// Focusing and showing only change what is on screen; everything else does work.
ActionSpec view_only(ActionSpec spec) {
    // Marks the action as only changing the view. Focus and show actions use this; query, export
    // and connect actions do not.
    spec.with_effect(EffectClass::ViewOnly);
    return spec;
}

// The id `kind_word/part/part…`, written into `out`.
void write_id(std::string& out, std::string_view kind_word, std::initializer_list<std::string_view> parts) {
    // Example: kind_word "relation" with parts {"u", "public", "users"} gives
    // "relation/u/public/users". out is overwritten, not appended to, so one buffer can be reused.
    out.assign(kind_word);
    for (std::string_view part : parts) out.append("/").append(part);
}

std::string joined_id(std::string_view kind_word, std::initializer_list<std::string_view> parts) {
    std::string id;
    write_id(id, kind_word, parts);
    return id;
}

std::string database_label(const ConnectionRecord& connection) {
    // Without a database name, for instance with a file-based connection, the fixed label is used
    // both as the resource label and inside the database resource id.
    return connection.database.empty() ? std::string("Connected database") : connection.database;
}

// History labels are one line: the SQL's line breaks and indentation become single spaces.
std::string one_line(std::string_view text) {
    // Whitespace is only turned into a space once a later non-blank character arrives, and only
    // when text already exists. Example: "  SELECT *\n  FROM t\n" becomes "SELECT * FROM t", with
    // no space at either end.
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
    // Empty text, and text made only of spaces, tabs and line breaks, counts as blank.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Adds the resource and, when it offers an action, its search entry targeting the primary (first) action.
class CatalogueBuilder {
  public:
    // Reserves entry slots and text bytes up front; add_catalog relies on this reserve to avoid
    // growth while adding entries.
    CatalogueBuilder(std::size_t expected_entries, std::size_t expected_text) {
        built_.entries.reserve(expected_entries, expected_text);
    }

    // A resource without actions gets no search entry but is still stored, so find can return it.
    void add(Resource resource, std::optional<std::string> title = std::nullopt,
             std::optional<std::string> subtitle = std::nullopt,
             std::optional<std::string> extra_words = std::nullopt) {
        if (!resource.actions.empty()) {
            const ActionSpec& primary = resource.actions.front();
            // The title falls back to the resource label. Subtitle and extra words start empty and
            // are filled in only when given; the final 0 is the default demotion.
            SearchEntryList::Fields fields{kDatabaseProviderName,
                                           title ? *title : resource.label,
                                           std::nullopt,
                                           std::nullopt,
                                           resource.kind,
                                           primary.label(),
                                           resource.id,
                                           primary.id(),
                                           0};
            if (subtitle) fields.subtitle = *subtitle;
            if (extra_words) fields.extra_words = *extra_words;
            built_.entries.add(fields);
        }
        std::string id = resource.id;
        // insert_or_assign replaces an earlier resource with the same id, while the search entry
        // added above is kept alongside any earlier one.
        built_.resources.insert_or_assign(std::move(id), std::move(resource));
    }

    /// The entry of a table, view or column, whose primary action is always "browse". Columns rank after
    /// tables and views matched as well: there are twenty times as many of them.
    void add_entry(std::string_view title, std::string_view subtitle, std::string_view kind,
                   std::string_view resource_id) {
        // Demotion 1 applies only to columns; tables and views keep 0.
        const std::uint8_t demotion = kind == "database.column" ? 1 : 0;
        built_.entries.add(SearchEntryList::Fields{kDatabaseProviderName, title, subtitle, std::nullopt, kind,
                                                   "Browse rows", resource_id, "browse", demotion});
    }

    BuiltCatalogue& built() { return built_; }

  private:
    BuiltCatalogue built_;
};

void add_connections(const CatalogueSnapshot& snapshot, CatalogueBuilder& builder) {
    for (const ConnectionRecord& connection : snapshot.connections) {
        const std::string uuid = connection.id.to_string();
        // Resource ids use the connection's UUID text; the Connect payload carries the same text.
        Resource resource{"connection:" + uuid, "database.connection", connection.name, {}};
        resource.actions.push_back(operation_spec("connect", "Connect", db_operation::Connect{uuid}));
        // The built-in sample entry is no saved connection: it has nothing in the document to remove or
        // rename.
        if (!snapshot.sample_mode && !connection.is_sample) {
            resource.actions.push_back(
                ActionSpec::with_payload("remove", "Remove saved connection",
                                         encode_db_action(remove_connection_action(connection.id)))
                    .destructive());
            resource.actions.push_back(
                ActionSpec::with_builder("rename", "Rename", std::string(kDbActionKind),
                                         over_action_args(rename_connection_builder(connection.id)))
                    .with_text_parameter(TextParameter{"Connection name", "", ""}));
        }
        // The connection name is passed explicitly as the search title, with the connection
        // summary as its subtitle.
        builder.add(std::move(resource), connection.name, connection_summary(connection));
    }
}

using Names = CatalogNames;

// One catalogue location: a schema, a table or view in it, optionally one of its columns.
struct Place {
    const Names& names;
    const Names::Schema& schema;
    const Names::Table& table;

    std::string_view schema_name() const { return names.text(schema.name); }
    std::string_view table_name() const { return names.text(table.name); }
};

// "table.column · type" (without the type when there is none), written into `out`.
void column_subtitle(const Place& place, const Names::Column& column, std::string& out) {
    // Example: table "users", column "id", type "integer" gives "users.id · integer". When the
    // type is empty, the text stops after "users.id".
    const std::string_view type = place.names.text(column.type);
    out.assign(place.table_name()).append(".").append(place.names.text(column.name));
    if (!type.empty()) out.append(" · ").append(type);
}

// The id "relation/U/S/T" must match the one add_catalog writes for the search entry, or find
// would not resolve that entry's target.
Resource relation_resource(const std::string& uuid, const Place& place) {
    const std::string schema(place.schema_name());
    const std::string table(place.table_name());
    return Resource{
        joined_id("relation", {uuid, schema, table}),
        place.table.is_view ? "database.view" : "database.table",
        table,
        {operation_spec("browse", "Browse rows", db_operation::BrowseTable{uuid, schema, table})}};
}

// A column offers its table's actions.
Resource column_resource(const std::string& uuid, const Place& place, const Names::Column& column) {
    // Starts from the table's resource, so a column offers "browse" on its table. Only the id,
    // kind and label change.
    Resource resource = relation_resource(uuid, place);
    const std::string_view name = place.names.text(column.name);
    resource.id = joined_id("column", {uuid, place.schema_name(), place.table_name(), name});
    resource.kind = "database.column";
    resource.label = std::string(name);
    return resource;
}

// The search entries of schemas, tables, views and columns; their resources are made on demand. Their
// texts are written into a few reused buffers, so 210,000 entries cost no allocation of their own.
void add_catalog(const std::string& uuid, const std::string& database, const Names& names,
                 CatalogueBuilder& builder) {
    // These two buffers are reassigned for each table and column instead of building new strings.
    std::string subtitle;
    std::string id;
    for (const Names::Schema& schema : names.schemas()) {
        const std::string schema_name(names.text(schema.name));
        // Only schemas get a stored resource; its focus action shows that schema.
        builder.add(Resource{joined_id("schema", {uuid, schema_name}),
                             "database.schema",
                             schema_name,
                             {view_only(operation_spec("focus", "Show schema",
                                                       db_operation::FocusCatalog{uuid, schema_name}))}},
                    std::nullopt, "Schema in " + database);
        for (const Names::Table& table : names.tables(schema)) {
            const Place place{names, schema, table};
            subtitle.assign(schema_name).append(".").append(place.table_name());
            // Written with the same scheme as relation_resource, so find can rebuild the resource
            // from this id later.
            write_id(id, "relation", {uuid, schema_name, place.table_name()});
            builder.add_entry(place.table_name(), subtitle,
                              table.is_view ? "database.view" : "database.table", id);
            for (const Names::Column& column : names.columns(table)) {
                const std::string_view name = names.text(column.name);
                column_subtitle(place, column, subtitle);
                write_id(id, "column", {uuid, schema_name, place.table_name(), name});
                builder.add_entry(name, subtitle, "database.column", id);
            }
        }
    }
}

void add_transaction(const std::string& uuid, CatalogueBuilder& builder) {
    // Begin, commit and rollback are plain RunQuery operations on the selected connection. Commit
    // and rollback are marked destructive; begin is not.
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
    // Only entries of the selected connection are listed. Ordinal counts just those entries, so if
    // the selected one has two, they are "Query 1" and "Query 2" even when other connections'
    // entries come between them.
    for (const HistoryEntry& entry : history) {
        if (entry.connection_id != connection_id) continue;
        ++ordinal;
        const std::string generation = std::to_string(entry.result_generation);
        // The resource id uses the result generation, so each history entry needs a distinct
        // generation per connection to keep a separate resource.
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
    // Run targets the selected connection, not one stored with the query. With nothing selected,
    // that is empty text.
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
    // A selection index past the end, for instance after a connection was removed, counts as no
    // selection.
    if (!selected || *selected >= connections.size()) return nullptr;
    return &connections[*selected];
}

}  // namespace

CatalogueSnapshot CatalogueSnapshot::of(const CatalogueInputs& inputs) {
    CatalogueSnapshot snapshot;
    snapshot.connections.assign(inputs.connections.begin(), inputs.connections.end());
    // Passwords are cleared in the copy, so neither resources nor payloads built from this
    // snapshot can carry one.
    for (ConnectionRecord& connection : snapshot.connections) connection.password.clear();
    snapshot.selected = inputs.selected;
    snapshot.connected = inputs.connected;
    if (inputs.catalog == nullptr) {
        snapshot.catalog = std::make_shared<const CatalogNames>();
    } else if (inputs.catalog_names && inputs.catalog_names->shape() == catalog_shape(*inputs.catalog)) {
        snapshot.catalog = inputs.catalog_names;
    } else {
        snapshot.catalog = std::make_shared<const CatalogNames>(CatalogNames::of(*inputs.catalog));
    }
    snapshot.result = inputs.result;
    snapshot.history.assign(inputs.history.begin(), inputs.history.end());
    snapshot.saved_queries.assign(inputs.saved_queries.begin(), inputs.saved_queries.end());
    snapshot.sample_mode = inputs.sample_mode;
    return snapshot;
}

std::size_t estimated_resource_count(const CatalogueInputs& inputs) {
    // Example: 2 connections, 1 saved query and no valid selection give 4. The catalog terms count
    // one per schema, table and column, matching add_catalog.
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

BuiltCatalogue build_resource_catalogue(CatalogueSnapshot snapshot) {
    // Sums every source of entries, plus a fixed 8, and reserves 160 text bytes for each expected
    // entry.
    const std::size_t expected = snapshot.connections.size() + snapshot.saved_queries.size() +
                                 snapshot.history.size() + snapshot.catalog->schemas().size() +
                                 snapshot.catalog->table_count() + snapshot.catalog->column_count() + 8;
    // Room for the texts of the entries (ids, titles, subtitles); room left unused costs address space only.
    CatalogueBuilder builder(expected, expected * 160);
    add_connections(snapshot, builder);

    const ConnectionRecord* selected = selected_connection(snapshot.connections, snapshot.selected);
    const std::string selected_uuid = selected != nullptr ? selected->id.to_string() : std::string();
    if (selected != nullptr) {
        const std::string database = database_label(*selected);
        // The database resource is added only while connected, but the catalog is added for any
        // selection; with no catalog loaded, it has no schemas.
        if (snapshot.connected) {
            builder.add(Resource{joined_id("database", {selected_uuid, database}),
                                 "database.database",
                                 database,
                                 {view_only(operation_spec("focus", "Show database",
                                                           db_operation::FocusCatalog{selected_uuid, {}}))}},
                        std::nullopt, "Active database");
        }
        add_catalog(selected_uuid, database, *snapshot.catalog, builder);
    }
    // The current result is listed whatever connection is selected, and its ids and payloads use
    // the result's own connection.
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
    BuiltCatalogue& built = builder.built();
    // The catalog and its connection are kept only with a selection, since find and all rebuild
    // catalog resources from them. Without one, catalog_connection stays empty.
    if (selected != nullptr) {
        built.catalog_connection = selected_uuid;
        built.catalog = std::move(snapshot.catalog);
    }
    return std::move(built);
}

std::optional<Resource> BuiltCatalogue::find(std::string_view id) const {
    const Names& names = *catalog;
    // Stored resources are tried first. Catalog ids are only parsed when no stored resource has
    // that exact id.
    if (const auto found = resources.find(std::string(id)); found != resources.end()) return found->second;
    if (catalog_connection.empty()) return std::nullopt;
    // Ids are "relation/U/S/T" and "column/U/S/T/C"; names may hold "/", so each schema and table name is
    // tried as a prefix rather than splitting the id.
    const auto after = [](std::string_view text, std::string_view prefix) -> std::optional<std::string_view> {
        // The text must start with the prefix followed by '/'. Example:
        // after("relation/U/public/users", "relation/U") gives "public/users", and
        // after("public/users", "public") then gives "users".
        if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix ||
            text[prefix.size()] != '/') {
            return std::nullopt;
        }
        return text.substr(prefix.size() + 1);
    };
    const std::optional<std::string_view> relation = after(id, "relation/" + catalog_connection);
    const std::optional<std::string_view> column = after(id, "column/" + catalog_connection);
    if (!relation && !column) return std::nullopt;
    // Every schema is tried as a prefix, so a name holding "/" still matches. The first schema,
    // table and column that match in catalog order win.
    for (const Names::Schema& schema : names.schemas()) {
        const std::optional<std::string_view> rest =
            after(relation ? *relation : *column, names.text(schema.name));
        if (!rest) continue;
        for (const Names::Table& table : names.tables(schema)) {
            const Place place{names, schema, table};
            if (relation) {
                if (*rest == place.table_name()) return relation_resource(catalog_connection, place);
                continue;
            }
            const std::optional<std::string_view> column_name = after(*rest, place.table_name());
            if (!column_name) continue;
            for (const Names::Column& info : names.columns(table)) {
                if (*column_name == names.text(info.name))
                    return column_resource(catalog_connection, place, info);
            }
        }
    }
    return std::nullopt;
}

// Stored resources come first, in map order, followed by each table or view and its columns in
// catalog order.
std::vector<Resource> BuiltCatalogue::all() const {
    const Names& names = *catalog;
    std::vector<Resource> all;
    for (const auto& [id, resource] : resources) all.push_back(resource);
    for (const Names::Schema& schema : names.schemas()) {
        for (const Names::Table& table : names.tables(schema)) {
            const Place place{names, schema, table};
            all.push_back(relation_resource(catalog_connection, place));
            for (const Names::Column& column : names.columns(table)) {
                all.push_back(column_resource(catalog_connection, place, column));
            }
        }
    }
    return all;
}

vesk_actions::resource::Resource workspace_resource(const std::optional<Uuid>& selected_connection,
                                                    bool connected, std::string_view editor_sql) {
    Resource resource{"database", "database.workspace", "Database", {}};
    // The payload is built when the action runs, from the SQL text parameter and the connection
    // given here. Runs are tracked and marked destructive.
    ActionSpec run = ActionSpec::with_builder("query", "Run SQL", std::string(kDbOperationKind),
                                              over_action_args(run_sql_builder(selected_connection)));
    run.with_text_parameter(TextParameter{"SQL query", "SELECT …", ""})
        .destructive()
        .execution(ExecutionMode::Tracked);
    // While disconnected, the action is still listed but marked unavailable, with the reason shown
    // to the user.
    if (!connected) {
        run.with_availability(
            Availability::unavailable("not_connected", "Open a saved connection before running SQL"));
    }
    resource.actions.push_back(std::move(run));
    // Saving is offered only when the editor holds more than whitespace, and the name parameter
    // defaults to "Saved query".
    if (!is_blank(editor_sql)) {
        resource.actions.push_back(
            ActionSpec::with_builder("save_query", "Save current query", std::string(kDbActionKind),
                                     over_action_args(save_query_builder(std::string(editor_sql))))
                .with_text_parameter(TextParameter{"Query name", "", "Saved query"}));
    }
    return resource;
}

}  // namespace db_client
