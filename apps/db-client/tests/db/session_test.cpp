/*
 * Exercises SessionState, whose apply_reply turns worker replies into connection, catalog, result,
 * history and status changes. Each reply carries a connection id and often a query id, and a reply
 * that matches neither the active record nor the running query is dropped. Fixture tests feed
 * hand-made replies with no server, sample tests drive the real worker against the built-in SQLite
 * sample, and server tests stop real servers, freeze a backend with SIGSTOP or cancel mid-script.
 * Calls follow the window's order: a run, connect or cancel call first, then pump_replies or
 * pump_replies_blocking to apply what the worker answered.
 */
#include "db/session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "db/engine.h"
#include "db/server_test_support.h"
#include "db/test_support.h"
#include "db/throwaway_server.h"

namespace db_client {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Builds a one-column result whose rows hold 0 to count - 1, with elapsed_ms fixed at 1.25, so its
// summary reads "N rows · 1.3 ms" style text.
QueryResult rows_result(std::size_t count) {
    QueryResult result;
    result.columns = {"n"};
    for (std::size_t i = 0; i < count; ++i) result.rows.push_back({static_cast<std::int64_t>(i)});
    result.returns_rows = true;
    result.elapsed_ms = 1.25;
    return result;
}

// Wraps the tables in a single schema, named main unless told otherwise; the selections the tests
// check are in that schema.
Catalog one_schema(std::vector<TableInfo> tables, std::string name = "main") {
    return Catalog{SchemaInfo{std::move(name), std::move(tables)}};
}

TableInfo table(std::string name, bool is_view = false) {
    TableInfo info;
    info.name = std::move(name);
    info.is_view = is_view;
    return info;
}

// A session with one active server record whose replies the test feeds by hand; the worker never
// reaches a server because nothing is sent to it before the replies are applied.
class SessionWithFakeReplies : public ::testing::Test {
  protected:
    // The ConnectedReply names record 0's id, so the Postgres record becomes the live one. The
    // inactive Mysql record at index 1 gives tests a target to switch to and a source of foreign
    // replies.
    SessionWithFakeReplies() {
        session.connections.push_back(new_record(Engine::Postgres, "Warehouse"));
        session.connections.push_back(new_record(Engine::Mysql, "Shop"));
        id = session.connections[0].id;
        session.apply_reply(ConnectedReply{"Warehouse", one_schema({table("orders")}), id});
    }

    // Marks a query as running the way run_query does, without sending it.
    QueryKey start_query(std::string sql) {
        // A fresh, growing id per query lets apply_reply tell the running query's reply from a
        // late one of an earlier query.
        session.last_query_id += 1;
        session.running_query = QueryKey{id, session.last_query_id};
        session.running_sql = std::move(sql);
        return *session.running_query;
    }

    SessionState session;
    // Id of record 0, the connected one. start_query keys every fake query with it.
    Uuid id;
};

TEST_F(SessionWithFakeReplies, ConnectedSetsStatusCatalogAndSelection) {
    EXPECT_TRUE(session.connected);
    EXPECT_TRUE(session.connections[0].live);
    EXPECT_EQ(session.status, SessionStatus::info("Connected to Warehouse"));
    ASSERT_TRUE(session.selected_table.has_value());
    EXPECT_EQ(*session.selected_table, (TableRef{"main", "orders"}));

    // A reply for a record that is not active is ignored.
    session.apply_reply(ConnectFailedReply{"Shop", "refused", session.connections[1].id});
    EXPECT_TRUE(session.connected);

    // A failed connect for the active record drops the connection and empties the catalog, and the
    // failure text becomes the error status unchanged.
    session.apply_reply(ConnectFailedReply{"Warehouse", "password authentication failed", id});
    EXPECT_FALSE(session.connected);
    EXPECT_FALSE(session.connections[0].live);
    EXPECT_TRUE(session.catalog.empty());
    EXPECT_EQ(session.status, SessionStatus::error("password authentication failed"));
}

TEST_F(SessionWithFakeReplies, CatalogWhoseFirstSchemaHoldsOnlyViewsSelectsNothing) {
    // The first schema holds only views and the later schema's table is not taken, so nothing is
    // selected. In the next catalog the view is skipped and the first plain table wins.
    session.set_catalog(
        {SchemaInfo{"reports", {table("v1", true), table("v2", true)}}, SchemaInfo{"public", {table("t")}}});
    EXPECT_FALSE(session.selected_table.has_value());
    session.set_catalog(one_schema({table("v", true), table("second"), table("third")}));
    EXPECT_EQ(*session.selected_table, (TableRef{"main", "second"}));
}

TEST_F(SessionWithFakeReplies, FinishedQueryStoresResultHistoryAndRefreshedCatalog) {
    const QueryKey key = start_query("INSERT INTO orders DEFAULT VALUES");
    QueryResult inserted;
    inserted.rows_affected = 1;
    inserted.elapsed_ms = 2.1;
    session.catalog[0].tables[0].row_count = 5;
    // Finishing clears running_query and running_sql, bumps query_generation and writes a history
    // entry tied to that generation. The catalog waits for its own reply.
    session.apply_reply(QueryFinishedReply{inserted, key.connection_id, key.query_id});
    EXPECT_EQ(session.catalog[0].tables.size(), 1u) << "the result shows before the catalog comes";
    // The refreshed catalog carries no counts: orders keeps its earlier count by name, and the new
    // table audit starts without one.
    session.apply_reply(
        CatalogRefreshedReply{one_schema({table("orders"), table("audit")}), key.connection_id});
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.status, SessionStatus::info("1 rows affected · 2.1 ms"));
    EXPECT_EQ(session.query_generation, 1u);
    ASSERT_EQ(session.history.size(), 1u);
    EXPECT_EQ(session.history[0].sql, "INSERT INTO orders DEFAULT VALUES");
    EXPECT_EQ(session.history[0].summary, "1 rows affected · 2.1 ms");
    EXPECT_EQ(session.history[0].result_generation, 1u);
    EXPECT_TRUE(session.running_sql.empty());
    ASSERT_EQ(session.catalog[0].tables.size(), 2u);
    EXPECT_EQ(session.catalog[0].tables[1].name, "audit");
    EXPECT_EQ(session.catalog[0].tables[0].row_count, 5) << "the previous counts stay until new ones come";
    EXPECT_FALSE(session.catalog[0].tables[1].row_count);

