// Exporting all rows through the worker: every row of a statement read again to its end into a new CSV
// file, on SQLite and on the real PostgreSQL and MariaDB servers; statements that write are refused and
// change nothing; an existing file is never touched.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "db/row_sink.h"
#include "db/server_test_support.h"
#include "db/test_support.h"
#include "db/worker.h"

namespace db_client {
namespace {

using testing::TempDir;
using End = ExportFinishedReply::End;

// The progress counts in the order they arrived, and the last reply of the export.
struct ExportRun {
    ExportFinishedReply finished;
    std::vector<std::uint64_t> progress;
};

// Connects the worker once per test. query_id_ grows with each request, so every query or export
// has its own id, which cancel also uses.
class ExportStream : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            record_ = testing::sqlite_file_record(dir_.new_database("export.sqlite"));
        } else {
            auto server = testing::server_record(GetParam());
            if (!server) GTEST_SKIP() << "no test server settings in the environment";
            record_ = *server;
        }
        // The worker receives its own copy of the record. Any ConnectFailedReply among the replies
        // ends SetUp with its error.
        worker_.send(ConnectRequest{std::make_unique<ConnectionRecord>(record_)});
        for (WorkerReply& reply : worker_.drain_blocking()) {
            ASSERT_FALSE(std::holds_alternative<ConnectFailedReply>(reply))
                << std::get<ConnectFailedReply>(reply).error;
        }
    }

    // Runs one statement as the query tab would and returns its outcome.
    QueryOutcome query(std::string sql) {
        // Only the QueryFinishedReply is kept. If none arrives, the test fails and a "no reply"
        // outcome is returned.
        worker_.send(QueryRequest{std::move(sql), record_.id, ++query_id_});
        std::optional<QueryOutcome> outcome;
        for (WorkerReply& reply : worker_.drain_blocking()) {
            if (auto* finished = std::get_if<QueryFinishedReply>(&reply))
                outcome = std::move(finished->outcome);
        }
        EXPECT_TRUE(outcome.has_value());
        return outcome ? std::move(*outcome) : QueryOutcome{Failure{"no reply"}};
    }

    ExportRun export_rows(std::string sql, const std::filesystem::path& path, ExportOptions options = {}) {
        // Every reply other than progress is taken as ExportFinishedReply; std::get throws if it
        // is anything else. After draining, the worker must have nothing pending.
        worker_.send(ExportRequest{std::move(sql), path, record_.id, ++query_id_, std::move(options)});
        ExportRun run;
        for (WorkerReply& reply : worker_.drain_blocking()) {
            if (auto* progress = std::get_if<ExportProgressReply>(&reply)) {
                run.progress.push_back(progress->rows_written);
            } else {
                run.finished = std::get<ExportFinishedReply>(std::move(reply));
            }
        }
        EXPECT_EQ(worker_.pending(), 0u);
        return run;
    }

    // The SQL of `kind` in the engine's dialect.
    std::string million_rows() const {
        // A million rows of x and "v" plus x. body holds 20000 '0' characters on row 1 only:
        // SQLite's hex of 10000 zero bytes is 2 × 10000 = 20000 zeros. On every other row body is
        // NULL. The MySQL form reads from seq_1_to_1000000.
        switch (GetParam()) {
            case Engine::Sqlite:
                return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
                       "SELECT x, 'v' || x AS label, CASE WHEN x = 1 THEN hex(zeroblob(10000)) END AS body "
                       "FROM c";
            case Engine::Postgres:
                return "SELECT g AS x, 'v' || g AS label, CASE WHEN g = 1 THEN repeat('0', 20000) END AS "
                       "body "
                       "FROM generate_series(1, 1000000) g";
            case Engine::Mysql:
                return "SELECT seq AS x, CONCAT('v', seq) AS label, CASE WHEN seq = 1 THEN REPEAT('0', "
                       "20000) "
                       "END AS body FROM seq_1_to_1000000";
        }
        // Reached only for an engine value outside the three cases; it returns empty SQL.
        return {};
    }

    TempDir dir_;
    ConnectionRecord record_;
    // The worker is started when the fixture is built, before SetUp sends it the connection.
    WorkerHandle worker_ = WorkerHandle::spawn();
    std::uint64_t query_id_ = 0;
};

