// The cases every engine shares, run against SQLite, PostgreSQL and MariaDB through the one engine
// interface, each engine's SQL for the case beside it. Server cases run against the test servers.
#include "db/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "db/server_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using std::chrono::steady_clock;

std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
    switch (info.param) {
        case Engine::Sqlite:
            return "Sqlite";
        case Engine::Postgres:
            return "Postgres";
        case Engine::Mysql:
            return "Mysql";
    }
    return "Unknown";
}

// Each test works in a scratch namespace of its own (a file, a schema, a database), so runs may overlap.
class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (engine() == Engine::Sqlite) {
            record_ = testing::sqlite_file_record(dir_.new_database("scratch.db"));
        } else {
            auto record = testing::server_record(engine());
            if (!record) GTEST_SKIP() << "test server variables not set";
            record_ = *record;
            scratch_ = testing::unique_name(engine() == Engine::Mysql ? "dbc_my_" : "dbc_pg_");
            if (engine() == Engine::Mysql) {
                admin_exec("CREATE DATABASE " + scratch_);
                record_.database = scratch_;
            } else {
                admin_exec("CREATE SCHEMA " + scratch_);
            }
        }
        connection_ = open();
        ASSERT_TRUE(connection_);
    }
    void TearDown() override {
        connection_.reset();
        if (scratch_.empty()) return;
        admin_exec(engine() == Engine::Mysql ? "DROP DATABASE IF EXISTS " + scratch_
                                             : "DROP SCHEMA IF EXISTS " + scratch_ + " CASCADE");
    }

    Engine engine() const { return GetParam(); }

    // A new connection to the scratch namespace.
    std::optional<EngineConnection> open() {
        auto opened = open_connection(record_);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
        if (!opened.ok()) return std::nullopt;
        if (engine() == Engine::Postgres) {
            EXPECT_TRUE(run_statement(opened.value(), "SET search_path TO " + scratch_).ok());
        }
        return std::move(opened).value();
    }
    // A statement on a connection outside the scratch namespace (to create and drop it, or to watch).
    void admin_exec(const std::string& sql) {
        ConnectionRecord admin = record_;
        if (engine() == Engine::Mysql) admin.database.clear();
        auto opened = open_connection(admin);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        const QueryOutcome outcome = run_statement(opened.value(), sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
    }

    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    static QueryResult exec_on(EngineConnection& connection, const std::string& sql) {
        QueryOutcome outcome = run_statement(connection, sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }
    std::int64_t count(const std::string& table) {
        QueryResult result = exec("SELECT COUNT(*) FROM " + table);
        return result.rows.empty() ? -1 : std::get<std::int64_t>(result.rows[0][0]);
    }

    // The numbers 1 to n, one per row.
    std::string series(std::int64_t n) const {
        const std::string last = std::to_string(n);
        switch (engine()) {
            case Engine::Sqlite:
                return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + last +
                       ") SELECT x FROM c";
            case Engine::Postgres:
                return "SELECT g FROM generate_series(1, " + last + ") g";
            case Engine::Mysql:
                return "SELECT seq FROM seq_1_to_" + last;
        }
        return {};
    }

    testing::TempDir dir_;
    ConnectionRecord record_;
    std::string scratch_;
    std::optional<EngineConnection> connection_;
};

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql), engine_name);

TEST_P(EngineTest, RowBoundsKeepAThousandRows) {
    QueryResult exact = exec(series(1000));
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
    // Just over the bound, repeatedly: a cancel that lands after the statement ended must not hit the next.
    for (int i = 0; i < 10; ++i) {
        QueryResult over = exec(series(1001));
        EXPECT_EQ(over.rows.size(), 1000u);
        EXPECT_TRUE(over.truncated);
        EXPECT_EQ(exec("SELECT 42").rows.at(0).at(0), Cell{std::int64_t{42}});
    }
    EXPECT_FALSE(transaction_state(*connection_).open) << "the read-only transaction of the early stop ended";
}

