// Local operations: the executor's refusal texts, the immediate and tracked hooks, tracked-operation progress
// with its cancel answers, and adding and removing connections in sample mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using testing::Window;

vesk_ui::OperationRequest request_for(const DbClientOperation& operation,
                                      vesk_ui::OperationMode mode = vesk_ui::OperationMode::Immediate,
                                      std::string invocation = {}) {
    vesk_ui::OperationRequest request;
    request.kind = std::string(kDbOperationKind);
    request.payload_json = operation_to_json(operation);
    request.mode = mode;
    request.invocation_id = std::move(invocation);
    return request;
}

std::string refusal_of(const vesk_ui::OperationResult& result) {
    if (const auto* refused = std::get_if<vesk_ui::OperationRefused>(&result)) return refused->message;
    if (std::holds_alternative<vesk_ui::OperationDone>(result)) return "done";
    return "declined";
}

/// Appends a SQLite connection of one's own that has not been connected.
std::string add_unconnected(DbClientApp& app, std::string path = ":memory:") {
    // Builds a SQLite record with a new id and pushes it straight onto the connection list, so no
    // connect is started. In the sample workspace it lands at index 3, which later tests select by
    // that index. The default ":memory:" path opens without touching disk, while a path under a
    // missing folder makes a later connect fail.
    ConnectionRecord record = new_record(Engine::Sqlite, "Scratch");
    record.file_path = std::move(path);
    const std::string id = record.id.to_string();
    app.sessions.connections.push_back(std::move(record));
    return id;
}

TEST(Executor, RefusalTexts) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Index 0 is the sample connection, which is active and connected, and index 1 is another
    // record. The random id matches no record, so it stands for a connection that has gone away.
    const std::string active = app.sessions.connections[0].id.to_string();
    const std::string other = app.sessions.connections[1].id.to_string();
    const std::string unknown = Uuid::random_v4().to_string();
    // The current generation is captured so that cases can name a stale result with generation - 1
    // and a future one with generation + 1. Both must be refused as not current.
    const std::uint64_t generation = app.sessions.query_generation;
    // The sample starts with history; the assertion guards the back() call on the next line.
    ASSERT_FALSE(app.sessions.history.empty());
    const std::uint64_t history_generation = app.sessions.history.back().result_generation;

    struct Case {
        const char* name;
        DbClientOperation operation;
        std::string answer;
    };
    // Each answer is compared as exact text. ShowResult and RunHistory on another connection are
    // refused even with a current generation, so a result or history entry counts only on the
    // connection it was made on. The last two cases are controls: the same operations succeed on
    // the active connection with current values.
    const std::vector<Case> cases = {
        {"bad id", db_operation::Connect{"nope"}, "invalid database connection id"},
        {"connect unknown", db_operation::Connect{unknown}, "connection is no longer available"},
        {"run on another", db_operation::RunQuery{other, "SELECT 1"},
         "the requested connection is no longer active"},
        {"focus another", db_operation::FocusCatalog{other, std::nullopt},
         "the catalog connection is no longer active"},
        {"focus unknown schema", db_operation::FocusCatalog{active, "nope"},
         "schema is no longer available in the active catalog"},
        {"show old result", db_operation::ShowResult{active, generation - 1},
         "the query result is no longer current"},
        {"show on another", db_operation::ShowResult{other, generation},
         "the query result is no longer current"},
        {"browse unknown table", db_operation::BrowseTable{active, "main", "nope"},
         "table is no longer available in the active schema"},
        {"browse on another", db_operation::BrowseTable{other, "main", "albums"},
         "the table's connection is no longer open"},
        {"export old", db_operation::ExportCsv{active, generation + 1},
         "the query result is no longer current"},
        {"history unknown", db_operation::RunHistory{active, generation + 50},
         "the local history entry is no longer available"},
        {"history on another", db_operation::RunHistory{other, history_generation},
         "the local history entry is no longer available"},
        {"focus catalog", db_operation::FocusCatalog{active, "main"}, "done"},
        {"show current", db_operation::ShowResult{active, generation}, "done"},
    };
    // Every case goes through the loop's perform_operation, which is the path an outside caller
    // uses, rather than calling execute_operation directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(window.loop().perform_operation(request_for(c.operation))), c.answer);
    }

    // Selected but not open.
    const std::string scratch = add_unconnected(app);
    app.sessions.active = 3;
    app.sessions.connected = false;
    EXPECT_EQ(
        refusal_of(window.loop().perform_operation(request_for(db_operation::RunQuery{scratch, "SELECT 1"}))),
        "connect to this database before running SQL");
    EXPECT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::BrowseTable{scratch, "main", "albums"}))),
              "the table's connection is no longer open");
}

