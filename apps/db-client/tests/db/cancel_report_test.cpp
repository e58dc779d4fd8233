// The status after a cancel the user asked for: which statements completed, and whether the engine
// undoes the one it stopped.
#include "db/cancel_report.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// The expected texts set out the rules. A lone reading statement yields only "Query cancelled",
// and an unset count reads as one statement with none completed. Ranges use an en dash ("1–2"),
// while one completed statement keeps its number alone. The undo sentence depends on the engine,
// and PostgreSQL adds the aborted transaction when one was open. A MySQL schema change is
// recognised past a leading comment and in lower case.
TEST(CancelledText, NamesWhatCompletedAndWhatTheEngineUndoes) {
    struct Case {
        CancelledRun run;
        std::string text;
    };
    // Without a stopped text, the message says the rest did not run. When every statement
    // completed, it says they finished before the cancel reached the server.
    const Case cases[] = {
        {{.engine = Engine::Postgres, .stopped = "SELECT * FROM big", .reads = true}, "Query cancelled"},
        {{.engine = Engine::Sqlite, .stopped = "DELETE FROM t"},
         "Query cancelled: no statement completed; statement 1 was stopped. SQLite undoes its changes."},
        {{.engine = Engine::Postgres, .statements = 3, .completed = 2, .stopped = "UPDATE t SET n = 1"},
         "Query cancelled: statements 1–2 of 3 completed; statement 3 was stopped. PostgreSQL undoes its "
         "changes, "
         "except sequence values it took."},
        {{.engine = Engine::Postgres, .stopped = "UPDATE t SET n = 1", .in_transaction = true},
         "Query cancelled: no statement completed; statement 1 was stopped. PostgreSQL undoes its changes, "
         "except "
         "sequence values it took; the open transaction is aborted: roll it back."},
        {{.engine = Engine::Mysql, .statements = 2, .completed = 1, .stopped = "INSERT INTO t SELECT 1"},
         "Query cancelled: statement 1 of 2 completed; statement 2 was stopped. The server undoes its "
         "changes to "
         "InnoDB tables, not to MyISAM or Aria tables or to sequences."},
        {{.engine = Engine::Mysql,
          .statements = 2,
          .completed = 1,
          .stopped = " /* c */ alter TABLE t ADD x INT"},
         "Query cancelled: statement 1 of 2 completed; statement 2 was stopped. It was a schema change, "
         "which "
         "MySQL and MariaDB do not undo: what it did stays."},
        {{.engine = Engine::Mysql, .statements = 3, .completed = 1, .in_transaction = true},
         "Query cancelled: statement 1 of 3 completed (uncommitted, in the open transaction); the rest did "
         "not "
         "run."},
        {{.engine = Engine::Sqlite, .statements = 2, .completed = 2},
         "Query cancelled: statements 1–2 of 2 completed before the cancel reached the server."},
    };
    for (const Case& c : cases) EXPECT_EQ(cancelled_text(c.run), c.text);
}

// Only the exact, capitalised form "Statement N of M failed" yields N. A lowercase start, a
// missing "of", a non-digit or an empty text yields 0, so 0 means no numbered failure was found.
TEST(FailedStatementNumber, ReadsTheNumberedFailureOnly) {
    EXPECT_EQ(failed_statement_number("Statement 3 of 4 failed: Query execution was interrupted"), 3u);
    EXPECT_EQ(failed_statement_number("Statement 12 of 12 failed: x"), 12u);
    for (const char* other : {"Query execution was interrupted", "Statement x of 2", "Statement 3 failed",
                              "statement 3 of 4 failed", ""})
        EXPECT_EQ(failed_statement_number(other), 0u) << other;
}

}  // namespace
}  // namespace db_client