TEST_P(EngineTest, HugeSelectStopsEarlyAndTheConnectionStaysUsable) {
    // Unbounded without the early stop: these could never be read in the limit below.
    const std::string huge = engine() == Engine::Postgres
                                 ? "SELECT g, md5(g::text) FROM (SELECT generate_series(1, 100000000) AS g) s"
                             : engine() == Engine::Mysql
                                 ? "SELECT seq, MD5(seq) FROM seq_1_to_1000000000"
                                 : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                   "FROM c) SELECT x, hex(x) FROM c";
    const auto start = steady_clock::now();
    QueryResult result = exec(huge);
    EXPECT_EQ(result.rows.size(), 1000u);
    EXPECT_TRUE(result.truncated);
    EXPECT_LT(std::chrono::duration<double>(steady_clock::now() - start).count(), 30.0);
    EXPECT_EQ(exec("SELECT 42").rows.at(0).at(0), Cell{std::int64_t{42}});
}

TEST_P(EngineTest, CancelEndsALongStatement) {
    struct PerEngine {
        std::string sql;
        std::string error;
    };
    const PerEngine long_running =
        engine() == Engine::Postgres
            ? PerEngine{"SELECT pg_sleep(30)", "ERROR: canceling statement due to user request"}
        : engine() == Engine::Mysql
            // An interrupted SLEEP() just returns 1; a long scan reports the interruption.
            ? PerEngine{"SELECT COUNT(*) FROM seq_1_to_100000000000 WHERE seq % 7 = 3",
                        "Query execution was interrupted"}
            : PerEngine{testing::kEndlessSqliteQuery, "interrupted"};
    const CancelHandle handle = cancel_handle(*connection_, 1);
    auto running =
        std::async(std::launch::async, [&] { return run_statement(*connection_, long_running.sql); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fire(handle);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const QueryOutcome outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, long_running.error);
    query_ended(*connection_);
    EXPECT_EQ(exec("SELECT 1").rows.size(), 1u);
}

TEST_P(EngineTest, ConnectFailuresAreTheLibraryMessagesWithoutThePassword) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "a file has no password or port";
    ConnectionRecord wrong = record_;
    wrong.password = "not-the-password-" + record_.password;
    auto refused = open_connection(wrong);
    ASSERT_FALSE(refused.ok());
    const std::string expected_refusal =
        engine() == Engine::Postgres
            ? "password authentication failed for user \"" + record_.user + "\""
            : "Access denied for user '" + record_.user + "'@'" + record_.host + "' (using password: YES)";
    EXPECT_NE(refused.error().message.find(expected_refusal), std::string::npos) << refused.error().message;
    EXPECT_EQ(refused.error().message.find(wrong.password), std::string::npos);

    ConnectionRecord closed = record_;
    closed.port = 1;
    auto unreachable = open_connection(closed);
    ASSERT_FALSE(unreachable.ok());
    // The library's text; the system error number depends on how the connect attempt ended.
    const std::string expected_unreachable = engine() == Engine::Postgres
                                                 ? "Connection refused"
                                                 : "Can't connect to server on '" + record_.host + "' (";
    EXPECT_NE(unreachable.error().message.find(expected_unreachable), std::string::npos)
        << unreachable.error().message;
    EXPECT_EQ(unreachable.error().message.find(record_.password), std::string::npos);
}

// Stopping at the row bound cancels the statement, and the server rolls back what it wrote: a query
// over a function that inserts must still write every row.
TEST_P(EngineTest, EarlyStopNeverLosesWhatTheStatementWrote) {
    if (engine() == Engine::Sqlite)
        GTEST_SKIP() << "SQLite reads rows as they come and never cancels at the bound";
    exec("CREATE TABLE log (g INT)");
    if (engine() == Engine::Postgres) {
        exec(
            "CREATE FUNCTION logged(g int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO log VALUES "
            "(g); "
            "RETURN g; END$$");
        exec("CREATE VIEW logging AS SELECT logged(g) AS g FROM generate_series(1, 5000) g");
    } else {
        exec(
            "CREATE FUNCTION logged(g INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (g); "
            "RETURN g; END");
        exec("CREATE VIEW logging AS SELECT logged(seq) AS g FROM seq_1_to_5000");
    }
    for (const char* sql : {"SELECT * FROM logging", "SELECT logged(1) AS one"}) {
        exec("DELETE FROM log");
        QueryResult result = exec(sql);
        EXPECT_EQ(result.truncated, result.rows.size() == 1000u) << sql;
        EXPECT_EQ(count("log"), std::string(sql).find("logging") != std::string::npos ? 5000 : 1) << sql;
        EXPECT_FALSE(transaction_state(*connection_).open) << sql;
    }
    // A plain query still stops early.
    EXPECT_TRUE(exec(series(5000)).truncated);
}

