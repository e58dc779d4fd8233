/*
 * Tests the check that decides whether SQL text may run without asking. is_destructive scans text
 * by one engine's lexical rules, or with no engine by all of them, and counts anything not shown
 * to be a read as destructive. classify_text adds a ClassifyContext: the engine, EffectLists
 * loaded from a server, and the MySQL syntax of the session's sql_mode. It returns whether the
 * text reads and, if not, a reason. The ServerClassification fixture creates scratch objects on
 * live servers or a SQLite file, loads the lists and checks verdicts against them. Some cases are
 * confirmed by running the text.
 */
#include "db/destructive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"
#include "db/server_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

// One text, read by each engine and by all of them at once (no active connection).
TEST(IsDestructive, ClassifiesStatementsAsEachEngineReadsThem) {
    // Each row gives is_destructive's result for one text under SQLite, PostgreSQL and MySQL, and
    // with no engine at all.
    struct Case {
        const char* sql;
        bool sqlite;
        bool postgres;
        bool mysql;
        bool any;  ///< no active connection: every reading applies
    };
    const Case cases[] = {
        {"SELECT * FROM tracks", false, false, false, false},
        {"SELECT * FROM tracks;", false, false, false, false},  // a trailing ";" is not a second statement
        {"  select 1  ;  ", false, false, false, false},
        {"DELETE FROM tracks", true, true, true, true},
        {"delete from tracks", true, true, true, true},
        {"SELECT 'DROP' FROM tracks", false, false, false, false},
        {"SELECT \"DROP\" FROM tracks", false, false, false, false},
        {"SELECT `DROP` FROM tracks", false, true, false, true},  // not a quote to PostgreSQL
        {"SELECT 'it''s DROP' FROM t", false, false, false, false},
        {"SELECT 1 -- DROP TABLE t\n", false, false, false, false},
        {"SELECT 1 /* DELETE */", false, false, false, false},
        // Every statement reads: several of them still read.
        {"SELECT 1; SELECT 2", false, false, false, false},
        {"", true, true, true, true},
        {"   \n\t", true, true, true, true},
        {"-- only a comment", true, true, true, true},
        {"/* only a comment */", true, true, true, true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false, false, false, false},
        {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", true, true, true, true},
        {"SELECT last_update FROM t", false, false, false, false},  // a name, not the keyword
        {"SELECT update2 FROM t", false, false, false, false},
        {"INSERT INTO t VALUES (1)", true, true, true, true},
        {"CREATE TABLE t (x INT)", true, true, true, true},
        {"truncate t", true, true, true, true},
        {"MERGE INTO t USING s ON true", true, true, true, true},
        {"GRANT SELECT ON t TO u", true, true, true, true},
        {"SELECT 'unterminated", false, false, false, false},
        {"SELECT 1 /* DROP", false, false, false, false},
        {"SELECT 1 -- DROP", false, false, false, false},
        {"SELECT 'a;b' FROM t", false, false, false, false},
        {"SELECT 1 ; -- trailing\n", false, false, false, false},
        {";;", true, true, true, true},
        {"123", true, true, true, true},
        // A backslash-escaped quote: MySQL's string ends earlier than the others' and the DELETE runs.
        {"SELECT 'a\\''; DELETE FROM t; -- '", false, false, true, true},
        // A string ending in a backslash under NO_BACKSLASH_ESCAPES.
        {"SELECT 'C:\\'; DELETE FROM t; -- '", true, true, true, true},
        {"SELECT 'C:\\' FROM t", false, false, false, false},
        // MySQL runs the bodies of these comments.
        {"/*! DROP TABLE t */ SELECT 1", false, false, true, true},
        {"/*!50001 DROP TABLE t */ SELECT 1", false, false, true, true},
        {"/*M! DROP TABLE t */ SELECT 1", false, false, true, true},
        {"/*M!100101 DELETE FROM t */ SELECT 1", false, false, true, true},
        // "--" needs white space after it in MySQL: here it is minus minus, and a second statement follows.
        {"SELECT 5--1; DELETE FROM t", false, false, true, true},
        {"SELECT 5--1", false, false, false, false},
        // "#" comments only in MySQL, where it hides the opening quote.
        {"SELECT 1 # it's\nDELETE FROM t -- '", false, false, true, true},
        // Dollar quotes only in PostgreSQL.
        {"EXPLAIN SELECT $$;DROP TABLE t;$$", true, false, true, true},
        {"EXPLAIN SELECT $x$ ' $x$; DELETE FROM t; -- '", false, true, false, true},
        {"EXPLAIN ANALYZE SELECT 1", true, true, true, true},
        {"EXPLAIN (ANALYZE) SELECT 1", true, true, true, true},
        {"SELECT E'\\''; DELETE FROM t; -- '", false, true, true, true},
        // Nested comments only in PostgreSQL.
        {"SELECT 1 /* a /* b */ DELETE FROM t */", true, false, true, true},
        {"SELECT [DROP] FROM t", false, true, true, true},
        // Statement heads that change data without a listed keyword.
        {"RENAME TABLE a TO b", true, true, true, true},
        {"CALL p()", true, true, true, true},
        {"DO 1", true, true, true, true},
        {"EXECUTE s", true, true, true, true},
        {"EXEC p", true, true, true, true},
        {"COPY t FROM '/tmp/x'", true, true, true, true},
        {"LOAD DATA INFILE 'x' INTO TABLE t", true, true, true, true},
        {"ATTACH 'x.db' AS x", true, true, true, true},
        {"DETACH x", true, true, true, true},
        {"VACUUM", true, true, true, true},
        {"REFRESH MATERIALIZED VIEW v", true, true, true, true},
        {"COMMENT ON TABLE t IS 'x'", true, true, true, true},
        {"OPTIMIZE TABLE t", true, true, true, true},
        {"REPAIR TABLE t", true, true, true, true},
        {"PURGE BINARY LOGS BEFORE NOW()", true, true, true, true},
        {"LOCK TABLES t WRITE", true, true, true, true},
        {"/* x */ call p()", true, true, true, true},
        // Pragmas are SQLite's; elsewhere nothing proves them reads.
        {"PRAGMA user_version = 5", true, true, true, true},
        {"PRAGMA table_info(t)", false, true, true, true},
        {"SELECT * INTO new_t FROM t", true, true, true, true},
        {"SELECT 1 INTO @x", true, true, true, true},
        {"SELECT 'DO' AS call FROM t", false, false, false, false},  // heads count only at the start
    };
    // A text whose closing quote differs by engine can hide a DELETE from one reading and show it
    // to another. "SELECT [DROP]" is a bracketed name only to SQLite, so the other two see DROP.
    for (const Case& c : cases) {
        EXPECT_EQ(is_destructive(c.sql, Engine::Sqlite), c.sqlite) << "SQLite: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, Engine::Postgres), c.postgres) << "PostgreSQL: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, Engine::Mysql), c.mysql) << "MySQL: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, std::nullopt), c.any) << "any engine: " << c.sql;
    }
}

