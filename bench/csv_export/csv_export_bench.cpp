// The CSV writer's own cost, without a database: the 1,000-row export of a kept result and a million rows
// streamed through the buffered writer (the share of "export all rows" that is not the server's).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/csv_export.h"

namespace db_client {
namespace {

// Two benchmarks time the CSV writer: one hands write_csv a whole in-memory result of 1,000
// eight-column rows, the other pushes a million generated three-column rows through
// CsvStreamWriter one at a time. Both write to a scratch file in the temp directory, named with
// the process id so concurrent runs don't collide, and delete it after their last iteration.
std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(getpid()) + ".csv");
}

// Spreads names over 100,000 values, e.g. i = 3 gives "customer number 23757" and amount 3.25.
Row sample_row(std::int64_t i) {
    return Row{i, std::string("customer number ") + std::to_string(i * 7919 % 100'000),
               static_cast<double>(i % 1000) + 0.25};
}

void BM_WriteCsv1000Rows(benchmark::State& state) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name", "amount", "notes", "created", "flag", "ratio", "blob"};
    for (std::int64_t i = 0; i < 1000; ++i) {
        // Each row mixes integers, doubles, text with double quotes, a null and a blob, so every
        // cell kind passes through the writer.
        result.rows.push_back(Row{i, std::string("name ") + std::to_string(i), 1.5 * static_cast<double>(i),
                                  std::string("say \"hi\" -1"), std::string("2024-01-01 10:00:00"),
                                  NullCell{}, 0.125, BlobCell{16, {}}});
    }
    const std::filesystem::path path = scratch_file("bench-write-csv");
    for (auto _ : state) {
        std::filesystem::remove(path);
        auto written = write_csv(path, result);
        if (!written) state.SkipWithError(written.error().message.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteCsv1000Rows)->Unit(benchmark::kMillisecond);

void BM_StreamMillionRows(benchmark::State& state) {
    const std::filesystem::path path = scratch_file("bench-stream-csv");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Deleting the previous file is kept out of the timing; only create, the rows and finish
        // are measured.
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        auto writer = CsvStreamWriter::create(path, {"id", "name", "amount"});
        if (!writer) {
            state.SkipWithError(writer.error().message.c_str());
            break;
        }
        for (std::int64_t i = 0; i < 1'000'000; ++i) {
            // A failed write stops the rows early, so the size below then covers fewer rows.
            if (!writer->write_row(sample_row(i))) break;
        }
        if (!writer->finish()) state.SkipWithError("finish failed");
        bytes = std::filesystem::file_size(path);
    }
    // Decimal megabytes of the last iteration's file.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_StreamMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace db_client