// Inside the user's transaction (or under their table locks) nothing of ours is committed, rolled back
// or cancelled: the transaction stays open and uncommitted, the locks stay held.
TEST_P(EngineTest, QueriesInsideTheUsersTransactionLeaveItOpen) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "SQLite never cancels at the bound";
    exec("CREATE TABLE t (g INT)");
    exec("INSERT INTO t " + series(5000));
    exec(engine() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    exec("INSERT INTO t VALUES (-1)");
    EXPECT_TRUE(transaction_state(*connection_).open);
    EXPECT_TRUE(exec("SELECT * FROM t").truncated);
    EXPECT_TRUE(transaction_state(*connection_).open) << "the query did not end the transaction";
    EXPECT_EQ(count("t"), 5001);
    exec("ROLLBACK");
    EXPECT_EQ(count("t"), 5000) << "the row of the transaction was never committed";

    if (engine() != Engine::Mysql) return;
    exec("LOCK TABLES t WRITE");
    EXPECT_TRUE(transaction_state(*connection_).table_locks);
    EXPECT_TRUE(exec("SELECT * FROM t").truncated);
    // Another session still waits for the lock.
    auto other = open();
    ASSERT_TRUE(other);
    exec_on(*other, "SET SESSION lock_wait_timeout = 1");
    const QueryOutcome blocked = run_statement(*other, "SELECT COUNT(*) FROM t");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().message.find("Lock wait timeout"), std::string::npos)
        << blocked.error().message;
    exec("UNLOCK TABLES");
    EXPECT_FALSE(transaction_state(*connection_).table_locks);
    EXPECT_EQ(exec_on(*other, "SELECT COUNT(*) FROM t").rows.at(0).at(0), Cell{std::int64_t{5000}});
}

// What the read-only transaction does not cover, shown as it behaves.
TEST_P(EngineTest, ReadOnlyTransactionLimits) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "SQLite never cancels at the bound";
    exec("CREATE TABLE log (g INT)");
    if (engine() == Engine::Postgres) {
        exec(
            "CREATE FUNCTION logged(g int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO log VALUES "
            "(g); "
            "RETURN g; END$$");
        // 1. Writes to temporary tables are allowed in a read-only transaction: the early stop rolls them
        //    back.
        exec("CREATE TEMP TABLE scratch_log (g int)");
        exec(
            "CREATE FUNCTION temp_logged(g int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO "
            "pg_temp.scratch_log VALUES (g); RETURN g; END$$");
        EXPECT_TRUE(exec("SELECT temp_logged(g) FROM generate_series(1, 5000) g").truncated);
        EXPECT_EQ(count("pg_temp.scratch_log"), 0);
    } else {
        exec(
            "CREATE FUNCTION logged(g INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (g); "
            "RETURN g; END");
    }
    // 2. PostgreSQL streams rows: a write the statement would reach only after the row bound is never
    //    attempted. MariaDB refuses a statement whose function writes before it runs (it locks the
    //    function's tables first), so the statement runs again normally and writes everything.
    const bool postgres = engine() == Engine::Postgres;
    const std::string late_write = postgres
                                       ? "SELECT g, CASE WHEN g > 5000000 THEN logged(g) END FROM (SELECT "
                                         "generate_series(1, 10000000) AS g) s"
                                       : "SELECT seq, IF(seq > 10000, logged(seq), NULL) FROM seq_1_to_20000";
    EXPECT_TRUE(exec(late_write).truncated);
    EXPECT_EQ(count("log"), postgres ? 0 : 10000);
    exec("DELETE FROM log");

    // 3. Effects outside transactions happen again when a refused statement runs a second time: on
    //    PostgreSQL the session-level lock is taken twice. MariaDB refuses before anything runs, so
    //    GET_LOCK runs once.
    const std::string lock_and_write = postgres ? "SELECT pg_advisory_lock(4242), logged(1)"
                                                : "SELECT GET_LOCK('dbc_test_lock', 0), logged(1)";
    exec(lock_and_write);
    EXPECT_EQ(count("log"), 1);
    const std::string unlock =
        postgres ? "SELECT pg_advisory_unlock(4242)" : "SELECT RELEASE_LOCK('dbc_test_lock')";
    const Cell released = postgres ? Cell{std::string("true")} : Cell{std::int64_t{1}};
    EXPECT_EQ(exec(unlock).rows.at(0).at(0), released);
    const Cell second = postgres ? released : Cell{NullCell{}};
    EXPECT_EQ(exec(unlock).rows.at(0).at(0), second) << "PostgreSQL: held twice, once per run";
}

