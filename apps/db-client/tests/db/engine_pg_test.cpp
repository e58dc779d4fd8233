/*
 * Tests the PostgreSQL connection against a live server from the configured record, and skips when
 * none is configured. The PgEngine fixture opens a connection and creates a uniquely named schema
 * per test, which TearDown drops with CASCADE. Tests check value decoding against expected cells
 * and against psql's output in two session time zones. They also cover the column kinds used for
 * local sorting, cell text cutting, reading through a cursor within the row bounds, error
 * positions, the catalog against information_schema, and row counts under a lock and a denied
 * permission. One plain TEST checks without_repeated_attempts on connection-error texts and needs
 * no server.
 */
#include "db/pg/engine_pg.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "db/engine.h"
#include "db/pg/pg_client.h"
#include "db/result_order.h"
#include "db/server_test_support.h"
#include "db/sql_text.h"

namespace db_client {
namespace {

// Gives "ok" for a success so a failure message can stream any outcome; error() is read only when
// ok() is false.
std::string outcome_text(const QueryOutcome& outcome) {
    return outcome.ok() ? "ok" : outcome.error().message;
}

// Each test works in a schema of its own, so test runs may overlap.
class PgEngine : public ::testing::Test {
  protected:
    // The connection opens first because the schema is created through it; the configured database
    // is used as it is and the schema lives inside it.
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
        // CASCADE removes the tables, types, domains and views each test creates in the schema;
        // the null check covers a skipped or failed SetUp.
        if (connection_) connection_->run("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }

    // Each call opens a separate session, which a test can use for a second client, for example to
    // hold a lock.
    std::unique_ptr<PgConnection> open() {
        auto opened = PgConnection::open(record_);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
        return opened.ok() ? std::move(opened).value() : nullptr;
    }
    QueryResult exec(const std::string& sql) { return exec_on(*connection_, sql); }
    // A text that only reads, run as the worker runs one: it may stop at the bounds.
    QueryResult read(const std::string& sql) {
        // Unlike exec, the result may be cut at kMaxResultRows with truncated set.
        QueryOutcome outcome = connection_->run(sql, RunOptions{true});
        EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }
    // Static so that it can run on a second connection from open() as well as on connection_.
    static QueryResult exec_on(PgConnection& connection, const std::string& sql) {
        QueryOutcome outcome = connection.run(sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome_text(outcome);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }
    // The catalog also lists the database's other schemas; returns nullptr when the test's schema
    // is not among them.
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

// Repeated attempt lines are dropped even after another line, and a hint stays with the attempt it
// follows. In "other, hint, refused, hint" both hints stay, while a repeated "other, hint" pair is
// dropped whole; empty text stays empty.
TEST(PgConnectionError, EachAttemptShowsOnce) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::string refused =
        "connection to server at \"db\" (10.0.0.1), port 5432 failed: FATAL:  password authentication failed";
    const std::string other = "connection to server at \"db\" (10.0.0.2), port 5432 failed: timeout expired";
    const std::string hint = "\tIs the server running on that host and accepting TCP/IP connections?";
    const Case cases[] = {
        {"the prefer retry's repeat", refused + "\n" + refused, refused},
        {"two hosts' failures", refused + "\n" + other, refused + "\n" + other},
        {"a repeat after another line", refused + "\n" + other + "\n" + refused, refused + "\n" + other},
        {"one line", refused, refused},
        {"two hosts keep their own hints", other + "\n" + hint + "\n" + refused + "\n" + hint,
         other + "\n" + hint + "\n" + refused + "\n" + hint},
        {"a repeated attempt with its hint", other + "\n" + hint + "\n" + other + "\n" + hint,
         other + "\n" + hint},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(without_repeated_attempts(c.text), c.shown);
    }
}

// All expressions go into one SELECT, so the cells arrive as one row in case order. numeric keeps
// its scale as text (1::numeric(10,2) gives "1.00"), and jsonb comes back normalized while json
// keeps its input. A single bool is text, but inside an array it is t and f.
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
        {"'{1,NULL,3}'::int4[]", std::string("{1,NULL,3}")},
        {"'{}'::int4[]", std::string("{}")},
        {"'{{1,2},{3,4}}'::int4[]", std::string("{{1,2},{3,4}}")},
        {"ARRAY['a b', NULL, 'ü']::text[]", std::string("{\"a b\",NULL,ü}")},
        {"ARRAY[1.5, 0.1]::float8[]", std::string("{1.5,0.1}")},
        {"ARRAY[true, false]", std::string("{t,f}")},
        {"ARRAY['2014-05-02'::date]", std::string("{2014-05-02}")},
        {"ARRAY[1.50::numeric(4,2)]", std::string("{1.50}")},
        {"ARRAY['happy'::" + schema_ + ".mood]", std::string("{happy}")},
        {"'08:00:2b:01:02:03'::macaddr", std::string("08:00:2b:01:02:03")},
        {"'happy'::" + schema_ + ".mood", std::string("happy")},
        {"'[1,5)'::int4range", std::string("[1,5)")},
        {"'10.1.0.0/16'::inet", std::string("10.1.0.0/16")},
        {"ROW(1, 'a b')", std::string("(1,\"a b\")")},
        {"'1 year 2 mons 3 days 04:05:06.5'::interval", std::string("1 year 2 mons 3 days 04:05:06.5")},
        {"'0044-03-15 BC'::date", std::string("0044-03-15 BC")},
        {"true", std::string("true")},
        {"false", std::string("false")},
        {"'\\x01020304'::bytea", BlobCell{4, std::string("\x01\x02\x03\x04")}},
        {"'{\"a\": 1,  \"b\": [1, 2]}'::json", std::string(R"({"a": 1,  "b": [1, 2]})")},
        {"'{\"b\": [1, 2], \"a\": \"x y\"}'::jsonb", std::string(R"({"a": "x y", "b": [1, 2]})")},
        {"'2014-05-02'::date", std::string("2014-05-02")},
        {"'10:00:00'::time", std::string("10:00:00")},
        {"'10:00:00.25'::time", std::string("10:00:00.25")},
        {"'2023-05-01 10:00:00'::timestamp", std::string("2023-05-01 10:00:00")},
        {"'2023-05-01 12:00:00+02'::timestamptz", std::string("2023-05-01 10:00:00+00")},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
        {"7::int2", std::int64_t{7}},
        {"(-2147483648)::int4", std::int64_t{-2147483648LL}},
        {"9223372036854775807::int8", std::int64_t{9223372036854775807LL}},
        {"1.5::float4", 1.5f},
        {"0.1::float4", 0.1f},
        {"0.1::float8", 0.1},
        {"1e-7::float8", 1e-7},
        {"'1.5e300'::float8", 1.5e300},
        {"'abc'::varchar", std::string("abc")},
        {"'ab'::char(3)", std::string("ab ")},
        {"'name'::name", std::string("name")},
        {"NULL::int4", NullCell{}},
        {"NULL::macaddr", NullCell{}},
    };
    // Set before the SELECT so that 12:00:00+02 reads as 10:00:00+00.
    exec("SET TimeZone = 'UTC'");
    std::string select = "SELECT ";
    // The first expression gets no leading comma.
    for (std::size_t i = 0; i < cases.size(); ++i) select += (i ? ", " : "") + cases[i].expression;
    QueryResult result = exec(select);
    ASSERT_EQ(result.rows.size(), 1u);
    ASSERT_EQ(result.rows[0].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(result.rows[0][i], cases[i].expected)
            << cases[i].expression << " gave " << display_text(result.rows[0][i]);
    }
    EXPECT_TRUE(result.returns_rows);
    // A SELECT reports rows and no affected count.
    EXPECT_FALSE(result.rows_affected);
}

// The fields psql prints for the last statement of `sql` (unaligned, tuples only, fields separated by NUL),
// run against the test server with psql's own defaults.
std::vector<std::string> psql_fields(const ConnectionRecord& record, const std::string& sql) {
    // The SQL goes to a temporary file; when it cannot be opened the failure is recorded and no
    // fields are returned.
    const std::string file = "/tmp/" + testing::unique_name("dbc_psql_") + ".sql";
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        EXPECT_NE(out, nullptr);
        if (out == nullptr) return {};
        std::fputs(sql.c_str(), out);
        std::fclose(out);
    }
    ::setenv("PGPASSWORD", record.password.c_str(), 1);
    // With PGTZ, PGDATESTYLE and PGOPTIONS unset, psql's session takes the server's defaults, and
    // the time zone comes only from the SET in the file.
    for (const char* name : {"PGTZ", "PGDATESTYLE", "PGOPTIONS"}) ::unsetenv(name);
    // -X skips the startup file, -A and -t print bare unaligned rows, -z separates fields with
    // NUL, and ON_ERROR_STOP makes a failed statement exit nonzero for the pclose check.
    const std::string command = "psql -X -q -A -t -z -v ON_ERROR_STOP=1 -h " + record.host + " -p " +
                                std::to_string(record.port) + " -U " + record.user + " -d " +
                                record.database + " -f " + file;
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    std::remove(file.c_str());
    // The row's final newline is removed so that it does not end up in the last field.
    if (output.ends_with('\n')) output.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    // n NUL bytes give n + 1 fields; empty output gives one empty field.
    for (std::size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(output.substr(start, end - start));
    fields.push_back(output.substr(start));
    return fields;
}

// What psql shows for a cell: blobs in the hex form, booleans as t and f, every other cell as its text.
std::string psql_text(const Cell& cell) {
    // Blobs use hex_bytes_text, and the text cells "true" and "false" become t and f as psql
    // prints bools. Every other non-text cell goes through display_text.
    if (const auto* blob = std::get_if<BlobCell>(&cell)) return hex_bytes_text(blob->bytes);
    if (const auto* text = std::get_if<std::string>(&cell)) {
        if (*text == "true") return "t";
        if (*text == "false") return "f";
        return *text;
    }
    return display_text(cell);
}

// Each zone is set on our session and also in psql's own session, since psql opens a separate
// connection, and every cell's text must match.
TEST_F(PgEngine, ValuesReadAsPsqlPrintsThemInEachSessionZone) {
    exec("CREATE TYPE " + schema_ + ".mood AS ENUM ('happy', 'sad')");
    const std::vector<std::string> expressions{
        "1e-7::float8",
        "0.1234567::float8",
        "'-0'::float8",
        "1e300::float8",
        "'NaN'::float8",
        "'Infinity'::float8",
        "'-Infinity'::float8",
        "1.7976931348623157e308::float8",
        "5e-324::float8",
        "0.1::float4",
        "1234567::float4",
        "'3.4028235e38'::float4",
        "'1.4e-45'::float4",
        "'-0'::float4",
        "9223372036854775807::int8",
        "repeat('9', 1000)::numeric",
        "-123.4500::numeric",
        "'\\xdeadbeef00'::bytea",
        "''::bytea",
        "'{\"a\": 1, \"b\": [true, null]}'::json",
        "'{\"b\": [1, 2], \"a\": \"x\"}'::jsonb",
        "ARRAY[1, 2, 3]",
        "ARRAY['x,y', NULL, 'q\"', '']",
        "'{{1,2},{3,4}}'::int4[]",
        "ARRAY['2024-01-01 10:00:00+00'::timestamptz]",
        "'2024-06-01 10:00:00+00'::timestamptz",
        "'2024-01-15 23:30:00.125+00'::timestamptz",
        "'0044-03-15 BC'::date",
        "'0044-03-15 12:00:00 BC'::timestamp",
        "'infinity'::timestamptz",
        "'10:00:00+02'::timetz",
        "'1 year 2 mons -3 days 04:05:06.789'::interval",
        "'-1 days +02:00:00'::interval",
        "'happy'::" + schema_ + ".mood",
        "'[2024-01-01,2024-02-01)'::daterange",
        "'(1.5,)'::numrange",
        "'08:00:2b:01:02:03'::macaddr",
        "'192.168.0.1/24'::inet",
        "'10.0.0.0/8'::cidr",
        "ROW(1, 'a b', NULL, 2.5)",
        "12.34::money",
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
        "'<a>x</a>'::xml",
        "true",
        "'x y'::char(5)",
    };
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < expressions.size(); ++i) select += (i ? ", " : "") + expressions[i];
    std::vector<std::string> timestamptz_texts;
    // Berlin is UTC+2 and St. John's is UTC-2:30 on 2024-06-01, so 10:00 UTC reads as 12:00+02 and
    // 07:30-02:30.
    for (const std::string zone : {"Europe/Berlin", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        const std::string set_zone = "SET TimeZone = '" + zone + "'";
        exec(set_zone);
        QueryResult ours = exec(select);
        const std::vector<std::string> theirs = psql_fields(record_, set_zone + ";\n" + select + ";\n");
        ASSERT_EQ(ours.rows.size(), 1u);
        ASSERT_EQ(theirs.size(), expressions.size());
        for (std::size_t i = 0; i < expressions.size(); ++i)
            EXPECT_EQ(psql_text(ours.rows[0][i]), theirs[i]) << expressions[i];
        // Index 25 is the '2024-06-01 10:00:00+00'::timestamptz expression.
        timestamptz_texts.push_back(psql_text(ours.rows[0][25]));
    }
    // The zone is the session's: the same instant reads differently in the two.
    EXPECT_EQ(timestamptz_texts,
              (std::vector<std::string>{"2024-06-01 12:00:00+02", "2024-06-01 07:30:00-02:30"}));
    // Numbers are numbers, not texts.
    QueryResult kinds = exec("SELECT 1e-7::float8, 0.1::float4, 7::int2");
    ASSERT_EQ(kinds.rows.size(), 1u);
    EXPECT_EQ(kinds.rows[0], (Row{1e-7, 0.1f, std::int64_t{7}}));
}

// The local sort reads the texts back as the kinds the server named.
TEST_F(PgEngine, ColumnKindsLetTheRowsHeldSortByValue) {
    // Row 0 has the BC date, 12:00+02 (10:00 UTC), 1 mon and NaN; row 1 has 0001-01-01, 11:00 UTC,
    // 29 days and 10.5.
    QueryResult result = exec(
        "SELECT d, t, i, n, s FROM (VALUES ('0044-03-15 BC'::date, '2024-06-01 12:00:00+02'::timestamptz, "
        "'1 mon'::interval, 'NaN'::numeric, 'x'), ('0001-01-01'::date, '2024-06-01 11:00:00+00', "
        "'29 days', 10.5, 'y')) AS v(d, t, i, n, s)");
    // As plain text the date column would sort "0001-01-01" before "0044-03-15 BC", and "1 mon"
    // would sort before "29 days"; the kinds make both sort by value.
    EXPECT_EQ(result.column_kinds,
              (std::vector<ColumnTextKind>{ColumnTextKind::Date, ColumnTextKind::Timestamptz,
                                           ColumnTextKind::Interval, ColumnTextKind::Decimal,
                                           ColumnTextKind::Plain}));
    // Only the four typed columns are checked; s is Plain.
    for (std::size_t column = 0; column < 4; ++column) {
        // Gives row indices in ascending order of the column's values.
        const std::vector<std::size_t> ascending = sorted_row_order(result, column, SortDirection::Ascending);
        // The BC date and the earlier instant are in row 0; 29 days and 10.5 (below NaN) in row 1.
        const std::vector<std::size_t> expected =
            column >= 2 ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0, 1};
        EXPECT_EQ(ascending, expected) << result.columns[column];
    }
}

TEST_F(PgEngine, LongTextArrayIsCutWithTheSuffix) {
    // 200 elements of 100 bytes make an array text of more than 20,000 bytes.
    QueryResult result = exec("SELECT array_agg(repeat('x', 100)) FROM generate_series(1, 200)");
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& text = std::get<std::string>(result.rows[0][0]);
    EXPECT_TRUE(text.starts_with("{")) << text.substr(0, 20);
    EXPECT_TRUE(is_cut_cell_text(text)) << text.substr(text.size() - 20);
    // The cut text holds at most kMaxCellTextBytes plus the suffix, and is_cut_cell_text
    // recognizes that ending.
    EXPECT_LE(text.size(), kMaxCellTextBytes + kTruncatedSuffix.size());
}

// Rows without columns are counted as they stream, none kept.
TEST_F(PgEngine, SelectWithoutColumnsCountsItsRowsAndKeepsNone) {
    // A select list with no columns yields 200000 empty rows, which are reported as an affected
    // count with returns_rows false and no rows kept.
    QueryResult no_columns = exec("SELECT FROM generate_series(1, 200000)");
    EXPECT_FALSE(no_columns.returns_rows);
    EXPECT_EQ(no_columns.rows_affected, 200000u);
    EXPECT_TRUE(no_columns.rows.empty());
}

// Rows outside a transaction are read through a cursor, and an early stop leaves neither the cursor nor a
// transaction behind. What a cursor cannot read runs as before: a data-modifying WITH (read to its end),
// SHOW, EXPLAIN, a failure while planning, and a cursor name the user already holds.
TEST_F(PgEngine, RowsAreReadThroughACursorWhereOneCanReadThem) {
    // The pg_cursors query is itself read through a cursor named dbc_rows, so that single row is
    // expected while no other cursor remains.
    const std::vector<Row> only_ours{{Cell{std::string("dbc_rows")}}};
    // Stopping a five-million-row read at the bounds must close its cursor and leave no
    // transaction open.
    EXPECT_TRUE(read("SELECT generate_series(1, 5000000)").truncated);
    EXPECT_FALSE(connection_->transaction_state().open);
    EXPECT_EQ(read("SELECT name FROM pg_cursors WHERE name <> ''").rows, only_ours);

    const std::string doomed = schema_ + ".doomed";
    exec("CREATE TABLE " + doomed + " (id int)");
    exec("INSERT INTO " + doomed + " SELECT generate_series(1, 5000)");
    // A data-modifying WITH runs to its end: only 1000 rows are shown, yet the count below shows
    // that all 5000 were deleted.
    QueryResult deleted = exec("WITH gone AS (DELETE FROM " + doomed + " RETURNING id) SELECT id FROM gone");
    EXPECT_EQ(deleted.rows.size(), 1000u);
    EXPECT_TRUE(deleted.truncated);
    EXPECT_EQ(exec("SELECT count(*) FROM " + doomed).rows, (std::vector<Row>{{Cell{std::int64_t{0}}}}));

    EXPECT_EQ(exec("SHOW client_encoding").rows, (std::vector<Row>{{Cell{std::string("UTF8")}}}));
    EXPECT_FALSE(exec("EXPLAIN ANALYZE SELECT 1").rows.empty());
    EXPECT_EQ(outcome_text(connection_->run("SELECT 1 / 0")), "ERROR: division by zero");
    // The error comes only at x = 500, after 499 rows have been produced, and is still reported as
    // the outcome instead of a partial result.
    EXPECT_EQ(outcome_text(connection_->run("SELECT 10 / (500 - x) FROM generate_series(1, 1000) x")),
              "ERROR: division by zero");

    exec("BEGIN");
    // WITH HOLD keeps the cursor after COMMIT, so the user holds dbc_rows outside any transaction.
    exec("DECLARE dbc_rows CURSOR WITH HOLD FOR SELECT 1");
    exec("COMMIT");
    // With the name taken, the read runs without a cursor and is still cut at 1000 rows. The
    // pg_cursors row that follows is the user's cursor.
    EXPECT_EQ(read("SELECT generate_series(1, 3000)").rows.size(), 1000u);
    EXPECT_EQ(read("SELECT name FROM pg_cursors WHERE name <> ''").rows, only_ours);
    // Inside the user's transaction, their cursor of the same name is left alone and theirs stays usable.
    exec("BEGIN");
    EXPECT_EQ(read("SELECT generate_series(1, 3000)").rows.size(), 1000u);
    EXPECT_TRUE(connection_->transaction_state().open);
    EXPECT_FALSE(connection_->transaction_state().failed);
    exec("ROLLBACK");
    // The held cursor survives the ROLLBACK and is closed here.
    exec("CLOSE dbc_rows");
    EXPECT_FALSE(connection_->transaction_state().open);
}

// nullopt both for a success and for an error without a position.
std::optional<std::size_t> position_of(const QueryOutcome& outcome) {
    return outcome.ok() ? std::nullopt : outcome.error().position;
}

// The messages themselves are checked by the shared engine suite; here, where the server stopped reading.
TEST_F(PgEngine, PreparationFailuresCarryWhereTheServerStopped) {
    // Positions count from 0, so a failure at the first word is 0.
    EXPECT_EQ(position_of(connection_->run("SELEC 1")), 0u);
    // Characters from the start of the text as given, trimmed white space included.
    const std::string accented = "  \n SELECT 'ü€' AS \"naïve\" FROM WHERE";
    const QueryOutcome late = connection_->run(accented);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "ERROR: syntax error at or near \"WHERE\"");
    // Positions count UTF-8 characters, not bytes: 32 characters precede WHERE, including the four
    // leading white-space characters, while the same text is 36 bytes because ü, € and ï take
    // extra bytes.
    EXPECT_EQ(late.error().position, utf8_char_count(accented.substr(0, accented.find("WHERE"))));
    // A failure while running has no position.
    EXPECT_EQ(position_of(connection_->run("SELECT 1 / 0")), std::nullopt);
    // The connection still answers after the failures.
    EXPECT_EQ(exec("SELECT 1").rows.size(), 1u);
}

