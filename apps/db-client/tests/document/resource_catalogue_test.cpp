/*
 * Checks that build_resource_catalogue turns one CatalogueSnapshot of connections, catalog,
 * current result, history and saved queries into resources and search entries. Each resource is
 * checked for its id, kind, label, ordered actions and first action's payload, and the matching
 * entry for its title, subtitle and target. Fixture builds the inputs, and each test takes
 * CatalogueSnapshot::of(f.inputs) before building. Lookups go through BuiltCatalogue::find for
 * resources and a linear scan of the entries for search entries. Further tests cover edge cases,
 * rebuild reuse, names holding slashes, packed catalog names, the rename parameter and the
 * workspace resource.
 */
#include "document/resource_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "document/actions.h"
#include "document/catalogue_rebuilder.h"

namespace db_client {
namespace {

// Sets only the name and type; every other ColumnInfo field keeps its default.
ColumnInfo column(std::string name, std::string type) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(type);
    return info;
}

using vesk_actions::resource::Resource;
using vesk_ui::search::SearchEntry;

// Two saved connections (the second selected), one schema with a table and a view, a result, two history
// entries of the selected connection and one of the other, one saved query.
struct Fixture {
    // Index 1 is the selected connection ("prod") throughout; index 0 exists only to prove that
    // another connection's history is filtered out.
    std::vector<ConnectionRecord> connections;
    Catalog catalog;
    std::vector<HistoryEntry> history;
    std::vector<doc::SavedQuery> saved;
    CatalogueInputs inputs;

