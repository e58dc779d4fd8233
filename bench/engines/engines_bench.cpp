// Engine benchmarks against real servers. The fixtures live in databases of their own ("dbc_bench",
// "dbc_bench_catalog") so the tests' catalogs stay small; they are built once and reused by later runs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_servers.h"
#include "db/mysql/engine_mysql.h"
#include "db/pg/engine_pg.h"

namespace db_client {
namespace {

// Builds benchmark fixtures on PostgreSQL and MariaDB servers, then times engine work against them
// with Google Benchmark. main asks bench_server_record which engines it can reach and prepares
// each one's big table and 500-table catalog. It then prepares the 10,000-table catalogs and
// registers the benchmarks, so every fixture exists before any timed loop starts. Each fixture is
// checked by a count query and rebuilt only when that count differs, which lets later runs reuse
// it. Setup failures end the process; failures inside a benchmark skip it with an error.
constexpr const char* kBigSelect = "SELECT * FROM big";
// Rows in the table big; the capped select in truncated_select must come back cut, so this must
// stay well above 1000.
constexpr int kBigRows = 5'000'000;
// Compared with the live table count by the prepare functions and used as catalog_load's default
// expected count; changing it makes the next run rebuild dbc_bench_catalog.
constexpr int kCatalogTables = 500;
// A large schema: 10,000 tables of 20 columns, each with a primary key, an index and a foreign key.
constexpr const char* kLargeCatalogDatabase = "dbc_bench_catalog_10k";
// A live count other than this drops and rebuilds the whole large catalog, so it is also the
// expected count for the 10,000-table benchmarks.
constexpr int kLargeCatalogTables = 10'000;

// Opens a connection of the given class or prints the error and exits; setup has no way to
// continue without it, and the caller receives sole ownership of the connection.
template <class Connection>
std::unique_ptr<Connection> open_or_die(const ConnectionRecord& record) {
    auto opened = Connection::open(record);
    if (!opened) {
        std::cerr << "connect " << record.database << ": " << opened.error().message << "\n";
        std::exit(1);
    }
    return std::move(opened).value();
}

// Runs a statement and discards its result; on failure it prints the statement with the server's
// message and exits.
template <class Connection>
void run_or_die(Connection& connection, const std::string& sql) {
    auto outcome = connection.run(sql);
    if (!outcome) {
        std::cerr << sql << ": " << outcome.error().message << "\n";
        std::exit(1);
    }
}

// Reads the first column of the first row as an integer, e.g. an int64 cell 500 or a text cell
// "500" both give 500. Errors, empty results and other cell types give -1, so a `== 0` existence
// check skips creation, while a `!= count` check triggers a rebuild.
template <class Connection>
std::int64_t scalar(Connection& connection, const std::string& sql) {
    auto outcome = connection.run(sql);
    if (!outcome || outcome->rows.empty()) return -1;
    const Cell& cell = outcome->rows[0][0];
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) return *integer;
    if (const auto* text = std::get_if<std::string>(&cell)) return std::atoll(text->c_str());
    return -1;
}

// --- fixtures ------------------------------------------------------------------------------------

void prepare_pg() {
    // The admin session uses the database named by DBC_PG_DATABASE, because PostgreSQL's CREATE
    // DATABASE has no IF NOT EXISTS and the existence check must run from an existing database.
    auto admin =
        open_or_die<PgConnection>(*bench_server_record(Engine::Postgres, std::getenv("DBC_PG_DATABASE")));
    for (const char* database : {"dbc_bench", "dbc_bench_catalog"}) {
        // Creates each database only when pg_database has no row for it.
        if (scalar(*admin,
                   std::string("SELECT count(*) FROM pg_database WHERE datname = '") + database + "'") == 0) {
            run_or_die(*admin, std::string("CREATE DATABASE ") + database);
        }
    }
    auto big = open_or_die<PgConnection>(*bench_server_record(Engine::Postgres, "dbc_bench"));
    // big is built in one CREATE TABLE AS over generate_series; row 3, for example, gets amount
    // 0.75.
    if (scalar(*big, "SELECT count(*) FROM pg_class WHERE relname = 'big'") == 0) {
        std::cerr << "creating dbc_bench.big on PostgreSQL (" << kBigRows << " rows)…\n";
        run_or_die(
            *big,
            "CREATE TABLE big AS SELECT g AS id, md5(g::text) AS label, (g * 0.25)::numeric(12,2) AS amount, "
            "now() AS created FROM generate_series(1, " +
                std::to_string(kBigRows) + ") g");
        // Refreshes planner statistics for the new 5,000,000 rows.
        run_or_die(*big, "ANALYZE big");
    }
    auto catalog = open_or_die<PgConnection>(*bench_server_record(Engine::Postgres, "dbc_bench_catalog"));
    // Any count but exactly 500 rebuilds, including a partial build left by an interrupted run,
    // e.g. 312 tables.
    if (scalar(*catalog, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'") != kCatalogTables) {
        std::cerr << "creating " << kCatalogTables << " tables in dbc_bench_catalog on PostgreSQL…\n";
        // Dropping the schema with CASCADE removes every table and its foreign keys in one step,
        // so the rebuild starts empty.
        run_or_die(*catalog, "DROP SCHEMA public CASCADE");
        run_or_die(*catalog, "CREATE SCHEMA public");
        for (int i = 0; i < kCatalogTables; ++i) {
            const std::string name = "t" + std::to_string(i);
            // Each table except t0 references the previous one, so tables must be created in
            // ascending order for every target to exist.
            const std::string reference =
                i == 0 ? "" : ", parent_id int REFERENCES t" + std::to_string(i - 1) + " (id)";
            run_or_die(*catalog, "CREATE TABLE " + name +
                                     " (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', "
                                     "amount numeric(10,2), created timestamptz" +
                                     reference + ")");
            run_or_die(*catalog, "CREATE INDEX " + name + "_name_amount ON " + name + " (name, amount)");
            run_or_die(*catalog,
                       "INSERT INTO " + name + " (name) SELECT 'n' || g FROM generate_series(1, 20) g");
        }
    }
}

void prepare_mysql() {
    // An empty database name gives a server-level session; IF NOT EXISTS makes repeated runs
    // harmless.
    auto admin = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, ""));
    run_or_die(*admin, "CREATE DATABASE IF NOT EXISTS dbc_bench");
    run_or_die(*admin, "CREATE DATABASE IF NOT EXISTS dbc_bench_catalog");
    auto big = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, "dbc_bench"));
    if (scalar(*big,
               "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'dbc_bench' AND "
               "table_name = 'big'") == 0) {
        std::cerr << "creating dbc_bench.big on MariaDB (" << kBigRows << " rows)…\n";
        run_or_die(
            *big,
            "CREATE TABLE big (id INT PRIMARY KEY, label CHAR(32), amount DECIMAL(12,2), created DATETIME)");
        // seq_1_to_N is a MariaDB Sequence-engine table, so no helper table is needed to generate
        // the rows.
        run_or_die(*big, "INSERT INTO big SELECT seq, MD5(seq), seq * 0.25, NOW() FROM seq_1_to_" +
                             std::to_string(kBigRows));
    }
    auto catalog = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, "dbc_bench_catalog"));
    // DATABASE() is the session's current database, dbc_bench_catalog.
    if (scalar(*catalog, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()") !=
        kCatalogTables) {
        std::cerr << "creating " << kCatalogTables << " tables in dbc_bench_catalog on MariaDB…\n";
        // The drop runs on the admin session, not on catalog, whose database is the one being
        // dropped.
        run_or_die(*admin, "DROP DATABASE dbc_bench_catalog");
        run_or_die(*admin, "CREATE DATABASE dbc_bench_catalog");
        // Reopens catalog because its database was just dropped and recreated.
        catalog = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, "dbc_bench_catalog"));
        for (int i = 0; i < kCatalogTables; ++i) {
            const std::string name = "t" + std::to_string(i);
            const std::string reference = i == 0 ? ""
                                                 : ", parent_id INT, FOREIGN KEY (parent_id) REFERENCES t" +
                                                       std::to_string(i - 1) + " (id)";
            run_or_die(*catalog, "CREATE TABLE " + name +
                                     " (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(40) NOT "
                                     "NULL DEFAULT 'x', amount DECIMAL(10,2), created DATETIME, KEY "
                                     "name_amount (name, amount)" +
                                     reference + ")");
            run_or_die(*catalog, "INSERT INTO " + name + " (name) SELECT CONCAT('n', seq) FROM seq_1_to_20");
        }
    }
}

