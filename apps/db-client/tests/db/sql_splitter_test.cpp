/*
 * Checks split_statements on each engine by joining the statements' texts. These texts leave out
 * the closing ";" and the comments and white space around them, and text made only of separators
 * or comments gives no statement. Semicolons inside strings, quoted names, comments and compound
 * bodies must not split: SQLite triggers, PostgreSQL BEGIN ATOMIC bodies and rules, and MySQL
 * stored programs and blocks. The SQLite cases are also checked against sqlite3_complete. The last
 * test covers statement_at, which maps a caret offset to a statement index, and line_of.
 */
#include "db/sql_splitter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace db_client {
namespace {

// The statements' texts joined by " ‖ ".
std::string split_text(std::string_view sql, Engine engine,
                       MysqlBackslashes backslashes = MysqlBackslashes::Escape) {
    std::string out;
    for (const SqlStatement& statement : split_statements(sql, engine, backslashes)) {
        if (!out.empty()) out += " ‖ ";
        // Statements hold offsets, so text() needs the same string they were split from.
        out += statement.text(sql);
    }
    return out;
}

struct SplitCase {
    std::string_view sql;
    std::string expected;
};

TEST(SqlSplitter, SqliteAgreesWithSqliteComplete) {
    // The third case holds no statement, so the result is empty. In the fourth, the unterminated
    // string keeps its ";" and runs to the end. The trigger's inner semicolons stay inside its
    // BEGIN … END, and a table name that begins with "trigger" does not open a trigger body.
    const SplitCase cases[] = {
        {"SELECT 'a;b'; SELECT 2", "SELECT 'a;b' ‖ SELECT 2"},
        {"SELECT \"x;\" FROM [a;b] -- c;\n; /* d; */ SELECT `e;`;", "SELECT \"x;\" FROM [a;b] ‖ SELECT `e;`"},
        {";; -- only comments ;\n/* ; */", ""},
        {"SELECT 1; SELECT 'open; still", "SELECT 1 ‖ SELECT 'open; still"},
        {"CREATE TABLE t(a); CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO t VALUES (1); "
         "UPDATE t SET a = 2; END; SELECT 3",
         "CREATE TABLE t(a) ‖ CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO t VALUES (1); "
         "UPDATE t SET a = 2; END ‖ SELECT 3"},
        {"create temp trigger tr before delete on t begin select raise(abort, 'no;'); end;select 4",
         "create temp trigger tr before delete on t begin select raise(abort, 'no;'); end ‖ select 4"},
        {"CREATE TABLE trigger_log(a); SELECT 5", "CREATE TABLE trigger_log(a) ‖ SELECT 5"},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split_text(c.sql, Engine::Sqlite), c.expected) << c.sql;
        // Every ";" that ends a statement completes the text up to it; no other ";" does.
        const std::string sql(c.sql);
        // Splitting the std::string copy means substr below yields owning, null-terminated
        // prefixes that can be passed to sqlite3_complete.
        const auto statements = split_statements(sql, Engine::Sqlite);
        for (const SqlToken& token : lex_sqlite(sql)) {
            // Only ";" tokens that the lexer reports as punctuation are checked; a ";" in a
            // string, name or comment belongs to that token instead.
            if (token.kind != SqlTokenKind::Punctuation || sql[token.begin] != ';') continue;
            // A statement's end is the offset of the ";" that closes it, because its text stops
            // just before that ";".
            const bool ends = std::any_of(statements.begin(), statements.end(),
                                          [&](const SqlStatement& s) { return s.end == token.begin; });
            // The prefix includes the ";" itself; in "SELECT 'a;b'; SELECT 2" the closing ";"
            // gives the prefix "SELECT 'a;b';".
            const std::string prefix = sql.substr(0, token.end);
            if (ends) {
                // sqlite3_complete returns 1 when the text ends in a complete statement.
                EXPECT_EQ(sqlite3_complete(prefix.c_str()), 1) << prefix;
            }
            // A ";" strictly inside a statement, as in a trigger body, must leave the prefix
            // incomplete. Stray semicolons between statements are checked neither way.
            const bool inside = std::any_of(statements.begin(), statements.end(), [&](const SqlStatement& s) {
                return s.begin < token.begin && token.begin < s.end;
            });
            if (inside) {
                EXPECT_EQ(sqlite3_complete(prefix.c_str()), 0) << prefix;
            }
        }
    }
}