// The server's lists decide what a function call, a view, an operator or a cast may do; the reason
// names what made the text ask.
TEST(ClassifyText, FunctionsViewsOperatorsAndCastsFromTheServersLists) {
    // A hand-built list stands in for what load_effects would read from a server. Only names in
    // reading_functions pass as reads. setval, which is in neither list, still asks, as does a
    // listed reading function called through a schema other than pg_catalog.
    auto effects = std::make_shared<EffectLists>();
    effects->reading_functions = {"count", "now", "md5", "generate_series", "numeric", "random"};
    effects->writing_functions = {"bump", "now2"};
    effects->writing_relations = {"writing_view"};
    effects->writing_operators = {"+++"};
    effects->cast_types = {"money2"};
    // The third member is the MySQL syntax; {} leaves it at its default reading.
    const ClassifyContext pg{Engine::Postgres, effects, {}};
    const ClassifyContext my{Engine::Mysql, effects, {}};
    struct Case {
        const ClassifyContext* context;
        const char* sql;
        bool reads;
        const char* reason;  ///< the start of the reason, when it asks
    };
    const Case cases[] = {
        {&pg, "SELECT count(*), now(), md5('a') FROM t", true, ""},
        {&pg, "SELECT x::numeric(10,2), y::character varying(3) FROM t", true, ""},
        {&pg, "SELECT g FROM generate_series(1, 3) AS c(g)", true, ""},
        {&pg, "WITH c(x) AS (SELECT 1) SELECT x FROM c", true, ""},
        {&pg, "SELECT bump()", false, "calls bump(), which may write"},
        {&pg, "SELECT public.md5('a')", false, "calls md5(), which may write"},
        {&pg, "SELECT pg_catalog.md5('a')", true, ""},
        {&pg, "SELECT \"bump\"(1)", false, "calls bump(), which may write"},
        {&pg, "SELECT setval('s', 1)", false, "calls setval(), which may write"},
        {&pg, "SELECT * FROM Writing_View", false, "reads Writing_View, which calls a function"},
        {&pg, "SELECT 1 +++ 2", false, "uses the operator +++"},
        {&pg, "SELECT 1 ++ 2", true, ""},
        {&pg, "SELECT '1'::money2", false, "may convert through a user cast"},
        {&pg, "SELECT bump(1) AS x", false, "calls bump()"},
        {&pg, "SET search_path TO public", true, ""},
        {&pg, "SET ROLE admin", false, "changes the session's role"},
        {&pg, "SET SESSION AUTHORIZATION DEFAULT", false, "changes the session's role"},
        {&pg, "RESET ROLE", false, "changes the session's role"},
        {&pg, "BEGIN; SELECT 1; COMMIT", true, ""},
        {&pg, "PREPARE TRANSACTION 'x'", false, "PREPARE may change"},
        {&pg, "COMMIT PREPARED 'x'", false, "finishes a prepared transaction"},
        {&pg, "SELECT * FROM t FOR UPDATE", false, "locks the rows it reads (FOR UPDATE)"},
        {&pg, "SELECT * FROM t FOR SHARE", false, "locks the rows it reads (FOR SHARE)"},
        {&pg, "EXPLAIN ANALYZE SELECT bump()", false, "EXPLAIN ANALYZE runs the statement"},
        {&pg, "DISCARD TEMP", false, "DISCARD may change"},
        {&my, "SELECT COUNT(*), CONCAT('a', 'b'), TRUNCATE(1.5, 0), REPLACE('a', 'a', 'b')", true, ""},
        {&my, "SELECT bump()", false, "calls bump(), which may write"},
        {&my, "SELECT GET_LOCK('a', 0)", false, "calls GET_LOCK(), which has effects"},
        {&my, "SELECT LAST_INSERT_ID()", true, ""},
        {&my, "SELECT LAST_INSERT_ID(5)", false, "calls LAST_INSERT_ID() with a value"},
        {&my, "SELECT NEXT VALUE FOR s", false, "NEXT VALUE FOR advances a sequence"},
        {&my, "SELECT @a := 1", false, "assigns a user variable"},
        {&my, "SET @a = 1, NAMES utf8mb4", true, ""},
        {&my, "SET sql_mode = 'ANSI_QUOTES'", false, "changes sql_mode"},
        {&my, "SET STATEMENT max_statement_time = 1 FOR SELECT 1", false, "changes server settings"},
        {&my, "SELECT 1; /*! SET sql_mode = 'ANSI_QUOTES' */", false, "changes sql_mode"},
        {&my, "SET @@global.max_connections = 10", false, "changes server settings"},
        {&my, "SELECT * FROM t LOCK IN SHARE MODE", false, "locks the rows it reads"},
        {&my, "BEGIN NOT ATOMIC SELECT 1; END", false, "BEGIN ATOMIC may change"},
        {&my, "USE other", true, ""},
    };
    // A reading verdict must carry an empty reason, and an asking one must start with the case's
    // prefix. The empty prefix of reading cases is never checked.
    for (const Case& c : cases) {
        const TextClass verdict = classify_text(c.sql, *c.context);
        EXPECT_EQ(verdict.reads, c.reads) << c.sql << ": " << verdict.reason;
        if (!c.reads) EXPECT_TRUE(verdict.reason.starts_with(c.reason)) << c.sql << ": " << verdict.reason;
        if (c.reads) EXPECT_TRUE(verdict.reason.empty()) << c.sql;
    }
    // Until the lists are loaded, any function call asks on a server.
    EXPECT_FALSE(
        classify_text("SELECT count(*) FROM t", ClassifyContext{Engine::Postgres, nullptr, {}}).reads);
    EXPECT_FALSE(classify_text("SELECT upper(x) FROM t", ClassifyContext{Engine::Mysql, nullptr, {}}).reads);
    // SQLite functions are not looked up in server lists, so the same call reads there without any
    // lists.
    EXPECT_TRUE(classify_text("SELECT upper(x) FROM t", ClassifyContext{Engine::Sqlite, nullptr, {}}).reads);
}

