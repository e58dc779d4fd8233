/*
 * Tests the MySQL connection against a live server whose record comes from the test support, and
 * skips when none is configured. The MysqlEngine fixture opens an admin connection with no default
 * database and creates a uniquely named database through it. It then opens a second connection on
 * that database for each test, and TearDown drops the database through the admin connection. Tests
 * compare decoded cells with expected values and with the mariadb client's text output. They also
 * check statement bounds and multi-statement handling, and compare the whole-database catalog with
 * a reading taken relation by relation from information_schema. Helpers record failures with
 * EXPECT and hand back empty results, so a test keeps going instead of crashing.
 */
#include "db/mysql/engine_mysql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "db/engine.h"
#include "db/mysql/mysql_client.h"
#include "db/row_sink.h"
#include "db/server_test_support.h"

namespace db_client {
namespace {

// Gives "ok" for a success so a failure message can stream any outcome; error() is read only when
// ok() is false.
std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

// Returns nullptr when opening fails, after recording a non-fatal failure, so the caller can
// ASSERT on the pointer.
std::unique_ptr<MysqlConnection> open_or_fail(const ConnectionRecord& record) {
    auto opened = MysqlConnection::open(record);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    return opened.ok() ? std::move(opened).value() : nullptr;
}

// On failure the test gets an empty QueryResult with no rows, so later checks fail on their own
// values instead of touching a missing result.
QueryResult exec_on(MysqlConnection& connection, const std::string& sql) {
    QueryOutcome outcome = connection.run(sql);
    EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
    return outcome.ok() ? std::move(outcome).value() : QueryResult{};
}

// Each test works in a database of its own, so test runs may overlap.
class MysqlEngine : public ::testing::Test {
  protected:
    // Order matters: the skip comes first, the admin connection must exist before the test
    // database can be created, and only then can connection_ name that database.
    void SetUp() override {
        auto record = testing::server_record(Engine::Mysql);
        if (!record) GTEST_SKIP() << "DBC_MYSQL_* not set";
        database_ = testing::unique_name("dbc_my_");
        // The admin connection has no default database because the test database does not exist
        // yet; NoDefaultDatabaseGivesTheMysqlSchema also reads this connection's catalog.
        record->database.clear();
        admin_ = open_or_fail(*record);
        ASSERT_TRUE(admin_);
        exec_on(*admin_, "CREATE DATABASE " + database_);
        // record_ keeps the configured host, user and password with the new database, so
        // mariadb_rows and mysql_options_from reach the same database as connection_.
        record_ = *record;
        record_.database = database_;
        connection_ = open_or_fail(record_);
        ASSERT_TRUE(connection_);
    }
    void TearDown() override {
        // The null check covers a skipped or failed SetUp, and IF EXISTS covers a CREATE DATABASE
        // that failed.
        if (admin_) admin_->run("DROP DATABASE IF EXISTS " + database_);
    }

    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    // Returns -1 when the query produced no rows, which sets a failed query apart from a real
    // count of zero; std::get throws if the cell is not an int64.
    std::int64_t count(const std::string& table) {
        QueryResult result = exec("SELECT COUNT(*) FROM " + table);
        return result.rows.empty() ? -1 : std::get<std::int64_t>(result.rows[0][0]);
    }

