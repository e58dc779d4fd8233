// The cases every engine shares, run against SQLite, PostgreSQL and MariaDB through the one engine
// interface, each engine's SQL for the case beside it. Server cases run against the test servers.
#include "db/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "db/server_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using std::chrono::steady_clock;

// "ok" or the engine's message, for failure output; error() is never read on success.
std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

// Each test works in a scratch namespace of its own (a file, a schema, a database), so runs may overlap.
class EngineTest : public ::testing::TestWithParam<Engine> {
  protected:
    // SQLite gets a new file in the temporary directory. Servers take their record from the test
    // server variables, or the test is skipped; a unique name with an engine prefix then becomes a
    // scratch database (MySQL, which the record now names) or a scratch schema (PostgreSQL, joined
    // through search_path in open()). The main connection is opened last so it already sees the
    // scratch namespace.
    void SetUp() override {
        if (engine() == Engine::Sqlite) {
            record_ = testing::sqlite_file_record(dir_.new_database("scratch.db"));
        } else {
            auto record = testing::server_record(engine());
            // GTEST_SKIP returns from SetUp and the test body is not run; scratch_ stays empty, so
            // TearDown drops nothing.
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
    // The connection is closed first so that its session no longer holds the namespace when it is
    // dropped. An empty scratch_ means SQLite or a skipped setup: there is nothing on a server to
    // drop.
    void TearDown() override {
        connection_.reset();
        if (scratch_.empty()) return;
        // IF EXISTS tolerates a setup that failed before creating the namespace; CASCADE removes
        // the PostgreSQL schema together with everything in it.
        admin_exec(engine() == Engine::Mysql ? "DROP DATABASE IF EXISTS " + scratch_
                                             : "DROP SCHEMA IF EXISTS " + scratch_ + " CASCADE");
    }

    Engine engine() const { return GetParam(); }

    // A new connection to the scratch namespace.
    std::optional<EngineConnection> open() {
        // Returns nullopt after recording the error when the connect fails.
        auto opened = open_connection(record_);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
        if (!opened.ok()) return std::nullopt;
        // PostgreSQL resolves unqualified names through search_path, so this points it at the
        // scratch schema; the MySQL record already names the scratch database.
        if (engine() == Engine::Postgres) {
            EXPECT_TRUE(run_statement(opened.value(), "SET search_path TO " + scratch_).ok());
        }
        return std::move(opened).value();
    }
    // A statement on a connection outside the scratch namespace (to create and drop it, or to watch).
    void admin_exec(const std::string& sql) {
        // A copy, so record_ keeps its database.
        ConnectionRecord admin = record_;
        // With no database named, MySQL can connect before the scratch database exists and while
        // dropping it.
        if (engine() == Engine::Mysql) admin.database.clear();
        auto opened = open_connection(admin);
        // An ASSERT here returns only from this helper; the caller goes on.
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        const QueryOutcome outcome = run_statement(opened.value(), sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
    }

    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    // A text that only reads, run the way the worker runs one: it may stop at the bounds.
    QueryResult read(const std::string& sql) { return exec_on(*connection_, sql, RunOptions{true}); }
    // Static, so tests can run statements on a second connection such as a lock holder or an
    // observer.
    static QueryResult exec_on(EngineConnection& connection, const std::string& sql,
                               const RunOptions& options = {}) {
        QueryOutcome outcome = run_statement(connection, sql, options);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }
    std::int64_t count(const std::string& table) {
        QueryResult result = exec("SELECT COUNT(*) FROM " + table);
        // A failed count returns -1, which no real count can equal.
        return result.rows.empty() ? -1 : std::get<std::int64_t>(result.rows[0][0]);
    }

    // `select_list` over the numbers 1 to n in column x, one per row.
    std::string series(std::int64_t n, const std::string& select_list = "x") const {
        // Each engine builds numbers 1..n its own way: a recursive CTE for SQLite, generate_series
        // for PostgreSQL, and MariaDB's seq_1_to_N sequence table. For example, series(3) on
        // PostgreSQL is "SELECT x FROM generate_series(1, 3) AS c(x)".
        const std::string last = std::to_string(n);
        switch (engine()) {
            case Engine::Sqlite:
                return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + last +
                       ") SELECT " + select_list + " FROM c";
            case Engine::Postgres:
                return "SELECT " + select_list + " FROM generate_series(1, " + last + ") AS c(x)";
            case Engine::Mysql:
                return "SELECT " + select_list + " FROM (SELECT seq AS x FROM seq_1_to_" + last + ") c";
        }
        // Reached only for a value outside the enum; it keeps every path returning.
        return {};
    }
    // The schema the tests' relations live in, as the catalog and browse statements name it.
    std::string scratch_schema() const { return engine() == Engine::Sqlite ? "main" : scratch_; }
    // That schema's entry in a loaded catalog.
    const SchemaInfo* find_scratch(const Catalog& catalog) const {
        for (const SchemaInfo& schema : catalog) {
            if (schema.name == scratch_schema()) return &schema;
        }
        return nullptr;
    }
    // The catalog of the scratch connection with its row counts applied.
    Catalog counted_catalog() {
        // Loads the catalog, then applies counts taken with default limits; returns an empty
        // catalog after recording a failure.
        auto catalog = load_catalog(*connection_);
        EXPECT_TRUE(catalog.ok()) << (catalog.ok() ? "" : catalog.error().message);
        if (!catalog.ok()) return {};
        apply_row_counts(catalog.value(), count_rows(*connection_, catalog.value(), CountLimits{}, {}));
        return std::move(catalog).value();
    }
    // A table "log" and a function logged(g) that inserts g into it and returns it (servers only).
    void create_logging_function() {
        exec("CREATE TABLE log (g INT)");
        if (engine() == Engine::Postgres) {
            exec(
                "CREATE FUNCTION logged(g int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO log "
                "VALUES (g); RETURN g; END$$");
        } else {
            exec(
                "CREATE FUNCTION logged(g INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES "
                "(g); RETURN g; END");
        }
    }

    // Holds SQLite's scratch file and, in the password test, the path of a password file that does
    // not exist.
    testing::TempDir dir_;
    ConnectionRecord record_;
    // Empty for SQLite; TearDown uses that to skip the drop.
    std::string scratch_;
    // Optional so TearDown can close it before dropping the namespace.
    std::optional<EngineConnection> connection_;
};

// Each test runs once per engine, named by engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, EngineTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         testing::engine_name);

TEST_P(EngineTest, RowBoundsKeepAThousandRows) {
    // Exactly 1000 rows fit the row bound, so this result is complete.
    QueryResult exact = exec(series(1000));
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
    // Just over the bound, repeatedly: a cancel that lands after the statement ended must not hit the next.
    for (int i = 0; i < 20; ++i) {
        // One row past the bound: read() keeps 1000 rows and marks the result truncated.
        QueryResult over = read(series(1001));
        EXPECT_EQ(over.rows.size(), 1000u);
        EXPECT_TRUE(over.truncated);
        // The "+" after the count is how the summary shows a truncated result.
        EXPECT_TRUE(summary_text(over).starts_with("1000 rows+ ·")) << summary_text(over);
        // Run straight after each early stop; a stray cancel would fail this trivial query.
        EXPECT_EQ(exec("SELECT 42").rows.at(0).at(0), Cell{std::int64_t{42}});
    }
    EXPECT_FALSE(transaction_state(*connection_).open) << "the cursor's transaction of the early stop ended";
    // Without read()'s options the statement is also cut to 1000 rows and marked truncated.
    QueryResult to_end = exec(series(1001));
    EXPECT_EQ(to_end.rows.size(), 1000u);
    EXPECT_TRUE(to_end.truncated);

    // Rows of an integer (8 counted bytes), a blob (its 10 bytes) and a text of the longest kept length:
    // the weight bound stops collection after 511 of 600 rows.
    const std::string wide_row =
        engine() == Engine::Postgres ? R"(x, '\xffffffffffffffffffff'::bytea, repeat('x', 16384))"
        : engine() == Engine::Mysql  ? "x, X'FFFFFFFFFFFFFFFFFFFF', REPEAT('x', 16384)"
                                     : "x, X'FFFFFFFFFFFFFFFFFFFF', substr(hex(zeroblob(8192)), 1, 16384)";
    // In SQLite, hex() of 8192 zero bytes yields 16384 characters, matching the REPEAT of the
    // server engines.
    QueryResult wide = exec(series(600, wide_row));
    // The expected count is the weight bound divided by one row's weight, rounded down: rows are
    // kept only while they fit.
    EXPECT_EQ(wide.rows.size(), kMaxResultWeight / (kMaxCellTextBytes + 8 + 10));
    ASSERT_FALSE(wide.rows.empty());
    // A blob cell carries its length and its bytes.
    EXPECT_EQ(wide.rows[0][1], (Cell{BlobCell{10, std::string(10, '\xff')}}));
    EXPECT_TRUE(wide.truncated);
}

// DELETE … RETURNING changes every row however few of them are kept: the bounds never cancel it, inside
// the user's transaction or outside.
TEST_P(EngineTest, DeleteReturningIsNeverCancelledByTheBounds) {
    exec("CREATE TABLE doomed (id INT)");
    exec("INSERT INTO doomed " + series(5000));
    // 5000 rows are deleted; only 1000 come back.
    QueryResult deleted = exec("DELETE FROM doomed RETURNING id");
    EXPECT_EQ(deleted.rows.size(), 1000u);
    EXPECT_TRUE(deleted.truncated);
    // The table is empty: the row bound never cut the DELETE short.
    EXPECT_EQ(count("doomed"), 0);

    exec("INSERT INTO doomed " + series(5000));
    exec(engine() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    // An early stop on a read inside the open transaction leaves that transaction usable for the
    // DELETE that follows.
    EXPECT_TRUE(read("SELECT * FROM doomed").truncated);
    QueryResult deleted_in_transaction = exec("DELETE FROM doomed RETURNING id");
    EXPECT_TRUE(deleted_in_transaction.truncated);
    EXPECT_EQ(count("doomed"), 0);
    exec("COMMIT");
    // The delete survives the commit.
    EXPECT_EQ(count("doomed"), 0);
}

TEST_P(EngineTest, StatementsWithoutRowsReportAffectedCounts) {
    QueryResult created = exec("CREATE TABLE t (a INT)");
    EXPECT_FALSE(created.returns_rows);
    EXPECT_EQ(created.rows_affected, 0u);
    QueryResult inserted = exec("INSERT INTO t VALUES (1), (2), (3)");
    EXPECT_FALSE(inserted.returns_rows);
    EXPECT_EQ(inserted.rows_affected, 3u);
    EXPECT_EQ(exec("UPDATE t SET a = a + 1 WHERE a > 1").rows_affected, 2u);
    // A text of whitespace alone is not sent: no result set, no count, and zero elapsed time.
    QueryResult empty = exec("  \n\t ");
    EXPECT_FALSE(empty.returns_rows);
    // No count at all, unlike the DDL above, which reports 0.
    EXPECT_FALSE(empty.rows_affected);
    EXPECT_EQ(empty.elapsed_ms, 0.0);
    QueryResult no_rows = exec("SELECT a FROM t WHERE a > 100");
    EXPECT_TRUE(no_rows.returns_rows);
    EXPECT_EQ(no_rows.columns, std::vector<std::string>{"a"});
    EXPECT_TRUE(no_rows.rows.empty());
    // A query that matches nothing still returns rows, and its summary reads "0 rows".
    EXPECT_TRUE(summary_text(no_rows).starts_with("0 rows ·")) << summary_text(no_rows);
}

// A second statement in the text: PostgreSQL and SQLite refuse the text, MySQL runs it and shows the first
// result. Failures carry the engine's own text, and the connection answers the next statement.
TEST_P(EngineTest, TwoStatementsAndFailuresCarryTheEngineText) {
    exec("CREATE TABLE t (a INT)");
    exec("INSERT INTO t VALUES (1), (2), (3)");
    // PostgreSQL's refusal starts with this text and goes on with more, so that case checks only
    // the start.
    const std::string prepare_prefix = "Only one SQL statement at a time is supported: ";
    struct Case {
        std::string sql;
        std::string message;  ///< empty: the text runs
        bool whole = true;    ///< the message is the whole text, not just its start
    };
    std::vector<Case> cases;
    switch (engine()) {
        case Engine::Sqlite:
            cases = {{"SELECT 1 AS a; SELECT 2 AS b", "Multiple statements provided"},
                     {"SELECT 1; SELEC 2", "Multiple statements provided"},
                     {"SELEC 1", "near \"SELEC\": syntax error"},
                     {"SELECT * FROM nowhere", "no such table: nowhere"}};
            break;
        case Engine::Postgres:
            cases = {{"SELECT 1 AS a; SELECT 2 AS b", prepare_prefix, false},
                     // One statement that fails to prepare: the server's message alone.
                     {"SELEC 1", "ERROR: syntax error at or near \"SELEC\""},
                     // Failing while running, not while preparing: the server's text alone.
                     {"SELECT 1 / (g - 5) FROM generate_series(1, 10) g", "ERROR: division by zero"}};
            break;
        case Engine::Mysql:
            cases = {{"SELECT 1 AS a; SELECT 2 AS b", ""},
                     {"SELEC 1", "You have an error in your SQL syntax", false}};
            break;
    }
    for (const Case& c : cases) {
        const QueryOutcome outcome = run_statement(*connection_, c.sql);
        // An empty message means the text must run, with the first statement's result shown.
        if (c.message.empty()) {
            ASSERT_TRUE(outcome.ok()) << c.sql << ": " << outcome.error().message;
            EXPECT_EQ(outcome->columns, std::vector<std::string>{"a"}) << "the first result is shown";
            ASSERT_EQ(outcome->rows.size(), 1u);
            EXPECT_EQ(outcome->rows[0][0], Cell{std::int64_t{1}});
        } else {
            ASSERT_FALSE(outcome.ok()) << c.sql;
            if (c.whole) {
                EXPECT_EQ(outcome.error().message, c.message) << c.sql;
            } else {
                EXPECT_TRUE(outcome.error().message.starts_with(c.message)) << outcome.error().message;
            }
        }
        // The table still counts 3 after each case: the connection answers, and no case changed t.
        EXPECT_EQ(count("t"), 3) << "the connection answers after " << c.sql;
    }
    // A trailing semicolon or comment is not a second statement.
    for (const char* sql : {"SELECT 1;", "SELECT 1; -- done"}) {
        // Each text counts as a single statement and returns its one row.
        EXPECT_EQ(exec(sql).rows.size(), 1u) << sql;
    }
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
    QueryResult result = read(huge);
    EXPECT_EQ(result.rows.size(), 1000u);
    EXPECT_TRUE(result.truncated);
    // Reading the whole result would take far longer than 30 seconds, so finishing inside that
    // limit shows the early stop happened.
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
    // The handle for query id 1 is taken before the statement starts on another thread.
    const CancelHandle handle = cancel_handle(*connection_, 1);
    auto running =
        std::async(std::launch::async, [&] { return run_statement(*connection_, long_running.sql); });
    // The wait lets the statement start; the SQLite suite tests a cancel that lands before the
    // start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fire(handle);
    // If the cancel never lands, this fails; the future's destructor then waits for the statement,
    // because futures from std::async block on destruction.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const QueryOutcome outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, long_running.error);
    // Ends query 1, so its handle no longer applies to the next statement.
    query_ended(*connection_);
    EXPECT_EQ(exec("SELECT 1").rows.size(), 1u);
}

TEST_P(EngineTest, ConnectFailuresAreTheLibraryMessagesWithoutThePassword) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "a file has no password or port";
    ConnectionRecord wrong = record_;
    // The wrong password contains a known prefix, so the message can be searched for it.
    wrong.password = "not-the-password-" + record_.password;
    auto refused = open_connection(wrong);
    ASSERT_FALSE(refused.ok());
    const std::string expected_refusal =
        engine() == Engine::Postgres
            ? "password authentication failed for user \"" + record_.user + "\""
            : "Access denied for user '" + record_.user + "'@'" + record_.host + "' (using password: YES)";
    // The library's own refusal text, matched as a substring since it may carry more around it.
    EXPECT_NE(refused.error().message.find(expected_refusal), std::string::npos) << refused.error().message;
    // The attempted password never appears in the message.
    EXPECT_EQ(refused.error().message.find(wrong.password), std::string::npos);

    ConnectionRecord closed = record_;
    // Port 1 is taken to have no database listening.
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

TEST_P(EngineTest, ConnectFailuresSayWhetherThePasswordWasTheTrouble) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "a file has no password";
    // libpq must not find the password in a password file of the machine.
    const char* had_passfile = std::getenv("PGPASSFILE");
    const std::string kept_passfile = had_passfile ? had_passfile : "";
    ::setenv("PGPASSFILE", (dir_.path() / "no-such-pgpass").c_str(), 1);
    struct Case {
        const char* name;
        std::string password;
        std::uint16_t port;
        PasswordTrouble trouble;
    };
    // An empty password gives Missing, a wrong one gives Refused, and an unreachable server gives
    // None.
    const Case cases[] = {
        {"none given", "", record_.port, PasswordTrouble::Missing},
        {"refused", "not-the-password-" + record_.password, record_.port, PasswordTrouble::Refused},
        {"unreachable", record_.password, 1, PasswordTrouble::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionRecord attempt = record_;
        attempt.password = c.password;
        attempt.port = c.port;
        // Starts at None; open_connection writes it when it fails.
        PasswordTrouble trouble = PasswordTrouble::None;
        auto opened = open_connection(attempt, &trouble);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(static_cast<int>(trouble), static_cast<int>(c.trouble)) << opened.error().message;
        // The wrong password's prefix is absent from every message.
        EXPECT_EQ(opened.error().message.find("not-the-password-"), std::string::npos);
    }
    // Starts at Refused, to show that a successful open leaves the value alone.
    PasswordTrouble trouble = PasswordTrouble::Refused;
    EXPECT_TRUE(open_connection(record_, &trouble).ok());
    EXPECT_EQ(static_cast<int>(trouble), static_cast<int>(PasswordTrouble::Refused))
        << "left alone on success";
    if (had_passfile) {
        ::setenv("PGPASSFILE", kept_passfile.c_str(), 1);
    } else {
        ::unsetenv("PGPASSFILE");
    }
}

// Stopping at the row bound cancels the statement, and the server rolls back what it wrote: a query
// over a function that inserts must still write every row.
TEST_P(EngineTest, EarlyStopNeverLosesWhatTheStatementWrote) {
    // SQLite reads rows as it goes and never cancels at the bound.
    if (engine() == Engine::Sqlite)
        GTEST_SKIP() << "SQLite reads rows as they come and never cancels at the bound";
    create_logging_function();
    exec(engine() == Engine::Postgres
             ? "CREATE VIEW logging AS SELECT logged(g) AS g FROM generate_series(1, 5000) g"
             : "CREATE VIEW logging AS SELECT logged(seq) AS g FROM seq_1_to_5000");
    // The view calls logged() for 5000 rows; the single call logs one.
    for (const char* sql : {"SELECT * FROM logging", "SELECT logged(1) AS one"}) {
        exec("DELETE FROM log");
        QueryResult result = exec(sql);
        // The result is truncated exactly when 1000 rows were kept.
        EXPECT_EQ(result.truncated, result.rows.size() == 1000u) << sql;
        // The log holds every row the statement wrote (5000 through the view, even though only
        // 1000 were shown), or 1 for the single call.
        EXPECT_EQ(count("log"), std::string(sql).find("logging") != std::string::npos ? 5000 : 1) << sql;
        // No transaction is left open after the early stop.
        EXPECT_FALSE(transaction_state(*connection_).open) << sql;
    }
    // A plain query still stops early.
    EXPECT_TRUE(read(series(5000)).truncated);
}

// Inside the user's transaction (or under their table locks) nothing of ours is committed, rolled back
// or cancelled: the transaction stays open and uncommitted, the locks stay held.
TEST_P(EngineTest, QueriesInsideTheUsersTransactionLeaveItOpen) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "SQLite never cancels at the bound";
    exec("CREATE TABLE t (g INT)");
    exec("INSERT INTO t " + series(5000));
    exec(engine() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    // The uncommitted row, used below to tell the transaction's view from the committed state.
    exec("INSERT INTO t VALUES (-1)");
    EXPECT_TRUE(transaction_state(*connection_).open);
    // Stopping early inside the transaction must not end it.
    EXPECT_TRUE(read("SELECT * FROM t").truncated);
    EXPECT_TRUE(transaction_state(*connection_).open) << "the early stop did not end the transaction";
    // 5001 includes the uncommitted row, so this read runs in the same open transaction.
    EXPECT_EQ(read("SELECT COUNT(*) FROM t").rows.at(0).at(0), Cell{std::int64_t{5001}})
        << "the transaction is still usable after the early stop";
    EXPECT_TRUE(exec("SELECT * FROM t").truncated);
    EXPECT_TRUE(transaction_state(*connection_).open) << "the query did not end the transaction";
    EXPECT_EQ(count("t"), 5001);
    exec("ROLLBACK");
    // After ROLLBACK only the committed 5000 rows remain.
    EXPECT_EQ(count("t"), 5000) << "the row of the transaction was never committed";

    // Table locks are tested only for MySQL.
    if (engine() != Engine::Mysql) return;
    exec("LOCK TABLES t WRITE");
    // LOCK TABLES shows up as held table locks in the transaction state.
    EXPECT_TRUE(transaction_state(*connection_).table_locks);
    EXPECT_TRUE(read("SELECT * FROM t").truncated);
    EXPECT_TRUE(transaction_state(*connection_).table_locks);
    // Another session still waits for the lock.
    auto other = open();
    ASSERT_TRUE(other);
    // A one-second lock wait lets the blocked read fail quickly instead of hanging.
    exec_on(*other, "SET SESSION lock_wait_timeout = 1");
    const QueryOutcome blocked = run_statement(*other, "SELECT COUNT(*) FROM t");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().message.find("Lock wait timeout"), std::string::npos)
        << blocked.error().message;
    exec("UNLOCK TABLES");
    EXPECT_FALSE(transaction_state(*connection_).table_locks);
    // After UNLOCK the other session reads the 5000 committed rows.
    EXPECT_EQ(exec_on(*other, "SELECT COUNT(*) FROM t").rows.at(0).at(0), Cell{std::int64_t{5000}});
}

// A text that is not a provable read runs once, exactly as typed, as psql and the mariadb client run it:
// no read-only transaction around it, no second run, every row it touches written.
TEST_P(EngineTest, TextsThatMayWriteRunOnceAsTyped) {
    if (engine() == Engine::Sqlite) GTEST_SKIP() << "SQLite has no session settings or server functions";
    const bool postgres = engine() == Engine::Postgres;
    create_logging_function();
    if (postgres) {
        // careful() returns -g when its insert is refused in a read-only transaction, so a first
        // cell of 7 shows no read-only transaction around the text.
        exec(
            "CREATE FUNCTION careful(g int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO log VALUES "
            "(g); RETURN g; EXCEPTION WHEN read_only_sql_transaction THEN RETURN -g; END$$");
        // A session-wide counter (the false makes it outlive the transaction) that the select
        // below increments once per row.
        exec("SELECT set_config('dbc.n', '0', false)");
    } else {
        exec("SET @n = 0");
    }
    // 1500 rows, more than the 1000-row bound, so DELETE … RETURNING is cut short while still
    // deleting every row.
    exec(postgres ? "CREATE TEMP TABLE tt AS SELECT g FROM generate_series(1, 1500) g"
                  : "CREATE TEMPORARY TABLE tt AS SELECT seq AS g FROM seq_1_to_1500");

    struct Case {
        std::string sql;
        // The check query and its expected value show the text's side effects happened exactly
        // once.
        std::string check;  ///< a query whose single value is `expected` after the text ran
        Cell expected;
        Cell first_cell;             ///< the text's own first value
        std::uint64_t reported = 0;  ///< the last progress report: every kProgressEveryRows rows
    };
    std::vector<Case> cases;
    if (postgres) {
        cases.push_back(
            {"SHOW transaction_read_only", "SELECT 1", Cell{std::int64_t{1}}, Cell{std::string("off")}});
        cases.push_back({"SELECT careful(7)", "SELECT count(*) FROM log WHERE g = 7", Cell{std::int64_t{1}},
                         Cell{std::int64_t{7}}});
        // 5000 increments leave the counter at 5000 only if every row was evaluated once; the
        // first row shows "1".
        cases.push_back(
            {"SELECT set_config('dbc.n', (current_setting('dbc.n')::int + 1)::text, false) "
             "FROM generate_series(1, 5000)",
             "SELECT current_setting('dbc.n')::int", Cell{std::int64_t{5000}}, Cell{std::string("1")},
             kProgressEveryRows});
        cases.push_back({"DELETE FROM tt RETURNING *", "SELECT count(*) FROM tt", Cell{std::int64_t{0}},
                         Cell{std::int64_t{1}}});
    } else {
        // 0 shows the text did not run inside a read-only transaction.
        cases.push_back({"SELECT @@tx_read_only", "SELECT 1", Cell{std::int64_t{1}}, Cell{std::int64_t{0}}});
        cases.push_back({"SELECT logged(7)", "SELECT COUNT(*) FROM log WHERE g = 7", Cell{std::int64_t{1}},
                         Cell{std::int64_t{7}}});
        // @n reaches 5000 only if each row ran once, and the first row shows 1.
        cases.push_back({"SELECT @n := @n + 1 FROM seq_1_to_5000", "SELECT @n", Cell{std::int64_t{5000}},
                         Cell{std::int64_t{1}}, kProgressEveryRows});
        cases.push_back({"DELETE FROM tt RETURNING *", "SELECT COUNT(*) FROM tt", Cell{std::int64_t{0}},
                         Cell{std::int64_t{1}}});
    }
    for (const Case& c : cases) {
        std::optional<QueryResult> shown_first;
        std::uint64_t last_progress = 0;
        RunOptions options;
        // The first-rows callback must fire at most once per run.
        options.first_rows = [&](const QueryResult& rows) {
            EXPECT_FALSE(shown_first) << "first rows are shown once";
            shown_first = rows;
        };
        // Keeps only the latest progress value.
        options.rows_read = [&](std::uint64_t rows) { last_progress = rows; };
        const QueryOutcome outcome = run_statement(*connection_, c.sql, options);
        ASSERT_TRUE(outcome.ok()) << c.sql << ": " << outcome_text(outcome);
        ASSERT_FALSE(outcome->rows.empty()) << c.sql;
        EXPECT_EQ(outcome->rows[0][0], c.first_cell) << c.sql;
        EXPECT_EQ(exec(c.check).rows.at(0).at(0), c.expected) << c.sql;
        // Only a truncated run must have shown its first 1000 rows early and must end on
        // c.reported as its progress.
        if (outcome->truncated) {
            ASSERT_TRUE(shown_first) << c.sql << ": the first rows were shown before the end";
            EXPECT_EQ(shown_first->rows.size(), 1000u);
            EXPECT_EQ(last_progress, c.reported) << c.sql;
        }
        EXPECT_FALSE(transaction_state(*connection_).open) << c.sql;
    }
    // Only one write to the log happened across all cases: the careful(7) or logged(7) case, run
    // once.
    EXPECT_EQ(count("log"), 1) << "each write happened once";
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
        // ACCESS EXCLUSIVE, held by an open transaction, blocks even reads of the table until
        // ROLLBACK.
        exec_on(*holder, "BEGIN");
        exec_on(*holder, "LOCK TABLE locked_table IN ACCESS EXCLUSIVE MODE");
    } else if (engine() == Engine::Mysql) {
        // A WRITE lock keeps other sessions from reading the table until UNLOCK TABLES.
        exec_on(*holder, "LOCK TABLES locked_table WRITE");
    }
    auto catalog = load_catalog(*connection_);
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    const CountLimits limits{std::chrono::milliseconds(250), std::chrono::milliseconds(2000)};
    apply_row_counts(catalog.value(), count_rows(*connection_, catalog.value(), limits, {}));
    std::map<std::string, std::optional<std::int64_t>> counts;
    for (const SchemaInfo& schema : catalog.value()) {
        // PostgreSQL lists schemas other than the scratch one; only the scratch schema's relations
        // are gathered.
        if (engine() == Engine::Postgres && schema.name != scratch_) continue;
        for (const TableInfo& table : schema.tables) counts[table.name] = table.row_count;
    }
    EXPECT_EQ(counts.at("free_table"), 3);
    if (engine() == Engine::Sqlite) {
        EXPECT_EQ(counts.at("free_view"), 3) << "SQLite views keep their counts";
        return;
    }
    EXPECT_FALSE(counts.at("free_view")) << "server views are not counted";
    // The locked table gets no count rather than blocking the whole count.
    EXPECT_FALSE(counts.at("locked_table")) << "over its limit while another session holds the lock";
    exec_on(*holder, engine() == Engine::Mysql ? "UNLOCK TABLES" : "ROLLBACK");
    // With the lock released, counting again fills in its 0.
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

// One set of relations on every engine: the catalog lists them in the engine's order with their columns,
// keys, indexes and counts.
TEST_P(EngineTest, CatalogListsRelationsKeysIndexesAndCounts) {
    struct PerEngine {
        std::string parent_ddl;
        std::vector<std::string> order;  ///< relation names as the catalog lists them
        std::string id_type;
        bool id_not_null = true;
        std::string id_default_prefix;  ///< empty: no default
        std::string name_type;
        std::string name_default;
        std::string note_type;
        std::vector<std::string> child_indexes;  ///< "name unique (columns)"
        std::string price_type;                  ///< NUMERIC(10,2) with its precision and scale
    };
    // The servers list relations in name order.
    const std::vector<std::string> by_name{"child", "names", "pair", "pair_ref", "parent"};
    const PerEngine expected =
        engine() == Engine::Postgres
            ? PerEngine{"id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', note varchar(20)",
                        by_name,
                        "integer",
                        true,
                        "nextval(",
                        "text",
                        "'x'::text",
                        "character varying(20)",
                        {"child_b_a unique (b DESC,a)", "child_pkey unique (id,part)"},
                        "numeric(10,2)"}
        : engine() == Engine::Mysql
            ? PerEngine{"id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(20) NOT NULL DEFAULT 'x', note TEXT",
                        by_name,
                        "int(11)",
                        true,
                        "",
                        "varchar(20)",
                        "'x'",
                        "text",
                        // In the server's (case-insensitive) order of index names; the key's own index.
                        {"child_b_a unique (b DESC,a)", "parent_id (parent_id)", "PRIMARY unique (id,part)"},
                        "decimal(10,2)"}
            // Views first; the rowid key is not declared NOT NULL; automatic indexes are left out.
            : PerEngine{"id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', note VARCHAR(20)",
                        {"names", "child", "pair", "pair_ref", "parent"},
                        "INTEGER",
                        false,
                        "",
                        "TEXT",
                        "'x'",
                        "VARCHAR(20)",
                        {"child_b_a unique (b DESC,a)"},
                        "NUMERIC(10,2)"};
    // parent's id is filled in by the engine (serial, AUTO_INCREMENT or the rowid), so the inserts
    // below give only names.
    exec("CREATE TABLE parent (" + expected.parent_ddl + ")");
    exec(
        "CREATE TABLE child (id INT, part INT, parent_id INT, a INT, b INT, price NUMERIC(10,2), "
        "PRIMARY KEY (id, part), "
        "FOREIGN KEY (parent_id) REFERENCES parent (id))");
    exec("CREATE UNIQUE INDEX child_b_a ON child (b DESC, a)");
    exec("CREATE VIEW names AS SELECT name FROM parent");
    exec("CREATE TABLE pair (x INT, y INT, UNIQUE (x, y))");
    exec("CREATE TABLE pair_ref (p INT, q INT, FOREIGN KEY (q, p) REFERENCES pair (x, y))");
    // Two parents, so parent counts 2 and so does the view over it.
    exec("INSERT INTO parent (name) VALUES ('a'), ('b')");

    const Catalog catalog = counted_catalog();
    for (const SchemaInfo& schema : catalog) {
        // System schemas never appear in the catalog.
        EXPECT_NE(schema.name, "pg_catalog");
        EXPECT_NE(schema.name, "information_schema");
    }
    if (engine() != Engine::Postgres) {
        EXPECT_EQ(catalog.size(), 1u) << "one schema: the file's, or the default database";
    }
    const SchemaInfo* schema = find_scratch(catalog);
    ASSERT_TRUE(schema);
    std::vector<std::string> names;
    for (const TableInfo& table : schema->tables) names.push_back(table.name);
    // Once this holds, each name looked up below is present, so the index computed from find is in
    // range.
    ASSERT_EQ(names, expected.order);
    auto named = [&](const std::string& name) -> const TableInfo& {
        return schema->tables[static_cast<std::size_t>(std::ranges::find(names, name) - names.begin())];
    };
    const TableInfo& parent = named("parent");
    const TableInfo& child = named("child");
    const TableInfo& view = named("names");
    const TableInfo& pair_ref = named("pair_ref");

    EXPECT_TRUE(view.is_view);
    EXPECT_FALSE(parent.is_view);
    EXPECT_EQ(parent.row_count, 2);
    EXPECT_EQ(child.row_count, 0);
    if (engine() == Engine::Sqlite) {
        EXPECT_EQ(view.row_count, 2) << "SQLite views keep their counts";
    } else {
        EXPECT_FALSE(view.row_count) << "server views are not counted: counting runs them";
    }

    ASSERT_EQ(parent.columns.size(), 3u);
    const ColumnInfo& id = parent.columns[0];
    EXPECT_EQ(id.name, "id");
    EXPECT_EQ(id.data_type, expected.id_type);
    EXPECT_TRUE(id.primary_key);
    EXPECT_EQ(id.not_null, expected.id_not_null);
    EXPECT_EQ(id.category, TypeCategory::Integer);
    if (expected.id_default_prefix.empty()) {
        EXPECT_FALSE(id.default_value);
    } else {
        // PostgreSQL's serial default starts with nextval( and its sequence name follows, so only
        // the start is checked.
        EXPECT_TRUE(id.default_value.value_or("").starts_with(expected.id_default_prefix));
    }
    const ColumnInfo& name = parent.columns[1];
    EXPECT_EQ(name.data_type, expected.name_type);
    EXPECT_EQ(name.default_value, expected.name_default);
    EXPECT_TRUE(name.not_null);
    EXPECT_FALSE(name.primary_key);
    EXPECT_EQ(name.category, TypeCategory::Text);
    const ColumnInfo& note = parent.columns[2];
    EXPECT_EQ(note.data_type, expected.note_type);
    EXPECT_FALSE(note.default_value) << "nullable without a default";
    EXPECT_FALSE(note.not_null);
    EXPECT_FALSE(note.primary_key);

    // price is found by name, since its position among child's columns is not what is tested.
    const auto price = std::ranges::find(child.columns, "price", &ColumnInfo::name);
    ASSERT_NE(price, child.columns.end());
    EXPECT_EQ(price->data_type, expected.price_type) << "precision and scale as declared";
    EXPECT_EQ(price->category, TypeCategory::Decimal);

    std::vector<std::string> child_keys;
    for (const ColumnInfo& column : child.columns) {
        if (column.primary_key) child_keys.push_back(column.name);
    }
    EXPECT_EQ(child_keys, (std::vector<std::string>{"id", "part"}));
    ASSERT_EQ(child.foreign_keys.size(), 1u);
    EXPECT_EQ(child.foreign_keys[0].column, "parent_id");
    EXPECT_EQ(child.foreign_keys[0].referenced_table, "parent");
    EXPECT_EQ(child.foreign_keys[0].referenced_column, "id");
    // A composite key pairs each local column with its own referenced column, in key order.
    ASSERT_EQ(pair_ref.foreign_keys.size(), 2u);
    EXPECT_EQ(pair_ref.foreign_keys[0].column, "q");
    EXPECT_EQ(pair_ref.foreign_keys[0].referenced_column, "x");
    EXPECT_EQ(pair_ref.foreign_keys[1].column, "p");
    EXPECT_EQ(pair_ref.foreign_keys[1].referenced_table, "pair");
    EXPECT_EQ(pair_ref.foreign_keys[1].referenced_column, "y");

    std::vector<std::string> indexes;
    for (const IndexInfo& index : child.indexes) {
        std::string columns;
        for (const std::string& column : index.columns) columns += (columns.empty() ? "" : ",") + column;
        // Each index becomes, for example, "child_b_a unique (b DESC,a)": name, unique flag, and
        // columns joined by commas.
        indexes.push_back(index.name + (index.unique ? " unique" : "") + " (" + columns + ")");
    }
    EXPECT_EQ(indexes, expected.child_indexes);
}

// Names with quotes and SQL in them are quoted wherever the client builds SQL around them.
TEST_P(EngineTest, AwkwardTableNamesAreQuotedNotExecuted) {
    // Holds both a double quote and a backtick, each engine's identifier quote.
    const std::string quotes = "we\"i`rd";
    // Shaped like injected SQL; created under a quoted name, it must become a table and never run
    // as a statement.
    const std::string hostile = "x'); DROP TABLE t; --";
    exec("CREATE TABLE " + quote_identifier(*connection_, quotes) + " (v INT)");
    exec("INSERT INTO " + quote_identifier(*connection_, quotes) + " VALUES (7)");
    exec("CREATE TABLE t (v INT)");
    exec("CREATE TABLE " + quote_identifier(*connection_, hostile) + " (v INT)");

    const Catalog catalog = counted_catalog();
    const SchemaInfo* schema = find_scratch(catalog);
    ASSERT_TRUE(schema);
    std::vector<std::string> names;
    for (const TableInfo& table : schema->tables) names.push_back(table.name);
    // The catalog lists each name unchanged, in this order.
    ASSERT_EQ(names, (std::vector<std::string>{"t", quotes, hostile}));
    // Counting used the quoted name too: the row inserted earlier is counted.
    EXPECT_EQ(schema->tables[1].row_count, 1) << "counted under its quoted name";
    EXPECT_EQ(schema->tables[2].row_count, 0);
    // t still exists: the hostile name was never run as SQL.
    EXPECT_EQ(count("t"), 0) << "still there";

    auto other = open();
    ASSERT_TRUE(other);
    // A browse statement built by the client for the awkward name on a second connection returns
    // the inserted row.
    QueryResult page = exec_on(*other, browse_statement(*other, scratch_schema(), quotes, 100, 0));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0][0], Cell{std::int64_t{7}});
}

TEST_P(EngineTest, TransactionStateFollowsTheSession) {
    const std::string begin = engine() == Engine::Mysql ? "START TRANSACTION" : "BEGIN";
    // A new session is not inside a user transaction.
    EXPECT_FALSE(inside_user_transaction(transaction_state(*connection_)));
    exec(begin);
    EXPECT_TRUE(transaction_state(*connection_).open);
    exec("ROLLBACK");
    EXPECT_FALSE(transaction_state(*connection_).open);
    if (engine() == Engine::Postgres) {
        exec("BEGIN");
        // In PostgreSQL a failing statement leaves the open transaction failed until ROLLBACK.
        EXPECT_FALSE(run_statement(*connection_, "SELECT 1 / 0").ok());
        EXPECT_TRUE(transaction_state(*connection_).failed);
        exec("ROLLBACK");
    }
    if (engine() == Engine::Mysql) {
        // With autocommit off, MySQL counts as inside a user transaction even without START
        // TRANSACTION.
        exec("SET autocommit = 0");
        EXPECT_FALSE(transaction_state(*connection_).autocommit);
        EXPECT_TRUE(inside_user_transaction(transaction_state(*connection_)));
        exec("SET autocommit = 1");
        EXPECT_FALSE(inside_user_transaction(transaction_state(*connection_)));
    }
}

}  // namespace
}  // namespace db_client