// The catalog's columns and primary keys equal what the information schema reports relation by relation.
TEST_F(PgEngine, ColumnsAndPrimaryKeysEqualTheInformationSchemasPerRelation) {
    const std::string s = schema_;
    // The fixtures cover a NOT NULL domain, an array domain, an enum, bigserial, a generated
    // column, a dropped column, a partitioned table with a partition, a view and a materialized
    // view.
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
    // String cells give their text and any other cell gives nullopt, so a NULL column_default
    // equals an absent default.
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
        // The information schema's columns, with a built-in type named as declared (length, precision and
        // scale), the way the structure view shows it.
        const QueryResult columns = exec(
            "SELECT column_name, CASE WHEN data_type IN ('ARRAY', 'USER-DEFINED') OR domain_name IS NOT NULL "
            "THEN data_type ELSE format_type(a.atttypid, a.atttypmod) END, is_nullable, column_default "
            "FROM information_schema.columns JOIN pg_attribute a ON a.attrelid = "
            "format('%I.%I', table_schema, table_name)::regclass AND a.attname = column_name WHERE " +
            where + " ORDER BY ordinal_position");
        ASSERT_EQ(table.columns.size(), columns.rows.size());
        for (std::size_t c = 0; c < columns.rows.size(); ++c) {
            const auto& row = columns.rows[c];
            const ColumnInfo& column = table.columns[c];
            EXPECT_EQ(column.name, text(row[0]));
            EXPECT_EQ(column.data_type, text(row[1]));
            EXPECT_EQ(column.not_null, text(row[2]) == "NO");
            EXPECT_EQ(column.default_value, text(row[3]));
            // A column is a key column when the PRIMARY KEY constraint lists it; for varied that
            // is part and id.
            EXPECT_EQ(column.primary_key, std::ranges::find(key_names, column.name) != key_names.end());
        }
    }
    const TableInfo* varied = find_table(catalog.value(), s, "varied");
    ASSERT_TRUE(varied);
    // varied declares 11 columns, and dropping n leaves 10.
    EXPECT_EQ(varied->columns.size(), 10u) << "the dropped column is not listed";
    EXPECT_EQ(find_table(catalog.value(), s, "matview"), nullptr)
        << "the information schema lists no matviews";
}