    ConnectionRecord record_;
    std::unique_ptr<MysqlConnection> admin_;
    std::unique_ptr<MysqlConnection> connection_;
    std::string database_;
};

// One row holds a column of each type at its edges, and each is checked for the Cell kind it
// decodes to.
TEST_F(MysqlEngine, ConvertsEveryValueKind) {
    exec(
        "CREATE TABLE v (u INT UNSIGNED, bu BIGINT UNSIGNED, d DECIMAL(10,2), dt DATE, dtm DATETIME, "
        "dtm6 DATETIME(6), tm TIME, bin VARBINARY(8), blb BLOB, ti TINYINT, si SMALLINT, mi MEDIUMINT, bi "
        "BIGINT, "
        "y YEAR, f FLOAT, db DOUBLE, j JSON, s VARCHAR(20), n INT)");
    exec(
        "INSERT INTO v VALUES (4294967295, 18446744073709551615, 0.99, '2023-05-01', '2023-05-01 10:00:00', "
        "'2023-05-01 10:00:00.25', '-36:05:01', X'FF00FE', 'plain text', -128, 7, -8388608, "
        "-9223372036854775808, 2024, 1.5, 0.1, '{\"a\": [1, 2]}', 'héllo', NULL)");
    QueryResult result = exec("SELECT * FROM v");
    ASSERT_EQ(result.rows.size(), 1u);
    // The order follows the CREATE TABLE columns. 4294967295 fits an int64, but
    // 18446744073709551615 is above INT64_MAX and stays text. DATETIME(6) pads .25 to .250000, and
    // the blob literal gives its length 3 because it holds a NUL byte.
    const std::vector<Cell> expected{
        std::int64_t{4294967295LL},
        std::string("18446744073709551615"),
        std::string("0.99"),
        std::string("2023-05-01"),
        std::string("2023-05-01 10:00:00"),
        std::string("2023-05-01 10:00:00.250000"),
        std::string("-36:05:01"),
        BlobCell{3, std::string("\xff\x00\xfe", 3)},
        std::string("plain text"),
        std::int64_t{-128},
        std::int64_t{7},
        std::int64_t{-8388608},
        std::int64_t{INT64_MIN},
        std::int64_t{2024},
        1.5f,
        0.1,
        std::string(R"({"a": [1, 2]})"),
        std::string("héllo"),
        NullCell{},
    };
    ASSERT_EQ(result.rows[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The column name and the shown text are streamed so that a mismatch names its column.
        EXPECT_EQ(result.rows[0][i], expected[i])
            << result.columns[i] << " gave " << display_text(result.rows[0][i]);
    }
    EXPECT_EQ(result.columns.front(), "u");
    EXPECT_EQ(display_text(result.rows[0][1]), "18446744073709551615");
}

// A text of several statements shows the first result; every further result is read, so the connection
// answers the next statement.
// The rows the mariadb client prints for `sql` in batch mode without column names, fields split at tabs.
std::vector<std::vector<std::string>> mariadb_rows(const ConnectionRecord& record, const std::string& sql) {
    // The SQL goes to a temporary file that is fed to the client on stdin; -N drops the column
    // names and -B prints tab-separated batch output.
    const std::string file = "/tmp/" + testing::unique_name("dbc_mariadb_") + ".sql";
    if (std::FILE* out = std::fopen(file.c_str(), "w")) {
        std::fputs(sql.c_str(), out);
        std::fclose(out);
    }
    ::setenv("MYSQL_PWD", record.password.c_str(), 1);
    const std::string command = "mariadb --no-defaults -N -B -h " + record.host + " -P " +
                                std::to_string(record.port) + " -u " + record.user + " " + record.database +
                                " < " + file;
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        // pclose returns the client's exit status, which is nonzero when the connection or the
        // query failed.
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    std::remove(file.c_str());
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // Only text ended by '\n' becomes a row; anything after the last newline is ignored.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        auto& fields = rows.emplace_back();
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        // What follows the last tab is the final field, so "a\tb" gives {"a", "b"} and an empty
        // line gives {""}.
        fields.push_back(line.substr(from));
    }
    return rows;
}

// The from_chars result is not checked, so text that does not parse yields 0; "1e-07" gives 1e-7.
double parse_double(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The real columns are compared with the client as numbers. The BIT columns are compared as b'...'
// literals that the server builds with BIN and LPAD.
TEST_F(MysqlEngine, RealsArriveExactAndBitsAsLiteralsComparedWithTheMariadbClient) {
    exec("CREATE TABLE r (id INT PRIMARY KEY, f FLOAT, d DOUBLE, b1 BIT(1), b5 BIT(5), b64 BIT(64))");
    exec(
        "INSERT INTO r VALUES (1, 0.1234567, 0.12345678901234568, 1, 5, 18446744073709551615), "
        "(2, 1e-7, 1e-7, 0, 0, 0), (3, 16777217, 1.7976931348623157e308, 1, 31, 256), "
        "(4, -0.5, -2.2250738585072014e-308, 0, 16, 9223372036854775808), (5, 3.4e38, 4.9e-300, 1, 1, "
        "1)");
    // Both queries order by id, so row i of ours lines up with row i of theirs.
    QueryResult ours = exec("SELECT f, d, b1, b5, b64 FROM r ORDER BY id");
    // The client's text of FLOAT has 6 digits; widened to a double on the server it has all of them.
    const auto theirs = mariadb_rows(
        record_,
        "SELECT CAST(f AS DOUBLE), d, CONCAT('b''', LPAD(BIN(b1), 1, '0'), ''''), "
        "CONCAT('b''', LPAD(BIN(b5), 5, '0'), ''''), CONCAT('b''', LPAD(BIN(b64), 64, '0'), '''') "
        "FROM r ORDER BY id;\n");
    ASSERT_EQ(ours.rows.size(), 5u);
    ASSERT_EQ(theirs.size(), 5u);
    for (std::size_t row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(theirs[row].size(), 5u);
        ASSERT_TRUE(std::holds_alternative<float>(ours.rows[row][0])) << display_text(ours.rows[row][0]);
        // Widening a float to double is exact, so equality holds only for the very float the
        // server stored; 16777217 in a FLOAT column is stored as 16777216 on both sides.
        EXPECT_EQ(static_cast<double>(std::get<float>(ours.rows[row][0])), parse_double(theirs[row][0]));
        ASSERT_TRUE(std::holds_alternative<double>(ours.rows[row][1]));
        EXPECT_EQ(std::get<double>(ours.rows[row][1]), parse_double(theirs[row][1]));
        for (std::size_t column = 2; column < 5; ++column)
            EXPECT_EQ(ours.rows[row][column], Cell{theirs[row][column]}) << column;
    }
    // The display is the float's own shortest text where the text protocol would give "0.123457".
    EXPECT_EQ(display_text(ours.rows[0][0]), "0.1234567");
    // 1e-7 is shown in exponent form with a two-digit exponent.
    EXPECT_EQ(display_text(ours.rows[1][0]), "1e-07");

    // An export of all rows takes the same exact values.
    struct Collect : RowSink {
        // Collect keeps every streamed row so it can be compared cell by cell with what run
        // returned.
        std::vector<Row> rows;
        vesk::Status begin(const std::vector<std::string>&) override { return {}; }
        vesk::Status row(const Row& row) override {
            rows.push_back(row);
            return {};
        }
    } sink;
    // Finished means the stream delivered all its rows to the sink; the error text is streamed
    // only for the failure message.
    const StreamOutcome streamed = connection_->stream("SELECT f, d FROM r ORDER BY id", sink);
    EXPECT_EQ(streamed.kind, StreamOutcome::Kind::Finished) << streamed.error;
    ASSERT_EQ(sink.rows.size(), 5u);
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(sink.rows[row][0], ours.rows[row][0]) << row;
        EXPECT_EQ(sink.rows[row][1], ours.rows[row][1]) << row;
    }

    // Every other column reads the same through either protocol: the same row with and without a real.
    const std::string others =
        "CAST(18446744073709551615 AS UNSIGNED), 12.50, DATE '2023-05-01', TIMESTAMP '2023-05-01 "
        "10:00:00.25', "
        "CAST('-36:05:01' AS TIME), X'FF00FE', 'héllo', JSON_OBJECT('a', 1), NULL, b5, -7, 2024";
    // The two selects differ only by the trailing DOUBLE column d, which puts a real in the
    // result.
    QueryResult with_real = exec("SELECT " + others + ", d FROM r WHERE id = 1");
    QueryResult text_only = exec("SELECT " + others + " FROM r WHERE id = 1");
    ASSERT_EQ(with_real.rows.size(), 1u);
    ASSERT_EQ(text_only.rows.size(), 1u);
    // Copying and then dropping the last cell removes d, so the rest must equal the row read
    // without it.
    Row without_real = with_real.rows[0];
    without_real.pop_back();
    EXPECT_EQ(without_real, text_only.rows[0]);
}

// RunOptions{true} lets a read stop at kMaxResultRows and set truncated. Row 2 is seq 3, and 3 /
// 3e0 divides by a double literal, which gives the double 1.0.
TEST_F(MysqlEngine, APreparedReadStopsAtTheBoundsAndLeavesTheConnectionUsable) {
    QueryOutcome outcome = connection_->run("SELECT seq, seq / 3e0 FROM seq_1_to_200000", RunOptions{true});
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->rows.size(), kMaxResultRows);
    EXPECT_TRUE(outcome->truncated);
    EXPECT_EQ(outcome->rows[2], (Row{std::int64_t{3}, 1.0}));
    // A statement that may write runs to its end: its first rows are kept, the rest read and dropped.
    QueryOutcome whole = connection_->run("SELECT seq, seq / 3e0 FROM seq_1_to_3000", RunOptions{false});
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->rows.size(), kMaxResultRows);
    EXPECT_TRUE(whole->truncated);
    QueryResult after = exec("SELECT 41 + 1");
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0][0], Cell{std::int64_t{42}});
}

