// What the user waits for and what the client holds on the real servers (scripts/test-servers start):
//   - a pure read of the 5,000,000-row table "big" (dbc_bench, built by engines_bench) until its first
//     rows are ready, outside and inside an open transaction (which must still be open and usable after);
//   - the peak resident memory of a process that reads 1,000 rows of a 1 MB value each and keeps the
//     result it shows, per engine, measured in a child process so that earlier work does not count.
// Without the DBC_* variables only the SQLite memory figure is measured.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_servers.h"
#include "db/engine.h"

namespace db_client {
namespace {

constexpr const char* kBigSelect = "SELECT * FROM big";

EngineConnection open_or_die(const ConnectionRecord& record) {
    auto opened = open_connection(record);
    if (!opened) {
        std::cerr << "connect " << record.database << ": " << opened.error().message << "\n";
        std::exit(1);
    }
    return std::move(opened).value();
}

std::int64_t count_of(EngineConnection& connection, const std::string& sql) {
    auto outcome = run_statement(connection, sql);
    if (!outcome || outcome->rows.empty()) return -1;
    return std::atoll(display_text(outcome->rows[0][0]).c_str());
}

void run_or_die(EngineConnection& connection, const std::string& sql) {
    if (auto outcome = run_statement(connection, sql); !outcome) {
        std::cerr << sql << ": " << outcome.error().message << "\n";
        std::exit(1);
    }
}

// The table "big" of 5,000,000 rows in the database dbc_bench, as engines_bench builds it.
void prepare_big(Engine engine) {
    EngineConnection admin = open_or_die(*bench_server_record(
        engine, engine == Engine::Postgres ? std::getenv("DBC_PG_DATABASE") : std::string()));
    if (engine == Engine::Postgres) {
        if (count_of(admin, "SELECT count(*) FROM pg_database WHERE datname = 'dbc_bench'") == 0)
            run_or_die(admin, "CREATE DATABASE dbc_bench");
    } else {
        run_or_die(admin, "CREATE DATABASE IF NOT EXISTS dbc_bench");
    }
    EngineConnection big = open_or_die(*bench_server_record(engine, "dbc_bench"));
    const bool exists =
        engine == Engine::Postgres
            ? count_of(big, "SELECT count(*) FROM pg_class WHERE relname = 'big'") > 0
            : count_of(big,
                       "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'dbc_bench' "
                       "AND table_name = 'big'") > 0;
    if (exists) return;
    std::cerr << "creating dbc_bench.big (5,000,000 rows)…\n";
    if (engine == Engine::Postgres) {
        run_or_die(big,
                   "CREATE TABLE big AS SELECT g AS id, md5(g::text) AS label, (g * 0.25)::numeric(12,2) AS "
                   "amount, now() AS created FROM generate_series(1, 5000000) g");
        run_or_die(big, "ANALYZE big");
    } else {
        run_or_die(big,
                   "CREATE TABLE big (id INT PRIMARY KEY, label CHAR(32), amount DECIMAL(12,2), created "
                   "DATETIME)");
        run_or_die(big, "INSERT INTO big SELECT seq, MD5(seq), seq * 0.25, NOW() FROM seq_1_to_5000000");
    }
}

// A pure read may stop at the row bounds; the time is until its kept rows are ready to show.
void pure_read_first_rows(benchmark::State& state, Engine engine, bool in_transaction) {
    const auto record = bench_server_record(engine, "dbc_bench");
    EngineConnection connection = open_or_die(*record);
    const RunOptions reads{.may_stop_early = true};
    if (in_transaction &&
        !run_statement(connection, engine == Engine::Mysql ? "START TRANSACTION" : "BEGIN")) {
        state.SkipWithError("BEGIN failed");
        return;
    }
    for (auto _ : state) {
        auto outcome = run_statement(connection, kBigSelect, reads);
        if (!outcome || outcome->rows.empty() || !outcome->truncated) {
            state.SkipWithError(outcome ? "the read was not cut at the bounds"
                                        : outcome.error().message.c_str());
            return;
        }
    }
    if (!in_transaction) return;
    // The transaction the read stopped inside is still the user's: open, and it takes the next statement.
    if (!transaction_state(connection).open) state.SkipWithError("the transaction was closed by the stop");
    auto next = run_statement(connection, "SELECT count(*) FROM big WHERE id < 10");
    if (!next || next->rows.empty()) state.SkipWithError("the transaction did not take the next statement");
    run_statement(connection, "ROLLBACK");
}

void BM_PgPureReadFirstRows(benchmark::State& state) {
    pure_read_first_rows(state, Engine::Postgres, false);
}
void BM_PgPureReadFirstRowsInTransaction(benchmark::State& state) {
    pure_read_first_rows(state, Engine::Postgres, true);
}
void BM_MysqlPureReadFirstRows(benchmark::State& state) {
    pure_read_first_rows(state, Engine::Mysql, false);
}
void BM_MysqlPureReadFirstRowsInTransaction(benchmark::State& state) {
    pure_read_first_rows(state, Engine::Mysql, true);
}

// 1,000 rows of one 1 MB value each, read to the end (as a statement that is not a pure read is) and kept
// as the result shown.
std::string wide_rows_sql(Engine engine) {
    switch (engine) {
        case Engine::Postgres:
            return "SELECT g AS id, repeat('x', 1048576) AS wide FROM generate_series(1, 1000) g";
        case Engine::Mysql:
            return "SELECT seq AS id, REPEAT('x', 1048576) AS wide FROM seq_1_to_1000";
        case Engine::Sqlite:
            return "WITH RECURSIVE g(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM g WHERE id < 1000) "
                   "SELECT id, printf('%.*c', 1048576, 'x') AS wide FROM g";
    }
    return {};
}

// The peak resident memory, in MiB, of a child process that connects, reads the wide rows and keeps the
// result; negative when the read failed.
double child_peak_mib(const ConnectionRecord& record) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        auto connection = open_connection(record);
        double peak = -1;
        if (connection) {
            auto outcome = run_statement(connection.value(), wide_rows_sql(record.engine));
            if (outcome && outcome->rows.size() > 0) {
                benchmark::DoNotOptimize(outcome->rows.data());
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
            }
        }
        [[maybe_unused]] const auto written = write(pipe_ends[1], &peak, sizeof peak);
        _exit(0);
    }
    close(pipe_ends[1]);
    double peak = -1;
    if (read(pipe_ends[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return peak;
}

void peak_memory(benchmark::State& state, const ConnectionRecord& record) {
    double peak = -1;
    for (auto _ : state) peak = child_peak_mib(record);
    if (peak < 0) {
        state.SkipWithError("the wide read failed");
        return;
    }
    state.counters["peak_rss_mib"] = peak;
}

void BM_PgPeakMemoryWideRows(benchmark::State& state) {
    peak_memory(state, *bench_server_record(Engine::Postgres, "dbc_bench"));
}
void BM_MysqlPeakMemoryWideRows(benchmark::State& state) {
    peak_memory(state, *bench_server_record(Engine::Mysql, "dbc_bench"));
}
void BM_SqlitePeakMemoryWideRows(benchmark::State& state) {
    const auto file =
        std::filesystem::temp_directory_path() / ("dbc-wide-" + std::to_string(getpid()) + ".db");
    ConnectionRecord record = new_record(Engine::Sqlite, "wide");
    record.file_path = file.string();
    std::ofstream(file).close();  // an empty file is an empty database
    peak_memory(state, record);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace db_client

int main(int argc, char** argv) {
    using namespace db_client;
    const bool pg = bench_server_record(Engine::Postgres, "").has_value();
    const bool mysql = bench_server_record(Engine::Mysql, "").has_value();
    auto timed = [](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    auto once = [](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    if (pg) prepare_big(Engine::Postgres);
    if (mysql) prepare_big(Engine::Mysql);
    if (pg) {
        timed(benchmark::RegisterBenchmark("PgPureReadFirstRows", BM_PgPureReadFirstRows));
        timed(benchmark::RegisterBenchmark("PgPureReadFirstRowsInTransaction",
                                           BM_PgPureReadFirstRowsInTransaction));
        once(benchmark::RegisterBenchmark("PgPeakMemoryWideRows", BM_PgPeakMemoryWideRows));
    }
    if (mysql) {
        timed(benchmark::RegisterBenchmark("MysqlPureReadFirstRows", BM_MysqlPureReadFirstRows));
        timed(benchmark::RegisterBenchmark("MysqlPureReadFirstRowsInTransaction",
                                           BM_MysqlPureReadFirstRowsInTransaction));
        once(benchmark::RegisterBenchmark("MysqlPeakMemoryWideRows", BM_MysqlPeakMemoryWideRows));
    }
    once(benchmark::RegisterBenchmark("SqlitePeakMemoryWideRows", BM_SqlitePeakMemoryWideRows));
    if (!pg || !mysql)
        std::cout << "first_rows_bench: without DBC_PG_* / DBC_MYSQL_* the server figures are not measured; "
                     "the table big comes from engines_bench.\n";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