// The progress counts must never go down and never pass the total. The file must have 1 header
// line + 1,000,000 rows = 1,000,001 lines. Counting lines with getline works because no value
// holds a line break.
TEST_P(ExportStream, AMillionRowsAreWrittenWholeWithTheirHeader) {
    const std::filesystem::path path = dir_.path() / "all.csv";
    const ExportRun run = export_rows(million_rows(), path);
    ASSERT_EQ(run.finished.end, End::Written) << run.finished.error;
    EXPECT_EQ(run.finished.rows_written, 1'000'000u);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    for (std::uint64_t rows : run.progress) {
        EXPECT_LE(rows, 1'000'000u);
    }

    std::ifstream file(path);
    std::string line, header, second, last;
    std::uint64_t lines = 0;
    while (std::getline(file, line)) {
        ++lines;
        if (lines == 1) header = line;
        if (lines == 2) second = line;
        last = line;
    }
    EXPECT_EQ(header, "\"x\",\"label\",\"body\"");
    EXPECT_EQ(lines, 1'000'001u);
    // A text longer than the grid keeps is written whole, without the truncation suffix.
    EXPECT_EQ(second, "\"1\",\"v1\",\"" + std::string(20000, '0') + "\"");
    EXPECT_EQ(last, "\"1000000\",\"v1000000\",\"NULL\"");
}

TEST_P(ExportStream, TheChosenFormatAndNullTextReachTheFile) {
    struct Case {
        ExportOptions options;
        std::string file;
    };
    // Designated initializers must follow the field order of ExportOptions. In TSV, "x y" is bare
    // because a space needs no quotes, and the empty NULL text leaves nothing between the tabs.
    const std::vector<Case> cases{
        {{.format = ExportFormat::Tsv, .null_text = ""}, "a\tb\tc\n7\t\tx y\n"},
        {{.format = ExportFormat::Csv, .header = HeaderRow::Without, .null_text = ""}, "\"7\",,\"x y\"\n"},
        {{.format = ExportFormat::Csv}, "\"a\",\"b\",\"c\"\n\"7\",\"NULL\",\"x y\"\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case needs its own file, because an export never writes over an existing one.
        const std::filesystem::path path = dir_.path() / ("format-" + std::to_string(index++));
        const ExportRun run = export_rows("SELECT 7 AS a, NULL AS b, 'x y' AS c", path, c.options);
        ASSERT_EQ(run.finished.end, End::Written) << run.finished.error;
        std::ifstream file(path, std::ios::binary);
        // index has already been increased, so the message numbers cases from 1.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.file) << index;
    }
}

TEST_P(ExportStream, AStatementThatWritesIsRefusedAndChangesNothing) {
    const std::string table = testing::unique_name("export_guard_");
    const std::string function = testing::unique_name("export_write_");
    ASSERT_TRUE(query("CREATE TABLE " + table + " (n INTEGER)").ok());
    std::string writing;
    switch (GetParam()) {
        // The statement both writes and returns rows, so the export must see it as a write.
        case Engine::Sqlite:
            // SQLite has no functions that write; a statement that writes and returns rows stands in.
            writing = "INSERT INTO " + table + " VALUES (1) RETURNING n";
            break;
        case Engine::Postgres:
            ASSERT_TRUE(query("CREATE FUNCTION " + function +
                              "() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN "
                              "INSERT INTO " +
                              table + " VALUES (1); RETURN 1; END $$")
                            .ok());
            writing = "SELECT " + function + "() AS n";
            break;
        case Engine::Mysql:
            ASSERT_TRUE(query("CREATE FUNCTION " + function +
                              "() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " + table +
                              " VALUES (1); RETURN 1; END")
                            .ok());
            writing = "SELECT " + function + "() AS n";
            break;
    }
    const std::filesystem::path path = dir_.path() / "writes.csv";
    const ExportRun run = export_rows(writing, path);
    // The export must be refused before any file is made, and a count of 0 shows the insert did
    // not stay in the table.
    EXPECT_EQ(run.finished.end, End::WritesData) << run.finished.error;
    EXPECT_EQ(run.finished.rows_written, 0u);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written";
    QueryOutcome count = query("SELECT COUNT(*) FROM " + table);
    ASSERT_TRUE(count.ok()) << count.error().message;
    EXPECT_EQ(std::get<std::int64_t>(count.value().rows.at(0).at(0)), 0) << "the statement changed nothing";

    // Cleanup runs only if no ASSERT failed before it; the unique names keep what is left from
    // clashing with later runs.
    if (GetParam() != Engine::Sqlite) query("DROP FUNCTION " + function);
    query("DROP TABLE " + table);
}

TEST_P(ExportStream, AnExistingFileIsNeverTouchedAndNoOpenTransactionIsLeftUnguarded) {
    const std::filesystem::path path = dir_.path() / "kept.csv";
    std::ofstream(path) << "mine\n";
    const ExportRun existing = export_rows("SELECT 1 AS one", path);
    // The existing file is reported as NotCreated with the system's EEXIST message, and its
    // content stays "mine\n".
    EXPECT_EQ(existing.finished.end, End::NotCreated);
    EXPECT_EQ(existing.finished.error, std::generic_category().message(EEXIST));
    std::ifstream kept(path);
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "mine\n");

    // Inside the user's transaction a server's read-only guard cannot be set up, so the export is
    // refused there; SQLite's guard needs no transaction.
    ASSERT_TRUE(query(GetParam() == Engine::Mysql ? "START TRANSACTION" : "BEGIN").ok());
    const std::filesystem::path inside = dir_.path() / "inside.csv";
    const ExportRun run = export_rows("SELECT 1 AS one", inside);
    if (GetParam() == Engine::Sqlite) {
        EXPECT_EQ(run.finished.end, End::Written) << run.finished.error;
    } else {
        EXPECT_EQ(run.finished.end, End::Stopped);
        EXPECT_EQ(run.finished.error, kStreamInTransaction);
    }
    // Ends the user's transaction, so the connection is left outside one.
    EXPECT_TRUE(query("ROLLBACK").ok());
}