// A SELECT shows only the first result's column "a". UPDATE matches the rows with a > 1, which are
// 2 and 3, so rows_affected is 2 and returns_rows is false.
TEST_F(MysqlEngine, MultiStatementTextShowsTheFirstResultAndConsumesTheRest) {
    exec("CREATE TABLE t (a INT)");
    exec("INSERT INTO t VALUES (1), (2), (3)");
    QueryResult first = exec("SELECT 1 AS a; SELECT 2 AS b, 3 AS c");
    EXPECT_EQ(first.columns, std::vector<std::string>{"a"});
    QueryResult updated = exec("UPDATE t SET a = a + 10 WHERE a > 1; SELECT * FROM t");
    EXPECT_EQ(updated.rows_affected, 2u);
    EXPECT_FALSE(updated.returns_rows);
    EXPECT_EQ(count("t"), 3);
}

// Every statement of a text runs and every result is read, past the row bounds too; a failure names its
// statement and is never shown as success.
TEST_F(MysqlEngine, EveryStatementRunsAndAnyFailureIsReportedWithItsNumber) {
    exec("CREATE TABLE big (a INT)");
    exec("INSERT INTO big SELECT seq FROM seq_1_to_5000");
    exec("CREATE TABLE t2 (a INT)");
    exec("INSERT INTO t2 VALUES (1)");
    struct Case {
        std::string sql;
        std::string error;  ///< empty: the text succeeds
        std::string check;  ///< a count that shows the later statements ran
        std::int64_t expected = 0;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM big; UPDATE t2 SET a = 2", "", "SELECT COUNT(*) FROM t2 WHERE a = 2", 1},
        {"INSERT INTO t2 VALUES (3); INSERT INTO nowhere VALUES (1)",
         "Statement 2 of 2 failed: Table '" + database_ + ".nowhere' doesn't exist",
         "SELECT COUNT(*) FROM t2 WHERE a = 3", 1},
        {"SELECT 1; SELECT * FROM missing",
         "Statement 2 of 2 failed: Table '" + database_ + ".missing' doesn't exist", "SELECT 1", 1},
        {"SELECT 1; SELEC 2; SELECT 3", "Statement 2 of 3 failed: You have an error in your SQL syntax",
         "SELECT 1", 1},
        {"SELECT * FROM big; SELECT * FROM big; INSERT INTO t2 VALUES (4)", "",
         "SELECT COUNT(*) FROM t2 WHERE a = 4", 1},
    };
    // The error is matched as a prefix because the server's message goes on past it, for example
    // the syntax error's "near ..." part.
    for (const Case& c : cases) {
        const QueryOutcome outcome = connection_->run(c.sql);
        if (c.error.empty()) {
            EXPECT_TRUE(outcome.ok()) << c.sql << ": " << outcome.error().message;
            if (outcome.ok()) EXPECT_TRUE(outcome->truncated) << c.sql << ": the first result is shown, cut";
        } else {
            ASSERT_FALSE(outcome.ok()) << c.sql;
            EXPECT_TRUE(outcome.error().message.starts_with(c.error)) << outcome.error().message;
        }
        // Checks after every case: for the failing INSERT case the first INSERT stays, so one row
        // has a = 3. The "SELECT 1" checks only show that the connection still answers. at()
        // throws on an empty result.
        EXPECT_EQ(exec(c.check).rows.at(0).at(0), Cell{c.expected}) << c.sql;
    }
}