    Fixture() {
        // Order matters: inputs.selected = 1 and selected_id() both index into this vector, so
        // swapping these pushes changes every expected id.
        connections.push_back(new_record(Engine::Postgres, "other"));
        connections.push_back(new_record(Engine::Postgres, "prod"));
        connections[1].database = "app";
        // Gives the password a distinctive value so the end of the first test can scan every
        // payload for it.
        connections[1].password = "secret";
        // The true flag on long_tracks is what the expectations read as a view (kind
        // database.view); tracks, with false, becomes database.table.
        catalog = {SchemaInfo{
            "public",
            {TableInfo{
                 std::nullopt, "tracks", {column("name", "text")}, {}, {}, false, std::nullopt, std::nullopt},
             TableInfo{std::nullopt, "long_tracks", {}, {}, {}, true, std::nullopt, std::nullopt}}}};
        // The trailing numbers become the ids in query-history-entry/<u>/<n>. The middle entry
        // belongs to the other connection and must not appear. The multi-line SQL is expected to
        // show collapsed to one line.
        history = {HistoryEntry{"SELECT 1", "1 row", selected_id(), 3},
                   HistoryEntry{"SELECT 2", "1 row", connections[0].id, 4},
                   HistoryEntry{"SELECT\n   *\nFROM tracks", "9 rows", selected_id(), 5}};
        saved = {doc::SavedQuery{Uuid::random_v4(), "Top tracks", "SELECT * FROM tracks"}};
        inputs.connections = connections;
        inputs.selected = 1;
        inputs.connected = true;
        // A raw pointer into this Fixture: a copy of the Fixture keeps pointing at the original's
        // catalog.
        inputs.catalog = &catalog;
        // The number 5 becomes the query-result id suffix and the ShowResult payload.
        inputs.result = CurrentResult{selected_id(), 5, "9 rows · 2 ms"};
        inputs.history = history;
        inputs.saved_queries = saved;
    }
    // Every id in the tests is built from this connection's UUID string, exposed as u().
    const Uuid& selected_id() const { return connections[1].id; }
    std::string u() const { return selected_id().to_string(); }
};

std::optional<Resource> find(const BuiltCatalogue& built, const std::string& id) {
    return built.find(id);
}

// Returns nullopt for a resource that exists but has no search entry, such as the query-history
// resource.
std::optional<SearchEntry> entry_for(const BuiltCatalogue& built, const std::string& id) {
    for (std::size_t i = 0; i < built.entries.size(); ++i) {
        if (built.entries.resource_id(i) == id) return built.entries.at(i);
    }
    return std::nullopt;
}

// Keeps the catalogue's action order, because the tests compare ordered lists and treat the first
// action as the primary one.
std::vector<std::string> action_ids(const Resource& resource) {
    std::vector<std::string> ids;
    for (const auto& action : resource.actions) ids.push_back(action.id());
    return ids;
}

TEST(ResourceCatalogueTest, BuildsEveryKindWithItsIdsLabelsPayloadsAndSearchEntry) {
    Fixture f;
    const BuiltCatalogue built = build_resource_catalogue(CatalogueSnapshot::of(f.inputs));
    const std::string u = f.u();
    struct Row {
        std::string id, kind, label, title;
        std::optional<std::string> subtitle;
        std::vector<std::string> actions;
        DbClientOperation primary;
    };
    // One row per resource kind. The primary column is the operation the first action's fixed
    // payload must encode.
    const Row rows[] = {
        {"connection:" + u,
         "database.connection",
         "prod",
         "prod",
         "localhost:5432/app",
         {"connect", "remove", "rename"},
         db_operation::Connect{u}},
        {"database/" + u + "/app",
         "database.database",
         "app",
         "app",
         "Active database",
         {"focus"},
         db_operation::FocusCatalog{u, std::nullopt}},
        {"schema/" + u + "/public",
         "database.schema",
         "public",
         "public",
         "Schema in app",
         {"focus"},
         db_operation::FocusCatalog{u, "public"}},
        {"relation/" + u + "/public/tracks",
         "database.table",
         "tracks",
         "tracks",
         "public.tracks",
         {"browse"},
         db_operation::BrowseTable{u, "public", "tracks"}},
        {"relation/" + u + "/public/long_tracks",
         "database.view",
         "long_tracks",
         "long_tracks",
         "public.long_tracks",
         {"browse"},
         db_operation::BrowseTable{u, "public", "long_tracks"}},
        {"column/" + u + "/public/tracks/name",
         "database.column",
         "name",
         "name",
         "tracks.name · text",
         {"browse"},
         db_operation::BrowseTable{u, "public", "tracks"}},
        {"query-result/" + u + "/5",
         "database.query-result",
         "9 rows · 2 ms",
         "Current query result",
         std::nullopt,
         {"show", "export_csv"},
         db_operation::ShowResult{u, 5}},
        {"transaction/" + u,
         "database.transaction",
         "Transaction",
         "Transaction",
         "Active database",
         {"begin", "commit", "rollback"},
         db_operation::RunQuery{u, "BEGIN"}},
        {"query-history-entry/" + u + "/3",
         "database.query-history-entry",
         "Query 1 · SELECT 1",
         "Query 1 · SELECT 1",
         "Local only — never shared with collaborators",
         {"run"},
         db_operation::RunHistory{u, 3}},
        {"query-history-entry/" + u + "/5",
         "database.query-history-entry",
         "Query 2 · SELECT * FROM tracks",
         "Query 2 · SELECT * FROM tracks",
         "Local only — never shared with collaborators",
         {"run"},
         db_operation::RunHistory{u, 5}},
        {"saved-query:" + f.saved[0].id.to_string(),
         "database.saved-query",
         "Top tracks",
         "Top tracks",
         "Collaborative saved query",
         {"run", "remove"},
         db_operation::RunQuery{u, "SELECT * FROM tracks"}},
    };
    // SCOPED_TRACE tags any failure inside the loop with the resource id, so a mismatch points at
    // the row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::optional<Resource> resource = find(built, row.id);
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->kind, row.kind);
        EXPECT_EQ(resource->label, row.label);
        EXPECT_EQ(action_ids(*resource), row.actions);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(resource->actions.front().fixed_payload(), nullptr);
        EXPECT_EQ(*resource->actions.front().fixed_payload(), encode_operation(row.primary));
        const std::optional<SearchEntry> entry = entry_for(built, row.id);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->title, row.title);
        EXPECT_EQ(entry->subtitle, row.subtitle);
        EXPECT_EQ(entry->provider, "Database");
        EXPECT_EQ(entry->kind, row.kind);
        // The search entry targets the first action, and its action label must be that action's
        // label.
        EXPECT_EQ(entry->target.action_id, row.actions.front());
        EXPECT_EQ(entry->action_label, resource->actions.front().label());
    }
    // The other connection's history entry is not offered; the history resource has no actions, no entry.
    EXPECT_FALSE(find(built, "query-history-entry/" + f.connections[0].id.to_string() + "/4").has_value());
    // The history resource exists as a container but offers nothing to run, so it has no actions
    // and no entry.
    const std::optional<Resource> history = find(built, "query-history/" + u);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->label, "Local query history");
    EXPECT_TRUE(history->actions.empty());
    EXPECT_FALSE(entry_for(built, history->id).has_value());
    // The transaction entry's extra search words are the kind word followed by its three action
    // ids.
    EXPECT_EQ(entry_for(built, "transaction/" + u).value().extra_words, "transaction begin commit rollback");
    // Tables and columns are made on demand; an id that names no column of the catalogue resolves to none.
    EXPECT_FALSE(find(built, "column/" + u + "/public/tracks/missing").has_value());
    EXPECT_FALSE(find(built, "relation/" + f.connections[0].id.to_string() + "/public/tracks").has_value());
    // No password reaches any payload.
    for (const Resource& resource : built.all()) {
        for (const auto& action : resource.actions) {
            if (action.fixed_payload() != nullptr) {
                EXPECT_THAT(action.fixed_payload()->payload, ::testing::Not(::testing::HasSubstr("secret")));
            }
        }
    }
}