// The 20 columns of a large-catalog table: id, 18 of mixed types, and the reference to the previous table.
std::string large_table_columns(int index, Engine engine) {
    // The type of column c is types[c % 4]: c1 is text, c2 numeric, c3 timestamp and c4 integer,
    // repeating. So the UNIQUE pair (c1, c2) is text plus numeric on both engines; id, 18 typed
    // columns and p make 20.
    static const char* const pg_types[] = {"integer", "text", "numeric(10,2)", "timestamptz"};
    static const char* const mysql_types[] = {"INT", "VARCHAR(40)", "DECIMAL(10,2)", "DATETIME"};
    const auto* types = engine == Engine::Postgres ? pg_types : mysql_types;
    std::string columns =
        engine == Engine::Postgres ? "id serial PRIMARY KEY" : "id INT PRIMARY KEY AUTO_INCREMENT";
    for (int c = 1; c <= 18; ++c) columns += ", c" + std::to_string(c) + " " + types[c % 4];
    columns += engine == Engine::Postgres ? ", p int" : ", p INT";
    // The foreign key on p targets t(index-1), which must already exist.
    if (index > 0) columns += ", FOREIGN KEY (p) REFERENCES t" + std::to_string(index - 1) + " (id)";
    return columns + ", " + (engine == Engine::Postgres ? "UNIQUE (c1, c2)" : "UNIQUE KEY c1_c2 (c1, c2)");
}