// Besides dollar quotes and E'' strings with backslash escapes, semicolons inside nested comments,
// BEGIN ATOMIC bodies and a rule's parenthesised actions do not split. BEGIN and COMMIT after such
// a body are ordinary statements.
TEST(SqlSplitter, PostgresKeepsDollarQuotesAndAtomicBodies) {
    const SplitCase cases[] = {
        {"SELECT 'a;b', E'\\';'; SELECT 2;", "SELECT 'a;b', E'\\';' ‖ SELECT 2"},
        {"DO $body$ BEGIN PERFORM 1; END $body$; SELECT $$;$$",
         "DO $body$ BEGIN PERFORM 1; END $body$ ‖ SELECT $$;$$"},
        {"/* a /* nested; */ still; */ SELECT 1; -- x;\nSELECT 2", "SELECT 1 ‖ SELECT 2"},
        {"SELECT \"semi;colon\" FROM t; SELECT 'open;", "SELECT \"semi;colon\" FROM t ‖ SELECT 'open;"},
        {"CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT a + 1; SELECT CASE WHEN a > "
         "0 "
         "THEN 1 ELSE 0 END; END; SELECT f(1)",
         "CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT a + 1; SELECT CASE WHEN a > "
         "0 "
         "THEN 1 ELSE 0 END; END ‖ SELECT f(1)"},
        {"CREATE OR REPLACE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); "
         "END;BEGIN;COMMIT",
         "CREATE OR REPLACE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); END ‖ BEGIN ‖ "
         "COMMIT"},
        {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); INSERT INTO u VALUES (2)); "
         "SELECT 1",
         "CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO u VALUES (1); INSERT INTO u VALUES (2)) ‖ "
         "SELECT 1"},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(split_text(c.sql, Engine::Postgres), c.expected) << c.sql;
}