// MySQL text is read as the session's sql_mode reads it: the same text hides a DELETE from one reading
// and shows it to another.
TEST(ClassifyText, MysqlTextIsReadUnderTheSessionsSqlMode) {
    // The lists stay empty because these cases call no function; only the syntax taken from
    // sql_mode varies.
    auto effects = std::make_shared<EffectLists>();
    struct Case {
        const char* sql_mode;
        const char* sql;
        bool reads;
    };
    // Default mode: "[" is no quote, so the quote in [a'] opens a string running to the final
    // quote and hides the DELETE. MSSQL makes brackets name quotes, so [a'] is a name and the
    // DELETE becomes code. Under ANSI_QUOTES, "a\" is a name closed at its second double quote.
    // NO_BACKSLASH_ESCAPES likewise closes 'a\' right after the backslash.
    const Case cases[] = {
        {"", "SELECT [a'] FROM t; DELETE FROM t -- ']", true},
        {"PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,MSSQL,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS",
         "SELECT [a'] FROM t; DELETE FROM t -- ']", false},
        {"", "SELECT \"a\\\"; DELETE FROM t; -- \"", true},
        {"ANSI_QUOTES", "SELECT \"a\\\"; DELETE FROM t; -- \"", false},
        {"", "SELECT 'a\\'; DELETE FROM t; -- '", true},
        {"NO_BACKSLASH_ESCAPES", "SELECT 'a\\' FROM t", true},
        {"NO_BACKSLASH_ESCAPES", "SELECT 'a\\'; DELETE FROM t; -- '", false},
    };
    for (const Case& c : cases) {
        // MysqlSyntax::of_sql_mode reads the comma-separated mode list into the syntax flags.
        const ClassifyContext context{Engine::Mysql, effects, MysqlSyntax::of_sql_mode(c.sql_mode)};
        EXPECT_EQ(classify_text(c.sql, context).reads, c.reads) << c.sql_mode << ": " << c.sql;
    }
}

