// Building, publishing and querying the search catalogue of 10,000 tables × 20 columns plus the tables
// (210,000 entries), as the resource catalogue of a big database publishes it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vesk_ui/search.h"

#include "../fixtures/big_schema.h"

namespace vesk_ui::search {
namespace {

constexpr int kTables = bench_fixtures::kBigTables;
constexpr int kColumnsPerTable = bench_fixtures::kBigColumnsPerTable;

std::vector<SearchEntry> big_database_entries() {
    std::vector<SearchEntry> entries;
    entries.reserve(kTables * (kColumnsPerTable + 1));
    for (int t = 0; t < kTables; ++t) {
        const std::string table = bench_fixtures::big_table_name(t);
        const std::string table_id = "relation/4b1c/public/" + table;
        entries.push_back(SearchEntry{"Database",
                                      table,
                                      "public." + table,
                                      std::nullopt,
                                      "database.table",
                                      "Browse rows",
                                      {table_id, "browse"},
                                      0});
        for (int c = 0; c < kColumnsPerTable; ++c) {
            const char* column = bench_fixtures::big_column_name(t, c);
            entries.push_back(
                SearchEntry{"Database",
                            column,
                            table + "." + column + " · " + bench_fixtures::big_column_type(t, c),
                            std::nullopt,
                            "database.column",
                            "Browse rows",
                            {"column/4b1c/public/" + table + "/" + column, "browse"},
                            1});
        }
    }
    return entries;
}

// The whole rebuild: index every entry and publish it (the entries themselves are made beforehand, as the
// catalogue rebuild makes them).
void BM_BuildAndPublish210k(benchmark::State& state) {
    const std::vector<SearchEntry> entries = big_database_entries();
    SearchCatalog catalog;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SearchEntry> copy = entries;
        state.ResumeTiming();
        auto published = catalog.publish(std::move(copy));
        if (!published) state.SkipWithError(published.error().text().c_str());
    }
    state.counters["entries"] = static_cast<double>(catalog.stats().entry_count);
    state.counters["tokens"] = static_cast<double>(catalog.stats().token_count);
}
BENCHMARK(BM_BuildAndPublish210k)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the publishing thread is blocked for when the index was built elsewhere: the swap under the write
// lock.
void BM_PublishPrebuiltIndex(benchmark::State& state) {
    auto built = SearchIndex::build(big_database_entries());
    std::shared_ptr<const SearchIndex> index = std::move(*built);
    SearchCatalog catalog;
    for (auto _ : state) catalog.publish(index);
}
BENCHMARK(BM_PublishPrebuiltIndex)->Unit(benchmark::kMicrosecond);

const std::array<const char*, 9> kQueries = {"t", "tr", "tra", "trac", "id", "cust", "trk", "ivc", "zzzz"};

// One palette query (the first 50 hits) over the 210,000 entries.
void BM_Query210k(benchmark::State& state) {
    static const std::shared_ptr<SearchCatalog> catalog = [] {
        auto made = std::make_shared<SearchCatalog>();
        if (auto published = made->publish(big_database_entries()); !published) {
            std::fprintf(stderr, "publish failed: %s\n", published.error().message.c_str());
            std::abort();
        }
        return made;
    }();
    const char* query = kQueries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string("\"") + query + "\"");
    for (auto _ : state) {
        auto page = catalog->query_page(query, 0, 50, std::nullopt);
        benchmark::DoNotOptimize(page);
    }
    // Counted outside the timed loop from a page of its own: GCC's DoNotOptimize on a plain integer
    // written in the loop left the counter at 0 for every query.
    auto counted = catalog->query_page(query, 0, 50, std::nullopt);
    if (!counted) {
        state.SkipWithError(counted.error().text().c_str());
        return;
    }
    state.counters["hits"] = static_cast<double>(counted->results.size());
}
BENCHMARK(BM_Query210k)->DenseRange(0, kQueries.size() - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk_ui::search