// On success, execute_operation returns nullopt. The test starts on the Structure tab with the
// sidebar closed, so each operation's side effect on the view can be seen.
TEST(Executor, ShowResultSwitchesToTheQueryTabAndFocusOpensTheSidebar) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::string active = app.sessions.connections[0].id.to_string();
    app.switch_tab(WorkspaceTab::Structure);
    app.sidebar_open = SidebarChoice::Closed;
    EXPECT_EQ(app.execute_operation(db_operation::ShowResult{active, app.sessions.query_generation}),
              std::nullopt);
    EXPECT_EQ(app.current_tab, WorkspaceTab::Query);
    EXPECT_EQ(app.execute_operation(db_operation::FocusCatalog{active, std::nullopt}), std::nullopt);
    EXPECT_EQ(app.sidebar_open, SidebarChoice::Open);
    EXPECT_EQ(app.execute_operation(db_operation::BrowseTable{active, "main", "genres"}), std::nullopt);
    EXPECT_EQ(app.sessions.selected_table, (TableRef{"main", "genres"}));
}

// A request of another kind is declined, and so is a probe with handle = false, even though both
// carry a valid payload. A payload naming no known operation is refused with some non-empty
// message; the test does not pin that text. Tracked mode does not change the decline for a foreign
// kind.
TEST(OperationHooks, DeclineForeignKindsAndProbesAndReportDecodeErrors) {
    Window window(testing::sample_root());
    const std::string active = window.app().sessions.connections[0].id.to_string();
    vesk_ui::OperationRequest foreign = request_for(db_operation::ShowResult{active, 0});
    foreign.kind = "db_client.action";
    EXPECT_EQ(refusal_of(window.loop().perform_operation(foreign)), "declined");
    vesk_ui::OperationRequest probe = request_for(db_operation::ShowResult{active, 0});
    probe.handle = false;
    EXPECT_EQ(refusal_of(window.loop().perform_operation(probe)), "declined");
    vesk_ui::OperationRequest broken = request_for(db_operation::ShowResult{active, 0});
    broken.payload_json = "{\"Nope\":{}}";
    const std::string answer = refusal_of(window.loop().perform_operation(broken));
    EXPECT_NE(answer, "declined");
    EXPECT_NE(answer, "done");
    EXPECT_FALSE(answer.empty());
    vesk_ui::OperationRequest foreign_tracked = foreign;
    foreign_tracked.mode = vesk_ui::OperationMode::Tracked;
    EXPECT_EQ(refusal_of(window.loop().perform_operation(foreign_tracked)), "declined");
}

// A tracked Connect is accepted at once with "done", and its result arrives later through polling.
// While it is pending, a second tracked operation is refused. An unknown invocation id polls as
// nullopt, the same answer a pending operation gives.
TEST(TrackedOperations, ConnectIsTrackedUntilTheWorkerAnswers) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::string scratch = add_unconnected(app);
    const auto tracked = vesk_ui::OperationMode::Tracked;
    ASSERT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::Connect{scratch}, tracked, "inv-1"))),
              "done");
    EXPECT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::BrowseTable{scratch, "main", "x"}, tracked, "inv-2"))),
              "another database operation is already running");
    EXPECT_EQ(window.loop().operation_progress("inv-other", vesk_ui::ProgressRequest::Poll), std::nullopt);

    std::optional<vesk_ui::ProgressAnswer> answer;
    // Polling retries every millisecond until it gets an answer, with a five-second deadline. If
    // the worker hangs, the test fails at the assertion instead of blocking forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        answer = window.loop().operation_progress("inv-1", vesk_ui::ProgressRequest::Poll);
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(std::holds_alternative<vesk_ui::ProgressCompleted>(*answer));
    EXPECT_TRUE(app.sessions.connected);
    // After a poll returns a final answer, the invocation is dropped, so polling it again gives
    // nullopt.
    EXPECT_EQ(window.loop().operation_progress("inv-1", vesk_ui::ProgressRequest::Poll), std::nullopt)
        << "a settled operation is forgotten";
}

