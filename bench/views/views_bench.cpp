// What the data views cost per frame and per result: a full grid redraw of a 1,000-row, 8-column result
// in a 1280x800 window's results area, auto-sizing for a new result, a header-click sort, selecting all
// of it and copying it (tab-separated, with headers, CSV), the schema tree of a catalog with every table
// expanded, and the schema tree of the big database (10,000 tables): a redraw, a scroll, and a keystroke
// in its filter.
#include <benchmark/benchmark.h>

#include <string>

#include "../fixtures/big_schema.h"
#include "db/result_copy.h"
#include "views/grid.h"
#include "views/schema_tree.h"

namespace {

using namespace db_client;

QueryResult wide_result() {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name", "email", "amount", "ratio", "created_at", "note", "payload"};
    for (std::int64_t i = 0; i < 1000; ++i) {
        result.rows.push_back(
            Row{i, "Customer " + std::to_string(i * 7919 % 1000), "user" + std::to_string(i) + "@example.com",
                i * 37 % 10007, static_cast<double>(i) / 7.0,
                std::string("2024-01-15 10:2") + std::to_string(i % 10),
                i % 5 == 0 ? Cell{NullCell{}} : Cell{std::string(70, 'x')}, BlobCell{64, {}}});
    }
    return result;
}

void BM_GridRedraw(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    const QueryResult result = wide_result();
    GridView grid;
    grid.rect = {276, 250, 1272, 792};
    grid.reset_for_result(result, text);
    vesk_ui::Scene scene;
    for (auto _ : state) {
        scene.clear();
        grid.update_metrics(text);
        grid.draw(scene, {}, text, theme, result);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_GridRedraw)->Unit(benchmark::kMicrosecond);

void BM_GridResetForResult(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const QueryResult result = wide_result();
    GridView grid;
    grid.rect = {276, 250, 1272, 792};
    for (auto _ : state) {
        grid.reset_for_result(result, text);
        benchmark::DoNotOptimize(grid.column_widths.data());
    }
}
BENCHMARK(BM_GridResetForResult)->Unit(benchmark::kMicrosecond);

void BM_GridSortText(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const QueryResult result = wide_result();
    GridView grid;
    grid.reset_for_result(result, text);
    for (auto _ : state) {
        grid.toggle_sort(1, result);
        benchmark::DoNotOptimize(grid.row_order.data());
    }
}
BENCHMARK(BM_GridSortText)->Unit(benchmark::kMicrosecond);

// Control+A then Control+C (or a copy-menu format) on the whole 1,000x8 result: the text handed to the
// clipboard.
void BM_GridSelectAllAndCopy(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const QueryResult result = wide_result();
    GridView grid;
    grid.rect = {276, 250, 1272, 792};
    grid.reset_for_result(result, text);
    const auto format = state.range(0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        grid.select_all();
        const CopyBlock block = grid.selected_block();
        const std::string copied = format == 0   ? copy_as_tsv(result, block, HeaderRow::Without)
                                   : format == 1 ? copy_as_tsv(result, block, HeaderRow::With)
                                                 : copy_as_csv(result, block);
        bytes = copied.size();
        benchmark::DoNotOptimize(copied.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GridSelectAllAndCopy)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("tsv_tsvheaders_csv")
    ->Unit(benchmark::kMillisecond);

void BM_SchemaTreeExpanded(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    Catalog catalog(1);
    catalog[0].name = "main";
    SchemaTree tree;
    tree.rect = {0, 122, 268, 800};
    for (int t = 0; t < 40; ++t) {
        TableInfo table;
        table.name = "table_" + std::to_string(t);
        table.row_count = t * 100;
        for (int c = 0; c < 8; ++c) {
            ColumnInfo column;
            column.name = "column_" + std::to_string(c);
            column.data_type = c % 2 ? "TEXT" : "INTEGER";
            column.category = c % 2 ? TypeCategory::Text : TypeCategory::Integer;
            table.columns.push_back(column);
        }
        tree.expanded_tables.insert({"main", table.name});
        catalog[0].tables.push_back(std::move(table));
    }
    vesk_ui::Scene scene;
    for (auto _ : state) {
        scene.clear();
        tree.draw(scene, {}, text, theme, catalog);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_SchemaTreeExpanded)->Unit(benchmark::kMicrosecond);

// The big database's catalog: one schema "main" holding the benchmarks' 10,000 tables of 20 columns.
Catalog big_catalog() {
    Catalog catalog(1);
    catalog[0].name = "main";
    catalog[0].tables.reserve(bench_fixtures::kBigTables);
    for (int t = 0; t < bench_fixtures::kBigTables; ++t) {
        TableInfo table;
        table.name = bench_fixtures::big_table_name(t);
        table.row_count = t;
        for (int c = 0; c < bench_fixtures::kBigColumnsPerTable; ++c) {
            ColumnInfo column;
            column.name = bench_fixtures::big_column_name(t, c);
            column.data_type = bench_fixtures::big_column_type(t, c);
            table.columns.push_back(std::move(column));
        }
        catalog[0].tables.push_back(std::move(table));
    }
    return catalog;
}

// One frame of the tree over 10,000 tables scrolled to the middle: the per-frame hook's preparation (which
// finds nothing changed) and the drawing of the rows in view.
void BM_SchemaTreeRedraw10k(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    const Catalog catalog = big_catalog();
    SchemaTree tree;
    tree.rect = {0, 122, 268, 800};
    tree.prepare(text, catalog);
    tree.scroll_tree(bench_fixtures::kBigTables / 2);
    vesk_ui::Scene scene;
    for (auto _ : state) {
        scene.clear();
        tree.prepare(text, catalog);
        tree.paint(scene, {}, text, theme, catalog);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_SchemaTreeRedraw10k)->Unit(benchmark::kMicrosecond);

// A wheel step over 10,000 tables followed by its frame: the scroll, the preparation and the drawing.
void BM_SchemaTreeScroll10k(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    const Catalog catalog = big_catalog();
    SchemaTree tree;
    tree.rect = {0, 122, 268, 800};
    tree.prepare(text, catalog);
    vesk_ui::Scene scene;
    std::int64_t step = 3;
    for (auto _ : state) {
        if (tree.first_row == 0 || tree.first_row + tree.visible_row_count() >= tree.rows.size())
            step = -step;
        tree.scroll_tree(step);
        scene.clear();
        tree.prepare(text, catalog);
        tree.paint(scene, {}, text, theme, catalog);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_SchemaTreeScroll10k)->Unit(benchmark::kMicrosecond);

// A keystroke in the tree's filter over 10,000 tables: the filter changes, the rows are flattened again
// and the frame is drawn. Alternates between two filters so every iteration flattens.
void BM_SchemaTreeFilterKeystroke10k(benchmark::State& state) {
    vesk_ui::TextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    const Catalog catalog = big_catalog();
    SchemaTree tree;
    tree.rect = {0, 122, 268, 800};
    vesk_ui::Scene scene;
    bool longer = false;
    for (auto _ : state) {
        tree.set_filter(longer ? "track_i" : "track_");
        longer = !longer;
        scene.clear();
        tree.prepare(text, catalog);
        tree.paint(scene, {}, text, theme, catalog);
        benchmark::DoNotOptimize(scene.hash());
    }
}
BENCHMARK(BM_SchemaTreeFilterKeystroke10k)->Unit(benchmark::kMicrosecond);

}  // namespace