// A cancel while rows stream ends the export with the rows written so far kept, and leaves the connection
// usable outside any transaction.
TEST_P(ExportStream, ACancelWhileRowsStreamKeepsThePartialFile) {
    // A statement with no practical end, so the cancel always comes while rows are still
    // streaming.
    std::string endless;
    switch (GetParam()) {
        case Engine::Sqlite:
            endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c";
            break;
        case Engine::Postgres:
            endless = "SELECT generate_series(1, 1000000000) AS x";
            break;
        case Engine::Mysql:
            endless = "SELECT seq AS x FROM seq_1_to_1000000000";
            break;
    }
    const std::filesystem::path path = dir_.path() / "partial.csv";
    const std::uint64_t id = ++query_id_;
    // The id is kept so cancel can name this export. Options are left at their defaults.
    worker_.send(ExportRequest{endless, path, record_.id, id});
    std::optional<ExportFinishedReply> finished;
    bool cancelled = false;
    // drain_ready does not block, so the loop polls every 5 ms. Cancel is sent once, after the
    // first progress with rows written, and cancelled records whether the worker accepted it.
    while (!finished) {
        for (WorkerReply& reply : worker_.drain_ready()) {
            if (auto* progress = std::get_if<ExportProgressReply>(&reply)) {
                if (!cancelled && progress->rows_written > 0) cancelled = worker_.cancel(record_.id, id);
            } else if (auto* done = std::get_if<ExportFinishedReply>(&reply)) {
                finished = std::move(*done);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(finished->end, End::Stopped) << finished->error;
    EXPECT_GT(finished->rows_written, 0u);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the rows written so far are kept";
    // The reply must show no open transaction, and a later query must still work on the same
    // connection.
    EXPECT_FALSE(finished->transaction.open);
    const QueryOutcome after = query("SELECT 7 AS seven");
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(after.value().rows.at(0).at(0), Cell{std::int64_t{7}});
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportStream,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         [](const ::testing::TestParamInfo<Engine>& engine) {
                             // Gives each instance a readable name, such as
                             // Engines/ExportStream.X/Postgres.
                             return std::string(engine.param == Engine::Sqlite     ? "Sqlite"
                                                : engine.param == Engine::Postgres ? "Postgres"
                                                                                   : "Mysql");
                         });

}  // namespace
}  // namespace db_client