// The path sits under folders that do not exist inside a fresh temp dir, so the connect is
// accepted and then fails on the worker. The failure carries the fixed code
// "db_client.operation_failed", and its message is the status text the session set.
TEST(TrackedOperations, AFailedConnectIsReportedWithTheStatusText) {
    testing::TempDir dir;
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::string broken =
        add_unconnected(app, (dir.path() / "missing" / "folder" / "x.sqlite").string());
    ASSERT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::Connect{broken}, vesk_ui::OperationMode::Tracked, "inv-f"))),
              "done");
    std::optional<vesk_ui::ProgressAnswer> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        answer = window.loop().operation_progress("inv-f", vesk_ui::ProgressRequest::Poll);
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answer.has_value());
    const auto* failed = std::get_if<vesk_ui::ProgressFailed>(&*answer);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, "db_client.operation_failed");
    EXPECT_EQ(failed->message, app.sessions.status.text);
    EXPECT_FALSE(failed->message.empty());
}

// Before each case, the status is seeded with an old error. Operations that succeed must report
// completion despite that error. A query that fails must report its own message, never the seeded
// one.
TEST(TrackedOperations, AnOlderErrorIsNotTheOperationsFailure) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::string active = app.sessions.connections[0].id.to_string();
    const auto tracked = vesk_ui::OperationMode::Tracked;
    struct Case {
        const char* name;
        DbClientOperation operation;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"no request", db_operation::FocusCatalog{active, std::nullopt}, false},
        {"a request that succeeds", db_operation::RunQuery{active, "SELECT 1"}, false},
        {"a request that fails", db_operation::RunQuery{active, "SELECT * FROM nowhere"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settling first lets the previous case's work finish, so the invocation id "inv-o" can be
        // reused and no running operation blocks the new one.
        window.settle();
        app.sessions.status = SessionStatus::error("an earlier failure");
        ASSERT_EQ(refusal_of(window.loop().perform_operation(request_for(c.operation, tracked, "inv-o"))),
                  "done");
        std::optional<vesk_ui::ProgressAnswer> answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            answer = window.loop().operation_progress("inv-o", vesk_ui::ProgressRequest::Poll);
            if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(answer.has_value());
        const auto* failed = std::get_if<vesk_ui::ProgressFailed>(&*answer);
        EXPECT_EQ(failed != nullptr, c.fails);
        if (failed != nullptr) {
            EXPECT_NE(failed->message, "an earlier failure");
        }
    }
}

// Browsing finishes during settle, so a later Cancel has nothing to stop. It fails with code
// "db_client.cancel_not_active", but the invocation stays tracked and a poll still reports
// Completed.
TEST(TrackedOperations, CancelAnswers) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    const std::string active = app.sessions.connections[0].id.to_string();
    const auto tracked = vesk_ui::OperationMode::Tracked;

    // Nothing running: the cancel fails and the operation stays tracked.
    ASSERT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::BrowseTable{active, "main", "albums"}, tracked, "inv-b"))),
              "done");
    window.settle();
    auto answer = window.loop().operation_progress("inv-b", vesk_ui::ProgressRequest::Cancel);
    ASSERT_TRUE(answer.has_value());
    const auto* failed = std::get_if<vesk_ui::ProgressFailed>(&*answer);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, "db_client.cancel_not_active");
    EXPECT_EQ(failed->message, "The requested query already completed; no newer query was cancelled");
    answer = window.loop().operation_progress("inv-b", vesk_ui::ProgressRequest::Poll);
    ASSERT_TRUE(answer.has_value()) << "still tracked after the failed cancel";
    EXPECT_TRUE(std::holds_alternative<vesk_ui::ProgressCompleted>(*answer));

    // A running query is cancelled.
    ASSERT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::RunQuery{active, testing::kEndlessQuery}, tracked, "inv-q"))),
              "done");
    // The endless query keeps the worker busy until it is cancelled. Waiting until it is
    // cancellable makes the Cancel below hit a running query rather than one still being set up.
    testing::wait_until_cancellable(app);
    // While the query runs, any other tracked operation is refused, even a Connect to the
    // connection that is already active.
    EXPECT_EQ(refusal_of(window.loop().perform_operation(
                  request_for(db_operation::Connect{active}, tracked, "inv-c"))),
              "another database operation is already running");
    EXPECT_EQ(window.loop().operation_progress("inv-q", vesk_ui::ProgressRequest::Poll), std::nullopt)
        << "pending";
    // Cancelling a running query answers Cancelled right away and forgets the invocation. The
    // settle afterwards lets the worker finish, which clears running_query.
    answer = window.loop().operation_progress("inv-q", vesk_ui::ProgressRequest::Cancel);
    ASSERT_TRUE(answer.has_value());
    const auto* cancelled = std::get_if<vesk_ui::ProgressCancelled>(&*answer);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->message, "Cancellation requested for this query");
    EXPECT_EQ(window.loop().operation_progress("inv-q", vesk_ui::ProgressRequest::Poll), std::nullopt);
    window.settle();
    EXPECT_FALSE(app.sessions.running_query.has_value());
}