// The relation-by-relation reading the whole-database queries replaced, kept here as the reference the
// catalog must equal record for record.
Catalog per_relation_catalog(MYSQL* connection, const std::string& database) {
    // A failing query records a failure and yields no rows, so that part of the catalog comes out
    // empty and the comparison reports it.
    const auto select = [connection](const std::string& sql, const std::vector<std::string>& params) {
        auto rows = mysql_select(connection, sql, params);
        EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error().message);
        return rows.ok() ? std::move(rows).value() : MysqlRows{};
    };
    const auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
    SchemaInfo schema{database, {}};
    auto tables = select(
        "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema "
        "= DATABASE() ORDER BY table_name",
        {});
    for (const auto& row : tables) {
        TableInfo& table = schema.tables.emplace_back();
        table.name = text(row[0]);
        table.is_view = text(row[1]) == "VIEW";
        auto columns = select(
            "SELECT column_name, column_type, is_nullable, column_key, column_default FROM "
            "information_schema.columns WHERE table_schema = DATABASE() AND table_name = "
            "? ORDER BY ordinal_position",
            {table.name});
        for (const auto& column : columns) {
            std::optional<std::string> default_value = column[4];
            // A default given as the text "NULL" counts as no default.
            if (default_value == "NULL") default_value.reset();
            // Fields in ColumnInfo order: name, type, default, not_null (is_nullable "NO"),
            // primary_key (column_key "PRI") and category.
            table.columns.push_back({text(column[0]), text(column[1]), default_value, text(column[2]) == "NO",
                                     text(column[3]) == "PRI", classify_type(text(column[1]))});
        }
        auto keys = select(
            "SELECT column_name, referenced_table_name, referenced_column_name, "
            "referenced_table_schema FROM information_schema.key_column_usage WHERE "
            "table_schema = DATABASE() AND table_name = ? AND referenced_table_name IS NOT "
            "NULL",
            {table.name});
        for (const auto& key : keys)
            table.foreign_keys.push_back({text(key[0]), text(key[1]), text(key[2]), text(key[3])});
        auto indexes = select(
            "SELECT index_name, non_unique, column_name FROM information_schema.statistics "
            "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY index_name, "
            "seq_in_index",
            {table.name});
        // Rows come ordered by index_name and then seq_in_index, so a new name starts an index.
        // Unique key pair (k1, k2) yields (pair, k1) and (pair, k2), which become one index with
        // columns {k1, k2}; non_unique "0" marks it unique.
        for (const auto& index : indexes) {
            if (table.indexes.empty() || table.indexes.back().name != text(index[0]))
                table.indexes.push_back({text(index[0]), text(index[1]) == "0", {}});
            table.indexes.back().columns.push_back(text(index[2]));
        }
    }
    return {schema};
}

