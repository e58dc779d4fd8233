/*
 * Tests that CatalogueRebuilder publishes a new search index only when one of its inputs changes,
 * builds big catalogues on a worker thread, and keeps only the newest of several quick builds. It
 * also checks that CatalogueState keeps a failure message until the next publish. It checks that
 * DatabaseSearchProvider answers queries, pages, cursors and target resolutions from whatever
 * state is currently published. Inputs owns a one-connection catalogue and its saved query, and
 * refresh_views points the CatalogueInputs at them again, so a test that edits those members calls
 * it before the next refresh.
 */
#include "document/catalogue_rebuilder.h"

#include <gtest/gtest.h>

#include <atomic>

#include "document/search_provider.h"

namespace db_client {
namespace {

// Only the name and data type are set; every other ColumnInfo field keeps its default.
ColumnInfo column(std::string name, std::string type) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(type);
    return info;
}

// One connection, selected and connected, with `tables` tables of two columns each.
struct Inputs {
    std::vector<ConnectionRecord> connections{new_record(Engine::Sqlite, "music")};
    Catalog catalog;
    std::vector<doc::SavedQuery> saved;
    CatalogueInputs inputs;

    // Each table is named table_<t> with columns id and title, so N tables give 3N table and
    // column entries, and the one saved query reads table_0.
    explicit Inputs(int tables) {
        catalog.push_back(SchemaInfo{"main", {}});
        for (int t = 0; t < tables; ++t) {
            catalog[0].tables.push_back(TableInfo{std::nullopt,
                                                  "table_" + std::to_string(t),
                                                  {column("id", "integer"), column("title", "text")},
                                                  {},
                                                  {},
                                                  false,
                                                  std::nullopt,
                                                  std::nullopt});
        }
        saved.push_back(doc::SavedQuery{Uuid::random_v4(), "Everything", "SELECT * FROM table_0"});
        // The two flags are set after refresh_views, which only touches connections, catalog and
        // saved_queries, so later calls leave selected and connected as they are.
        refresh_views();
        inputs.selected = 0;
        inputs.connected = true;
    }
    // Call this after changing connections, catalog or saved and before refresh, so the inputs the
    // rebuilder compares reflect the change.
    void refresh_views() {
        inputs.connections = connections;
        inputs.catalog = &catalog;
        inputs.saved_queries = saved;
    }
};

TEST(CatalogueRebuilderTest, UnchangedInputsKeepThePublishedIndexAndAnyChangeRebuilds) {
    Inputs in(3);
    CatalogueRebuilder rebuilder;
    // The first refresh always publishes, and this three-table catalogue is published without
    // waiting, so state() can be read at once.
    ASSERT_EQ(rebuilder.refresh(in.inputs), CatalogueRefresh::Published);
    const auto index = rebuilder.state()->search().index();
    EXPECT_EQ(rebuilder.refresh(in.inputs), CatalogueRefresh::Unchanged);
    // The very same index object shows that no rebuild took place.
    EXPECT_EQ(rebuilder.state()->search().index(), index);

    struct Change {
        const char* name;
        std::function<void(Inputs&)> apply;
    };
    const crdt::ChangeId head{};
    // Each case alters one input that the rebuilder compares, and each one must lead to a fresh
    // publish.
    const Change changes[] = {
        {"document heads",
         [&](Inputs& i) {
             i.inputs.document_heads = {&head, 1};
         }},
        {"connected", [](Inputs& i) { i.inputs.connected = false; }},
        {"connection renamed", [](Inputs& i) { i.connections[0].name = "tunes"; }},
        {"catalogue revision", [](Inputs& i) { i.inputs.catalog_revision = 9; }},
        {"catalogue replaced with one of the same size",
         [](Inputs& i) {
             // The table count stays the same and catalog still points at the same object, so only
             // a comparison of contents can notice the renamed table.
             Catalog replaced = i.catalog;
             replaced[0].tables[0].name = "renamed";
             i.catalog = std::move(replaced);
         }},
        {"saved query renamed", [](Inputs& i) { i.saved[0].name = "All"; }},
        {"result",
         [&](Inputs& i) {
             i.inputs.result = CurrentResult{i.connections[0].id, 1, "1 row"};
         }},
        {"sample mode", [](Inputs& i) { i.inputs.sample_mode = true; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each case gets its own Inputs and rebuilder so the changes don't pile up from one case
        // to the next.
        Inputs changed(3);
        changed.connections = in.connections;  // same ids as the built state
        changed.saved = in.saved;
        changed.refresh_views();
        CatalogueRebuilder fresh;
        ASSERT_EQ(fresh.refresh(changed.inputs), CatalogueRefresh::Published);
        change.apply(changed);
        // The inputs must point at the changed members again before refreshing.
        changed.refresh_views();
        EXPECT_EQ(fresh.refresh(changed.inputs), CatalogueRefresh::Published);
    }
}

TEST(CatalogueRebuilderTest, BigCataloguesAreBuiltOffTheCallingThreadAndPublishedWhole) {
    Inputs in(50);
    std::atomic<int> published{0};
    // With a threshold of 10, the 50-table catalogue goes to the worker and refresh returns
    // Scheduled. The callback counts publishes and is atomic because the worker thread bumps it.
    CatalogueRebuilder rebuilder(CatalogueRebuilder::Options{10, [&] { ++published; }});
    ASSERT_EQ(rebuilder.refresh(in.inputs), CatalogueRefresh::Scheduled);
    rebuilder.wait_until_published();
    EXPECT_EQ(published.load(), 1);
    // connection, database, schema, 50 tables with 2 columns, transaction, saved query
    EXPECT_EQ(rebuilder.state()->search().stats().entry_count, 1u + 1 + 1 + 150 + 1 + 1);
    // A clean build leaves no failure recorded.
    EXPECT_FALSE(rebuilder.failure().has_value());

    // Dropping to a small catalogue still goes through the thread (the big one is released there).
    in.catalog[0].tables.resize(1);
    // The revision is bumped along with the resize. One table now gives 1 + 1 + 1 + 3 + 1 + 1 = 8
    // entries.
    in.inputs.catalog_revision = 1;
    EXPECT_EQ(rebuilder.refresh(in.inputs), CatalogueRefresh::Scheduled);
    rebuilder.wait_until_published();
    EXPECT_EQ(rebuilder.state()->search().stats().entry_count, 1u + 1 + 1 + 3 + 1 + 1);
    // Once the worker has published, the same inputs report Unchanged.
    EXPECT_EQ(rebuilder.refresh(in.inputs), CatalogueRefresh::Unchanged);
}

TEST(CatalogueRebuilderTest, OnlyTheLatestOfQuickSuccessiveBuildsStaysPublished) {
    Inputs in(200);
    CatalogueRebuilder rebuilder(CatalogueRebuilder::Options{10, {}});
    // The five refreshes shrink the catalogue to 200, 190, 180, 170 and 160 tables. Only the last
    // may stay published: 3 + 160·3 + 2 = 485 entries, never a count from an older build that
    // finished later.
    for (int revision = 0; revision < 5; ++revision) {
        in.catalog[0].tables.resize(200 - revision * 10);
        in.inputs.catalog_revision = revision;
        rebuilder.refresh(in.inputs);
    }
    rebuilder.wait_until_published();
    EXPECT_EQ(rebuilder.state()->search().stats().entry_count, 1u + 1 + 1 + 160 * 3 + 1 + 1);
}

// failure() returns the error's text behind a fixed prefix, and any publish clears it, even one of
// an empty catalogue and index.
TEST(CatalogueStateTest, RecordsAFailedRefreshWithItsTextUntilTheNextPublish) {
    CatalogueState state;
    EXPECT_FALSE(state.failure().has_value());
    state.record_failure(vesk_ui::search::SearchCatalogError{
        vesk_ui::search::SearchCatalogError::Kind::EntryWithoutTarget, "no target"});
    EXPECT_EQ(state.failure(), "Database search index refresh failed: no target");
    auto index = vesk_ui::search::SearchIndex::build({});
    ASSERT_TRUE(index.ok());
    state.publish(1, std::make_shared<const BuiltCatalogue>(), std::move(index).value());
    EXPECT_FALSE(state.failure().has_value());
}

TEST(DatabaseSearchProviderTest, AnswersFromThePublishedCatalogue) {
    // 400 tables give 1200 table and column entries, far more than the result cap, so the cap is
    // what limits the counts below.
    Inputs in(400);
    CatalogueRebuilder rebuilder;
    rebuilder.refresh(in.inputs);
    rebuilder.wait_until_published();
    DatabaseSearchProvider provider(rebuilder.state());

    EXPECT_EQ(provider.name(), "Database");
    EXPECT_FALSE(provider.property().has_value());
    // stats() is optional; while a state is published, it equals the index's entry count.
    EXPECT_EQ(provider.stats(), rebuilder.state()->search().stats().entry_count);
    // The limit is capped at 256, with or without one given.
    EXPECT_EQ(provider.query("table", 1000).size(), 256u);
    EXPECT_EQ(provider.query("table").size(), 256u);
    EXPECT_EQ(provider.query("table", 3).size(), 3u);

    // A first page of 10 has a next cursor, which stays current only while the same index is
    // published.
    auto page = provider.query_page("table", 0, 10, std::nullopt);
    ASSERT_TRUE(page.ok());
    ASSERT_TRUE(page.value().next.has_value());
    EXPECT_TRUE(provider.cursor_is_current(*page.value().next));

    // Resolution after removal: the saved query's "run" resolves until the query is gone.
    const vesk_ui::search::SearchTarget run{"saved-query:" + in.saved[0].id.to_string(), "run"};
    ASSERT_TRUE(provider.resolve(run).has_value());
    EXPECT_EQ(provider.resolve(run)->label, "Everything");
    EXPECT_FALSE(provider.resolve({run.resource_id, "rename"}).has_value());
    // Clearing the saved queries and rebuilding publishes a new index in which the run target is
    // gone.
    in.saved.clear();
    in.refresh_views();
    rebuilder.refresh(in.inputs);
    rebuilder.wait_until_published();
    EXPECT_FALSE(provider.resolve(run).has_value());
    // Publishing a new index also makes cursors from the older one stale.
    EXPECT_FALSE(provider.cursor_is_current(*page.value().next));
}

TEST(DatabaseSearchProviderTest, AnswersAsAnEmptyProviderOnceTheApplicationIsGone) {
    Inputs in(2);
    auto rebuilder = std::make_unique<CatalogueRebuilder>();
    rebuilder->refresh(in.inputs);
    DatabaseSearchProvider provider(rebuilder->state());
    // A relation is addressed by connection id, schema and table name, with the browse action.
    const vesk_ui::search::SearchTarget browse{
        "relation/" + in.connections[0].id.to_string() + "/main/table_1", "browse"};
    ASSERT_TRUE(provider.resolve(browse).has_value());
    auto page = provider.query_page("table", 0, 1, std::nullopt);
    ASSERT_TRUE(page.ok() && page.value().next.has_value());

    // Once the rebuilder is destroyed, every provider call reports nothing: no stats, no hits, an
    // empty but successful page, a stale cursor and a target that no longer resolves.
    rebuilder.reset();
    EXPECT_FALSE(provider.stats().has_value());
    EXPECT_TRUE(provider.query("table").empty());
    const auto empty = provider.query_page("table", 0, 10, std::nullopt);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().results.empty());
    EXPECT_FALSE(provider.cursor_is_current(*page.value().next));
    EXPECT_FALSE(provider.resolve(browse).has_value());
}

TEST(DatabaseSearchProviderTest, TheSameTableInTwoConnectionsGivesTwoHits) {
    // Built directly: the catalogue shows the selected connection only, so two snapshots are merged.
    Inputs first(1);
    Inputs second(1);
    // The entries from both snapshots go into one list and one index, which is published by hand
    // much as the rebuilder would do it.
    vesk_ui::search::SearchEntryList entries;
    for (Inputs* in : {&first, &second}) {
        const BuiltCatalogue built = build_resource_catalogue(CatalogueSnapshot::of(in->inputs));
        for (std::size_t i = 0; i < built.entries.size(); ++i) entries.add(built.entries.at(i));
    }
    auto state = std::make_shared<CatalogueState>();
    auto index = vesk_ui::search::SearchIndex::build(std::move(entries));
    ASSERT_TRUE(index.ok());
    state->publish(1, std::make_shared<const BuiltCatalogue>(), std::move(index).value());
    DatabaseSearchProvider provider(state);
    std::vector<std::string> table_hits;
    // Only table hits are kept, because column and other entries can match table_0 as well.
    for (const auto& hit : provider.query("table_0")) {
        if (hit.entry.kind == "database.table") table_hits.push_back(hit.entry.key());
    }
    ASSERT_EQ(table_hits.size(), 2u);
    EXPECT_NE(table_hits[0], table_hits[1]);
    EXPECT_EQ(table_hits[0].substr(0, 8), std::string("\x01"
                                                      "action\x1f"));
}

}  // namespace
}  // namespace db_client
