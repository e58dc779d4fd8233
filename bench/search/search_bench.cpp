// Building, publishing and querying the search catalogue of 10,000 tables × 20 columns plus the tables
// (210,000 entries), as the resource catalogue of a big database publishes it.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "vesk_ui/search.h"

namespace vesk_ui::search {
namespace {

constexpr int kTables = 10'000;
constexpr int kColumnsPerTable = 20;

std::vector<SearchEntry> big_database_entries() {
    static constexpr std::array<const char*, 24> kWords = {
        "customer", "order",    "invoice", "track",    "album",   "artist",    "payment", "product",
        "employee", "shipment", "account", "address",  "session", "event",     "audit",   "playlist",
        "genre",    "media",    "review",  "supplier", "stock",   "warehouse", "coupon",  "ticket"};
    static constexpr std::array<const char*, 40> kColumns = {
        "id",          "name",      "created_at", "updated_at",  "amount",    "price",
        "quantity",    "status",    "email",      "phone",       "city",      "country",
        "postal_code", "notes",     "total",      "discount",    "tax",       "currency",
        "owner_id",    "parent_id", "title",      "description", "starts_at", "ends_at",
        "is_active",   "version",   "checksum",   "payload",     "rating",    "position",
        "duration_ms", "bytes",     "composer",   "unit_price",  "genre_id",  "media_type_id",
        "album_id",    "artist_id", "invoice_id", "customer_id"};
    static constexpr std::array<const char*, 5> kTypes = {"integer", "text", "numeric(12,2)", "timestamp",
                                                          "boolean"};
    std::vector<SearchEntry> entries;
    entries.reserve(kTables * (kColumnsPerTable + 1));
    for (int t = 0; t < kTables; ++t) {
        const std::string table = std::string(kWords[t % kWords.size()]) + "_" +
                                  kWords[(t / kWords.size()) % kWords.size()] + "_" + std::to_string(t);
        const std::string table_id = "relation/4b1c/public/" + table;
        entries.push_back(SearchEntry{"Database",
                                      table,
                                      "public." + table,
                                      std::nullopt,
                                      "database.table",
                                      "Browse rows",
                                      {table_id, "browse"}});
        for (int c = 0; c < kColumnsPerTable; ++c) {
            const char* column = kColumns[(t + c * 7) % kColumns.size()];
            entries.push_back(SearchEntry{"Database",
                                          column,
                                          table + "." + column + " · " + kTypes[(t + c) % kTypes.size()],
                                          std::nullopt,
                                          "database.column",
                                          "Browse rows",
                                          {"column/4b1c/public/" + table + "/" + column, "browse"}});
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
        (void)made->publish(big_database_entries());
        return made;
    }();
    const char* query = kQueries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string("\"") + query + "\"");
    std::size_t hits = 0;
    for (auto _ : state) {
        auto page = catalog->query_page(query, 0, 50, std::nullopt);
        hits = page.ok() ? page->results.size() : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_Query210k)->DenseRange(0, kQueries.size() - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk_ui::search