    // Entries name schema and table, and only the named table changes. Counts are taken only when
    // the reply's connection id is the active record's.
    session.apply_reply(RowCountsReply{{{session.catalog[0].name, "audit", 3}}, key.connection_id});
    EXPECT_EQ(session.catalog[0].tables[0].row_count, 5);
    EXPECT_EQ(session.catalog[0].tables[1].row_count, 3);
    session.apply_reply(RowCountsReply{{{session.catalog[0].name, "orders", 9}}, Uuid::random_v4()});
    EXPECT_EQ(session.catalog[0].tables[0].row_count, 5) << "counts of another connection are dropped";
}

// The transaction state comes from the reply's transaction field, not from the SQL text: the
// COMMIT reply's default state is what closes it.
TEST_F(SessionWithFakeReplies, KeepsTheTransactionStateTheEngineReports) {
    QueryKey key = start_query("BEGIN");
    QueryFinishedReply begun{QueryResult{}, key.connection_id, key.query_id};
    begun.transaction.open = true;
    session.apply_reply(std::move(begun));
    EXPECT_TRUE(session.transaction.open);
    EXPECT_TRUE(inside_user_transaction(session.transaction));

    key = start_query("COMMIT");
    session.apply_reply(QueryFinishedReply{QueryResult{}, key.connection_id, key.query_id});
    EXPECT_FALSE(inside_user_transaction(session.transaction));
}

TEST_F(SessionWithFakeReplies, LostConnectionMarksTheSessionNotLiveUntilAReconnect) {
    QueryKey key = start_query("SELECT 1");
    QueryFinishedReply lost{Failure{"Connection lost: server closed the connection unexpectedly"},
                            key.connection_id, key.query_id};
    lost.connection_lost = true;
    // connection_lost takes both the session and the active record out of live state, and the
    // failure's message becomes the status as it stands.
    session.apply_reply(std::move(lost));
    EXPECT_FALSE(session.connected);
    EXPECT_FALSE(session.active_record()->live);
    EXPECT_EQ(session.status,
              SessionStatus::error("Connection lost: server closed the connection unexpectedly"));

    key = start_query("SELECT 1");
    QueryFinishedReply again{rows_result(1), key.connection_id, key.query_id};
    again.reconnected = true;
    // A later reply with reconnected set restores both, and the summary is prefixed with
    // "Reconnected · ".
    session.apply_reply(std::move(again));
    EXPECT_TRUE(session.connected);
    EXPECT_TRUE(session.active_record()->live);
    EXPECT_TRUE(session.status.text.starts_with("Reconnected · 1 rows")) << session.status.text;
}

// A failure changes only the status. The earlier result, its generation and the history stay, so
// the grid keeps the last good rows.
TEST_F(SessionWithFakeReplies, FailedQueryKeepsThePreviousResult) {
    QueryKey key = start_query("SELECT 1");
    session.apply_reply(QueryFinishedReply{rows_result(3), key.connection_id, key.query_id});
    key = start_query("SELEC 1");
    session.apply_reply(QueryFinishedReply{Failure{"syntax error"}, key.connection_id, key.query_id});
    EXPECT_EQ(session.status, SessionStatus::error("syntax error"));
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->rows.size(), 3u);
    EXPECT_EQ(session.query_generation, 1u);
    EXPECT_EQ(session.history.size(), 1u);
}

// kHistoryLimit entries are kept and the oldest goes first: after 21 runs SELECT 1 is gone, yet
// result_generation still counts all 21.
TEST_F(SessionWithFakeReplies, HistoryKeepsTheLatestTwentyRuns) {
    for (int i = 1; i <= 21; ++i) {
        const QueryKey key = start_query("SELECT " + std::to_string(i));
        session.apply_reply(QueryFinishedReply{rows_result(1), key.connection_id, key.query_id});
    }
    ASSERT_EQ(session.history.size(), kHistoryLimit);
    EXPECT_EQ(session.history.front().sql, "SELECT 2");
    EXPECT_EQ(session.history.back().sql, "SELECT 21");
    EXPECT_EQ(session.history.back().result_generation, 21u);
}

TEST_F(SessionWithFakeReplies, StaleAndForeignRepliesAreDropped) {
    // A reply for a query that is not the running one.
    const QueryKey key = start_query("SELECT 1");
    // A query id 7 past the running one matches nothing, so the reply is ignored and the query
    // still counts as running.
    session.apply_reply(QueryFinishedReply{rows_result(1), key.connection_id, key.query_id + 7});
    EXPECT_FALSE(session.query_result.has_value());
    EXPECT_TRUE(session.running_query.has_value());

    // Switching the active connection abandons the running query: its late reply is dropped.
    session.active = 1;
    // connect_active forgets the running query, so the old key matches nothing afterwards and its
    // reply leaves the result slot and generation untouched.
    session.connect_active();
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_EQ(session.status, SessionStatus::busy("Connecting to Shop…"));
    session.apply_reply(QueryFinishedReply{rows_result(1), key.connection_id, key.query_id});
    EXPECT_FALSE(session.query_result.has_value());
    EXPECT_EQ(session.query_generation, 0u);
}