// What a person (or a caller of the executor) is told: a run refused while another holds the connection,
// the strip after a cancel, and the failure panel's title naming what failed.
TEST(StatusTexts, RefusedRunsCancelsAndWhatFailed) {
    // Each case builds its own state in a fresh window and returns one observed string, so a
    // single table covers refusals, the status strip and panel titles.
    struct Case {
        const char* name;
        std::function<std::string(Window&, DbClientApp&)> observe;
        std::string expected;
    };
    const auto active_id = [](DbClientApp& app) { return app.sessions.connections[0].id.to_string(); };
    // Settles first so the worker is idle, then starts the endless query. It returns only once the
    // query is cancellable, so anything run afterwards meets a query that is really running.
    const auto start_endless = [](Window& window, DbClientApp& app) {
        window.settle();
        app.sessions.run_query(testing::kEndlessQuery);
        testing::wait_until_cancellable(app);
    };
    // Opens the error panel and draws a frame so the accessibility node exists. It returns the
    // node's label, or "no panel" when the node is missing. It also checks that the scene draws
    // that same text.
    const auto panel_title = [](Window& window, DbClientApp& app) {
        app.open_error_panel();
        window.frame();
        const std::optional<vesk_ui::AccessNode> panel = testing::shown_node(app, "db.error");
        const std::string title = panel ? panel->label.value_or("") : "no panel";
        EXPECT_NE(window.scene().find_text(title), nullptr) << "the panel draws the title it reports";
        return title;
    };
    const std::vector<Case> cases = {
        {"a run while a query runs",
         [&](Window& window, DbClientApp& app) {
             // An immediate-mode run while a query runs is refused with "A query is already
             // running". This differs from the text tracked mode gives for a busy worker.
             start_endless(window, app);
             return refusal_of(window.loop().perform_operation(
                 request_for(db_operation::RunQuery{active_id(app), "SELECT 1"})));
         },
         "A query is already running"},
        {"history while a query runs",
         [&](Window& window, DbClientApp& app) {
             window.settle();
             // The history generation is read before the endless query starts, so it names an
             // entry that existed before the busy state.
             const std::uint64_t generation = app.sessions.history.back().result_generation;
             start_endless(window, app);
             return refusal_of(window.loop().perform_operation(
                 request_for(db_operation::RunHistory{active_id(app), generation})));
         },
         "A query is already running"},
        {"a run with nothing running",
         [&](Window& window, DbClientApp& app) {
             window.settle();
             return refusal_of(window.loop().perform_operation(
                 request_for(db_operation::RunQuery{active_id(app), "SELECT 1"})));
         },
         "done"},
        {"the strip after a cancel",
         [&](Window& window, DbClientApp& app) {
             start_endless(window, app);
             EXPECT_TRUE(app.cancel_running_query());
             window.settle();
             // The status text is returned only if "Query cancelled" is actually drawn in the
             // scene, so the case checks both the state and the display.
             return window.scene().find_text("Query cancelled") != nullptr ? app.sessions.status.text
                                                                           : "not in the strip";
         },
         "Query cancelled"},
        {"a failed query's panel",
         [&](Window& window, DbClientApp& app) {
             window.settle();
             app.sessions.run_query("SELECT * FROM nowhere");
             window.settle();
             return panel_title(window, app);
         },
         "Query failed"},
        {"a failed connection's panel",
         [&](Window& window, DbClientApp& app) {
             window.settle();
             const std::string broken = add_unconnected(app, "/nonexistent/folder/x.sqlite");
             // Connecting only starts the work, so execute_operation returns nullopt here. The
             // failure and its panel appear only after settle lets the worker answer.
             EXPECT_EQ(app.execute_operation(db_operation::Connect{broken}), std::nullopt);
             window.settle();
             return panel_title(window, app);
         },
         "Connection failed"},
    };
    // Each case gets a new window. Any query still running is cancelled and settled before the
    // window is destroyed, so the worker is not left busy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        EXPECT_EQ(c.observe(window, app), c.expected);
        if (app.sessions.running_query) {
            app.cancel_running_query();
            window.settle();
        }
    }
}