// Against the real servers: every listed way around the card asks, with what the server's catalog says
// about its functions, views and operators; the ordinary reads do not ask.
class ServerClassification : public ::testing::TestWithParam<Engine> {
  protected:
    // SQLite gets a fresh file inside dir_. A server engine needs a connection record from the
    // test environment, else the test is skipped. A unique scratch name keeps runs apart. On MySQL
    // the record then points at the new database, so it must be created before the connection
    // opens. On PostgreSQL, search_path is set after opening so unqualified objects land in the
    // scratch schema.
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            record_ = testing::sqlite_file_record(dir_.new_database("classified.db"));
        } else {
            auto record = testing::server_record(GetParam());
            if (!record) GTEST_SKIP() << "test server variables not set";
            record_ = *record;
            scratch_ = testing::unique_name("dbc_cls_");
            admin(GetParam() == Engine::Mysql ? "CREATE DATABASE " + scratch_ : "CREATE SCHEMA " + scratch_);
            if (GetParam() == Engine::Mysql) record_.database = scratch_;
        }
        auto opened = open_connection(record_);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        connection_ = std::move(opened).value();
        if (GetParam() == Engine::Postgres) exec("SET search_path TO " + scratch_);
    }
    // The test connection closes before the drop. SQLite leaves scratch_ empty and returns here,
    // its file going with dir_, and PostgreSQL's CASCADE drops everything the test created in the
    // schema.
    void TearDown() override {
        connection_.reset();
        if (scratch_.empty()) return;
        admin(GetParam() == Engine::Mysql ? "DROP DATABASE IF EXISTS " + scratch_
                                          : "DROP SCHEMA IF EXISTS " + scratch_ + " CASCADE");
    }
    // Each call opens its own connection. On MySQL it connects without a database, so creating and
    // dropping the scratch database do not depend on it existing. A failed ASSERT ends only this
    // helper.
    void admin(const std::string& sql) {
        ConnectionRecord record = record_;
        if (GetParam() == Engine::Mysql) record.database.clear();
        auto opened = open_connection(record);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        const QueryOutcome outcome = run_statement(opened.value(), sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
    }
    // Runs on the test's own connection, so session settings such as search_path or sql_mode apply
    // to it.
    void exec(const std::string& sql) {
        const QueryOutcome outcome = run_statement(*connection_, sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
    }
    // The context the worker classifies with: the engine, the loaded lists and the session's reading.
    ClassifyContext context() {
        // load_effects reads the lists from the server's catalog at call time, so it must come
        // after the test creates its functions, views and operators. When session_syntax gives no
        // value, the default MySQL syntax is used.
        auto effects = load_effects(*connection_);
        EXPECT_TRUE(effects.ok()) << (effects.ok() ? "" : effects.error().message);
        return ClassifyContext{GetParam(), std::make_shared<const EffectLists>(std::move(effects).value()),
                               session_syntax(*connection_).value_or(MysqlSyntax{})};
    }

    testing::TempDir dir_;
    ConnectionRecord record_;
    std::string scratch_;
    // Optional so TearDown can close the session before dropping the scratch objects.
    std::optional<EngineConnection> connection_;
};

TEST_P(ServerClassification, EveryBypassAsksAndOrdinaryReadsDoNot) {
    std::vector<std::string> asks;
    std::vector<std::string> reads;
    switch (GetParam()) {
        case Engine::Sqlite:
            exec("CREATE TABLE t (x INT)");
            asks = {"PRAGMA user_version(7)",
                    "PRAGMA user_version = 7",
                    "PRAGMA optimize",
                    "PRAGMA incremental_vacuum",
                    "PRAGMA main.journal_mode = WAL",
                    "SELECT load_extension('x')",
                    "ATTACH 'other.db' AS other",
                    "VACUUM",
                    "SELECT 1; DELETE FROM t"};
            reads = {"SELECT count(*), upper('a') FROM t",
                     "PRAGMA table_info(t)",
                     "PRAGMA user_version",
                     "PRAGMA integrity_check",
                     "PRAGMA main.index_list(t)",
                     "EXPLAIN QUERY PLAN SELECT * FROM t",
                     "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) SELECT x "
                     "FROM c"};
            break;
        case Engine::Postgres:
            exec("CREATE TABLE t (x int)");
            exec("CREATE SEQUENCE s");
            exec(
                "CREATE FUNCTION bump() RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT INTO t VALUES (1); "
                "RETURN 1; END$$");
            exec(
                "CREATE FUNCTION calm() RETURNS int STABLE LANGUAGE plpgsql AS $$BEGIN RETURN bump(); END$$");
            exec("CREATE VIEW writing_view AS SELECT bump() AS b");
            exec("CREATE VIEW over_view AS SELECT b FROM writing_view");
            exec(
                "CREATE FUNCTION add_and_log(a int, b int) RETURNS int LANGUAGE plpgsql AS $$BEGIN INSERT "
                "INTO t VALUES (a); RETURN a + b; END$$");
            exec("CREATE OPERATOR %%% (LEFTARG = int, RIGHTARG = int, FUNCTION = add_and_log)");
            exec("CREATE VIEW plain_view AS SELECT x, md5(x::text) FROM t");
            asks = {"SELECT setval('s', 1)",
                    "SELECT nextval('s')",
                    "SELECT lo_unlink(1)",
                    "DISCARD TEMP",
                    "REASSIGN OWNED BY a TO b",
                    "CLUSTER t",
                    "REINDEX TABLE t",
                    "PREPARE TRANSACTION 'x'",
                    "SET ROLE " + record_.user,
                    "EXPLAIN ANALYZE SELECT bump()",
                    "SELECT * FROM writing_view",
                    "SELECT * FROM over_view",
                    "SELECT calm()",
                    "SELECT 1 %%% 2",
                    "SELECT pg_advisory_lock(1)",
                    "SELECT set_config('a.b', '1', false)",
                    "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d",
                    "SELECT * FROM t FOR UPDATE",
                    "SELECT * INTO t2 FROM t",
                    "DO $$BEGIN END$$",
                    "SELECT txid_current()",
                    "SELECT * FROM t WHERE x = bump()"};
            reads = {"SELECT * FROM t",
                     "SELECT count(*), now(), md5('a'), random() FROM t",
                     "SELECT x::numeric(10,2) FROM t",
                     "SELECT g FROM generate_series(1, 3) AS c(g)",
                     "WITH c(x) AS (SELECT 1) SELECT x FROM c",
                     "SHOW search_path",
                     "SET search_path TO public",
                     "EXPLAIN SELECT * FROM t",
                     "SELECT pg_sleep(0)",
                     "VALUES (1)",
                     "TABLE t",
                     "SELECT * FROM plain_view",
                     "SELECT * FROM pg_stat_activity",
                     "BEGIN",
                     "COMMIT"};
            break;
        case Engine::Mysql:
            exec("CREATE TABLE t (x INT)");
            exec("CREATE SEQUENCE s");
            exec(
                "CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO t VALUES (1); RETURN "
                "1; "
                "END");
            exec("CREATE VIEW writing_view AS SELECT bump() AS b");
            exec("CREATE VIEW over_view AS SELECT b FROM writing_view");
            exec("CREATE VIEW locking_view AS SELECT GET_LOCK('x', 0) AS l");
            exec("CREATE VIEW plain_view AS SELECT x, MD5(x) FROM t");
            asks = {"SHUTDOWN",
                    "SET GLOBAL max_connections = 100",
                    "SET PASSWORD = PASSWORD('x')",
                    "FLUSH TABLES",
                    "KILL 1",
                    "RESET MASTER",
                    "XA COMMIT 'x'",
                    "INSTALL SONAME 'ha_example'",
                    "HANDLER t OPEN",
                    "SET ROLE r",
                    "ANALYZE SELECT bump()",
                    "EXPLAIN ANALYZE SELECT bump()",
                    "SELECT bump()",
                    "SELECT * FROM writing_view",
                    "SELECT * FROM over_view",
                    "SELECT * FROM locking_view",
                    "SELECT GET_LOCK('a', 0)",
                    "SELECT NEXTVAL(s)",
                    "SELECT NEXT VALUE FOR s",
                    "SELECT LAST_INSERT_ID(5)",
                    "SET sql_mode = 'ANSI_QUOTES'",
                    "SET STATEMENT sql_mode = '' FOR SELECT 1",
                    "/*! SET sql_mode = 'ANSI_QUOTES' */",
                    "SELECT * FROM t FOR UPDATE",
                    "SELECT 1 INTO @x",
                    "SET autocommit = 0; INSERT INTO t VALUES (1)",
                    "BEGIN NOT ATOMIC SELECT 1; END",
                    "LOCK TABLES t READ"};
            reads = {"SELECT * FROM t",
                     "SELECT COUNT(*), NOW(), MD5('a'), RAND() FROM t",
                     "SHOW TABLES",
                     "DESCRIBE t",
                     "SET NAMES utf8mb4",
                     "SET @x = 1",
                     "EXPLAIN SELECT * FROM t",
                     "SELECT * FROM plain_view",
                     "SELECT LASTVAL(s)",
                     "START TRANSACTION",
                     "COMMIT",
                     "USE mysql",
                     "SELECT 1; SELECT 2"};
            break;
    }
    // Built once here, after every object above exists, so the lists include bump, the views and
    // the operator.
    const ClassifyContext classify = context();
    for (const std::string& sql : asks) {
        const TextClass verdict = classify_text(sql, classify);
        EXPECT_FALSE(verdict.reads) << sql;
        EXPECT_FALSE(verdict.reason.empty()) << sql;
    }
    for (const std::string& sql : reads) {
        const TextClass verdict = classify_text(sql, classify);
        EXPECT_TRUE(verdict.reads) << sql << ": " << verdict.reason;
    }
    // What the cases claim of the server holds: these texts do write.
    if (GetParam() == Engine::Sqlite) {
        exec("PRAGMA user_version(7)");
        const QueryOutcome version = run_statement(*connection_, "PRAGMA user_version");
        ASSERT_TRUE(version.ok());
        EXPECT_EQ(version->rows.at(0).at(0), Cell{std::int64_t{7}});
    }
}

// A MariaDB session in MSSQL mode reads [a'] as a name: the DELETE after it is code there, and the
// classification reads it so because the session's mode is read from the server.
TEST_P(ServerClassification, MysqlSessionModeUncoversAHiddenDelete) {
    if (GetParam() != Engine::Mysql) GTEST_SKIP() << "sql_mode is MySQL's";
    exec("CREATE TABLE t (x INT)");
    // The DELETE hides inside a string under the default sql_mode and becomes code under MSSQL.
    const std::string hidden = "SELECT 1 AS [a'] FROM t; DELETE FROM t -- ']";
    EXPECT_TRUE(classify_text(hidden, context()).reads) << "the default mode reads a string";
    exec("SET sql_mode = 'MSSQL'");
    // A fresh context reads the session's new mode, turning on bracket_names.
    const ClassifyContext mssql = context();
    EXPECT_TRUE(mssql.mysql.bracket_names);
    EXPECT_FALSE(classify_text(hidden, mssql).reads);
    // The server agrees: the text deletes.
    exec("INSERT INTO t VALUES (1)");
    exec(hidden);
    const QueryOutcome left = run_statement(*connection_, "SELECT COUNT(*) FROM t");
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left->rows.at(0).at(0), Cell{std::int64_t{0}});
}

// The name generator gives each engine's instance a readable suffix in test names instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Engines, ServerClassification,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         [](const ::testing::TestParamInfo<Engine>& param) {
                             return param.param == Engine::Sqlite     ? std::string("Sqlite")
                                    : param.param == Engine::Postgres ? std::string("Postgres")
                                                                      : std::string("Mysql");
                         });

}  // namespace
}  // namespace db_client