TEST_F(SessionWithFakeReplies, TablePagesApplyOnlyToTheSelectedTable) {
    // A page applies only when schema, table, connection id and offset all match the selected
    // table's current page, here main.orders at offset 0.
    session.apply_reply(TablePageReply{rows_result(2), "main", "orders", id, 0});
    EXPECT_EQ(session.data_generation, 1u);
    ASSERT_TRUE(session.data_result.has_value());
    EXPECT_EQ(session.status, SessionStatus::info("Connected to Warehouse")) << "success leaves the status";

    // Each of these three misses on one field: another table, another offset, another connection.
    session.apply_reply(TablePageReply{rows_result(5), "main", "customers", id, 0});
    session.apply_reply(TablePageReply{rows_result(5), "main", "orders", id, 100});
    session.apply_reply(TablePageReply{rows_result(5), "main", "orders", Uuid::random_v4(), 0});
    EXPECT_EQ(session.data_generation, 1u);
    EXPECT_EQ(session.data_result->rows.size(), 2u);

    // A page that fails shows its error in place of rows that belong to another page or table.
    session.apply_reply(TablePageReply{Failure{"permission denied"}, "main", "orders", id, 0});
    EXPECT_EQ(session.status, SessionStatus::error("permission denied"));
    EXPECT_FALSE(session.data_result.has_value());
    EXPECT_EQ(session.data_generation, 2u) << "the grid notices that its rows went";
    EXPECT_EQ(session.data_error, "permission denied");
    // The next good page for the same table clears data_error and fills data_result again.
    session.apply_reply(TablePageReply{rows_result(1), "main", "orders", id, 0});
    EXPECT_FALSE(session.data_error.has_value());
    EXPECT_EQ(session.data_result->rows.size(), 1u);

    // DisconnectedReply takes the record's live flag down along with the session's connected flag.
    session.apply_reply(DisconnectedReply{});
    EXPECT_FALSE(session.connected);
    EXPECT_FALSE(session.connections[0].live);
}

// run_query refuses before sending anything. With last_query_id at the uint64 maximum no next id
// exists, and an active index past the list has no record to run on.
TEST_F(SessionWithFakeReplies, RunQueryRefusals) {
    session.last_query_id = std::numeric_limits<std::uint64_t>::max();
    session.run_query("SELECT 1");
    EXPECT_EQ(session.status,
              SessionStatus::error("Query identity space exhausted; restart Database Client"));
    EXPECT_FALSE(session.running_query.has_value());

    session.active = 5;
    session.run_query("SELECT 1");
    EXPECT_EQ(session.status, SessionStatus::error("No live connection"));
}

// The list is replaced and the active record is found again by id at its new index 1. The password
// comes from passwords, keyed by record id, and the session's live flag wins over the incoming
// record's. The catalog stays.
TEST_F(SessionWithFakeReplies, SyncConnectionsKeepsTheActiveRecordById) {
    std::vector<ConnectionRecord> records = {new_record(Engine::Sqlite, "New"), session.connections[0]};
    records[1].live = false;
    session.passwords[id] = "s3cret";
    session.sync_connections(records);
    EXPECT_EQ(session.active, 1u);
    EXPECT_EQ(session.connections[1].password, "s3cret");
    EXPECT_TRUE(session.connections[1].live);
    EXPECT_FALSE(session.catalog.empty());

    session.query_result = rows_result(1);
    // When the active record is absent from the new list, active falls back to 0 and everything
    // tied to the old connection is cleared.
    session.sync_connections({new_record(Engine::Sqlite, "Other")});
    EXPECT_EQ(session.active, 0u);
    EXPECT_TRUE(session.catalog.empty());
    EXPECT_FALSE(session.query_result.has_value());
    EXPECT_FALSE(session.selected_table.has_value());
    // The vanished record's live connection is dropped as well.
    EXPECT_FALSE(session.connected);
    // The disconnect is sent to the worker as a request. Draining blocks until the worker answers,
    // and its only answer is DisconnectedReply.
    auto replies = session.worker.drain_blocking();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DisconnectedReply>(replies[0]));
}

// The two cases differ only in whether a file exists at the export's path. The status adds the
// kept-file sentence and the path only in the first.
TEST_F(SessionWithFakeReplies, AStoppedExportSaysWhetherAndWhereItsPartialFileWasKept) {
    TempDir dir;
    const std::filesystem::path written = dir.file("partial.csv");
    std::ofstream(written) << "a\n1\n";
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string error;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a full disk", written, "No space left on device",
         "Export stopped after 1 rows: No space left on device. The partial file was kept: " +
             written.string()},
        {"no file was made", dir.path() / "never.csv", "No live connection",
         "Export stopped after 1 rows: No live connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.last_query_id += 1;
        const QueryKey key{id, session.last_query_id};
        // The export is registered under the same key the reply carries, as running_query is for
        // query replies.
        session.running_export = RunningExport{key, c.path, 0, false};
        using End = ExportFinishedReply::End;
        session.apply_reply(ExportFinishedReply{End::Stopped, c.error, 1, c.path, id, key.query_id});
        EXPECT_FALSE(session.running_export.has_value());
        EXPECT_EQ(session.status, SessionStatus::error(c.expected));
    }
}