// Creates t0 through t9999 in ascending order in batches of 250, which is 40 batches. On
// PostgreSQL each batch is wrapped in its own BEGIN/COMMIT; on MariaDB each CREATE TABLE runs on
// its own.
template <class Connection>
void create_large_catalog(Connection& connection, Engine engine) {
    std::cerr << "creating " << kLargeCatalogTables << " tables in " << kLargeCatalogDatabase << "…\n";
    // In batches: one transaction holding thousands of new relations runs out of lock slots.
    constexpr int kBatch = 250;
    for (int first = 0; first < kLargeCatalogTables; first += kBatch) {
        if (engine == Engine::Postgres) run_or_die(connection, "BEGIN");
        // The inner loop stops at first + kBatch, so kLargeCatalogTables must be a multiple of
        // kBatch for the last batch to end exactly at t9999.
        for (int i = first; i < first + kBatch; ++i) {
            run_or_die(connection,
                       "CREATE TABLE t" + std::to_string(i) + " (" + large_table_columns(i, engine) + ")");
        }
        if (engine == Engine::Postgres) run_or_die(connection, "COMMIT");
    }
}

// Uses the same check-then-rebuild pattern as prepare_pg and prepare_mysql, for
// dbc_bench_catalog_10k on each engine that is enabled.
void prepare_large_catalogs(bool pg, bool mysql) {
    if (pg) {
        auto admin =
            open_or_die<PgConnection>(*bench_server_record(Engine::Postgres, std::getenv("DBC_PG_DATABASE")));
        if (scalar(*admin, std::string("SELECT count(*) FROM pg_database WHERE datname = '") +
                               kLargeCatalogDatabase + "'") == 0) {
            run_or_die(*admin, std::string("CREATE DATABASE ") + kLargeCatalogDatabase);
        }
        auto large = open_or_die<PgConnection>(*bench_server_record(Engine::Postgres, kLargeCatalogDatabase));
        if (scalar(*large, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'") !=
            kLargeCatalogTables) {
            run_or_die(*large, "DROP SCHEMA public CASCADE");
            run_or_die(*large, "CREATE SCHEMA public");
            create_large_catalog(*large, Engine::Postgres);
            // A database-wide ANALYZE gathers statistics for all 10,000 new tables.
            run_or_die(*large, "ANALYZE");
        }
    }
    if (mysql) {
        auto admin = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, ""));
        run_or_die(*admin, std::string("CREATE DATABASE IF NOT EXISTS ") + kLargeCatalogDatabase);
        auto large = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, kLargeCatalogDatabase));
        if (scalar(*large,
                   "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()") !=
            kLargeCatalogTables) {
            // Dropped and recreated through admin, then reopened below, as prepare_mysql does for
            // the smaller catalog.
            run_or_die(*admin, std::string("DROP DATABASE ") + kLargeCatalogDatabase);
            run_or_die(*admin, std::string("CREATE DATABASE ") + kLargeCatalogDatabase);
            large = open_or_die<MysqlConnection>(*bench_server_record(Engine::Mysql, kLargeCatalogDatabase));
            create_large_catalog(*large, Engine::Mysql);
        }
    }
}

