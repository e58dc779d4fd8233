// "Export all rows" against PostgreSQL: the worker streams a 5,000,000-row, 3-column table into a CSV file
// (a cursor read in batches, the buffered CSV writer) beside psql's \copy of the same query to a file, in
// the same run. The client's figure carries its peak resident memory. Compare the two times for the ratio;
// each also reports the CPU seconds per export of the process doing it (all threads; psql as a child), since
// wall times swing with the machine's load.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "db/pg/engine_pg.h"
#include "db/worker.h"

namespace db_client {
namespace {

constexpr int kRows = 5'000'000;
constexpr const char* kTable = "export3";
constexpr const char* kSelect = "SELECT id, label, amount FROM export3";

const char* variable(const char* name) {
    return std::getenv(name);
}

std::optional<ConnectionRecord> bench_record(const char* database) {
    if (!variable("DBC_PG_HOST") || !variable("DBC_PG_PORT") || !variable("DBC_PG_USER") ||
        !variable("DBC_PG_PASSWORD")) {
        return std::nullopt;
    }
    ConnectionRecord record = new_record(Engine::Postgres, "bench");
    record.host = variable("DBC_PG_HOST");
    record.port = static_cast<std::uint16_t>(std::atoi(variable("DBC_PG_PORT")));
    record.user = variable("DBC_PG_USER");
    record.password = variable("DBC_PG_PASSWORD");
    record.database = database;
    return record;
}

bool run_ok(PgConnection& connection, const std::string& sql) {
    auto outcome = connection.run(sql);
    if (!outcome) std::cerr << sql << ": " << outcome.error().message << "\n";
    return outcome.ok();
}

// Creates dbc_bench.export3 once; later runs reuse it.
bool prepare() {
    static const bool prepared = [] {
        auto admin_record = bench_record(variable("DBC_PG_DATABASE") ? variable("DBC_PG_DATABASE") : "");
        if (!admin_record) return false;
        auto admin = PgConnection::open(*admin_record);
        if (!admin) return false;
        auto exists = (*admin)->run("SELECT 1 FROM pg_database WHERE datname = 'dbc_bench'");
        if (exists && exists->rows.empty() && !run_ok(**admin, "CREATE DATABASE dbc_bench")) return false;
        auto bench = PgConnection::open(*bench_record("dbc_bench"));
        if (!bench) return false;
        auto table = (*bench)->run(std::string("SELECT 1 FROM pg_class WHERE relname = '") + kTable + "'");
        if (table && table->rows.empty()) {
            std::cerr << "creating dbc_bench." << kTable << " (" << kRows << " rows)…\n";
            if (!run_ok(**bench,
                        std::string("CREATE TABLE ") + kTable +
                            " AS SELECT g AS id, md5(g::text) AS label, (g * 0.25)::numeric(12,2) AS "
                            "amount FROM generate_series(1, " +
                            std::to_string(kRows) + ") g")) {
                return false;
            }
            run_ok(**bench, std::string("ANALYZE ") + kTable);
        }
        return true;
    }();
    return prepared;
}

std::filesystem::path scratch(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(getpid()) + ".csv");
}

// CPU seconds used so far by this process (all its threads) or by its waited-for children.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ClientExportAllRows(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("no PostgreSQL test server (DBC_PG_* unset or unreachable)");
        return;
    }
    WorkerHandle worker = WorkerHandle::spawn();
    ConnectionRecord record = *bench_record("dbc_bench");
    worker.send(ConnectRequest{std::make_unique<ConnectionRecord>(record)});
    worker.drain_blocking();
    const std::filesystem::path path = scratch("bench-export-all");
    std::uint64_t query_id = 0;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        worker.send(ExportRequest{kSelect, path, record.id, ++query_id});
        for (WorkerReply& reply : worker.drain_blocking()) {
            if (auto* finished = std::get_if<ExportFinishedReply>(&reply)) {
                if (finished->end != ExportFinishedReply::End::Written ||
                    finished->rows_written != static_cast<std::uint64_t>(kRows)) {
                    state.SkipWithError(("export failed: " + finished->error).c_str());
                }
            }
        }
    }
    state.counters["cpu_s"] =
        (cpu_seconds(RUSAGE_SELF) - cpu_before) / static_cast<double>(state.iterations());
    state.counters["rows"] = kRows;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak_rss_MB"] = peak_rss_mb();
    std::filesystem::remove(path);
}
BENCHMARK(BM_ClientExportAllRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PsqlCopyToFile(benchmark::State& state) {
    if (!prepare()) {
        state.SkipWithError("no PostgreSQL test server (DBC_PG_* unset or unreachable)");
        return;
    }
    const std::filesystem::path path = scratch("bench-psql-copy");
    // psql reads the password from its environment, as the test servers' settings give it.
    setenv("PGPASSWORD", variable("DBC_PG_PASSWORD"), 1);
    const std::string command = std::string("psql -X -q -h ") + variable("DBC_PG_HOST") + " -p " +
                                variable("DBC_PG_PORT") + " -U " + variable("DBC_PG_USER") +
                                " -d dbc_bench -c \"\\copy (" + kSelect + ") TO '" + path.string() +
                                "' CSV\"";
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("psql failed");
    }
    state.counters["cpu_s"] =
        (cpu_seconds(RUSAGE_CHILDREN) - cpu_before) / static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_PsqlCopyToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace db_client
