// Cancel latency as the Cancel control sees it: through the worker, from the moment WorkerHandle::cancel
// returned true to the moment the worker's reply for the statement arrived. Each engine runs a statement
// that only a cancel ends and the same statement behind a slow prepare (a 30,000-term NOT IN list), each
// cancelled at 21 points from right after Run to well into execution. SQLite always runs (the sample
// database); the servers run when scripts/test-servers' variables are set.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_servers.h"
#include "db/worker.h"

namespace db_client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNotInTerms = 30'000;
// From right after Run to well into execution.
const std::vector<int> kDelaysUs = {0,     50,    100,   200,   400,    700,    1000,
                                    1500,  2000,  3000,  5000,  8000,   12000,  16000,
                                    25000, 40000, 60000, 90000, 130000, 200000, 300000};
// A cancel whose statement has not ended by then counts as lost.
constexpr auto kLostAfter = std::chrono::seconds(10);

// `sql` with a condition of kNotInTerms terms added, which takes the engine a while to parse and plan.
std::string with_slow_prepare(const std::string& sql, const std::string& column) {
    std::string text =
        sql + (sql.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ") + column + " NOT IN (0";
    for (int i = 1; i < kNotInTerms; ++i) text += ", -" + std::to_string(i);
    return text + ")";
}

// The worker with a wake that stamps the time of each reply.
class TimedWorker {
  public:
    TimedWorker()
        : worker_(WorkerHandle::spawn([this] {
              std::lock_guard lock(mutex_);
              woken_at_ = Clock::now();
              woken_.notify_all();
          })) {}

    WorkerHandle& worker() { return worker_; }

    // Waits until a reply is ready (or `limit` passed) and returns its time.
    std::optional<Clock::time_point> wait_for_reply(Clock::duration limit) {
        std::unique_lock lock(mutex_);
        if (!woken_.wait_for(lock, limit, [this] { return woken_at_.has_value(); })) return std::nullopt;
        return std::exchange(woken_at_, std::nullopt);
    }
    void forget_wakes() {
        std::lock_guard lock(mutex_);
        woken_at_.reset();
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    std::optional<Clock::time_point> woken_at_;
    WorkerHandle worker_;
};

struct Target {
    ConnectionRecord record;
    std::string endless;  ///< runs until cancelled
    std::string column;   ///< a column of `endless` for the slow prepare's condition
    std::vector<std::string> session_settings;
};

void cancel_latency(benchmark::State& state, const Target& target) {
    TimedWorker timed;
    WorkerHandle& worker = timed.worker();
    std::uint64_t query_id = 0;
    // Connects and applies the session settings; the failure text, if any.
    auto connect = [&]() -> std::optional<std::string> {
        worker.send(ConnectRequest{std::make_unique<ConnectionRecord>(target.record)});
        for (WorkerReply& reply : worker.drain_blocking()) {
            if (const auto* failed = std::get_if<ConnectFailedReply>(&reply)) return failed->error;
        }
        for (const std::string& sql : target.session_settings) {
            worker.send(QueryRequest{sql, target.record.id, ++query_id});
            worker.drain_blocking();
        }
        return std::nullopt;
    };
    if (auto failure = connect()) {
        state.SkipWithError(failure->c_str());
        return;
    }
    const std::vector<std::string> statements = {target.endless,
                                                 with_slow_prepare(target.endless, target.column)};
    std::vector<double> latencies_ms;
    int lost = 0;
    int not_cancelled = 0;
    for (auto _ : state) {
        for (const std::string& sql : statements) {
            for (int delay : kDelaysUs) {
                ++query_id;
                timed.forget_wakes();
                worker.send(QueryRequest{sql, target.record.id, query_id});
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                // Until the worker publishes the query, there is nothing to cancel yet.
                bool fired = false;
                while (!(fired = worker.cancel(target.record.id, query_id)) && worker.drain_ready().empty())
                    std::this_thread::yield();
                if (!fired) {
                    state.SkipWithError("the statement ended before any cancel");
                    return;
                }
                const auto cancelled = Clock::now();
                const auto replied = timed.wait_for_reply(kLostAfter);
                if (!replied) {
                    ++lost;
                    std::cerr << target.record.name << ": the cancel at " << delay << " us never ended the "
                              << (sql.size() > target.endless.size() ? "slow-prepare " : "") << "statement\n";
                    worker.abandon_and_respawn();
                    connect();
                    continue;
                }
                latencies_ms.push_back(
                    std::chrono::duration<double, std::milli>(*replied - cancelled).count());
                for (WorkerReply& reply : worker.drain_blocking()) {
                    const auto* finished = std::get_if<QueryFinishedReply>(&reply);
                    if (finished != nullptr && finished->outcome.ok()) ++not_cancelled;
                }
            }
        }
    }
    std::ranges::sort(latencies_ms);
    if (latencies_ms.empty()) return;
    state.counters["cancels"] = static_cast<double>(latencies_ms.size() + static_cast<std::size_t>(lost));
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p90_ms"] = latencies_ms[latencies_ms.size() * 9 / 10];
    state.counters["worst_ms"] = latencies_ms.back();
    state.counters["lost"] = lost;
    state.counters["ran_to_end"] = not_cancelled;
}

// The test server's own database (MariaDB's sequence tables need one).
std::string default_database(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

ConnectionRecord sample() {
    ConnectionRecord record = new_record(Engine::Sqlite, "SQLite sample");
    record.file_path = ":memory:";
    record.is_sample = true;
    return record;
}

}  // namespace
}  // namespace db_client

int main(int argc, char** argv) {
    using namespace db_client;
    std::vector<std::pair<std::string, Target>> targets;
    targets.emplace_back(
        "SqliteCancelLatency",
        Target{sample(),
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
               "x"});
    if (auto pg = bench_server_record(Engine::Postgres, default_database("DBC_PG_DATABASE"))) {
        pg->name = "PostgreSQL";
        targets.emplace_back(
            "PgCancelLatency",
            Target{*pg, "SELECT count(*) FROM pg_class a, pg_class b, pg_class c, pg_class d", "a.oid::int"});
    }
    if (auto mysql = bench_server_record(Engine::Mysql, default_database("DBC_MYSQL_DATABASE"))) {
        mysql->name = "MariaDB";
        targets.emplace_back("MysqlCancelLatency",
                             Target{*mysql, "SELECT COUNT(*) FROM seq_1_to_100000000000 WHERE seq % 7 = 3",
                                    "CAST(seq AS SIGNED)"});
    }
    for (const auto& [name, target] : targets) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [target](benchmark::State& state) { cancel_latency(state, target); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