// --- benchmarks ----------------------------------------------------------------------------------

template <class Connection>
void truncated_select(benchmark::State& state, Engine engine) {
    // The connection is opened once outside the loop, so connect time is not measured.
    auto connection = open_or_die<Connection>(*bench_server_record(engine, "dbc_bench"));
    for (auto _ : state) {
        auto outcome = connection->run(kBigSelect);
        // Each iteration expects exactly 1000 of big's rows with the result flagged truncated; any
        // other shape, or an error, stops the benchmark.
        if (!outcome || outcome->rows.size() != 1000 || !outcome->truncated) {
            state.SkipWithError(outcome ? "unexpected result shape" : outcome.error().message.c_str());
            return;
        }
    }
}

void BM_PgTruncatedSelect(benchmark::State& state) {
    truncated_select<PgConnection>(state, Engine::Postgres);
}
void BM_MysqlTruncatedSelect(benchmark::State& state) {
    truncated_select<MysqlConnection>(state, Engine::Mysql);
}

// The reference clients read the whole result, as they do for an interactive statement.
void run_client(benchmark::State& state, const std::string& command) {
    // std::system runs the command through the shell, so the /dev/null redirect applies; any
    // nonzero status stops the benchmark.
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("client failed");
            return;
        }
    }
}

void BM_PsqlSameStatement(benchmark::State& state) {
    const auto record = *bench_server_record(Engine::Postgres, "dbc_bench");
    // Set in this process's environment with overwrite, so each psql child started by std::system
    // inherits it.
    setenv("PGPASSWORD", record.password.c_str(), 1);
    // -X skips psqlrc, so local settings do not change the measurement; output goes to /dev/null,
    // so terminal writing is not timed.
    run_client(state, "psql -X -q -h " + record.host + " -p " + std::to_string(record.port) + " -U " +
                          record.user + " -d dbc_bench -c '" + kBigSelect + "' >/dev/null");
}

void BM_MariadbClientSameStatement(benchmark::State& state) {
    const auto record = *bench_server_record(Engine::Mysql, "dbc_bench");
    setenv("MYSQL_PWD", record.password.c_str(), 1);
    // --no-defaults ignores option files, for the same reason as psql's -X.
    run_client(state, "mariadb --no-defaults -h " + record.host + " -P " + std::to_string(record.port) +
                          " -u " + record.user + " -D dbc_bench -e '" + kBigSelect + "' >/dev/null");
}