// new_sample connects to the built-in sample, runs its query and applies the catalog and the
// counts before returning, which is why nothing is left pending. The two example server records
// stay not live.
TEST(SessionSample, StartsConnectedWithTheSampleQueryRunAndTwoServersListed) {
    SessionState session = SessionState::new_sample();
    ASSERT_EQ(session.connections.size(), 3u);
    EXPECT_EQ(session.connections[0].name, "Sample · chinook");
    EXPECT_TRUE(session.connections[0].is_sample);
    EXPECT_TRUE(session.connections[0].live);
    EXPECT_EQ(session.connections[1].name, "Analytics · prod");
    EXPECT_EQ(session.connections[1].engine, Engine::Postgres);
    EXPECT_EQ(session.connections[1].port, 5432);
    EXPECT_EQ(session.connections[1].database, "analytics");
    EXPECT_EQ(session.connections[1].user, "reader");
    EXPECT_EQ(session.connections[2].name, "Shop · staging");
    EXPECT_EQ(session.connections[2].engine, Engine::Mysql);
    EXPECT_EQ(session.connections[2].port, 3306);
    EXPECT_FALSE(session.connections[1].live);

    EXPECT_TRUE(session.connected);
    EXPECT_EQ(session.active, 0u);
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(session.query_result->columns,
              (std::vector<std::string>{"album", "artist", "rating", "release_date"}));
    EXPECT_EQ(session.query_result->rows.size(), 8u);
    EXPECT_EQ(display_text(session.query_result->rows[0][2]), "4.9");
    EXPECT_EQ(session.query_generation, 1u);
    EXPECT_EQ(session.status.kind, SessionStatus::Kind::Info);
    EXPECT_EQ(*session.selected_table, (TableRef{"main", "albums"}));
    // The worker packed the catalog's names; moving the catalog into the session kept them current.
    ASSERT_NE(session.catalog_names, nullptr);
    EXPECT_EQ(session.catalog_names->shape(), catalog_shape(session.catalog));
    EXPECT_EQ(session.catalog_names->table_count(), session.catalog[0].tables.size());
    EXPECT_EQ(session.worker.pending(), 0u);
    // The counts follow the catalog in a reply of their own, and the sample waits for them.
    ASSERT_FALSE(session.catalog.empty());
    for (const TableInfo& table : session.catalog[0].tables) EXPECT_TRUE(table.row_count) << table.name;
}

// new_with_sample_entry keeps the sample in sample_entry, and each sync puts it first while that
// is set. Resetting it makes the next sync drop the sample and its live connection.
TEST(SessionSample, TheBuiltInEntryStaysFirstThroughSyncsUntilItIsHidden) {
    SessionState session = SessionState::new_with_sample_entry();
    ASSERT_EQ(session.connections.size(), 1u) << "no example servers";
    ASSERT_TRUE(session.sample_entry.has_value());
    EXPECT_TRUE(session.connections[0].is_sample);
    EXPECT_TRUE(session.connected);
    EXPECT_FALSE(session.query_result.has_value()) << "the window decides whether its query runs";
    const Uuid sample = session.connections[0].id;

    const ConnectionRecord saved = new_record(Engine::Sqlite, "Saved");
    session.sync_connections({saved});
    ASSERT_EQ(session.connections.size(), 2u);
    EXPECT_EQ(session.connections[0].id, sample);
    EXPECT_EQ(session.connections[1].id, saved.id);
    EXPECT_EQ(session.active, 0u);
    EXPECT_TRUE(session.connections[0].live) << "syncing keeps the live sample connection";
    EXPECT_TRUE(session.connected);

    session.sample_entry.reset();
    session.sync_connections({saved});
    ASSERT_EQ(session.connections.size(), 1u);
    EXPECT_EQ(session.connections[0].id, saved.id);
    EXPECT_FALSE(session.connected) << "a hidden sample's live connection is dropped";
}

