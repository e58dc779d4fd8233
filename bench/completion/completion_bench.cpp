// The work completion does on each keystroke: find the context at the caret, then rank the live catalog's
// names for it. Measured against 10,000 tables of 20 columns in two schemas.

#include <benchmark/benchmark.h>

#include <string>

#include "db/sql_completion.h"

#include "../fixtures/big_schema.h"

namespace {

using namespace db_client;

const Catalog& big_catalog() {
    static const Catalog catalog = [] {
        Catalog built{SchemaInfo{"public", {}}, SchemaInfo{"sales", {}}};
        for (int t = 0; t < bench_fixtures::kBigTables; ++t) {
            TableInfo table;
            table.name = bench_fixtures::big_table_name(t);
            for (int c = 0; c < bench_fixtures::kBigColumnsPerTable; ++c) {
                ColumnInfo column;
                column.name = bench_fixtures::big_column_name(t, c);
                column.data_type = bench_fixtures::big_column_type(t, c);
                table.columns.push_back(std::move(column));
            }
            built[t % 2].tables.push_back(std::move(table));
        }
        return built;
    }();
    return catalog;
}

// One keystroke: the caret at the end of `sql`.
void keystroke(benchmark::State& state, const std::string& sql, Engine engine) {
    const Catalog& catalog = big_catalog();
    std::size_t listed = 0;
    for (auto _ : state) {
        const CompletionContext context = find_completion_context(sql, sql.size(), engine);
        const std::vector<CompletionCandidate> candidates = completion_candidates(context, catalog, engine);
        listed = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["listed"] = static_cast<double>(listed);
}

// A relation after FROM: every one of the 10,000 names is matched (prefix, word starts, fuzzy).
void BM_RelationPrefix(benchmark::State& state) {
    keystroke(state, "SELECT * FROM cu", Engine::Postgres);
}
BENCHMARK(BM_RelationPrefix)->Unit(benchmark::kMicrosecond);

// Nothing typed yet after FROM: all 10,000 relations and both schemas match; the best 200 are kept.
void BM_RelationEmptyWord(benchmark::State& state) {
    keystroke(state, "SELECT * FROM ", Engine::Postgres);
}
BENCHMARK(BM_RelationEmptyWord)->Unit(benchmark::kMicrosecond);

// A word no name starts with: the word-start and fuzzy matching run on every name.
void BM_RelationFuzzy(benchmark::State& state) {
    keystroke(state, "SELECT * FROM ordcus", Engine::Postgres);
}
BENCHMARK(BM_RelationFuzzy)->Unit(benchmark::kMicrosecond);

// Columns after an alias's dot, the relation found among 10,000 by name.
void BM_ColumnsOfAlias(benchmark::State& state) {
    keystroke(state,
              "SELECT o.composer, o.id FROM sales.playlist_employee_9999 o JOIN public.audit_employee_9998 i "
              "ON i.id = o.",
              Engine::Postgres);
}
BENCHMARK(BM_ColumnsOfAlias)->Unit(benchmark::kMicrosecond);

// An expression: the FROM relations' columns, then the engine's keywords and functions.
void BM_ColumnsInWhere(benchmark::State& state) {
    keystroke(state,
              "SELECT * FROM sales.playlist_employee_9999 o JOIN public.audit_employee_9998 i ON i.id = o.id "
              "WHERE o.status = 'paid' AND c",
              Engine::Postgres);
}
BENCHMARK(BM_ColumnsInWhere)->Unit(benchmark::kMicrosecond);

}  // namespace

// Finding the context alone in a 5,000-line editor text (about 250 KB), the caret in its middle.
void BM_ContextIn5000Lines(benchmark::State& state) {
    std::string sql;
    for (int i = 0; i < 1250; ++i) {
        sql += "SELECT al.title AS album, ar.name AS artist -- row " + std::to_string(i) + "\n";
        sql += "FROM albums al JOIN artists ar ON ar.artist_id = al.artist_id\n";
        sql += "WHERE al.title <> 'Untitled " + std::to_string(i) + "' AND al.ti\n";
        sql += "ORDER BY ar.name DESC LIMIT " + std::to_string(i) + ";\n";
    }
    const std::size_t caret = sql.find("al.ti\n", sql.size() / 2) + 5;
    for (auto _ : state) {
        const CompletionContext context = find_completion_context(sql, caret, Engine::Sqlite);
        benchmark::DoNotOptimize(context.sources.data());
    }
    state.SetLabel(std::to_string(sql.size()) + " bytes");
}
BENCHMARK(BM_ContextIn5000Lines)->Unit(benchmark::kMicrosecond);