// Each case edits a fresh Fixture, rebuilds, then checks; cases share nothing.
TEST(ResourceCatalogueTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        std::function<void(const Fixture&, const BuiltCatalogue&)> check;
    };
    // Collects the set of kinds present, so a case can assert which kinds exist without counting
    // resources.
    const auto kinds = [](const BuiltCatalogue& built) {
        std::set<std::string> found;
        for (const Resource& resource : built.all()) found.insert(resource.kind);
        return found;
    };
    const Case cases[] = {
        {"sample mode offers only connect", [](Fixture& f) { f.inputs.sample_mode = true; },
         [](const Fixture& f, const BuiltCatalogue& built) {
             // With sample_mode set, both connections, including the saved "prod", lose remove and
             // rename.
             for (const auto& connection : f.connections) {
                 const std::optional<Resource> resource =
                     find(built, "connection:" + connection.id.to_string());
                 ASSERT_TRUE(resource.has_value());
                 EXPECT_EQ(action_ids(*resource), std::vector<std::string>{"connect"});
             }
         }},
        {"a built-in sample entry beside saved ones offers only connect",
         [](Fixture& f) { f.connections[0].is_sample = true; },
         [](const Fixture& f, const BuiltCatalogue& built) {
             const std::optional<Resource> sample =
                 find(built, "connection:" + f.connections[0].id.to_string());
             const std::optional<Resource> saved =
                 find(built, "connection:" + f.connections[1].id.to_string());
             ASSERT_TRUE(sample.has_value());
             ASSERT_TRUE(saved.has_value());
             EXPECT_EQ(action_ids(*sample), std::vector<std::string>{"connect"});
             EXPECT_EQ(action_ids(*saved), (std::vector<std::string>{"connect", "remove", "rename"}));
         }},
        {"no selection keeps saved queries with an empty connection id",
         [](Fixture& f) {
             // The result is cleared too, because it names the selected connection.
             f.inputs.selected.reset();
             f.inputs.result.reset();
         },
         [&](const Fixture& f, const BuiltCatalogue& built) {
             // Without a selection, only connections and saved queries remain; database, schema,
             // history and transaction need one.
             EXPECT_EQ(kinds(built), (std::set<std::string>{"database.connection", "database.saved-query"}));
             const std::optional<Resource> saved = find(built, "saved-query:" + f.saved[0].id.to_string());
             ASSERT_TRUE(saved.has_value());
             // The saved query still runs, but with an empty connection id in its RunQuery
             // payload.
             EXPECT_EQ(*saved->actions.front().fixed_payload(),
                       encode_operation(db_operation::RunQuery{"", "SELECT * FROM tracks"}));
         }},
        {"selected but not connected has no database or transaction",
         [](Fixture& f) {
             f.inputs.connected = false;
             // Clearing both the connected flag and the catalog removes the database and
             // transaction resources, while the selection still yields the history resource.
             f.inputs.catalog = nullptr;
         },
         [&](const Fixture&, const BuiltCatalogue& built) {
             const auto found = kinds(built);
             EXPECT_FALSE(found.contains("database.database"));
             EXPECT_FALSE(found.contains("database.transaction"));
             EXPECT_TRUE(found.contains("database.query-history"));
         }},
        {"an empty database name is labelled Connected database",
         [](Fixture& f) { f.connections[1].database.clear(); },
         [](const Fixture& f, const BuiltCatalogue& built) {
             // The fallback name is used in the resource id as well as the label, and in the
             // schema subtitle.
             const std::optional<Resource> database =
                 find(built, "database/" + f.u() + "/Connected database");
             ASSERT_TRUE(database.has_value());
             EXPECT_EQ(database->label, "Connected database");
             EXPECT_EQ(entry_for(built, "schema/" + f.u() + "/public").value().subtitle,
                       "Schema in Connected database");
         }},
        {"an unchanged state rebuilds nothing and keeps the published entries", [](Fixture&) {},
         [](const Fixture& f, const BuiltCatalogue&) {
             CatalogueRebuilder rebuilder;
             // The first refresh always has something new to publish.
             ASSERT_EQ(rebuilder.refresh(f.inputs), CatalogueRefresh::Published);
             const auto index = rebuilder.state()->search().index();
             const auto catalogue = rebuilder.state()->catalogue();
             // A copy of every input, equal in value, is the same state.
             const Fixture same_state = f;
             CatalogueInputs again = f.inputs;
             again.connections = same_state.connections;
             again.history = same_state.history;
             again.saved_queries = same_state.saved;
             EXPECT_EQ(rebuilder.refresh(again), CatalogueRefresh::Unchanged);
             EXPECT_EQ(rebuilder.state()->search().index(), index);
             // Compares the address of the entries, proving the published index object is reused,
             // not rebuilt equal.
             EXPECT_EQ(&rebuilder.state()->search().index()->entries(), &index->entries());
             EXPECT_EQ(rebuilder.state()->catalogue(), catalogue);
         }},
        {"destructive marks", [](Fixture&) {},
         [](const Fixture& f, const BuiltCatalogue& built) {
             // Each vector lines up with that resource's action order from the first test. For
             // example, the transaction's begin/commit/rollback gives false, true, true, and the
             // connection's connect/remove/rename gives false, true, false.
             const std::pair<std::string, std::vector<bool>> marks[] = {
                 {"transaction/" + f.u(), {false, true, true}},
                 {"connection:" + f.u(), {false, true, false}},
                 {"query-history-entry/" + f.u() + "/3", {true}},
                 {"saved-query:" + f.saved[0].id.to_string(), {true, true}},
                 {"relation/" + f.u() + "/public/tracks", {false}},
                 {"query-result/" + f.u() + "/5", {false, false}},
             };
             for (const auto& [id, expected] : marks) {
                 const std::optional<Resource> resource = find(built, id);
                 ASSERT_TRUE(resource.has_value()) << id;
                 std::vector<bool> actual;
                 for (const auto& action : resource->actions) actual.push_back(action.is_destructive());
                 EXPECT_EQ(actual, expected) << id;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.change(f);
        // Reassigned after change() so that edits a case made to f.connections reach the inputs
        // that are built.
        f.inputs.connections = f.connections;
        c.check(f, build_resource_catalogue(CatalogueSnapshot::of(f.inputs)));
    }
}

// A relation id such as relation/<u>/a/b/c/d splits several ways on slashes. The test expects
// lookup to pick schema "a/b" and table "c/d", which exist in the catalog.
TEST(ResourceCatalogueTest, FindsTablesAndColumnsWhoseNamesHoldSlashes) {
    Fixture f;
    f.catalog.push_back(SchemaInfo{
        "a/b",
        {TableInfo{std::nullopt, "c/d", {column("e/f", "int")}, {}, {}, false, std::nullopt, std::nullopt}}});
    const BuiltCatalogue built = build_resource_catalogue(CatalogueSnapshot::of(f.inputs));
    const std::optional<Resource> table = find(built, "relation/" + f.u() + "/a/b/c/d");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(*table->actions.front().fixed_payload(),
              encode_operation(db_operation::BrowseTable{f.u(), "a/b", "c/d"}));
    const std::optional<Resource> column = find(built, "column/" + f.u() + "/a/b/c/d/e/f");
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->label, "e/f");
    // A column's primary action browses its table, so both payloads are equal.
    EXPECT_EQ(*column->actions.front().fixed_payload(), *table->actions.front().fixed_payload());
}

TEST(ResourceCatalogueTest, PackedNamesAreSharedOnlyWhileTheyMatchTheCatalog) {
    Fixture f;
    // Names packed from the catalog as it stands now.
    f.inputs.catalog_names = std::make_shared<const CatalogNames>(CatalogNames::of(f.catalog));
    // Equality of shared_ptrs: the snapshot reuses the very same packed object while it still
    // matches.
    EXPECT_EQ(CatalogueSnapshot::of(f.inputs).catalog, f.inputs.catalog_names);

    // A table added after the names were packed: the snapshot copies the names of the catalog as it is.
    f.catalog[0].tables.push_back(TableInfo{
        std::nullopt, "albums", {column("title", "text")}, {}, {}, false, std::nullopt, std::nullopt});
    const CatalogueSnapshot snapshot = CatalogueSnapshot::of(f.inputs);
    // After the catalog grew, the snapshot holds a fresh packing rather than the stale one, which
    // would miss albums.
    EXPECT_NE(snapshot.catalog, f.inputs.catalog_names);
    const BuiltCatalogue built = build_resource_catalogue(snapshot);
    EXPECT_TRUE(find(built, "relation/" + f.u() + "/public/albums").has_value());
    EXPECT_TRUE(entry_for(built, "column/" + f.u() + "/public/albums/title").has_value());
}

TEST(ResourceCatalogueTest, RenameTakesItsTextParameterAndTheCapturedId) {
    Fixture f;
    const BuiltCatalogue built = build_resource_catalogue(CatalogueSnapshot::of(f.inputs));
    const std::optional<Resource> connection = find(built, "connection:" + f.u());
    ASSERT_TRUE(connection.has_value());
    // find returns a pointer, null when the resource has no action with that id.
    const auto* rename = connection->find("rename");
    ASSERT_NE(rename, nullptr);
    ASSERT_TRUE(rename->text_parameter().has_value());
    EXPECT_EQ(rename->text_parameter()->label, "Connection name");
    EXPECT_EQ(rename->declared_kind(), "db_client.action");
    // The typed text is passed under the key "value". The encoded action pairs it with the
    // connection id captured when the catalogue was built.
    const auto encoded = rename->encode(vesk_actions::params::ActionArgs().set_text("value", "staging"));
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded.value(), encode_db_action(db_action::RenameConnection{f.u(), "staging"}));
}

