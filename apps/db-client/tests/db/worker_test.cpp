/*
 * Drives the background database worker through its message interface. Each test sends requests to
 * a WorkerHandle and reads back the variant replies it queues, either waiting for every one or
 * taking what is ready. The helpers at the top fix the expected reply order. A connect answers
 * with its catalog and then row counts. A query answers with its result and, after a successful
 * statement that returns no rows, a reloaded catalog and then counts. Cancels are sent from the
 * test thread by connection and query id while the worker runs a statement, and the server tests
 * skip when their test server variables are unset.
 */
#include "db/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "db/engine.h"
#include "db/server_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Sends one request and waits for all of its replies.
std::vector<WorkerReply> replies_to(WorkerHandle& worker, WorkerRequest request) {
    // pending() is checked right after drain_blocking, so drain_blocking is expected to return
    // only once no sent request is left unanswered.
    worker.send(std::move(request));
    auto replies = worker.drain_blocking();
    EXPECT_FALSE(replies.empty());
    EXPECT_EQ(worker.pending(), 0u);
    return replies;
}

// Sends one request that has exactly one reply.
WorkerReply round_trip(WorkerHandle& worker, WorkerRequest request) {
    auto replies = replies_to(worker, std::move(request));
    // Statements that reload the catalog answer more than once and go through query_replies
    // instead.
    EXPECT_EQ(replies.size(), 1u);
    return std::move(replies.front());
}

// The EXPECT logs the index of the alternative that actually arrived, so a mismatch is readable
// before std::get gives up on it.
template <class Reply>
Reply expect_reply(WorkerReply reply) {
    EXPECT_TRUE(std::holds_alternative<Reply>(reply)) << "reply variant " << reply.index();
    return std::get<Reply>(std::move(reply));  // a wrong variant throws, which fails the test
}

// Connects; the counts that follow the catalog are applied to it.
ConnectedReply connect(WorkerHandle& worker, const ConnectionRecord& record) {
    // The request owns its record, so a copy of the caller's record is handed over in a new
    // unique_ptr.
    auto replies = replies_to(worker, ConnectRequest{std::make_unique<ConnectionRecord>(record)});
    // Only when exactly two replies came, ConnectedReply then RowCountsReply, are the counts
    // merged; otherwise the catalog is returned as it came.
    EXPECT_EQ(replies.size(), 2u);
    ConnectedReply connected = expect_reply<ConnectedReply>(std::move(replies.front()));
    if (replies.size() == 2)
        apply_row_counts(connected.catalog, expect_reply<RowCountsReply>(std::move(replies[1])).counts);
    return connected;
}

// Everything one query answers, in the order it must come: the result, then the catalog, then counts.
struct QueryReplies {
    // Always present: the first reply to a query is its result.
    QueryFinishedReply finished;
    // Set when a second reply came, which happens after successful statements that return no rows.
    std::optional<Catalog> catalog;
    // Set when a third reply came; inside an open transaction the catalog is reloaded but this
    // stays empty.
    std::optional<RowCounts> counts;
};

// Slots are taken by position, not by type: reply 1 must be the catalog and reply 2 the counts, so
// any other order fails expect_reply.
QueryReplies query_replies(WorkerHandle& worker, std::string sql, const Uuid& connection, std::uint64_t id) {
    auto replies = replies_to(worker, QueryRequest{std::move(sql), connection, id});
    QueryReplies out{expect_reply<QueryFinishedReply>(std::move(replies.front())), {}, {}};
    if (replies.size() > 1) out.catalog = expect_reply<CatalogRefreshedReply>(std::move(replies[1])).catalog;
    if (replies.size() > 2) out.counts = expect_reply<RowCountsReply>(std::move(replies[2])).counts;
    EXPECT_LE(replies.size(), 3u);
    return out;
}

// Drops the catalog and counts, for tests that look only at the statement's own outcome.
QueryFinishedReply query(WorkerHandle& worker, std::string sql, const Uuid& connection, std::uint64_t id) {
    return std::move(query_replies(worker, std::move(sql), connection, id).finished);
}

