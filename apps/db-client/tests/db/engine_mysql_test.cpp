#include "db/mysql/engine_mysql.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/engine.h"
#include "db/server_test_support.h"

namespace db_client {
namespace {

std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

std::unique_ptr<MysqlConnection> open_or_fail(const ConnectionRecord& record) {
    auto opened = MysqlConnection::open(record);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    return opened.ok() ? std::move(opened).value() : nullptr;
}

QueryResult exec_on(MysqlConnection& connection, const std::string& sql) {
    QueryOutcome outcome = connection.run(sql);
    EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
    return outcome.ok() ? std::move(outcome).value() : QueryResult{};
}

// Each test works in a database of its own, so test runs may overlap.
class MysqlEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = testing::server_record(Engine::Mysql);
        if (!record) GTEST_SKIP() << "DBC_MYSQL_* not set";
        database_ = testing::unique_name("dbc_my_");
        record->database.clear();
        admin_ = open_or_fail(*record);
        ASSERT_TRUE(admin_);
        exec_on(*admin_, "CREATE DATABASE " + database_);
        record_ = *record;
        record_.database = database_;
        connection_ = open_or_fail(record_);
        ASSERT_TRUE(connection_);
    }
    void TearDown() override {
        if (admin_) admin_->run("DROP DATABASE IF EXISTS " + database_);
    }

    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    std::int64_t count(const std::string& table) {
        QueryResult result = exec("SELECT COUNT(*) FROM " + table);
        return result.rows.empty() ? -1 : std::get<std::int64_t>(result.rows[0][0]);
    }

    ConnectionRecord record_;
    std::unique_ptr<MysqlConnection> admin_;
    std::unique_ptr<MysqlConnection> connection_;
    std::string database_;
};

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
    const std::vector<Cell> expected{
        std::int64_t{4294967295LL},
        std::string("18446744073709551615"),
        std::string("0.99"),
        std::string("2023-05-01"),
        std::string("2023-05-01 10:00:00"),
        std::string("2023-05-01 10:00:00.250000"),
        std::string("-36:05:01"),
        BlobCell{3},
        std::string("plain text"),
        std::int64_t{-128},
        std::int64_t{7},
        std::int64_t{-8388608},
        std::int64_t{INT64_MIN},
        std::int64_t{2024},
        1.5,
        0.1,
        std::string(R"({"a": [1, 2]})"),
        std::string("héllo"),
        NullCell{},
    };
    ASSERT_EQ(result.rows[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.rows[0][i], expected[i])
            << result.columns[i] << " gave " << display_text(result.rows[0][i]);
    }
    EXPECT_EQ(result.columns.front(), "u");
    EXPECT_EQ(display_text(result.rows[0][1]), "18446744073709551615");
}

TEST_F(MysqlEngine, StatementsWithoutRowsAndMultiStatementTexts) {
    exec("CREATE TABLE t (a INT)");
    QueryResult inserted = exec("INSERT INTO t VALUES (1), (2), (3)");
    EXPECT_FALSE(inserted.returns_rows);
    EXPECT_EQ(inserted.rows_affected, 3u);
    QueryResult first = exec("SELECT 1 AS a; SELECT 2 AS b, 3 AS c");
    EXPECT_EQ(first.columns, std::vector<std::string>{"a"});
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0][0], Cell{std::int64_t{1}});
    QueryResult updated = exec("UPDATE t SET a = a + 10 WHERE a > 1; SELECT * FROM t");
    EXPECT_EQ(updated.rows_affected, 2u);
    // Every further result was consumed: the connection answers the next statement.
    EXPECT_EQ(count("t"), 3);
    QueryResult empty = exec(" \t\n");
    EXPECT_FALSE(empty.returns_rows);
    EXPECT_FALSE(empty.rows_affected);
    const QueryOutcome failed = connection_->run("SELEC 1");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message.find("You have an error in your SQL syntax"), std::string::npos)
        << failed.error().message;
    EXPECT_EQ(count("t"), 3);
}

TEST_F(MysqlEngine, RowBoundsKeepAThousandRows) {
    QueryResult exact = exec("SELECT seq FROM seq_1_to_1000");
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
    // Just over the bound, repeatedly: a kill that lands after the statement ended must not hit the next one.
    for (int i = 0; i < 20; ++i) {
        QueryResult over = exec("SELECT seq FROM seq_1_to_1001");
        EXPECT_EQ(over.rows.size(), 1000u);
        EXPECT_TRUE(over.truncated);
        EXPECT_EQ(exec("SELECT 42").rows.at(0).at(0), Cell{std::int64_t{42}});
    }
}