TEST(ResourceCatalogueTest, WorkspaceResourceOffersRunSqlAndSavesOnlyNonBlankText) {
    const Uuid id = Uuid::random_v4();
    // Whitespace-only editor text counts as blank, so the disconnected resource offers no
    // save_query.
    const Resource disconnected = workspace_resource(id, false, "  \n");
    EXPECT_EQ(disconnected.id, "database");
    EXPECT_EQ(disconnected.kind, "database.workspace");
    EXPECT_EQ(disconnected.label, "Database");
    EXPECT_EQ(action_ids(disconnected), std::vector<std::string>{"query"});
    const auto& run = disconnected.actions.front();
    EXPECT_EQ(run.label(), "Run SQL");
    EXPECT_TRUE(run.is_destructive());
    EXPECT_EQ(run.text_parameter()->label, "SQL query");
    EXPECT_EQ(run.text_parameter()->placeholder, "SELECT …");
    // Run SQL is still listed while disconnected, but is marked unavailable with a reason code and
    // a message.
    EXPECT_FALSE(run.availability().available);
    EXPECT_EQ(run.availability().reason_code, "not_connected");
    EXPECT_EQ(run.availability().message, "Open a saved connection before running SQL");

    const Resource connected = workspace_resource(id, true, "SELECT 42");
    // Connected with non-blank text adds save_query after query.
    EXPECT_EQ(action_ids(connected), (std::vector<std::string>{"query", "save_query"}));
    const auto query =
        connected.actions[0].encode(vesk_actions::params::ActionArgs().set_text("value", "SELECT 1"));
    ASSERT_TRUE(query.ok());
    // The query action's payload uses the workspace id passed in, not a connection from the
    // catalogue.
    EXPECT_EQ(query.value(), encode_operation(db_operation::RunQuery{id.to_string(), "SELECT 1"}));
    const auto& save = connected.actions[1];
    EXPECT_EQ(save.label(), "Save current query");
    EXPECT_EQ(save.text_parameter()->label, "Query name");
    EXPECT_EQ(save.text_parameter()->default_value, "Saved query");
    const auto saved = save.encode(vesk_actions::params::ActionArgs().set_text("value", "Mine"));
    ASSERT_TRUE(saved.ok());
    // Decodes the payload back to check the fields: the name comes from the parameter, and the SQL
    // is the text captured at construction ("SELECT 42"), not the query just run.
    const Result<DbAction> decoded = db_action_from_json(saved.value().payload);
    ASSERT_TRUE(decoded.ok());
    const auto& save_query = std::get<db_action::SaveQuery>(decoded.value());
    EXPECT_EQ(save_query.name, "Mine");
    EXPECT_EQ(save_query.sql, "SELECT 42");
}

}  // namespace
}  // namespace db_client
