#include "db/destructive.h"

#include <gtest/gtest.h>

namespace db_client {
namespace {

// One text, read by each engine and by all of them at once (no active connection).
TEST(IsDestructive, ClassifiesStatementsAsEachEngineReadsThem) {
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
        {"SELECT 1; SELECT 2", true, true, true, true},
        {"", true, true, true, true},
        {"   \n\t", true, true, true, true},
        {"-- only a comment", true, true, true, true},
        {"/* only a comment */", true, true, true, true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true, true, true, true},
        {"SELECT last_update FROM t", true, true, true, true},  // "_" splits LAST and UPDATE
        {"SELECT update2 FROM t", true, true, true, true},      // digits split words too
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
        {"EXPLAIN ANALYZE SELECT $$;DROP TABLE t;$$", true, false, true, true},
        {"EXPLAIN ANALYZE SELECT $x$ ' $x$; DELETE FROM t; -- '", false, true, false, true},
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
        {"PRAGMA user_version = 5", true, false, false, true},
        {"PRAGMA table_info(t)", false, false, false, false},
        {"SELECT * INTO new_t FROM t", true, true, true, true},
        {"SELECT 1 INTO @x", true, true, true, true},
        {"SELECT 'DO' AS call FROM t", false, false, false, false},  // heads count only at the start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_destructive(c.sql, Engine::Sqlite), c.sqlite) << "SQLite: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, Engine::Postgres), c.postgres) << "PostgreSQL: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, Engine::Mysql), c.mysql) << "MySQL: " << c.sql;
        EXPECT_EQ(is_destructive(c.sql, std::nullopt), c.any) << "any engine: " << c.sql;
    }
}

}  // namespace
}  // namespace db_client