// Removing the sample record is refused: the action returns false, the list keeps its size, and
// the connection stays open. Removing a non-sample record from the same workspace still works.
TEST(SampleConnections, TheSampleItselfCannotBeRemoved) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.settle();
    ASSERT_TRUE(app.sessions.connections[0].is_sample);
    const std::string sample = app.sessions.connections[0].id.to_string();
    const std::size_t before = app.sessions.connections.size();
    EXPECT_FALSE(window.act("db.connection.remove:" + sample)) << "the action is refused";
    window.settle();
    ASSERT_EQ(app.sessions.connections.size(), before);
    EXPECT_TRUE(app.sessions.connections[0].is_sample);
    EXPECT_TRUE(app.sessions.connected);
    // Another connection of the sample workspace still goes.
    const std::string other = app.sessions.connections[1].id.to_string();
    EXPECT_TRUE(window.act("db.connection.remove:" + other));
    EXPECT_EQ(app.sessions.connections.size(), before - 1);
}

// The name is typed with surrounding spaces and stored as "Mine", so it is trimmed. Save is called
// directly on the loop with no frame in between. The new record is already stored and selected at
// index 3, but it is not yet connected, and the worker still has the connect pending. The password
// stays empty.
TEST(SampleConnections, AddingDoesNotWaitForTheConnection) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    ASSERT_TRUE(window.act("db.new-connection"));
    ASSERT_TRUE(window.act("db.modal.engine:sqlite"));
    ASSERT_TRUE(window.act("db.modal.field:file-path", vesk_ui::SemanticActionKind::SetValue, ":memory:"));
    ASSERT_TRUE(window.act("db.modal.field:name", vesk_ui::SemanticActionKind::SetValue, "  Mine  "));
    // Save without a frame in between: the connect was only started.
    vesk_ui::SemanticAction save;
    ASSERT_TRUE(window.loop().perform_semantic_action("db.modal.save", save));
    ASSERT_EQ(app.sessions.connections.size(), 4u);
    EXPECT_EQ(app.sessions.connections.back().name, "Mine");
    EXPECT_EQ(app.sessions.active, 3u);
    EXPECT_FALSE(app.sessions.connected) << "the answer is applied by a later frame";
    EXPECT_GT(app.sessions.worker.pending(), 0u);
    EXPECT_TRUE(app.sessions.connections.back().password.empty());
    window.settle();
    EXPECT_TRUE(app.sessions.connected);
}

// Removing the active connection at index 3 clamps the active index to the new last index, 2. It
// disconnects and clears the catalog, both results and the selected table. After settling, no
// "Query failed" strip appears, so the removal is not reported as a failed query.
TEST(SampleConnections, RemovingTheActiveConnectionDisconnectsIt) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    add_unconnected(app);
    ASSERT_TRUE(window.act("db.connection:" + app.sessions.connections[3].id.to_string()));
    window.settle();
    ASSERT_TRUE(app.sessions.connected);
    ASSERT_EQ(app.sessions.active, 3u);
    app.run_sql("SELECT 1");
    window.settle();
    ASSERT_TRUE(app.sessions.query_result.has_value());

    ASSERT_TRUE(window.act("db.connection.remove:" + app.sessions.connections[3].id.to_string()));
    EXPECT_EQ(app.sessions.connections.size(), 3u);
    EXPECT_EQ(app.sessions.active, 2u) << "clamped to the last index";
    EXPECT_FALSE(app.sessions.connected);
    EXPECT_TRUE(app.sessions.catalog.empty());
    EXPECT_FALSE(app.sessions.query_result.has_value());
    EXPECT_FALSE(app.sessions.data_result.has_value());
    EXPECT_FALSE(app.sessions.selected_table.has_value());
    window.settle();
    EXPECT_EQ(window.scene().find_text(std::string("✕ Query failed — previous result remains visible: ")),
              nullptr);
}

// Records 3 and 4 are added, and 4 is selected. Removing 3 shifts the active record's index down
// by one, but active_record() still returns the same id and the connection stays open.
TEST(SampleConnections, RemovingAnEarlierConnectionKeepsTheActiveOne) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    add_unconnected(app);
    add_unconnected(app);
    const Uuid second = app.sessions.connections[4].id;
    ASSERT_TRUE(window.act("db.connection:" + second.to_string()));
    window.settle();
    ASSERT_TRUE(window.act("db.connection.remove:" + app.sessions.connections[3].id.to_string()));
    ASSERT_EQ(app.sessions.connections.size(), 4u);
    EXPECT_EQ(app.sessions.active_record()->id, second);
    EXPECT_TRUE(app.sessions.connected);
}

}  // namespace
}  // namespace db_client
