// The resource catalogue at the size of a big database: one selected, connected connection whose catalogue
// holds 10,000 tables with 20 columns each (210,000 searchable entries with the tables).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "document/catalogue_rebuilder.h"
#include "document/search_provider.h"

#include "../fixtures/big_schema.h"

namespace db_client {
namespace {

constexpr int kTables = bench_fixtures::kBigTables;
constexpr int kColumnsPerTable = bench_fixtures::kBigColumnsPerTable;

Catalog big_catalog() {
    Catalog catalog{SchemaInfo{"public", {}}};
    catalog[0].tables.reserve(kTables);
    for (int t = 0; t < kTables; ++t) {
        TableInfo table;
        table.name = bench_fixtures::big_table_name(t);
        for (int c = 0; c < kColumnsPerTable; ++c) {
            ColumnInfo column;
            column.name = bench_fixtures::big_column_name(t, c);
            column.data_type = bench_fixtures::big_column_type(t, c);
            table.columns.push_back(std::move(column));
        }
        catalog[0].tables.push_back(std::move(table));
    }
    return catalog;
}

// The root's state around the big catalogue, with a full history and a few saved queries.
struct BigWorkspace {
    std::vector<ConnectionRecord> connections;
    Catalog catalog = big_catalog();
    std::vector<HistoryEntry> history;
    std::vector<doc::SavedQuery> saved;
    std::vector<crdt::ChangeId> heads{crdt::ChangeId{{}, 42}};
    CatalogueInputs inputs;

    BigWorkspace() {
        // Packed by the worker when it loads the catalog, as in the window.
        inputs.catalog_names = std::make_shared<const CatalogNames>(CatalogNames::of(catalog));
        for (int i = 0; i < 5; ++i)
            connections.push_back(new_record(Engine::Postgres, "server " + std::to_string(i)));
        for (std::uint64_t g = 1; g <= kHistoryLimit; ++g) {
            history.push_back(HistoryEntry{"SELECT * FROM track_order_" + std::to_string(g), "100 rows",
                                           connections[0].id, g});
        }
        for (int i = 0; i < 10; ++i) {
            saved.push_back(doc::SavedQuery{Uuid::random_v4(), "Report " + std::to_string(i), "SELECT 1"});
        }
        inputs.document_heads = heads;
        inputs.connections = connections;
        inputs.selected = 0;
        inputs.connected = true;
        inputs.catalog = &catalog;
        inputs.result = CurrentResult{connections[0].id, kHistoryLimit, "100 rows · 3 ms"};
        inputs.history = history;
        inputs.saved_queries = saved;
    }
};

// What every frame pays when nothing changed: the signature of the inputs and its comparison.
void BM_UnchangedCheck10kTables(benchmark::State& state) {
    BigWorkspace workspace;
    CatalogueRebuilder rebuilder;
    rebuilder.refresh(workspace.inputs);
    rebuilder.wait_until_published();
    for (auto _ : state) {
        if (rebuilder.refresh(workspace.inputs) != CatalogueRefresh::Unchanged)
            state.SkipWithError("rebuilt");
    }
}
BENCHMARK(BM_UnchangedCheck10kTables)->Unit(benchmark::kMicrosecond);

// A full rebuild until it is published, and (as counters) how long the calling UI thread was blocked in
// `refresh`: the signature and the copy of the inputs.
void BM_RebuildAndPublish10kTables(benchmark::State& state) {
    BigWorkspace workspace;
    CatalogueRebuilder rebuilder;
    rebuilder.refresh(workspace.inputs);
    rebuilder.wait_until_published();
    double worst_blocked_ms = 0;
    double total_blocked_ms = 0;
    for (auto _ : state) {
        ++workspace.inputs.catalog_revision;
        const auto start = std::chrono::steady_clock::now();
        const CatalogueRefresh outcome = rebuilder.refresh(workspace.inputs);
        const double blocked =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (outcome != CatalogueRefresh::Scheduled) state.SkipWithError("not scheduled");
        worst_blocked_ms = std::max(worst_blocked_ms, blocked);
        total_blocked_ms += blocked;
        rebuilder.wait_until_published();
    }
    state.counters["ui_blocked_worst_ms"] = worst_blocked_ms;
    state.counters["ui_blocked_mean_ms"] = total_blocked_ms / static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(rebuilder.state()->search().stats().entry_count);
}
BENCHMARK(BM_RebuildAndPublish10kTables)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The builder thread's work alone, on the benchmark's thread: resources, search entries and the index.
void BM_BuildCatalogueAndIndex10kTables(benchmark::State& state) {
    BigWorkspace workspace;
    for (auto _ : state) {
        state.PauseTiming();
        CatalogueSnapshot snapshot = CatalogueSnapshot::of(workspace.inputs);
        state.ResumeTiming();
        BuiltCatalogue built = build_resource_catalogue(std::move(snapshot));
        auto index = vesk_ui::search::SearchIndex::build(std::move(built.entries));
        if (!index) state.SkipWithError(index.error().text().c_str());
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildCatalogueAndIndex10kTables)->Unit(benchmark::kMillisecond)->Iterations(5);

// The UI thread's share of a rebuild alone: the signature, the size estimate and the copy of the inputs the
// builder thread works from (sharing the names the worker packed).
void BM_RefreshUiThreadShare10kTables(benchmark::State& state) {
    BigWorkspace workspace;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue_signature(workspace.inputs));
        benchmark::DoNotOptimize(estimated_resource_count(workspace.inputs));
        CatalogueSnapshot snapshot = CatalogueSnapshot::of(workspace.inputs);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_RefreshUiThreadShare10kTables)->Unit(benchmark::kMillisecond);

// The provider's query of 1 to 4 characters over the published catalogue.
void BM_ProviderQuery(benchmark::State& state) {
    static constexpr std::array<const char*, 4> kQueries = {"t", "tr", "trk", "trac"};
    const char* query = kQueries[static_cast<std::size_t>(state.range(0)) - 1];
    BigWorkspace workspace;
    CatalogueRebuilder rebuilder;
    rebuilder.refresh(workspace.inputs);
    rebuilder.wait_until_published();
    DatabaseSearchProvider provider(rebuilder.state());
    for (auto _ : state) {
        auto hits = provider.query(query);
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(query);
    // Counted outside the timed loop (see the search benchmark: the loop's integer read back as 0).
    state.counters["hits"] = static_cast<double>(provider.query(query).size());
}
BENCHMARK(BM_ProviderQuery)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace db_client