// CPU milliseconds a local server process has used so far (from /proc); 0 when it cannot be read.
double process_cpu_ms(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Searches for the last ')' because the command name inside parentheses may itself contain
    // spaces or ')'. A nonpositive pid, an unreadable file or a missing ')' all give 0.
    if (pid <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
    // Fields after the command name: state is field 3, utime 14 and stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    // The tokens start at the state field (field 3), so field n sits at index n-3: utime at 11 and
    // stime at 12.
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    if (values.size() < 13) return 0;
    const double ticks = std::stod(values[11]) + std::stod(values[12]);
    // Converts clock ticks to ms; for example, 250 ticks at 100 ticks per second gives 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process serving `connection` on the local test server: PostgreSQL's backend for this session (its
// parallel workers are not counted), MariaDB's whole server (the test server serves nobody else meanwhile).
long server_pid(PgConnection& connection) {
    // The backend serving this one session; a failed query gives -1, which process_cpu_ms turns
    // into 0 CPU.
    return static_cast<long>(scalar(connection, "SELECT pg_backend_pid()"));
}
long server_pid(MysqlConnection& connection) {
    // The server reports its pid file path, and the pid is read from that file.
    auto outcome = connection.run("SELECT @@pid_file");
    if (!outcome || outcome->rows.empty()) return 0;
    // A non-text cell opens an empty path, which fails; the read then leaves pid at 0.
    const auto* path = std::get_if<std::string>(&outcome->rows[0][0]);
    std::ifstream file(path ? *path : "");
    long pid = 0;
    file >> pid;
    return pid;
}

// Times load_catalog on one session and also reports the server's CPU milliseconds per iteration.
template <class Connection>
void catalog_load(benchmark::State& state, Engine engine, const char* database = "dbc_bench_catalog",
                  std::size_t expected_tables = kCatalogTables) {
    auto connection = open_or_die<Connection>(*bench_server_record(engine, database));
    // Taken once, before the loop, because the same session serves every iteration.
    const long pid = server_pid(*connection);
    const double server_cpu_before = process_cpu_ms(pid);
    for (auto _ : state) {
        auto catalog = connection->load_catalog();
        std::size_t tables = 0;
        if (catalog) {
            // Sums tables over every schema the catalog returns, then compares the total with the
            // fixture's table count.
            for (const auto& schema : catalog.value()) tables += schema.tables.size();
        }
        // After the loop, server_cpu_ms is the CPU difference divided by the iteration count, e.g.
        // 1200 ms over 1 iteration gives 1200. An unreadable pid gives 0 - 0 = 0.
        if (tables != expected_tables) {
            state.SkipWithError(catalog ? "unexpected table count" : catalog.error().message.c_str());
            return;
        }
    }
    // Wall times swing with the machine's load; the server's CPU time beside them does much less.
    state.counters["server_cpu_ms"] =
        (process_cpu_ms(pid) - server_cpu_before) / static_cast<double>(state.iterations());
}

void BM_PgCatalog500Tables(benchmark::State& state) {
    catalog_load<PgConnection>(state, Engine::Postgres);
}
void BM_MysqlCatalog500Tables(benchmark::State& state) {
    catalog_load<MysqlConnection>(state, Engine::Mysql);
}

// Loading the catalog only: row counts are a reply of their own and are not part of this time.
void BM_PgCatalog10000Tables(benchmark::State& state) {
    // Same loop as the 500-table case, pointed at the 10,000-table database and count.
    catalog_load<PgConnection>(state, Engine::Postgres, kLargeCatalogDatabase, kLargeCatalogTables);
}
void BM_MysqlCatalog10000Tables(benchmark::State& state) {
    catalog_load<MysqlConnection>(state, Engine::Mysql, kLargeCatalogDatabase, kLargeCatalogTables);
}

void register_all(bool pg, bool mysql) {
    // Every benchmark reports in ms with a fixed iteration count and 5 repetitions, and only the
    // aggregates across those repetitions are printed.
    auto timed = [](benchmark::internal::Benchmark* bench, int iterations) {
        bench->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    if (pg) {
        // The capped select runs 10 iterations per repetition; the full-read clients and catalog
        // loads run 1 each.
        timed(benchmark::RegisterBenchmark("PgTruncatedSelect", BM_PgTruncatedSelect), 10);
        timed(benchmark::RegisterBenchmark("PsqlSameStatement", BM_PsqlSameStatement), 1);
        timed(benchmark::RegisterBenchmark("PgCatalog500Tables", BM_PgCatalog500Tables), 1);
        timed(benchmark::RegisterBenchmark("PgCatalog10000Tables", BM_PgCatalog10000Tables), 1);
    }
    if (mysql) {
        timed(benchmark::RegisterBenchmark("MysqlTruncatedSelect", BM_MysqlTruncatedSelect), 10);
        timed(benchmark::RegisterBenchmark("MariadbClientSameStatement", BM_MariadbClientSameStatement), 1);
        timed(benchmark::RegisterBenchmark("MysqlCatalog500Tables", BM_MysqlCatalog500Tables), 1);
        timed(benchmark::RegisterBenchmark("MysqlCatalog10000Tables", BM_MysqlCatalog10000Tables), 1);
    }
}

}  // namespace
}  // namespace db_client

int main(int argc, char** argv) {
    using namespace db_client;
    // Each engine is enabled only when bench_server_record yields a record for it.
    const bool pg = bench_server_record(Engine::Postgres, "").has_value();
    const bool mysql = bench_server_record(Engine::Mysql, "").has_value();
    if (!pg && !mysql) {
        std::cout << "engines_bench: DBC_PG_* and DBC_MYSQL_* are not set; start scripts/test-servers first. "
                     "Nothing to measure.\n";
        return 0;
    }
    // Fixtures are built before registration and before Initialize, so no benchmark can run
    // against a missing table.
    if (pg) prepare_pg();
    if (mysql) prepare_mysql();
    prepare_large_catalogs(pg, mysql);
    register_all(pg, mysql);
    // Parses benchmark command-line flags, such as filters, after all benchmarks are registered.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
