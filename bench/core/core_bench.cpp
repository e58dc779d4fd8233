// Start-up and row collection costs of the database core.

#include <benchmark/benchmark.h>

#include "db/session.h"
#include "db/sqlite/engine_sqlite.h"

namespace db_client {
namespace {

// The whole sample start: worker thread, in-memory database with schema and data, catalog, default query.
void BM_BuildSampleState(benchmark::State& state) {
    for (auto _ : state) {
        SessionState session = SessionState::new_sample();
        benchmark::DoNotOptimize(session.query_result);
    }
}
BENCHMARK(BM_BuildSampleState)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Collecting a 1,000-row, 8-column result of mixed kinds from SQLite.
void BM_CollectSqliteRows(benchmark::State& state) {
    ConnectionRecord record;
    record.is_sample = true;
    record.engine = Engine::Sqlite;
    auto connection = SqliteConnection::open(record);
    if (!connection) {
        state.SkipWithError(connection.error().message.c_str());
        return;
    }
    const char* sql =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
        "SELECT x, x * 1.5, 'row ' || x, NULL, zeroblob(16), printf('%08d', x), x % 7, 'artist name ' || (x "
        "% 13) "
        "FROM c";
    for (auto _ : state) {
        QueryOutcome outcome = connection.value()->run(sql);
        if (!outcome.ok() || outcome.value().rows.size() != 1000) state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_CollectSqliteRows)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace db_client
