#include "db/mysql/engine_mysql.h"

#include <gtest/gtest.h>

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

// A text of several statements shows the first result; every further result is read, so the connection
// answers the next statement.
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

TEST_F(MysqlEngine, NoDefaultDatabaseGivesTheMysqlSchema) {
    auto catalog = admin_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog.value()[0].name, "mysql");
    EXPECT_TRUE(catalog.value()[0].tables.empty());
}

}  // namespace
}  // namespace db_client