// A random id names a connection the worker never opened, so the query and the browse both fail
// without any connect, and the query's id 1 still comes back so the caller can match the reply.
TEST(Worker, QueryAndBrowseBeforeConnectReportNoLiveConnection) {
    WorkerHandle worker = WorkerHandle::spawn();
    const Uuid id = Uuid::random_v4();
    const QueryFinishedReply finished = query(worker, "SELECT 1", id, 1);
    ASSERT_FALSE(finished.outcome.ok());
    EXPECT_EQ(finished.outcome.error().message, "No live connection");
    EXPECT_EQ(finished.query_id, 1u);

    // The request fields after the table are the connection, the page size 100 and the offset 0.
    const TablePageReply page =
        expect_reply<TablePageReply>(round_trip(worker, BrowseTableRequest{"main", "t", id, 100, 0}));
    ASSERT_FALSE(page.outcome.ok());
    EXPECT_EQ(page.outcome.error().message, "No live connection");
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(Worker, ConnectFailureAndDisconnectDropTheLiveConnection) {
    TempDir dir;
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    EXPECT_EQ(connect(worker, sample).name, "Sample · chinook");

    // The parent directory does not exist, so opening fails and the error names the record's
    // file_path.
    const ConnectionRecord broken = testing::sqlite_file_record(dir.file("missing/x.db"), "broken");
    const auto failed = expect_reply<ConnectFailedReply>(
        round_trip(worker, ConnectRequest{std::make_unique<ConnectionRecord>(broken)}));
    EXPECT_EQ(failed.name, "broken");
    EXPECT_EQ(failed.error, "No such file: " + broken.file_path);
    EXPECT_EQ(failed.connection_id, broken.id);
    // The failed connect still dropped the sample connection that was live before it.
    EXPECT_EQ(query(worker, "SELECT 1", sample.id, 1).outcome.error().message, "No live connection");

    connect(worker, sample);
    expect_reply<DisconnectedReply>(round_trip(worker, DisconnectRequest{}));
    // After DisconnectRequest the same id again finds no live connection.
    EXPECT_EQ(query(worker, "SELECT 1", sample.id, 2).outcome.error().message, "No live connection");
}

TEST(Worker, RefreshesTheCatalogAfterStatementsWithoutRowsOnly) {
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    const ConnectedReply connected = connect(worker, sample);
    // The sample database has one schema with seven tables.
    ASSERT_EQ(connected.catalog.size(), 1u);
    EXPECT_EQ(connected.catalog[0].tables.size(), 7u);

    // Index 4 is genres, whose 6 rows were filled in from the RowCountsReply that connect merged.
    EXPECT_EQ(connected.catalog[0].tables[4].row_count, 6);

    // A statement that returns rows reloads nothing.
    EXPECT_FALSE(query_replies(worker, "SELECT * FROM genres", sample.id, 1).catalog.has_value());

    QueryReplies insert =
        query_replies(worker, "INSERT INTO genres (genre_id, name) VALUES (7, 'Folk')", sample.id, 2);
    ASSERT_TRUE(insert.finished.outcome.ok());
    ASSERT_TRUE(insert.catalog.has_value());
    ASSERT_TRUE(insert.counts.has_value());
    EXPECT_EQ(insert.catalog->at(0).tables[4].name, "genres");
    // The reloaded catalog has no counts of its own; apply_row_counts merges them from the
    // separate reply, giving the 6 rows plus the inserted one, 7.
    EXPECT_FALSE(insert.catalog->at(0).tables[4].row_count) << "counts come in a reply of their own";
    apply_row_counts(*insert.catalog, *insert.counts);
    EXPECT_EQ(insert.catalog->at(0).tables[4].row_count, 7);

    QueryReplies ddl = query_replies(worker, "CREATE TABLE zebra (z INTEGER)", sample.id, 3);
    ASSERT_TRUE(ddl.catalog.has_value());
    // The new table shows up last in the reloaded table list.
    EXPECT_EQ(ddl.catalog->at(0).tables.back().name, "zebra");

    // A failed statement reloads nothing.
    EXPECT_FALSE(query_replies(worker, "DROP TABLE nowhere", sample.id, 4).catalog.has_value());

    // Inside the user's transaction the catalog is reloaded but nothing is counted.
    QueryReplies begin = query_replies(worker, "BEGIN", sample.id, 5);
    // BEGIN is a statement without rows, so the catalog comes back even though the transaction is
    // now open.
    EXPECT_TRUE(begin.finished.transaction.open);
    EXPECT_TRUE(begin.catalog.has_value());
    EXPECT_FALSE(begin.counts.has_value());
    QueryReplies commit = query_replies(worker, "COMMIT", sample.id, 6);
    EXPECT_FALSE(commit.finished.transaction.open);
    // Once COMMIT closes the transaction, counting is allowed again.
    EXPECT_TRUE(commit.counts.has_value());
}

// A table name holding a double quote must be quoted when the worker builds its browse statement,
// while the reply keeps the raw schema and table names.
TEST(Worker, BrowseQuotesTableNames) {
    TempDir dir;
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord file = testing::sqlite_file_record(dir.new_database("quotes.db"));
    connect(worker, file);
    // Doubling the quote inside the quoted identifier makes the table name a"b.
    query(worker, "CREATE TABLE \"a\"\"b\" (x INTEGER)", file.id, 1);
    query(worker, "INSERT INTO \"a\"\"b\" VALUES (1), (2), (3)", file.id, 2);

    const TablePageReply page =
        expect_reply<TablePageReply>(round_trip(worker, BrowseTableRequest{"main", "a\"b", file.id, 2, 1}));
    ASSERT_TRUE(page.outcome.ok()) << page.outcome.error().message;
    EXPECT_EQ(page.schema, "main");
    EXPECT_EQ(page.table, "a\"b");
    EXPECT_EQ(page.offset, 1u);
    ASSERT_EQ(page.outcome.value().rows.size(), 2u);
    // With offset 1 the first row on the page is the second one inserted, value 2.
    EXPECT_EQ(display_text(page.outcome.value().rows[0][0]), "2");

    // A separate connection, outside the worker, is used only to build the statement text for the
    // exact check below.
    auto opened = open_connection(file);
    ASSERT_TRUE(opened.ok());
    // Both schema and table are quoted, and the quote inside the table name is doubled.
    EXPECT_EQ(browse_statement(opened.value(), "main", "a\"b", 100, 0),
              "SELECT * FROM \"main\".\"a\"\"b\" LIMIT 100 OFFSET 0");
}

TEST(Worker, CancelFiresOnceForTheRunningQueryOnly) {
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    connect(worker, sample);

    // Finished queries cannot be cancelled.
    query(worker, "SELECT 1", sample.id, 1);
    // Query 1 has answered, so no running query matches and the cancel returns false.
    EXPECT_FALSE(worker.cancel(sample.id, 1));

    // Sent without draining, so the worker is busy with query 2 while the loop below cancels.
    worker.send(QueryRequest{testing::kEndlessSqliteQuery, sample.id, 2});
    bool cancelled = false;
    // Up to 500 tries 10 ms apart, about five seconds, for the worker to publish query 2 as
    // running; until then a cancel returns false.
    for (int attempt = 0; attempt < 500 && !cancelled; ++attempt) {
        EXPECT_FALSE(worker.cancel(sample.id, 3)) << "another query id must not match";
        EXPECT_FALSE(worker.cancel(Uuid::random_v4(), 2)) << "another connection must not match";
        cancelled = worker.cancel(sample.id, 2);
        if (!cancelled) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(worker.cancel(sample.id, 2)) << "the slot was emptied by the first cancel";

    auto replies = worker.drain_blocking();
    // The interrupted query sends just its one result, and the same connection then runs query 3
    // normally.
    ASSERT_EQ(replies.size(), 1u);
    const auto finished = expect_reply<QueryFinishedReply>(std::move(replies.front()));
    ASSERT_FALSE(finished.outcome.ok());
    EXPECT_EQ(finished.outcome.error().message, "interrupted");
    EXPECT_TRUE(query(worker, "SELECT 1", sample.id, 3).outcome.ok());
}

TEST(Worker, WakesAfterEachReplyAndDropWaitsForTheRunningStatement) {
    std::atomic<int> wakes = 0;
    const ConnectionRecord sample = testing::sample_record();
    {
        // The callback runs once per reply the worker sends.
        WorkerHandle worker = WorkerHandle::spawn([&wakes] { ++wakes; });
        connect(worker, sample);
        // The wake follows the reply's send, so it may land a moment after the reply was drained.
        for (int i = 0; i < 100 && wakes.load() < 2; ++i) std::this_thread::sleep_for(10ms);
        // A connect sends two replies, so exactly two wakes are expected once they have both
        // landed.
        EXPECT_EQ(wakes.load(), 2);  // the catalog, then its row counts
        // A recursive count up to 3,000,000 is sent without waiting, so the scope can end while
        // the worker is still running it.
        worker.send(
            QueryRequest{"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) "
                         "SELECT count(*) FROM c",
                         sample.id, 1});
        // The short sleep lets the worker pick the request up before the handle is destroyed.
        std::this_thread::sleep_for(20ms);
    }
    // The handle is gone only after the statement ended and its reply was sent.
    EXPECT_EQ(wakes.load(), 3);
}

// Cancels fired from right after Run to well into execution, a slow prepare included: every cancel that
// returned true ends the statement, which never runs on to its end. On a server the cancel must not be
// lost between the round trips of one query (prepare, describe, the read-only transaction, execute).
// How fast the statement ends is measured by bench/engines/cancel_bench; here the bound is generous.
class WorkerCancelRace : public ::testing::TestWithParam<Engine> {};

// SQLite uses the built-in sample record; the server engines need a record from the test server
// variables.
TEST_P(WorkerCancelRace, EndsTheStatementWheneverTheCancelLands) {
    std::optional<ConnectionRecord> record =
        GetParam() == Engine::Sqlite ? testing::sample_record() : testing::server_record(GetParam());
    if (!record) GTEST_SKIP() << "test server variables not set";
    // Statements that only a cancel ends (the plan compiler is not interruptible: off).
    const std::string endless = GetParam() == Engine::Sqlite ? testing::kEndlessSqliteQuery
                                : GetParam() == Engine::Postgres
                                    ? "SELECT count(*) FROM pg_class a, pg_class b, pg_class c, pg_class d"
                                    : "SELECT COUNT(*) FROM seq_1_to_100000000000 WHERE seq % 7 = 3";
    // The column is the integer expression each engine's long NOT IN list tests, such as
    // a.oid::int on PostgreSQL.
    const std::string column = GetParam() == Engine::Sqlite     ? "x"
                               : GetParam() == Engine::Postgres ? "a.oid::int"
                                                                : "CAST(seq AS SIGNED)";
    WorkerHandle worker = WorkerHandle::spawn();
    connect(worker, *record);
    // Query ids rise across the whole test, so a cancel aimed at one run can never match a later
    // one.
    std::uint64_t id = 0;
    // PostgreSQL's JIT is turned off here because the plan compiler cannot be interrupted.
    if (GetParam() == Engine::Postgres) query(worker, "SET jit = off", record->id, ++id);
    // Thousands of terms take the parser a while: a cancel can land before, during and after preparing.
    std::string slow_prepare =
        endless + (GetParam() == Engine::Mysql ? " AND " : " WHERE ") + column + " NOT IN (0";
    // The list becomes 0, -1 through -29999, 30,000 terms, joined by WHERE, or by AND on MariaDB,
    // whose endless statement already has a WHERE.
    for (int i = 1; i < 30000; ++i) slow_prepare += ", -" + std::to_string(i);
    slow_prepare += ")";
    // The 21 delays, from 0 to 300 ms, spread the cancel from before the worker takes the request
    // to deep into execution.
    const std::vector<int> delays_us = {0,     50,    100,   200,   400,    700,    1000,
                                        1500,  2000,  3000,  5000,  8000,   12000,  16000,
                                        25000, 40000, 60000, 90000, 130000, 200000, 300000};
    double slowest_ms = 0;
    // Each of the two statements runs once per delay, 42 runs in all, each with a fresh query id.
    for (const std::string& sql : {endless, slow_prepare}) {
        for (int delay : delays_us) {
            worker.send(QueryRequest{sql, record->id, ++id});
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            // Until the worker publishes the query, there is nothing to cancel yet.
            while (!worker.cancel(record->id, id)) {
                // A pending count of 1 means no reply has come yet; a statement that answered
                // before any cancel took would have ended on its own.
                ASSERT_EQ(worker.pending(), 1u) << "the statement ended before any cancel";
                std::this_thread::sleep_for(100us);
            }
            // Time is taken from the cancel that returned true to the arrival of the reply, so
            // slowest_ms is the worst cancel-to-end latency seen.
            const auto cancelled = std::chrono::steady_clock::now();
            auto replies = worker.drain_blocking();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled)
                    .count();
            slowest_ms = std::max(slowest_ms, ms);
            ASSERT_EQ(replies.size(), 1u);
            const auto finished = expect_reply<QueryFinishedReply>(std::move(replies.front()));
            ASSERT_FALSE(finished.outcome.ok()) << "delay " << delay << " us";
            // Cancelling must also roll back the read-only transaction the worker opened around
            // the statement.
            EXPECT_FALSE(finished.transaction.open) << "the read-only transaction was rolled back";
            // Generous for a loaded machine: a lost cancel would never end at all.
            EXPECT_LT(ms, 5000.0) << "delay " << delay << " us";
        }
    }
    std::cout << "slowest cancel: " << slowest_ms << " ms\n";
    // One more query with a fresh id shows no cancel is left over to interrupt the next statement.
    const QueryFinishedReply after = query(worker, "SELECT 1", record->id, ++id);
    ASSERT_TRUE(after.outcome.ok()) << after.outcome.error().message;
    EXPECT_EQ(after.outcome.value().rows.at(0).at(0), Cell{std::int64_t{1}})
        << "no cancel hit the next query";
}

// Each engine's run is named by its label.
INSTANTIATE_TEST_SUITE_P(Engines, WorkerCancelRace,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return std::string(engine_label(info.param));
                         });

