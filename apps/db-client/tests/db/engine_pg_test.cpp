#include "db/pg/engine_pg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "db/engine.h"
#include "db/server_test_support.h"
#include "db/sql_text.h"

namespace db_client {
namespace {

std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

// Each test works in a schema of its own, so test runs may overlap.
class PgEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = testing::server_record(Engine::Postgres);
        if (!record) GTEST_SKIP() << "DBC_PG_* not set";
        record_ = *record;
        connection_ = open();
        ASSERT_TRUE(connection_);
        schema_ = testing::unique_name("dbc_pg_");
        exec("CREATE SCHEMA " + schema_);
    }
    void TearDown() override {
        if (connection_) connection_->run("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }

    std::unique_ptr<PgConnection> open() {
        auto opened = PgConnection::open(record_);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
        return opened.ok() ? std::move(opened).value() : nullptr;
    }
    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    static QueryResult exec_on(PgConnection& connection, const std::string& sql) {
        QueryOutcome outcome = connection.run(sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }
    std::int64_t count(const std::string& table) {
        QueryResult result = exec("SELECT count(*) FROM " + schema_ + "." + table);
        return result.rows.empty() ? -1 : std::get<std::int64_t>(result.rows[0][0]);
    }
    const SchemaInfo* my_schema(const Catalog& catalog) {
        for (const auto& schema : catalog) {
            if (schema.name == schema_) return &schema;
        }
        return nullptr;
    }

    ConnectionRecord record_;
    std::unique_ptr<PgConnection> connection_;
    std::string schema_;
};

TEST_F(PgEngine, ConvertsEveryValueKind) {
    exec("CREATE TYPE " + schema_ + ".mood AS ENUM ('happy', 'sad')");
    struct Case {
        std::string expression;
        Cell expected;
    };
    const std::vector<Case> cases{
        {"0.99::numeric(10,2)", std::string("0.99")},
        {"1::numeric(10,2)", std::string("1.00")},
        {"0::numeric(10,3)", std::string("0.000")},
        {"12345678::numeric", std::string("12345678")},
        {"-0.5::numeric", std::string("-0.5")},
        {"'NaN'::numeric", std::string("NaN")},
        {"123456789012345678901234567890.000000000000000000001::numeric",
         std::string("123456789012345678901234567890.000000000000000000001")},
        {"'{1,NULL,3}'::int4[]", std::string("[1,NULL,3]")},
        {"'{}'::int4[]", std::string("[]")},
        {"'{{1,2},{3,4}}'::int4[]", std::string("<int4[]: 2-dimensional array unsupported>")},
        {"ARRAY['a b', NULL, 'ü']::text[]", std::string("[a b,NULL,ü]")},
        {"ARRAY[1.5, 0.1]::float8[]", std::string("[1.5,0.1]")},
        {"ARRAY[true, false]", std::string("[true,false]")},
        {"ARRAY['2014-05-02'::date]", std::string("[2014-05-02]")},
        {"ARRAY[1.50::numeric(4,2)]", std::string("[1.50]")},
        {"ARRAY['happy'::" + schema_ + ".mood]",
         std::string("<mood[]: unsupported array element type mood>")},
        {"'08:00:2b:01:02:03'::macaddr", std::string("<macaddr: binary value>")},
        {"'happy'::" + schema_ + ".mood", std::string("<mood: binary value>")},
        {"true", std::string("true")},
        {"false", std::string("false")},
        {"'\\x01020304'::bytea", BlobCell{4}},
        {"'{\"a\": 1,  \"b\": [1, 2]}'::json", std::string(R"({"a":1,"b":[1,2]})")},
        {"'{\"b\": [1, 2], \"a\": \"x y\"}'::jsonb", std::string(R"({"a":"x y","b":[1,2]})")},
        {"'2014-05-02'::date", std::string("2014-05-02")},
        {"'10:00:00'::time", std::string("10:00:00")},
        {"'10:00:00.25'::time", std::string("10:00:00.25")},
        {"'2023-05-01 10:00:00'::timestamp", std::string("2023-05-01 10:00:00")},
        {"'2023-05-01 12:00:00+02'::timestamptz", std::string("2023-05-01T10:00:00+00:00")},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
        {"7::int2", std::int64_t{7}},
        {"(-2147483648)::int4", std::int64_t{-2147483648LL}},
        {"9223372036854775807::int8", std::int64_t{9223372036854775807LL}},
        {"1.5::float4", 1.5},
        {"0.1::float8", 0.1},
        {"'abc'::varchar", std::string("abc")},
        {"'ab'::char(3)", std::string("ab ")},
        {"'name'::name", std::string("name")},
        {"NULL::int4", NullCell{}},
        {"NULL::macaddr", NullCell{}},
    };
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < cases.size(); ++i) select += (i ? ", " : "") + cases[i].expression;
    QueryResult result = exec(select);
    ASSERT_EQ(result.rows.size(), 1u);
    ASSERT_EQ(result.rows[0].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(result.rows[0][i], cases[i].expected)
            << cases[i].expression << " gave " << display_text(result.rows[0][i]);
    }
    EXPECT_TRUE(result.returns_rows);
    EXPECT_FALSE(result.rows_affected);
}

TEST_F(PgEngine, LongTextArrayIsCutWithTheSuffix) {
    QueryResult result = exec("SELECT array_agg(repeat('x', 100)) FROM generate_series(1, 200)");
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& text = std::get<std::string>(result.rows[0][0]);
    EXPECT_TRUE(text.ends_with("]… [truncated]")) << text.substr(text.size() - 20);
    EXPECT_LE(text.size(), kMaxCellTextBytes + kTruncatedSuffix.size());
}

TEST_F(PgEngine, StatementsWithoutRowsReportAffectedCounts) {
    exec("CREATE TABLE " + schema_ + ".t (a int)");
    QueryResult inserted = exec("INSERT INTO " + schema_ + ".t SELECT generate_series(1, 3)");
    EXPECT_FALSE(inserted.returns_rows);
    EXPECT_EQ(inserted.rows_affected, 3u);
    EXPECT_EQ(exec("UPDATE " + schema_ + ".t SET a = a + 1 WHERE a > 1").rows_affected, 2u);
    QueryResult empty = exec("  \n ");
    EXPECT_FALSE(empty.returns_rows);
    EXPECT_FALSE(empty.rows_affected);
    // Rows without columns are counted as they stream, none kept.
    QueryResult no_columns = exec("SELECT FROM generate_series(1, 200000)");
    EXPECT_FALSE(no_columns.returns_rows);
    EXPECT_EQ(no_columns.rows_affected, 200000u);
    EXPECT_TRUE(no_columns.rows.empty());
    QueryResult no_rows = exec("SELECT a FROM " + schema_ + ".t WHERE a > 100");
    EXPECT_TRUE(no_rows.returns_rows);
    EXPECT_EQ(no_rows.columns, std::vector<std::string>{"a"});
    EXPECT_TRUE(no_rows.rows.empty());
}

TEST_F(PgEngine, FailuresCarryTheServerTextAndPreparationPrefix) {
    const std::string prefix = "Only one SQL statement at a time is supported: ";
    const QueryOutcome two = connection_->run("SELECT 1; SELECT 2");
    ASSERT_FALSE(two.ok());
    EXPECT_TRUE(two.error().message.starts_with(prefix)) << two.error().message;
    const QueryOutcome syntax = connection_->run("SELEC 1");
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(syntax.error().message, prefix + "ERROR: syntax error at or near \"SELEC\"");
    const QueryOutcome runtime = connection_->run("SELECT 1 / (g - 5) FROM generate_series(1, 10) g");
    ASSERT_FALSE(runtime.ok());
    EXPECT_EQ(runtime.error().message, "ERROR: division by zero");
    // The connection stays usable after each failure.
    EXPECT_EQ(exec("SELECT 1").rows.size(), 1u);
}

TEST_F(PgEngine, RowBoundsKeepAThousandRows) {
    QueryResult exact = exec("SELECT g FROM generate_series(1, 1000) g");
    EXPECT_EQ(exact.rows.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
    QueryResult over = exec("SELECT g FROM generate_series(1, 1001) g");
    EXPECT_EQ(over.rows.size(), 1000u);
    EXPECT_TRUE(over.truncated);
    QueryResult wide = exec("SELECT repeat('x', 16000) FROM generate_series(1, 600)");
    EXPECT_EQ(wide.rows.size(), 524u);  // 524 × 16,000 bytes fit in 8 MiB, 525 do not
    EXPECT_TRUE(wide.truncated);
}

TEST_F(PgEngine, DeleteReturningIsNeverCancelledByTheBounds) {
    const std::string table = schema_ + ".doomed";
    exec("CREATE TABLE " + table + " (id int)");
    exec("INSERT INTO " + table + " SELECT generate_series(1, 5000)");
    QueryResult deleted = exec("DELETE FROM " + table + " RETURNING id");
    EXPECT_EQ(deleted.rows.size(), 1000u);
    EXPECT_TRUE(deleted.truncated);
    EXPECT_EQ(count("doomed"), 0);

    // Inside the user's transaction: neither a DELETE … RETURNING nor a plain SELECT is cancelled.
    exec("INSERT INTO " + table + " SELECT generate_series(1, 5000)");
    exec("BEGIN");
    QueryResult selected = exec("SELECT * FROM " + table);
    EXPECT_TRUE(selected.truncated);
    QueryResult deleted_in_transaction = exec("DELETE FROM " + table + " RETURNING id");
    EXPECT_TRUE(deleted_in_transaction.truncated);
    EXPECT_EQ(count("doomed"), 0);
    exec("COMMIT");
    EXPECT_EQ(count("doomed"), 0);
}

TEST_F(PgEngine, CatalogListsRelationsKeysIndexesAndCounts) {
    exec("CREATE TABLE " + schema_ +
         ".parent (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', note varchar(20))");
    exec("CREATE TABLE " + schema_ + ".child (id int, part int, parent_id int REFERENCES " + schema_ +
         ".parent (id), a int, b int, PRIMARY KEY (id, part))");
    exec("CREATE UNIQUE INDEX child_b_a ON " + schema_ + ".child (b, a)");
    exec("CREATE VIEW " + schema_ + ".names AS SELECT name FROM " + schema_ + ".parent");
    exec("CREATE TABLE " + schema_ + ".pair (x int, y int, UNIQUE (x, y))");
    exec("CREATE TABLE " + schema_ + ".pair_ref (p int, q int, FOREIGN KEY (q, p) REFERENCES " + schema_ +
         ".pair (x, y))");
    exec("INSERT INTO " + schema_ + ".parent (name) VALUES ('a'), ('b')");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    for (const auto& schema : catalog.value()) {
        EXPECT_NE(schema.name, "pg_catalog");
        EXPECT_NE(schema.name, "information_schema");
    }
    const SchemaInfo* schema = my_schema(catalog.value());
    ASSERT_TRUE(schema);
    ASSERT_EQ(schema->tables.size(), 5u);
    const TableInfo& child = schema->tables[0];
    const TableInfo& names = schema->tables[1];
    const TableInfo& parent = schema->tables[4];
    const TableInfo& pair_ref = schema->tables[3];
    EXPECT_EQ(child.name, "child");
    EXPECT_EQ(names.name, "names");
    EXPECT_TRUE(names.is_view);
    EXPECT_FALSE(parent.is_view);
    EXPECT_EQ(parent.row_count, 2);
    EXPECT_FALSE(names.row_count) << "server views are not counted: counting runs them";
    EXPECT_EQ(child.row_count, 0);

    ASSERT_EQ(parent.columns.size(), 3u);
    EXPECT_EQ(parent.columns[0].name, "id");
    EXPECT_TRUE(parent.columns[0].primary_key);
    EXPECT_TRUE(parent.columns[0].not_null);
    EXPECT_EQ(parent.columns[0].category, TypeCategory::Integer);
    EXPECT_TRUE(parent.columns[0].default_value.value_or("").starts_with("nextval("));
    EXPECT_EQ(parent.columns[1].data_type, "text");
    EXPECT_EQ(parent.columns[1].default_value, "'x'::text");
    EXPECT_TRUE(parent.columns[1].not_null);
    EXPECT_EQ(parent.columns[2].data_type, "character varying");
    EXPECT_FALSE(parent.columns[2].default_value);
    EXPECT_FALSE(parent.columns[2].not_null);
    EXPECT_FALSE(parent.columns[2].primary_key);

    std::vector<std::string> child_keys;
    for (const auto& column : child.columns) {
        if (column.primary_key) child_keys.push_back(column.name);
    }
    EXPECT_EQ(child_keys, (std::vector<std::string>{"id", "part"}));
    ASSERT_EQ(child.foreign_keys.size(), 1u);
    EXPECT_EQ(child.foreign_keys[0].column, "parent_id");
    EXPECT_EQ(child.foreign_keys[0].referenced_table, "parent");
    EXPECT_EQ(child.foreign_keys[0].referenced_column, "id");
    // A composite key pairs each local column with its own referenced column, in key order.
    ASSERT_EQ(pair_ref.foreign_keys.size(), 2u);
    EXPECT_EQ(pair_ref.foreign_keys[0].column, "q");
    EXPECT_EQ(pair_ref.foreign_keys[0].referenced_column, "x");
    EXPECT_EQ(pair_ref.foreign_keys[1].column, "p");
    EXPECT_EQ(pair_ref.foreign_keys[1].referenced_table, "pair");
    EXPECT_EQ(pair_ref.foreign_keys[1].referenced_column, "y");
    ASSERT_EQ(child.indexes.size(), 2u);
    EXPECT_EQ(child.indexes[0].name, "child_b_a");
    EXPECT_TRUE(child.indexes[0].unique);
    EXPECT_EQ(child.indexes[0].columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(child.indexes[1].name, "child_pkey");
    EXPECT_EQ(child.indexes[1].columns, (std::vector<std::string>{"id", "part"}));
}

// The catalog's columns and primary keys equal what the information schema reports relation by relation.
TEST_F(PgEngine, ColumnsAndPrimaryKeysEqualTheInformationSchemasPerRelation) {
    const std::string s = schema_;
    exec("CREATE DOMAIN " + s + ".positive AS int NOT NULL CHECK (VALUE > 0)");
    exec("CREATE DOMAIN " + s + ".int_list AS int[]");
    exec("CREATE TYPE " + s + ".mood AS ENUM ('happy', 'sad')");
    exec("CREATE TABLE " + s + ".varied (id bigserial, part int, p " + s + ".positive, l " + s +
         ".int_list, m " + s +
         ".mood DEFAULT 'sad', tags text[], name varchar(20) NOT NULL DEFAULT 'x', at timestamptz DEFAULT "
         "now(), "
         "twice int GENERATED ALWAYS AS (part * 2) STORED, n numeric(10,2), ts tsvector, PRIMARY KEY (part, "
         "id))");
    exec("ALTER TABLE " + s + ".varied DROP COLUMN n");
    exec("CREATE TABLE " + s + ".parted (k int PRIMARY KEY, v text) PARTITION BY RANGE (k)");
    exec("CREATE TABLE " + s + ".parted_low PARTITION OF " + s + ".parted FOR VALUES FROM (0) TO (10)");
    exec("CREATE VIEW " + s + ".view_of AS SELECT id, name FROM " + s + ".varied");
    exec("CREATE MATERIALIZED VIEW " + s + ".matview AS SELECT 1 AS one");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    const SchemaInfo* schema = my_schema(catalog.value());
    ASSERT_TRUE(schema);
    const auto text = [](const Cell& cell) -> std::optional<std::string> {
        if (const auto* value = std::get_if<std::string>(&cell)) return *value;
        return std::nullopt;
    };
    for (const TableInfo& table : schema->tables) {
        SCOPED_TRACE(table.name);
        // tc.table_schema and tc.table_name below; the bare names for the columns view.
        const std::string where =
            "table_schema = " + quote_with(s, '\'') + " AND table_name = " + quote_with(table.name, '\'');
        const std::string constraint_where = "tc.table_schema = " + quote_with(s, '\'') +
                                             " AND tc.table_name = " + quote_with(table.name, '\'');
        const QueryResult keys = exec(
            "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
            "information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name AND "
            "tc.constraint_schema = kcu.constraint_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND " +
            constraint_where);
        std::vector<std::string> key_names;
        for (const auto& row : keys.rows) key_names.push_back(text(row[0]).value_or(""));
        const QueryResult columns = exec(
            "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
            "WHERE " +
            where + " ORDER BY ordinal_position");
        ASSERT_EQ(table.columns.size(), columns.rows.size());
        for (std::size_t c = 0; c < columns.rows.size(); ++c) {
            const auto& row = columns.rows[c];
            const ColumnInfo& column = table.columns[c];
            EXPECT_EQ(column.name, text(row[0]));
            EXPECT_EQ(column.data_type, text(row[1]));
            EXPECT_EQ(column.not_null, text(row[2]) == "NO");
            EXPECT_EQ(column.default_value, text(row[3]));
            EXPECT_EQ(column.primary_key, std::ranges::find(key_names, column.name) != key_names.end());
        }
    }
    const TableInfo* varied = find_table(catalog.value(), s, "varied");
    ASSERT_TRUE(varied);
    EXPECT_EQ(varied->columns.size(), 10u) << "the dropped column is not listed";
    EXPECT_EQ(find_table(catalog.value(), s, "matview"), nullptr)
        << "the information schema lists no matviews";
}

TEST_F(PgEngine, ATableTooSlowToCountKeepsTheServersEstimate) {
    const std::string other = schema_ + "_other";
    exec("CREATE SCHEMA " + other);
    exec("CREATE TABLE " + other + ".remote (id int PRIMARY KEY)");
    exec("CREATE TABLE " + schema_ + ".busy (id int PRIMARY KEY, remote_id int REFERENCES " + other +
         ".remote (id))");
    exec("CREATE TABLE " + schema_ + ".never_analyzed (v int)");
    exec("INSERT INTO " + schema_ + ".busy (id) SELECT g FROM generate_series(1, 1234) g");
    exec("ANALYZE " + schema_ + ".busy");
    auto holder = open();
    ASSERT_TRUE(holder);
    exec_on(*holder, "BEGIN");
    exec_on(*holder, "LOCK TABLE " + schema_ + ".busy IN ACCESS EXCLUSIVE MODE");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    exec_on(*holder, "ROLLBACK");
    const TableInfo* busy = find_table(catalog.value(), schema_, "busy");
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->row_count) << "the count ran into the lock and its limit";
    EXPECT_EQ(busy->row_estimate, 1234) << "reltuples after ANALYZE";
    ASSERT_EQ(busy->foreign_keys.size(), 1u);
    EXPECT_EQ(busy->foreign_keys[0].referenced_schema, other);
    EXPECT_EQ(busy->foreign_keys[0].referenced_table, "remote");
    const TableInfo* never = find_table(catalog.value(), schema_, "never_analyzed");
    ASSERT_TRUE(never);
    EXPECT_FALSE(never->row_estimate) << "reltuples is -1 before the first ANALYZE: no estimate";
    EXPECT_EQ(never->row_count, 0);
    exec("DROP SCHEMA " + other + " CASCADE");
}

TEST_F(PgEngine, CountsThatFailAreAbsentAndLeaveTheConnectionUsable) {
    exec("CREATE TABLE " + schema_ + ".secret (a int)");
    exec("CREATE ROLE " + schema_ + "_reader");
    exec("GRANT USAGE ON SCHEMA " + schema_ + " TO " + schema_ + "_reader");
    // Visible to the role (it may insert) but not countable (it may not select).
    exec("GRANT INSERT ON " + schema_ + ".secret TO " + schema_ + "_reader");
    exec("SET ROLE " + schema_ + "_reader");
    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    const SchemaInfo* schema = my_schema(catalog.value());
    ASSERT_TRUE(schema);
    ASSERT_EQ(schema->tables.size(), 1u);
    EXPECT_FALSE(schema->tables[0].row_count);  // permission denied, dropped
    EXPECT_FALSE(connection_->transaction_state().open) << "the failed count's transaction was ended";
    EXPECT_EQ(exec("SELECT 1").rows.size(), 1u);
    exec("RESET ROLE");
    exec("DROP OWNED BY " + schema_ + "_reader");
    exec("DROP ROLE " + schema_ + "_reader");
}

TEST_F(PgEngine, AwkwardTableNamesAreQuotedNotExecuted) {
    const std::string quoted_schema = quote_with(schema_, '"');
    exec("CREATE TABLE " + quoted_schema + ".\"we\"\"ird\" (v int)");
    exec("INSERT INTO " + quoted_schema + ".\"we\"\"ird\" VALUES (7)");
    exec("CREATE TABLE " + quoted_schema + ".t (v int)");
    const std::string hostile = "x'); DROP TABLE t; --";
    exec("CREATE TABLE " + quoted_schema + "." + quote_with(hostile, '"') + " (v int)");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    const SchemaInfo* schema = my_schema(catalog.value());
    ASSERT_TRUE(schema);
    std::vector<std::string> names;
    for (const auto& table : schema->tables) names.push_back(table.name);
    EXPECT_EQ(names, (std::vector<std::string>{"t", "we\"ird", hostile}));
    EXPECT_EQ(schema->tables[2].row_count, 0);
    EXPECT_EQ(count("t"), 0);  // still there

    auto engine = open_connection(record_);
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    QueryOutcome page =
        run_statement(engine.value(), browse_statement(engine.value(), schema_, "we\"ird", 100, 0));
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0][0], Cell{std::int64_t{7}});
}

}  // namespace
}  // namespace db_client