TEST_F(MysqlEngine, DeleteReturningIsNeverCancelledByTheBounds) {
    exec("CREATE TABLE doomed (id INT)");
    exec("INSERT INTO doomed SELECT seq FROM seq_1_to_5000");
    QueryResult deleted = exec("DELETE FROM doomed RETURNING id");
    EXPECT_EQ(deleted.rows.size(), 1000u);
    EXPECT_TRUE(deleted.truncated);
    EXPECT_EQ(count("doomed"), 0);

    exec("INSERT INTO doomed SELECT seq FROM seq_1_to_5000");
    exec("START TRANSACTION");
    QueryResult deleted_in_transaction = exec("DELETE FROM doomed RETURNING id");
    EXPECT_TRUE(deleted_in_transaction.truncated);
    EXPECT_EQ(count("doomed"), 0);
    exec("COMMIT");
    EXPECT_EQ(count("doomed"), 0);
}

TEST_F(MysqlEngine, CatalogListsTablesKeysIndexesAndCounts) {
    exec(
        "CREATE TABLE parent (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(20) NOT NULL DEFAULT 'x', note "
        "TEXT)");
    exec(
        "CREATE TABLE child (id INT, part INT, parent_id INT, a INT, b INT, PRIMARY KEY (id, part), "
        "UNIQUE KEY child_b_a (b, a), FOREIGN KEY (parent_id) REFERENCES parent (id))");
    exec("CREATE VIEW names AS SELECT name FROM parent");
    exec("INSERT INTO parent (name) VALUES ('a'), ('b')");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    ASSERT_EQ(catalog->size(), 1u);
    const SchemaInfo& schema = catalog.value()[0];
    EXPECT_EQ(schema.name, database_);
    ASSERT_EQ(schema.tables.size(), 3u);
    const TableInfo& child = schema.tables[0];
    const TableInfo& names = schema.tables[1];
    const TableInfo& parent = schema.tables[2];
    EXPECT_EQ(child.name, "child");
    EXPECT_TRUE(names.is_view);
    EXPECT_FALSE(names.row_count) << "server views are not counted: counting runs them";
    EXPECT_EQ(parent.row_count, 2);
    EXPECT_EQ(child.row_count, 0);

    ASSERT_EQ(parent.columns.size(), 3u);
    EXPECT_EQ(parent.columns[0].data_type, "int(11)");
    EXPECT_TRUE(parent.columns[0].primary_key);
    EXPECT_TRUE(parent.columns[0].not_null);
    EXPECT_FALSE(parent.columns[0].default_value);
    EXPECT_EQ(parent.columns[1].default_value, "'x'");
    EXPECT_EQ(parent.columns[1].category, TypeCategory::Text);
    EXPECT_FALSE(parent.columns[2].default_value);  // nullable without a default: the server says NULL
    EXPECT_FALSE(parent.columns[2].not_null);

    std::vector<std::string> child_keys;
    for (const auto& column : child.columns) {
        if (column.primary_key) child_keys.push_back(column.name);
    }
    EXPECT_EQ(child_keys, (std::vector<std::string>{"id", "part"}));
    ASSERT_EQ(child.foreign_keys.size(), 1u);
    EXPECT_EQ(child.foreign_keys[0].column, "parent_id");
    EXPECT_EQ(child.foreign_keys[0].referenced_table, "parent");
    EXPECT_EQ(child.foreign_keys[0].referenced_column, "id");
    ASSERT_EQ(child.indexes.size(), 3u);
    // In the server's (case-insensitive) order of index names.
    EXPECT_EQ(child.indexes[0].name, "child_b_a");
    EXPECT_TRUE(child.indexes[0].unique);
    EXPECT_EQ(child.indexes[0].columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(child.indexes[1].name, "parent_id");
    EXPECT_FALSE(child.indexes[1].unique);
    EXPECT_EQ(child.indexes[2].name, "PRIMARY");
    EXPECT_TRUE(child.indexes[2].unique);
    EXPECT_EQ(child.indexes[2].columns, (std::vector<std::string>{"id", "part"}));
}

TEST_F(MysqlEngine, NoDefaultDatabaseGivesTheMysqlSchema) {
    auto catalog = admin_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog.value()[0].name, "mysql");
    EXPECT_TRUE(catalog.value()[0].tables.empty());
}

TEST_F(MysqlEngine, AwkwardTableNamesAreQuotedNotExecuted) {
    exec("CREATE TABLE `we``ird` (v INT)");
    exec("INSERT INTO `we``ird` VALUES (7)");
    exec("CREATE TABLE t (v INT)");
    const std::string hostile = "x'); DROP TABLE t; --";
    exec("CREATE TABLE " + quote_with(hostile, '`') + " (v INT)");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    std::vector<std::string> names;
    for (const auto& table : catalog.value()[0].tables) names.push_back(table.name);
    EXPECT_EQ(names, (std::vector<std::string>{"t", "we`ird", hostile}));
    EXPECT_EQ(catalog.value()[0].tables[2].row_count, 0);
    EXPECT_EQ(count("t"), 0);  // still there

    auto engine = open_connection(record_);
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    QueryOutcome page =
        run_statement(engine.value(), browse_statement(engine.value(), database_, "we`ird", 100, 0));
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0][0], Cell{std::int64_t{7}});
}

}  // namespace
}  // namespace db_client