// Compares the two catalogs in order, field by field. ASSERT on each size returns from this helper
// before a shorter vector is indexed. The row estimates and counts are not compared.
void expect_same_catalog(const Catalog& actual, const Catalog& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t s = 0; s < actual.size(); ++s) {
        EXPECT_EQ(actual[s].name, expected[s].name);
        ASSERT_EQ(actual[s].tables.size(), expected[s].tables.size());
        for (std::size_t t = 0; t < actual[s].tables.size(); ++t) {
            const TableInfo& got = actual[s].tables[t];
            const TableInfo& want = expected[s].tables[t];
            SCOPED_TRACE(got.name);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.is_view, want.is_view);
            ASSERT_EQ(got.columns.size(), want.columns.size());
            for (std::size_t c = 0; c < got.columns.size(); ++c) {
                EXPECT_EQ(got.columns[c].name, want.columns[c].name);
                EXPECT_EQ(got.columns[c].data_type, want.columns[c].data_type);
                EXPECT_EQ(got.columns[c].default_value, want.columns[c].default_value);
                EXPECT_EQ(got.columns[c].not_null, want.columns[c].not_null);
                EXPECT_EQ(got.columns[c].primary_key, want.columns[c].primary_key);
                EXPECT_EQ(got.columns[c].category, want.columns[c].category);
            }
            ASSERT_EQ(got.foreign_keys.size(), want.foreign_keys.size());
            for (std::size_t k = 0; k < got.foreign_keys.size(); ++k) {
                EXPECT_EQ(got.foreign_keys[k].column, want.foreign_keys[k].column);
                EXPECT_EQ(got.foreign_keys[k].referenced_table, want.foreign_keys[k].referenced_table);
                EXPECT_EQ(got.foreign_keys[k].referenced_column, want.foreign_keys[k].referenced_column);
                EXPECT_EQ(got.foreign_keys[k].referenced_schema, want.foreign_keys[k].referenced_schema);
            }
            ASSERT_EQ(got.indexes.size(), want.indexes.size());
            for (std::size_t i = 0; i < got.indexes.size(); ++i) {
                EXPECT_EQ(got.indexes[i].name, want.indexes[i].name);
                EXPECT_EQ(got.indexes[i].unique, want.indexes[i].unique);
                EXPECT_EQ(got.indexes[i].columns, want.indexes[i].columns);
            }
        }
    }
}