// This drives the real worker, so every step is followed by pump_replies_blocking to apply its
// answers before checking.
TEST(SessionSample, RunCancelAndReconnectAgainstTheRealWorker) {
    SessionState session = SessionState::new_sample();

    // Connecting the sample record again sets no status message.
    session.connect_active();
    session.pump_replies_blocking();
    EXPECT_EQ(session.status, SessionStatus::none());
    EXPECT_FALSE(session.query_result.has_value()) << "a connect empties the result slots";

    // The endless query keeps running_query set, so the second run_query is refused and the first
    // key stays.
    session.run_query(testing::kEndlessSqliteQuery);
    const QueryKey first = *session.running_query;
    session.run_query("SELECT 1");
    EXPECT_EQ(session.status, SessionStatus::error("A query is already running"));
    EXPECT_EQ(session.running_query, first);

    bool cancelled = false;
    // cancel_running may return false at first, so it is retried every 10 ms, up to 500 times (5
    // s).
    for (int attempt = 0; attempt < 500 && !cancelled; ++attempt) {
        cancelled = session.cancel_running();
        if (!cancelled) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(session.status, SessionStatus::busy("Cancelling query…"));
    session.pump_replies_blocking();
    EXPECT_EQ(session.status, SessionStatus::info("Query cancelled")) << "a cancelled query shows no error";
    EXPECT_FALSE(session.running_query.has_value());
    EXPECT_FALSE(session.cancelling_query.has_value());
    // The cancelled run leaves the result slot as empty as the connect before it left it.
    EXPECT_FALSE(session.query_result.has_value());

    session.run_query("SELECT 42 AS answer");
    session.pump_replies_blocking();
    EXPECT_FALSE(session.cancel_running()) << "nothing runs any more";
    EXPECT_EQ(session.status.kind, SessionStatus::Kind::Info);
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(display_text(session.query_result->rows[0][0]), "42");

    // select_table asks the worker for a page of the table, and the sample's genres table returns
    // 6 rows.
    session.select_table("main", "genres");
    session.pump_replies_blocking();
    ASSERT_TRUE(session.data_result.has_value());
    EXPECT_EQ(session.data_result->rows.size(), 6u);
}

// Switching to another connection while a query runs cancels it first: the new connection does not
// wait behind the old statement, and the old statement's reply is dropped.
TEST(SessionSample, SwitchingConnectionsCancelsTheRunningQuery) {
    TempDir dir;
    SessionState session = SessionState::new_sample();
    session.run_query(testing::kEndlessSqliteQuery);
    // Let the worker start the statement.
    std::this_thread::sleep_for(50ms);
    // add_and_connect applies the new connection's reply before it returns, as the connected
    // status checked right after shows.
    session.add_and_connect(testing::sqlite_file_record(dir.new_database("other.db"), "Other"), "");
    EXPECT_TRUE(session.connected);
    EXPECT_EQ(session.status, SessionStatus::info("Connected to Other"));
    EXPECT_FALSE(session.running_query.has_value());
    session.run_query("SELECT 5");
    session.pump_replies_blocking();
    ASSERT_TRUE(session.query_result.has_value());
    EXPECT_EQ(display_text(session.query_result->rows.at(0).at(0)), "5");
}

// A new, empty SQLite file gives one schema with no tables, so nothing is selected.
TEST(SessionFile, AddAndConnectOpensASqliteFile) {
    TempDir dir;
    SessionState session;
    session.add_and_connect(testing::sqlite_file_record(dir.new_database("shop.db"), "Shop file"), "");
    EXPECT_TRUE(session.connected);
    EXPECT_EQ(session.status, SessionStatus::info("Connected to Shop file"));
    ASSERT_EQ(session.catalog.size(), 1u);
    EXPECT_FALSE(session.selected_table.has_value());

    // Creating a table refreshes the catalog, but the selection stays empty.
    session.run_query("CREATE TABLE items (id INTEGER PRIMARY KEY)");
    session.pump_replies_blocking();
    EXPECT_FALSE(session.selected_table.has_value()) << "a refreshed catalog changes no selection";
    ASSERT_EQ(session.catalog[0].tables.size(), 1u);

    // A path in a directory that does not exist fails with "No such file: " and the path. The new
    // record still becomes active at index 1.
    session.add_and_connect(testing::sqlite_file_record(dir.file("missing/x.db"), "Broken"), "");
    EXPECT_FALSE(session.connected);
    EXPECT_EQ(session.status, SessionStatus::error("No such file: " + dir.file("missing/x.db")));
    EXPECT_EQ(session.active, 1u);
}

// A server that really stops and starts again, with a server of the test's own: the Run after the stop
// says "Connection lost: …" and the live dot goes off; after the restart the next Run reconnects and says
// so. Inside a transaction the user learns that it was lost. The statement running when the server went
// away is never sent again.
class StoppedServer : public ::testing::TestWithParam<Engine> {
  protected:
    // Runs `sql` on the session and waits for everything it answers.
    static void run(SessionState& session, const std::string& sql) {
        session.run_query(sql);
        session.pump_replies_blocking();
    }
    // Returns a marker text instead of indexing an empty result, so a failed run shows in the
    // assertion message rather than crashing.
    static std::string first_cell(const SessionState& session) {
        if (!session.query_result || session.query_result->rows.empty()) return "<no rows>";
        return display_text(session.query_result->rows[0][0]);
    }
};

TEST_P(StoppedServer, IsReportedAndReconnectedAfterItsRestart) {
    // The shared servers' variables say that this machine runs servers for the tests.
    if (!testing::server_record(GetParam())) GTEST_SKIP() << "test server variables not set";
    std::string why;
    // A server started for this test alone, so stopping it disturbs no other test. why receives
    // the reason when it cannot start.
    auto server = testing::ThrowawayServer::start(GetParam(), why);
    ASSERT_TRUE(server) << why;
    const ConnectionRecord record = server->record();
    SessionState session;
    session.add_and_connect(record, record.password);
    ASSERT_TRUE(session.connected) << session.status.text;
    // The table lets a later count show whether a statement from before a lost connection
    // survived.
    run(session, "CREATE TABLE marks (n INT)");

    // Idle when the server stops.
    ASSERT_TRUE(server->stop());
    run(session, "SELECT 1");
    EXPECT_EQ(session.status.kind, SessionStatus::Kind::Error);
    EXPECT_TRUE(session.status.text.starts_with("Connection lost: ")) << session.status.text;
    EXPECT_FALSE(session.connected);
    EXPECT_FALSE(session.active_record()->live) << "the live dot is off";
    // A second run while the server is still down fails the same way, and the record stays not
    // live.
    run(session, "SELECT 1");
    EXPECT_TRUE(session.status.text.starts_with("Connection lost: "))
        << "still down: " << session.status.text;
    EXPECT_FALSE(session.active_record()->live);
    ASSERT_TRUE(server->restart());
    // After the restart the next run reconnects by itself, and its result arrives with the
    // Reconnected prefix.
    run(session, "SELECT 2");
    EXPECT_TRUE(session.status.text.starts_with("Reconnected · 1 rows")) << session.status.text;
    EXPECT_TRUE(session.connected);
    EXPECT_TRUE(session.active_record()->live);
    EXPECT_EQ(first_cell(session), "2");

    // Inside a transaction: the user learns that it was lost before anything runs without it.
    run(session, GetParam() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    run(session, "INSERT INTO marks VALUES (1)");
    EXPECT_TRUE(session.transaction.open);
    ASSERT_TRUE(server->stop());
    ASSERT_TRUE(server->restart());
    // The server is back already, yet with a transaction open this run reports the loss instead of
    // reconnecting.
    run(session, "SELECT 3");
    EXPECT_TRUE(session.status.text.starts_with("Connection lost: ")) << session.status.text;
    EXPECT_NE(session.status.text.find("The open transaction was lost with the connection."),
              std::string::npos)
        << session.status.text;
    EXPECT_FALSE(session.active_record()->live);
    // The second run still refuses and tells the user to run again; only the third reconnects.
    run(session, "SELECT 3");
    EXPECT_EQ(
        session.status,
        SessionStatus::error("The open transaction was lost with the connection; run again to reconnect"));
    run(session, "SELECT COUNT(*) FROM marks");
    EXPECT_TRUE(session.status.text.starts_with("Reconnected · ")) << session.status.text;
    EXPECT_EQ(first_cell(session), "0") << "the transaction's row is gone with it";
    EXPECT_FALSE(session.transaction.open);
    EXPECT_TRUE(session.active_record()->live);

    // Running when the server stops: the statement is not sent again after the restart.
    session.run_query(GetParam() == Engine::Mysql ? "INSERT INTO marks SELECT SLEEP(60)"
                                                  : "INSERT INTO marks SELECT 1 FROM pg_sleep(60)");
    {
        // Waits until the server runs it.
        auto watcher = open_connection(record);
        ASSERT_TRUE(watcher.ok()) << watcher.error().message;
        const std::string running =
            GetParam() == Engine::Mysql
                ? "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE "
                  "'INSERT INTO marks%'"
                : "SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'INSERT INTO marks%'";
        // Polls up to 200 times at 50 ms (10 s) until the insert shows in the server's process
        // list, so the stop below hits a statement the server really runs.
        for (int i = 0; i < 200; ++i) {
            const QueryOutcome seen = run_statement(watcher.value(), running);
            if (seen.ok() && display_text(seen->rows.at(0).at(0)) == "1") break;
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(server->stop());
    // No new run is needed: the worker's failed statement arrives on its own, clears running_query
    // and takes the record out of live state.
    session.pump_replies_blocking();
    EXPECT_TRUE(session.status.text.starts_with("Connection lost: ")) << session.status.text;
    EXPECT_FALSE(session.active_record()->live);
    EXPECT_FALSE(session.running_query.has_value());
    ASSERT_TRUE(server->restart());
    run(session, "SELECT COUNT(*) FROM marks");
    EXPECT_TRUE(session.status.text.starts_with("Reconnected · ")) << session.status.text;
    EXPECT_EQ(first_cell(session), "0");
    // A second count taken later gives a resent insert more time to show up.
    run(session, "SELECT COUNT(*) FROM marks");
    EXPECT_EQ(first_cell(session), "0") << "nothing ran the insert again";
}

// Each instance is named by engine_label of its engine.
INSTANTIATE_TEST_SUITE_P(Servers, StoppedServer, ::testing::Values(Engine::Postgres, Engine::Mysql),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return std::string(engine_label(info.param));
                         });

// How many threads of this process carry a name starting with `prefix`.
int threads_named(std::string_view prefix) {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.starts_with(prefix)) ++count;
    }
    return count;
}

// A statement whose cancel never ends it (its server process is stopped, as a dead server would be):
// switching to another connection abandons that worker after the 2-s wait and the new connection works;
// closing does not wait for the statement either.
class StuckStatement : public ::testing::Test {
  protected:
    // Skips without the server variables. admin_ is a second, direct connection used to watch the
    // frozen backend and later to clean it up.
    void SetUp() override {
        auto record = testing::server_record(Engine::Postgres);
        if (!record) GTEST_SKIP() << "test server variables not set";
        record_ = *record;
        auto admin = open_connection(record_);
        ASSERT_TRUE(admin.ok()) << admin.error().message;
        admin_.emplace(std::move(admin).value());
    }
    void TearDown() override {
        // The stopped server processes go on and are ended.
        if (!admin_) return;
        // Backends whose query text contains marker_ are the ones this test froze. Excluding
        // pg_backend_pid() leaves out the admin connection, whose own LIKE query contains the
        // marker too.
        const QueryOutcome stuck =
            run_statement(*admin_, "SELECT pid FROM pg_stat_activity WHERE query LIKE '%" + marker_ +
                                       "%' AND pid <> pg_backend_pid()");
        if (!stuck.ok()) return;
        for (const Row& row : stuck->rows) {
            const std::string pid = display_text(row.at(0));
            // The frozen backend is continued first, so it can act on the terminate request that
            // follows.
            kill(static_cast<pid_t>(std::stoi(pid)), SIGCONT);
            run_statement(*admin_, "SELECT pg_terminate_backend(" + pid + ")");
        }
        // The abandoned worker now ends by itself; the process must not exit under it, or what it still
        // holds would read as leaked.
        for (int i = 0; i < 500 && threads_named("db-") > 0; ++i) std::this_thread::sleep_for(10ms);
    }

    // Runs the endless statement on `session` and stops its server process once it runs.
    void run_stuck_statement(SessionState& session) {
        // The pid is asked on the session's own connection, so the process frozen is exactly the
        // one that then runs the sleep.
        session.run_query("SELECT pg_backend_pid()");
        session.pump_replies_blocking();
        ASSERT_TRUE(session.query_result.has_value()) << session.status.text;
        const std::string pid = display_text(session.query_result->rows.at(0).at(0));
        session.run_query("SELECT pg_sleep(600) AS " + marker_);
        // Polls up to 200 times at 20 ms until that backend is active, so the freeze lands while
        // the sleep runs rather than before it arrives.
        for (int i = 0; i < 200; ++i) {
            const QueryOutcome active = run_statement(
                *admin_, "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid = " + pid);
            if (active.ok() && display_text(active->rows.at(0).at(0)) == "1") break;
            std::this_thread::sleep_for(20ms);
        }
        // SIGSTOP freezes the backend, so the statement neither finishes nor reacts to a cancel.
        ASSERT_EQ(kill(static_cast<pid_t>(std::stoi(pid)), SIGSTOP), 0);
    }

    ConnectionRecord record_;
    std::optional<EngineConnection> admin_;
    // Used both as the column alias of the sleeping statement and as the pattern TearDown searches
    // for.
    const std::string marker_ = testing::unique_name("stuck_");
};

TEST_F(StuckStatement, SwitchingAbandonsTheWorkerAndTheNewConnectionWorks) {
    TempDir dir;
    SessionState session;
    session.add_and_connect(record_, record_.password);
    ASSERT_TRUE(session.connected) << session.status.text;
    run_stuck_statement(session);
    // add_and_start_connect only starts the connect. The loop below plays the window's frames,
    // 1,500 of 10 ms (15 s), more than the 2-s wait, until the reply lands.
    session.add_and_start_connect(testing::sqlite_file_record(dir.new_database("other.db"), "Other"), "");
    EXPECT_FALSE(session.running_query.has_value()) << "the Cancel control goes with the old connection";
    // The UI thread's frames pump the replies; the stuck worker is left after kAbandonAfter.
    for (int frame = 0; frame < 1500 && !session.connected; ++frame) {
        session.pump_replies();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session.connected) << session.status.text;
    EXPECT_EQ(session.status, SessionStatus::info("Connected to Other"));
    session.run_query("SELECT 5");
    session.pump_replies_blocking();
    ASSERT_TRUE(session.query_result.has_value()) << session.status.text;
    EXPECT_EQ(display_text(session.query_result->rows.at(0).at(0)), "5");
}

TEST_F(StuckStatement, ClosingDoesNotWaitForIt) {
    // The fast style forks without re-running the test from the start, so the child inherits
    // record_ and admin_ from SetUp. The session is destroyed at the inner brace, so the child
    // never reaches exit code 3 and exit code 0 shows that closing ended the process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Closing detaches the stuck worker and ends the process with _exit(0) at exit: the child's own
    // exit code never shows.
    EXPECT_EXIT(
        {
            {
                SessionState session;
                session.add_and_connect(record_, record_.password);
                run_stuck_statement(session);
            }
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A cancel the user asks for in the middle of a text: the status names the statement that completed and
// says that the engine undoes the stopped one, and the table shows exactly that.
class CancelReport : public ::testing::TestWithParam<Engine> {
  protected:
    // SQLite uses a fresh file in the fixture's temp directory, and the servers use the shared
    // test server, skipping without its variables. InnoDB is asked for on MariaDB because undone()
    // promises undoing only for InnoDB tables.
    void SetUp() override {
        ConnectionRecord record = new_record(Engine::Sqlite, "file");
        record.file_path = dir_.new_database("cancel.db");
        if (GetParam() != Engine::Sqlite) {
            auto server = testing::server_record(GetParam());
            if (!server) GTEST_SKIP() << "test server variables not set";
            record = *server;
        }
        session_.add_and_connect(record, record.password);
        ASSERT_TRUE(session_.connected) << session_.status.text;
        run("CREATE TABLE " + table_ + " (n INT)" + (GetParam() == Engine::Mysql ? " ENGINE=InnoDB" : ""));
    }
    void TearDown() override {
        // Drops only when connected, since a failed SetUp leaves nothing to run on.
        if (session_.connected) run("DROP TABLE IF EXISTS " + table_);
    }

    void run(const std::string& sql) {
        session_.run_query(sql);
        session_.pump_replies_blocking();
    }

    // A statement that writes one row after a while, or never ends, until it is stopped.
    std::string slow_insert() const {
        // Each variant writes its row late or never: SQLite's recursive CTE has no end, and the
        // servers sleep 30 s, long enough for the cancel to land first.
        switch (GetParam()) {
            case Engine::Sqlite:
                return "INSERT INTO " + table_ +
                       " WITH RECURSIVE c(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
            case Engine::Postgres:
                return "INSERT INTO " + table_ + " SELECT 2 FROM pg_sleep(30)";
            case Engine::Mysql:
                return "INSERT INTO " + table_ + " SELECT 2 FROM (SELECT SLEEP(30) AS s) AS slow";
        }
        return {};
    }

    // Cancels the running text once its second statement is under way, and waits for its end.
    void cancel_in_second_statement() {
        // The fixed pause lets the first INSERT finish, so the cancel hits the second statement.
        std::this_thread::sleep_for(700ms);  // the first statement is a one-row INSERT
        bool cancelled = false;
        for (int attempt = 0; attempt < 500 && !cancelled; ++attempt) {
            cancelled = session_.cancel_running();
            if (!cancelled) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(cancelled);
        session_.pump_replies_blocking();
        ASSERT_FALSE(session_.running_query);
    }

    // When the SELECT fails, returns the status text instead of a count, so the assertion message
    // shows why.
    std::string count() {
        run("SELECT count(*) FROM " + table_);
        if (!session_.query_result || session_.query_result->rows.empty()) return session_.status.text;
        return display_text(session_.query_result->rows[0][0]);
    }

    // The engine's sentence that the cancel status appends about what is undone.
    std::string undone() const {
        switch (GetParam()) {
            case Engine::Sqlite:
                return "SQLite undoes its changes.";
            case Engine::Postgres:
                return "PostgreSQL undoes its changes, except sequence values it took.";
            case Engine::Mysql:
                return "The server undoes its changes to InnoDB tables, not to MyISAM or Aria tables or to "
                       "sequences.";
        }
        return {};
    }

    TempDir dir_;
    SessionState session_;
    std::string table_ = testing::unique_name("cancel_t");
};

TEST_P(CancelReport, NamesTheCompletedStatementAndUndoesTheStoppedOne) {
    const std::string text = "INSERT INTO " + table_ + " VALUES (1);\n" + slow_insert();
    // run_script gets the statements split_statements found in the text. The status counts them
    // and names the one the cancel stopped.
    session_.run_script(text, split_statements(text, GetParam(), session_.mysql_syntax));
    cancel_in_second_statement();
    EXPECT_EQ(session_.status,
              SessionStatus::info("Query cancelled: statement 1 of 2 completed; statement 2 was stopped. " +
                                  undone()));
    EXPECT_EQ(count(), "1") << "the first INSERT stays, the stopped one is undone";

    // MariaDB runs a text of several statements at once and names the one a failure stopped.
    if (GetParam() == Engine::Mysql) {
        run("DELETE FROM " + table_);
        // run_query sends the whole text in one piece, and the status still names statement 2 as
        // the stopped one.
        session_.run_query(text);
        cancel_in_second_statement();
        EXPECT_EQ(session_.status,
                  SessionStatus::info(
                      "Query cancelled: statement 1 of 2 completed; statement 2 was stopped. " + undone()));
        EXPECT_EQ(count(), "1");
    }
}

// SQLite's functions are all its own, so only the servers have a read that asks.
class ServerCancelReport : public CancelReport {};

TEST_P(ServerCancelReport, TheRestIsCountedWhileReadAndCancelSaysWhatIsUndone) {
    // A function of the user's makes the read a statement that may write: it runs to its end.
    const std::string function = table_ + "_f";
    run(GetParam() == Engine::Postgres
            ? "CREATE FUNCTION " + function + "() RETURNS int LANGUAGE sql VOLATILE AS 'SELECT 1'"
            : "CREATE FUNCTION " + function + "() RETURNS INT NOT DETERMINISTIC RETURN 1");
    // A set-returning function in the select list streams its rows; in FROM it would gather them first.
    session_.run_query(GetParam() == Engine::Postgres
                           ? "SELECT generate_series(1, 200000000) AS seq, " + function + "() AS f"
                           : "SELECT seq, " + function + "() AS f FROM seq_1_to_200000000");
    // Pumps for up to 30 s until more than 20,000 rows are counted, which shows the first rows are
    // out and the rest is being read.
    for (int i = 0; i < 3000 && !(session_.rows_read && *session_.rows_read > 20'000); ++i) {
        session_.pump_replies();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session_.rows_read) << session_.status.text;
    EXPECT_TRUE(session_.status.text.starts_with("Reading the rest of the result… ")) << session_.status.text;
    EXPECT_EQ(session_.status.kind, SessionStatus::Kind::Busy);
    ASSERT_TRUE(session_.query_result) << "the first rows show while the rest is read";
    EXPECT_TRUE(session_.query_result->truncated);
    // The cancel lands while the rest is read, so the one statement counts as stopped, not
    // completed.
    ASSERT_TRUE(session_.cancel_running());
    session_.pump_replies_blocking();
    EXPECT_EQ(
        session_.status,
        SessionStatus::info("Query cancelled: no statement completed; statement 1 was stopped. " + undone()));
    run("DROP FUNCTION " + function);
}

// engine_name names the instances Sqlite, Postgres and Mysql. ServerCancelReport runs only the two
// servers.
INSTANTIATE_TEST_SUITE_P(Engines, CancelReport,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         testing::engine_name);
INSTANTIATE_TEST_SUITE_P(Servers, ServerCancelReport, ::testing::Values(Engine::Postgres, Engine::Mysql),
                         testing::engine_name);

// The first rows of a statement that runs to its end replace the shown result while it runs; the status
// counts the rows read since; the finished reply ends the count.
TEST(SessionProgress, FirstRowsShowWhileTheRestIsRead) {
    SessionState session = SessionState::new_sample();
    const Uuid connection = session.active_record()->id;
    // Setting running_query by hand makes replies keyed 77 count as the running query's, with no
    // worker involved.
    session.running_query = QueryKey{connection, 77};
    const std::uint64_t generation = session.query_generation;
    QueryResult first;
    first.columns = {"x"};
    first.rows = {Row{Cell{std::int64_t{1}}}};
    first.returns_rows = true;
    first.truncated = true;

    session.apply_reply(QueryProgressReply{std::nullopt, 5, connection, 78});  // another query's
    EXPECT_FALSE(session.rows_read);
    // The first progress reply that carries rows replaces the result and bumps query_generation.
    // Its count is shown with thousands separators.
    session.apply_reply(QueryProgressReply{first, 1000, connection, 77});
    EXPECT_EQ(session.query_generation, generation + 1);
    ASSERT_TRUE(session.query_result);
    EXPECT_EQ(session.query_result->rows, first.rows);
    EXPECT_EQ(session.status, SessionStatus::busy("Reading the rest of the result… 1,000 rows"));
    session.apply_reply(QueryProgressReply{std::nullopt, 1'240'000, connection, 77});
    EXPECT_EQ(session.query_generation, generation + 1) << "progress alone does not replace the result";
    EXPECT_EQ(session.rows_read, 1'240'000u);
    EXPECT_EQ(session.status, SessionStatus::busy("Reading the rest of the result… 1,240,000 rows"));

    // The finished reply ends the running query and clears rows_read, and reading_rest_text words
    // a count the same way the progress status does.
    session.apply_reply(QueryFinishedReply{QueryOutcome{first}, connection, 77});
    EXPECT_FALSE(session.rows_read);
    EXPECT_FALSE(session.running_query);
    EXPECT_EQ(reading_rest_text(7), "Reading the rest of the result… 7 rows");
}

// A statement that lost the connection leaves a session that may still run: the worker opens the
// connection again on the next run, and the reply that did so makes it live again.
TEST(SessionReconnect, ARunAfterALostConnectionGoesToTheWorker) {
    SessionState session = SessionState::new_sample();
    const Uuid connection = session.active_record()->id;
    // may_run stays true after a lost connection, so the next run reaches the worker. A reply with
    // reconnected set clears reconnects_on_run, and an explicit disconnect makes may_run false.
    ASSERT_TRUE(session.may_run());
    session.running_query = QueryKey{connection, 90};
    QueryFinishedReply lost{QueryOutcome{Failure{"Connection lost: the server went away"}}, connection, 90};
    lost.connection_lost = true;
    session.apply_reply(std::move(lost));
    EXPECT_FALSE(session.connected);
    EXPECT_TRUE(session.may_run()) << "the next run reconnects";

    session.running_query = QueryKey{connection, 91};
    QueryFinishedReply again{QueryOutcome{QueryResult{}}, connection, 91};
    again.reconnected = true;
    session.apply_reply(std::move(again));
    EXPECT_TRUE(session.connected);
    EXPECT_FALSE(session.reconnects_on_run);

    session.disconnect();
    EXPECT_FALSE(session.may_run());
}

}  // namespace
}  // namespace db_client