// Counting a relation another session holds locked costs at most the count's limit; views are not
// counted on servers (counting runs them).
TEST_P(EngineTest, CountsRunUnderALimitAndSkipServerViews) {
    exec("CREATE TABLE free_table (g INT)");
    exec("INSERT INTO free_table " + series(3));
    exec("CREATE TABLE locked_table (g INT)");
    exec("CREATE VIEW free_view AS SELECT g FROM free_table");
    auto holder = open();
    ASSERT_TRUE(holder);
    if (engine() == Engine::Postgres) {
        exec_on(*holder, "BEGIN");
        exec_on(*holder, "LOCK TABLE locked_table IN ACCESS EXCLUSIVE MODE");
    } else if (engine() == Engine::Mysql) {
        exec_on(*holder, "LOCK TABLES locked_table WRITE");
    }
    auto catalog = load_catalog(*connection_);
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    const CountLimits limits{std::chrono::milliseconds(250), std::chrono::milliseconds(2000)};
    apply_row_counts(catalog.value(), count_rows(*connection_, catalog.value(), limits, {}));
    std::map<std::string, std::optional<std::int64_t>> counts;
    for (const SchemaInfo& schema : catalog.value()) {
        if (engine() == Engine::Postgres && schema.name != scratch_) continue;
        for (const TableInfo& table : schema.tables) counts[table.name] = table.row_count;
    }
    EXPECT_EQ(counts.at("free_table"), 3);
    if (engine() == Engine::Sqlite) {
        EXPECT_EQ(counts.at("free_view"), 3) << "SQLite views keep their counts";
        return;
    }
    EXPECT_FALSE(counts.at("free_view")) << "server views are not counted";
    EXPECT_FALSE(counts.at("locked_table")) << "over its limit while another session holds the lock";
    exec_on(*holder, engine() == Engine::Mysql ? "UNLOCK TABLES" : "ROLLBACK");
    apply_row_counts(catalog.value(), count_rows(*connection_, catalog.value(), limits, {}));
    for (const SchemaInfo& schema : catalog.value()) {
        if (engine() == Engine::Postgres && schema.name != scratch_) continue;
        for (const TableInfo& table : schema.tables) {
            if (table.name == "locked_table") {
                EXPECT_EQ(table.row_count, 0) << "counted once the lock is gone";
            }
        }
    }
}

TEST_P(EngineTest, TransactionStateFollowsTheSession) {
    const std::string begin = engine() == Engine::Mysql ? "START TRANSACTION" : "BEGIN";
    EXPECT_FALSE(inside_user_transaction(transaction_state(*connection_)));
    exec(begin);
    EXPECT_TRUE(transaction_state(*connection_).open);
    exec("ROLLBACK");
    EXPECT_FALSE(transaction_state(*connection_).open);
    if (engine() == Engine::Postgres) {
        exec("BEGIN");
        EXPECT_FALSE(run_statement(*connection_, "SELECT 1 / 0").ok());
        EXPECT_TRUE(transaction_state(*connection_).failed);
        exec("ROLLBACK");
    }
    if (engine() == Engine::Mysql) {
        exec("SET autocommit = 0");
        EXPECT_FALSE(transaction_state(*connection_).autocommit);
        EXPECT_TRUE(inside_user_transaction(transaction_state(*connection_)));
        exec("SET autocommit = 1");
        EXPECT_FALSE(inside_user_transaction(transaction_state(*connection_)));
    }
}

}  // namespace
}  // namespace db_client