// Abandoning a worker leaves its thread to end by itself; the fresh one answers at once.
TEST(Worker, AbandonedWorkerIsReplacedByAFreshOne) {
    // Used to check that abandon_and_respawn does not wait for a running statement.
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    connect(worker, sample);
    worker.send(QueryRequest{testing::kEndlessSqliteQuery, sample.id, 1});
    // The endless query is still running when the worker is abandoned.
    worker.abandon_and_respawn();
    // The old worker's outstanding request no longer counts.
    EXPECT_EQ(worker.pending(), 0u);
    // The old thread is still inside the endless statement.
    EXPECT_FALSE(worker.thread_ended());
    // The fresh worker carries no connection over from the abandoned one.
    const QueryFinishedReply none = query(worker, "SELECT 1", sample.id, 2);
    ASSERT_FALSE(none.outcome.ok());
    EXPECT_EQ(none.outcome.error().message, "No live connection") << "the fresh worker starts without one";
    connect(worker, sample);
    EXPECT_TRUE(query(worker, "SELECT 1", sample.id, 3).outcome.ok());
}

// A server connection that goes away: the Run says so, the session is not live, the next Run reconnects
// (or, when a transaction was open, first says that it was lost). The statement is never sent twice.
TEST(Worker, LostServerConnectionIsReportedAndReconnectedOnTheNextRun) {
    // GTEST_SKIP returns from the whole test, so the first engine without variables also skips any
    // engine after it.
    for (Engine engine : {Engine::Postgres, Engine::Mysql}) {
        auto record = testing::server_record(engine);
        if (!record) GTEST_SKIP() << "test server variables not set";
        SCOPED_TRACE(engine == Engine::Postgres ? "PostgreSQL" : "MariaDB");
        WorkerHandle worker = WorkerHandle::spawn();
        connect(worker, *record);
        // A second session, outside the worker, ends the worker's session on the server.
        auto admin = open_connection(*record);
        ASSERT_TRUE(admin.ok());
        const std::string pid_sql =
            engine == Engine::Postgres ? "SELECT pg_backend_pid()" : "SELECT CONNECTION_ID()";
        // Asks the worker's own session for its server id, then kills that id from the admin
        // session.
        auto kill_session = [&](std::uint64_t query_id) {
            const QueryFinishedReply pid = query(worker, pid_sql, record->id, query_id);
            ASSERT_TRUE(pid.outcome.ok());
            const std::string id = display_text(pid.outcome.value().rows.at(0).at(0));
            const std::string kill = engine == Engine::Postgres ? "SELECT pg_terminate_backend(" + id + ")"
                                                                : "KILL CONNECTION " + id;
            ASSERT_TRUE(run_statement(admin.value(), kill).ok());
            std::this_thread::sleep_for(200ms);  // the server closes the socket
        };

        kill_session(1);
        // The first run after the kill fails with connection_lost set; the statement is not
        // retried.
        const QueryFinishedReply lost = query(worker, "SELECT 1", record->id, 2);
        ASSERT_FALSE(lost.outcome.ok());
        EXPECT_TRUE(lost.outcome.error().message.starts_with("Connection lost: "))
            << lost.outcome.error().message;
        EXPECT_TRUE(lost.connection_lost);
        // The next run reconnects before executing and reports it through reconnected.
        const QueryFinishedReply again = query(worker, "SELECT 2", record->id, 3);
        ASSERT_TRUE(again.outcome.ok()) << again.outcome.error().message;
        EXPECT_TRUE(again.reconnected);
        EXPECT_EQ(display_text(again.outcome.value().rows.at(0).at(0)), "2");

        // A transaction is opened so the next loss also takes it away.
        query(worker, engine == Engine::Postgres ? "BEGIN" : "START TRANSACTION", record->id, 4);
        kill_session(5);
        // With a transaction open, the first failure's message mentions the lost transaction.
        const QueryFinishedReply lost_in_transaction = query(worker, "SELECT 1", record->id, 6);
        ASSERT_FALSE(lost_in_transaction.outcome.ok());
        EXPECT_NE(lost_in_transaction.outcome.error().message.find(
                      "The open transaction was lost with the connection."),
                  std::string::npos)
            << lost_in_transaction.outcome.error().message;
        // The second run still does not reconnect; it only repeats that the transaction is gone.
        const QueryFinishedReply told = query(worker, "SELECT 1", record->id, 7);
        ASSERT_FALSE(told.outcome.ok());
        EXPECT_EQ(told.outcome.error().message,
                  "The open transaction was lost with the connection; run again to reconnect");
        // Only the third run reconnects, and the new session has no transaction open.
        const QueryFinishedReply back = query(worker, "SELECT 3", record->id, 8);
        ASSERT_TRUE(back.outcome.ok()) << back.outcome.error().message;
        EXPECT_TRUE(back.reconnected);
        EXPECT_FALSE(back.transaction.open);
    }
}

