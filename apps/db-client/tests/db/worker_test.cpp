#include "db/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/engine.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Sends one request and waits for its reply.
WorkerReply round_trip(WorkerHandle& worker, WorkerRequest request) {
    worker.send(std::move(request));
    auto replies = worker.drain_blocking();
    EXPECT_EQ(replies.size(), 1u);
    return std::move(replies.front());
}

template <class Reply>
Reply expect_reply(WorkerReply reply) {
    EXPECT_TRUE(std::holds_alternative<Reply>(reply)) << "reply variant " << reply.index();
    return std::get<Reply>(std::move(reply));  // a wrong variant throws, which fails the test
}

ConnectedReply connect(WorkerHandle& worker, const ConnectionRecord& record) {
    return expect_reply<ConnectedReply>(
        round_trip(worker, ConnectRequest{std::make_unique<ConnectionRecord>(record)}));
}

QueryFinishedReply query(WorkerHandle& worker, std::string sql, const Uuid& connection, std::uint64_t id) {
    return expect_reply<QueryFinishedReply>(round_trip(worker, QueryRequest{std::move(sql), connection, id}));
}

TEST(Worker, QueryAndBrowseBeforeConnectReportNoLiveConnection) {
    WorkerHandle worker = WorkerHandle::spawn();
    const Uuid id = Uuid::random_v4();
    const QueryFinishedReply finished = query(worker, "SELECT 1", id, 1);
    ASSERT_FALSE(finished.outcome.ok());
    EXPECT_EQ(finished.outcome.error().message, "No live connection");
    EXPECT_FALSE(finished.refreshed_catalog.has_value());
    EXPECT_EQ(finished.query_id, 1u);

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

    const ConnectionRecord broken = testing::sqlite_file_record(dir.file("missing/x.db"), "broken");
    const auto failed = expect_reply<ConnectFailedReply>(
        round_trip(worker, ConnectRequest{std::make_unique<ConnectionRecord>(broken)}));
    EXPECT_EQ(failed.name, "broken");
    EXPECT_EQ(failed.error, "No such file: " + broken.file_path);
    EXPECT_EQ(failed.connection_id, broken.id);
    EXPECT_EQ(query(worker, "SELECT 1", sample.id, 1).outcome.error().message, "No live connection");

    connect(worker, sample);
    expect_reply<DisconnectedReply>(round_trip(worker, DisconnectRequest{}));
    EXPECT_EQ(query(worker, "SELECT 1", sample.id, 2).outcome.error().message, "No live connection");
}

TEST(Worker, RefreshesTheCatalogAfterStatementsWithoutRowsOnly) {
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    const ConnectedReply connected = connect(worker, sample);
    ASSERT_EQ(connected.catalog.size(), 1u);
    EXPECT_EQ(connected.catalog[0].tables.size(), 7u);

    EXPECT_FALSE(query(worker, "SELECT * FROM genres", sample.id, 1).refreshed_catalog.has_value());

    const QueryFinishedReply insert =
        query(worker, "INSERT INTO genres (genre_id, name) VALUES (7, 'Folk')", sample.id, 2);
    ASSERT_TRUE(insert.refreshed_catalog.has_value());
    EXPECT_EQ(insert.refreshed_catalog->at(0).tables[4].name, "genres");
    EXPECT_EQ(insert.refreshed_catalog->at(0).tables[4].row_count, 7);

    const QueryFinishedReply ddl = query(worker, "CREATE TABLE zebra (z INTEGER)", sample.id, 3);
    ASSERT_TRUE(ddl.refreshed_catalog.has_value());
    EXPECT_EQ(ddl.refreshed_catalog->at(0).tables.back().name, "zebra");

    // A failed statement reloads nothing.
    EXPECT_FALSE(query(worker, "DROP TABLE nowhere", sample.id, 4).refreshed_catalog.has_value());
}

TEST(Worker, BrowseQuotesTableNames) {
    TempDir dir;
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord file = testing::sqlite_file_record(dir.new_database("quotes.db"));
    connect(worker, file);
    query(worker, "CREATE TABLE \"a\"\"b\" (x INTEGER)", file.id, 1);
    query(worker, "INSERT INTO \"a\"\"b\" VALUES (1), (2), (3)", file.id, 2);

    const TablePageReply page =
        expect_reply<TablePageReply>(round_trip(worker, BrowseTableRequest{"main", "a\"b", file.id, 2, 1}));
    ASSERT_TRUE(page.outcome.ok()) << page.outcome.error().message;
    EXPECT_EQ(page.schema, "main");
    EXPECT_EQ(page.table, "a\"b");
    EXPECT_EQ(page.offset, 1u);
    ASSERT_EQ(page.outcome.value().rows.size(), 2u);
    EXPECT_EQ(display_text(page.outcome.value().rows[0][0]), "2");

    auto opened = open_connection(file);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(browse_statement(opened.value(), "main", "a\"b", 100, 0),
              "SELECT * FROM \"main\".\"a\"\"b\" LIMIT 100 OFFSET 0");
}

TEST(Worker, CancelFiresOnceForTheRunningQueryOnly) {
    WorkerHandle worker = WorkerHandle::spawn();
    const ConnectionRecord sample = testing::sample_record();
    connect(worker, sample);

    // Finished queries cannot be cancelled.
    query(worker, "SELECT 1", sample.id, 1);
    EXPECT_FALSE(worker.cancel(sample.id, 1));

    worker.send(QueryRequest{testing::kEndlessSqliteQuery, sample.id, 2});
    bool cancelled = false;
    for (int attempt = 0; attempt < 500 && !cancelled; ++attempt) {
        EXPECT_FALSE(worker.cancel(sample.id, 3)) << "another query id must not match";
        EXPECT_FALSE(worker.cancel(Uuid::random_v4(), 2)) << "another connection must not match";
        cancelled = worker.cancel(sample.id, 2);
        if (!cancelled) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(worker.cancel(sample.id, 2)) << "the slot was emptied by the first cancel";

    auto replies = worker.drain_blocking();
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
        WorkerHandle worker = WorkerHandle::spawn([&wakes] { ++wakes; });
        connect(worker, sample);
        // The wake follows the reply's send, so it may land a moment after the reply was drained.
        for (int i = 0; i < 100 && wakes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(wakes.load(), 1);
        worker.send(
            QueryRequest{"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) "
                         "SELECT count(*) FROM c",
                         sample.id, 1});
        std::this_thread::sleep_for(20ms);
    }
    // The handle is gone only after the statement ended and its reply was sent.
    EXPECT_EQ(wakes.load(), 2);
}

}  // namespace
}  // namespace db_client