TEST(SqlSplitter, MysqlKeepsCompoundStatementsAndReadsBackslashes) {
    // An unterminated 'open\' swallows the rest of the text as one statement. IF( as a function
    // call, BEGIN followed by ";" and labels before loops are each told apart from compound
    // blocks, and a conditional comment on its own forms a statement.
    const SplitCase cases[] = {
        {"SELECT 'it\\'s;'; SELECT \"a;\\\"\"; SELECT `b;`",
         "SELECT 'it\\'s;' ‖ SELECT \"a;\\\"\" ‖ SELECT `b;`"},
        {"SELECT 1; # c;\nSELECT 2 -- d;\n;", "SELECT 1 ‖ SELECT 2"},
        {"SELECT 'open\\'; SELECT 2", "SELECT 'open\\'; SELECT 2"},
        {"CREATE PROCEDURE p(IN n INT) BEGIN DECLARE i INT DEFAULT 0; outer_loop: LOOP SET i = i + 1; "
         "IF i > n THEN LEAVE outer_loop; END IF; END LOOP; WHILE i > 0 DO SET i = i - 1; END WHILE; "
         "SELECT CASE WHEN i = 0 THEN 'done;' ELSE 'no' END; END; CALL p(3)",
         "CREATE PROCEDURE p(IN n INT) BEGIN DECLARE i INT DEFAULT 0; outer_loop: LOOP SET i = i + 1; "
         "IF i > n THEN LEAVE outer_loop; END IF; END LOOP; WHILE i > 0 DO SET i = i - 1; END WHILE; "
         "SELECT CASE WHEN i = 0 THEN 'done;' ELSE 'no' END; END ‖ CALL p(3)"},
        {"CREATE DEFINER = `root`@`localhost` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN "
         "IF NEW.a < 0 THEN SET NEW.a = 0; END IF; DROP TEMPORARY TABLE IF EXISTS x; END; SELECT 1",
         "CREATE DEFINER = `root`@`localhost` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN "
         "IF NEW.a < 0 THEN SET NEW.a = 0; END IF; DROP TEMPORARY TABLE IF EXISTS x; END ‖ SELECT 1"},
        {"CREATE TABLE t (a INT, b INT); INSERT INTO t VALUES (IF(1, 2, 3), 4)",
         "CREATE TABLE t (a INT, b INT) ‖ INSERT INTO t VALUES (IF(1, 2, 3), 4)"},
        {"/*!40101 SET NAMES utf8 */; SELECT 1", "/*!40101 SET NAMES utf8 */ ‖ SELECT 1"},
        // MariaDB: FOR loops, labels, a trigger body without BEGIN, and the anonymous block.
        {"CREATE PROCEDURE p() BEGIN lbl: FOR i IN 1..3 DO SELECT i; END FOR lbl; REPEAT SET @x = 1; UNTIL 1 "
         "END REPEAT; END; SELECT 2",
         "CREATE PROCEDURE p() BEGIN lbl: FOR i IN 1..3 DO SELECT i; END FOR lbl; REPEAT SET @x = 1; UNTIL 1 "
         "END REPEAT; END ‖ SELECT 2"},
        {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW IF NEW.a < 0 THEN SET NEW.a = 0; END IF; SELECT "
         "1",
         "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW IF NEW.a < 0 THEN SET NEW.a = 0; END IF ‖ SELECT "
         "1"},
        {"BEGIN NOT ATOMIC DECLARE i INT DEFAULT 0; WHILE i < 3 DO SET i = i + 1; END WHILE; SELECT i; END; "
         "SELECT 2",
         "BEGIN NOT ATOMIC DECLARE i INT DEFAULT 0; WHILE i < 3 DO SET i = i + 1; END WHILE; SELECT i; END ‖ "
         "SELECT 2"},
        {"BEGIN; SELECT 1; COMMIT", "BEGIN ‖ SELECT 1 ‖ COMMIT"},
        // Blocks run as statements of their own, outside any stored program.
        {"IF 1 = 1 THEN UPDATE t SET s = 'if'; IF 2 THEN DO 1; END IF; END IF; SELECT 1",
         "IF 1 = 1 THEN UPDATE t SET s = 'if'; IF 2 THEN DO 1; END IF; END IF ‖ SELECT 1"},
        {"FOR i IN 1..2 DO INSERT INTO t VALUES (i, 'for;'); END FOR; SELECT 2",
         "FOR i IN 1..2 DO INSERT INTO t VALUES (i, 'for;'); END FOR ‖ SELECT 2"},
        {"lbl: LOOP LEAVE lbl; END LOOP lbl; WHILE 0 DO SELECT 1; END WHILE; REPEAT DO 1; UNTIL 1 END REPEAT",
         "lbl: LOOP LEAVE lbl; END LOOP lbl ‖ WHILE 0 DO SELECT 1; END WHILE ‖ REPEAT DO 1; UNTIL 1 END "
         "REPEAT"},
        {"CASE 1 WHEN 1 THEN SELECT CASE WHEN 1 THEN 'a;' END; ELSE DO 2; END CASE; SELECT 3",
         "CASE 1 WHEN 1 THEN SELECT CASE WHEN 1 THEN 'a;' END; ELSE DO 2; END CASE ‖ SELECT 3"},
        {"DO IF(1, 2, 3); SELECT IF(1, 'a', 'b'); SELECT 4",
         "DO IF(1, 2, 3) ‖ SELECT IF(1, 'a', 'b') ‖ SELECT 4"},
        {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO IF 1 THEN DELETE FROM t; END IF; SELECT 3",
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO IF 1 THEN DELETE FROM t; END IF ‖ SELECT 3"},
    };
    // These cases use Escape mode, which is split_text's default.
    for (const SplitCase& c : cases) EXPECT_EQ(split_text(c.sql, Engine::Mysql), c.expected) << c.sql;
    // Without backslash escapes the quote after a backslash ends the string.
    EXPECT_EQ(split_text("SELECT 'a\\'; SELECT 2", Engine::Mysql, MysqlBackslashes::Literal),
              "SELECT 'a\\' ‖ SELECT 2");
}

// Traced on this text: the first ";" is at offset 8 and its newline at 9, and both still map to
// statement 0. Offset 19, just after "SELECT 2;", and 22, the blank line, map to statement 1.
// SELECT 3 starts at 25, after two spaces. So the tested offsets in a gap belong to the statement
// before it, and the very end belongs to the last statement.
TEST(SqlSplitter, FindsTheStatementAtTheCaretAndItsLine) {
    const std::string_view sql = "SELECT 1;\nSELECT 2;  \n\n  SELECT 3";
    const auto statements = split_statements(sql, Engine::Sqlite);
    ASSERT_EQ(statements.size(), 3u);
    const struct {
        std::size_t offset;
        std::size_t statement;
    } cases[] = {{0, 0}, {8, 0}, {9, 0}, {10, 1}, {19, 1}, {22, 1}, {25, 2}, {sql.size(), 2}};
    for (const auto& c : cases) EXPECT_EQ(statement_at(statements, c.offset), c.statement) << c.offset;
    // With no statements there is no index to return.
    EXPECT_EQ(statement_at({}, 3), std::nullopt);
    // Lines count from 1; statement 2 begins at offset 25, after its indentation, on the fourth
    // line.
    EXPECT_EQ(line_of(sql, statements[2].begin), 4u);
    EXPECT_EQ(line_of(sql, 0), 1u);
}

}  // namespace
}  // namespace db_client