// A Run sent while the row counts of a connect are under way stops them: the query's result comes first,
// and the counts not yet taken follow it. The counts are slow because another session holds locks on the
// tables (each count then waits out its limit).
TEST(WorkerServer, RunStopsTheCountsWhichResumeAfterIt) {
    // A second session locks the scratch tables so every count on them waits out its limit, which
    // keeps counting under way when the Run is sent.
    for (Engine engine : {Engine::Postgres, Engine::Mysql}) {
        auto record = testing::server_record(engine);
        if (!record) GTEST_SKIP() << "test server variables not set";
        SCOPED_TRACE(engine_label(engine));
        const bool mysql = engine == Engine::Mysql;
        const std::string scratch = testing::unique_name(mysql ? "dbc_my_" : "dbc_pg_");
        auto holder = open_connection(*record);
        ASSERT_TRUE(holder.ok()) << holder.error().message;
        auto exec = [&](const std::string& sql) {
            const QueryOutcome outcome = run_statement(holder.value(), sql);
            EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
        };
        // MariaDB uses a database as the namespace, PostgreSQL a schema.
        exec(mysql ? "CREATE DATABASE " + scratch : "CREATE SCHEMA " + scratch);
        constexpr int kLocked = 6;
        std::string lock = mysql ? "LOCK TABLES " : "LOCK TABLE ";
        for (int i = 0; i < kLocked; ++i) {
            const std::string table = scratch + ".locked" + std::to_string(i);
            exec("CREATE TABLE " + table + " (n INT)");
            // For MariaDB this builds "LOCK TABLES s.locked0 WRITE, s.locked1 WRITE, ...", and for
            // PostgreSQL "LOCK TABLE s.locked0, s.locked1, ..." plus the lock mode added below.
            lock += (i ? ", " : "") + table + (mysql ? " WRITE" : "");
        }
        // PostgreSQL's LOCK TABLE lasts only inside a transaction, so BEGIN comes first; MariaDB's
        // LOCK TABLES holds for the session.
        if (!mysql) exec("BEGIN");
        exec(mysql ? lock : lock + " IN ACCESS EXCLUSIVE MODE");

        ConnectionRecord scratch_record = *record;
        // On MariaDB the worker is pointed at the scratch database, so the locked tables are among
        // those it counts.
        if (mysql) scratch_record.database = scratch;
        WorkerHandle worker = WorkerHandle::spawn();
        worker.send(ConnectRequest{std::make_unique<ConnectionRecord>(scratch_record)});
        std::vector<WorkerReply> replies;
        // Polls every 1 ms until the ConnectedReply is in, so the Run is sent while the counts are
        // still running.
        while (replies.empty()) {
            replies = worker.drain_ready();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(std::holds_alternative<ConnectedReply>(replies.front()));
        worker.send(QueryRequest{"SELECT 42", scratch_record.id, 1});
        for (WorkerReply& reply : worker.drain_blocking()) replies.push_back(std::move(reply));

        // Connected, the counts taken before the Run, the query, then the rest of the counts.
        std::size_t finished_at = replies.size();
        // finished_at starts past the end, so counts seen before the query's reply go to
        // counted_before; index 0, the ConnectedReply, is skipped.
        std::size_t counted_before = 0;
        std::size_t counted_after = 0;
        // A RowCountsReply adds its number of counted tables to whichever side of the query's
        // reply it fell on.
        for (std::size_t i = 1; i < replies.size(); ++i) {
            if (auto* finished = std::get_if<QueryFinishedReply>(&replies[i])) {
                finished_at = i;
                ASSERT_TRUE(finished->outcome.ok()) << finished->outcome.error().message;
                EXPECT_EQ(finished->outcome->rows.at(0).at(0), Cell{std::int64_t{42}});
            } else if (auto* counts = std::get_if<RowCountsReply>(&replies[i])) {
                (finished_at < i ? counted_after : counted_before) += counts->counts.size();
            }
        }
        ASSERT_LT(finished_at, replies.size()) << "the query was answered";
        EXPECT_GT(counted_after, 0u) << "counting resumed after the query";
        // A counts reply comes last, so counting went on after the query and finished.
        EXPECT_TRUE(std::holds_alternative<RowCountsReply>(replies.back()));

        // Releasing the locks lets the scratch tables be dropped.
        exec(mysql ? "UNLOCK TABLES" : "ROLLBACK");
        exec(mysql ? "DROP DATABASE " + scratch : "DROP SCHEMA " + scratch + " CASCADE");
    }
}

// A generated database of 10,000 tables: the catalog arrives whole, a query sent meanwhile is answered
// before the counts end, the counts follow, and a table too slow to count (another session holds it
// locked) shows the server's estimate after ANALYZE.
TEST(WorkerServer, TenThousandTablesArriveAndTheirCountsFollow) {
    // A separate session builds the tables and holds the lock on a_slow.
    auto record = testing::server_record(Engine::Postgres);
    if (!record) GTEST_SKIP() << "DBC_PG_* not set";
    auto holder = open_connection(*record);
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    auto exec = [&](const std::string& sql) {
        const QueryOutcome outcome = run_statement(holder.value(), sql);
        ASSERT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
    };
    const std::string schema = testing::unique_name("dbc_pg_");
    // 10,000 tables in batches of 500 makes 20 DO blocks.
    constexpr int kTables = 10'000;
    // In batches, each its own transaction: one holding every new table's locks would run out of slots.
    constexpr int kBatch = 500;
    auto each_batch = [&](const std::string& statement) {
        for (int first = 0; first < kTables; first += kBatch) {
            exec("DO $$ BEGIN FOR i IN " + std::to_string(first) + ".." + std::to_string(first + kBatch - 1) +
                 " LOOP EXECUTE format('" + statement + "', '" + schema + "', 't' || i); END LOOP; END $$");
        }
    };
    exec("CREATE SCHEMA " + schema);
    // The tables go however the test ends, so later catalogs stay small.
    struct DropAtEnd {
        // The destructor runs on every exit, including a failed ASSERT's return.
        std::function<void()> drop;
        ~DropAtEnd() { drop(); }
    } drop_at_end{[&] {
        // ROLLBACK ends the transaction holding the lock on a_slow, so dropping it does not wait.
        run_statement(holder.value(), "ROLLBACK");
        // Dropped in batches too, each DO its own transaction, for the same limit on locks.
        for (int first = 0; first < kTables; first += kBatch) {
            run_statement(holder.value(), "DO $$ BEGIN FOR i IN " + std::to_string(first) + ".." +
                                              std::to_string(first + kBatch - 1) +
                                              " LOOP EXECUTE format('DROP TABLE IF EXISTS %I.%I', '" +
                                              schema + "', 't' || i); END LOOP; END $$");
        }
        run_statement(holder.value(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }};
    each_batch("CREATE TABLE %I.%I (id int PRIMARY KEY, v int)");
    const std::string slow = schema + ".a_slow";
    // 100,000 rows, then ANALYZE, give the server an estimate of 100000 for the table.
    exec("CREATE TABLE " + slow + " AS SELECT g AS id FROM generate_series(1, 100000) g");
    exec("ANALYZE " + slow);
    // Held inside an open transaction, the exclusive lock makes counting a_slow wait until it
    // gives up.
    exec("BEGIN");
    exec("LOCK TABLE " + slow + " IN ACCESS EXCLUSIVE MODE");

    WorkerHandle worker = WorkerHandle::spawn();
    worker.send(ConnectRequest{std::make_unique<ConnectionRecord>(*record)});
    std::vector<WorkerReply> replies;
    // Polls until the ConnectedReply is in, so the query below goes out while the counts still
    // run.
    while (replies.empty()) {
        replies = worker.drain_ready();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(std::holds_alternative<ConnectedReply>(replies.front()));
    // The catalog is copied before more replies are appended to the vector.
    Catalog catalog = std::get<ConnectedReply>(replies.front()).catalog;
    worker.send(QueryRequest{"SELECT 42", record->id, 1});
    for (WorkerReply& reply : worker.drain_blocking()) replies.push_back(std::move(reply));

    const auto ours = std::ranges::find(catalog, schema, &SchemaInfo::name);
    ASSERT_NE(ours, catalog.end());
    // The generated tables plus a_slow.
    EXPECT_EQ(ours->tables.size(), static_cast<std::size_t>(kTables) + 1);
    std::optional<std::size_t> finished_at;
    std::size_t counts_replies = 0;
    for (std::size_t i = 1; i < replies.size(); ++i) {
        if (auto* finished = std::get_if<QueryFinishedReply>(&replies[i])) {
            finished_at = i;
            ASSERT_TRUE(finished->outcome.ok()) << finished->outcome.error().message;
            EXPECT_EQ(finished->outcome->rows.at(0).at(0), Cell{std::int64_t{42}});
        } else if (auto* counts = std::get_if<RowCountsReply>(&replies[i])) {
            // Each counts reply is merged as it comes, in order, into the copied catalog.
            ++counts_replies;
            apply_row_counts(catalog, counts->counts);
        }
    }
    ASSERT_TRUE(finished_at.has_value()) << "the query was answered";
    EXPECT_GT(counts_replies, 0u) << "the counts followed the catalog";
    EXPECT_TRUE(std::holds_alternative<RowCountsReply>(replies.back())) << "counting ended after the query";
    const auto slow_table = std::ranges::find(ours->tables, std::string("a_slow"), &TableInfo::name);
    ASSERT_NE(slow_table, ours->tables.end());
    // a_slow got no exact count; its label falls back to the server's estimate, prefixed with ≈.
    EXPECT_EQ(slow_table->row_count, std::nullopt);
    EXPECT_EQ(row_count_label(*slow_table), "≈100000");
}

// A text that may write runs to its end: its first rows go out as soon as the bounds are reached, before
// the statement finished; a text that only reads stops at the bounds and sends no progress.
TEST(Worker, FirstRowsOfATextThatRunsToItsEndArriveBeforeItFinishes) {
    TempDir dir;
    const ConnectionRecord record = testing::sqlite_file_record(dir.new_database("progress.db"));
    WorkerHandle worker = WorkerHandle::spawn();
    connect(worker, record);
    query(worker, "CREATE TABLE t (x INTEGER)", record.id, 1);
    // Fills t with 5,000 rows from a recursive sequence.
    query(worker,
          "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000) "
          "SELECT x FROM c",
          record.id, 2);

    // A plain SELECT stops at the result bound and marks the result truncated, with no progress
    // reply.
    auto read_replies = replies_to(worker, QueryRequest{"SELECT * FROM t", record.id, 3});
    ASSERT_EQ(read_replies.size(), 1u) << "a read sends its result only";
    EXPECT_TRUE(expect_reply<QueryFinishedReply>(std::move(read_replies.front())).outcome->truncated);

    // DELETE ... RETURNING must reach its end to delete every row, so its first kMaxResultRows
    // rows go out early in a QueryProgressReply.
    auto replies = replies_to(worker, QueryRequest{"DELETE FROM t RETURNING x", record.id, 4});
    ASSERT_GE(replies.size(), 2u);
    const QueryProgressReply progress = expect_reply<QueryProgressReply>(std::move(replies.front()));
    EXPECT_EQ(progress.query_id, 4u);
    ASSERT_TRUE(progress.first_rows);
    EXPECT_EQ(progress.first_rows->rows.size(), kMaxResultRows);
    EXPECT_TRUE(progress.first_rows->truncated);
    // The finished reply is found by type rather than by position.
    const auto finished = std::find_if(replies.begin(), replies.end(), [](const WorkerReply& reply) {
        return std::holds_alternative<QueryFinishedReply>(reply);
    });
    ASSERT_NE(finished, replies.end());
    // The final result keeps the same bounded row count as the progress reply.
    EXPECT_EQ(std::get<QueryFinishedReply>(*finished).outcome->rows.size(), kMaxResultRows);
    const QueryFinishedReply counted = query(worker, "SELECT COUNT(*) FROM t", record.id, 5);
    // A count of 0 shows the delete ran on past the bound instead of stopping there.
    EXPECT_EQ(counted.outcome->rows.at(0).at(0), Cell{std::int64_t{0}}) << "every row was deleted";
}

}  // namespace
}  // namespace db_client