// A second session holds an ACCESS EXCLUSIVE lock on busy while the catalog is loaded and counted.
// busy then has no count but keeps its ANALYZE estimate, and never_analyzed has no estimate but
// counts 0.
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
    // The lock lasts until the ROLLBACK below, so it covers both load_catalog and count_rows.
    exec_on(*holder, "BEGIN");
    exec_on(*holder, "LOCK TABLE " + schema_ + ".busy IN ACCESS EXCLUSIVE MODE");

    auto catalog = connection_->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection_->count_rows(catalog.value(), CountLimits{}, {}));
    // The lock is released before TearDown, whose DROP SCHEMA would otherwise wait on it.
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
    // TearDown drops only schema_, so this schema goes here; CASCADE also removes busy's foreign
    // key into it.
    exec("DROP SCHEMA " + other + " CASCADE");
}

TEST_F(PgEngine, CountsThatFailAreAbsentAndLeaveTheConnectionUsable) {
    exec("CREATE TABLE " + schema_ + ".secret (a int)");
    // Roles belong to the whole server, so the name derives from the unique schema to stay
    // distinct across runs.
    exec("CREATE ROLE " + schema_ + "_reader");
    exec("GRANT USAGE ON SCHEMA " + schema_ + " TO " + schema_ + "_reader");
    // Visible to the role (it may insert) but not countable (it may not select).
    exec("GRANT INSERT ON " + schema_ + ".secret TO " + schema_ + "_reader");
    // The catalog and the counts then run with the reader's rights: the table is listed, but
    // counting it is denied.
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
    // The role is reset first because the active role cannot be dropped. DROP OWNED BY revokes its
    // grants so that DROP ROLE can succeed.
    exec("RESET ROLE");
    exec("DROP OWNED BY " + schema_ + "_reader");
    exec("DROP ROLE " + schema_ + "_reader");
}

}  // namespace
}  // namespace db_client