// The fixtures cover a composite unique key, a name needing backticks, a composite primary key, a
// two-column foreign key, one into another database, a self reference, a table with one column and
// a view.
TEST_F(MysqlEngine, WholeDatabaseCatalogEqualsTheRelationByRelationReading) {
    const std::string other = database_ + "_other";
    exec("CREATE DATABASE " + other);
    exec("CREATE TABLE " + other + ".remote (code CHAR(3) PRIMARY KEY)");
    exec("CREATE TABLE a_parent (id INT PRIMARY KEY, k1 INT, k2 INT, UNIQUE KEY pair (k1, k2))");
    exec(
        "CREATE TABLE `Mixed Case` (id BIGINT UNSIGNED AUTO_INCREMENT, at DATETIME DEFAULT "
        "CURRENT_TIMESTAMP, "
        "price DECIMAL(12,3) NOT NULL DEFAULT 1.5, flag BOOL, blobby BLOB, e ENUM('x','y') DEFAULT 'y', "
        "PRIMARY KEY (id), KEY z_last (price), KEY a_first (at, price))");
    exec(
        "CREATE TABLE child (id INT, part INT, k1 INT, k2 INT, parent_id INT, code CHAR(3), self_id INT, "
        "PRIMARY KEY (id, part), CONSTRAINT to_pair FOREIGN KEY (k1, k2) REFERENCES a_parent (k1, k2), "
        "CONSTRAINT to_parent FOREIGN KEY (parent_id) REFERENCES a_parent (id), "
        "CONSTRAINT to_remote FOREIGN KEY (code) REFERENCES " +
        other +
        ".remote (code), KEY self (self_id), CONSTRAINT to_self FOREIGN KEY (self_id) REFERENCES child "
        "(id))");
    exec("CREATE TABLE empty_one (only_column TEXT)");
    exec("CREATE VIEW v_children AS SELECT id, part FROM child");
    exec("INSERT INTO a_parent VALUES (1, 1, 1), (2, 1, 2)");
    // ANALYZE refreshes the statistics so that TABLE_ROWS reads 2 below.
    exec("ANALYZE TABLE a_parent");

    // A raw client connection on record_'s database supplies the reference reading, so DATABASE()
    // in those queries names the test database. connection_ supplies the catalog under test.
    auto connection = mysql_connect(mysql_options_from(record_));
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    expect_same_catalog(catalog.value(), per_relation_catalog(connection->get(), database_));
    // Dropped here through admin_ because TearDown drops only database_.
    admin_->run("DROP DATABASE IF EXISTS " + other);

    const TableInfo* child = find_table(catalog.value(), database_, "child");
    ASSERT_TRUE(child);
    // to_pair contributes one entry per column (k1, k2), and to_parent, to_remote and to_self one
    // each: 2 + 1 + 1 + 1 = 5.
    ASSERT_EQ(child->foreign_keys.size(), 5u);
    // The projection finds the foreign key whose column is "code".
    const auto remote = std::ranges::find(child->foreign_keys, "code", &ForeignKeyInfo::column);
    ASSERT_NE(remote, child->foreign_keys.end());
    EXPECT_EQ(remote->referenced_schema, other);
    EXPECT_EQ(remote->referenced_table, "remote");
    const TableInfo* parent = find_table(catalog.value(), database_, "a_parent");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->row_estimate, 2) << "TABLE_ROWS after ANALYZE";
    EXPECT_FALSE(parent->row_count) << "an estimate is never a count";
    const TableInfo* view = find_table(catalog.value(), database_, "v_children");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->row_estimate) << "a view's TABLE_ROWS is NULL: no estimate";
}

// admin_ was opened without a default database; its catalog must hold just one schema, "mysql",
// with no tables.
TEST_F(MysqlEngine, NoDefaultDatabaseGivesTheMysqlSchema) {
    auto catalog = admin_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog.value()[0].name, "mysql");
    EXPECT_TRUE(catalog.value()[0].tables.empty());
}

}  // namespace
}  // namespace db_client
