// Values written out and read back on each engine: the SQL INSERT export run against the real database
// gives back the same cells; the CSV export with empty NULL tells NULL from the empty string, and on
// PostgreSQL loads back through psql's \copy into the same cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/csv_export.h"
#include "db/engine.h"
#include "db/export_format.h"
#include "db/server_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

// Opens in binary mode so the bytes come back exactly as written, then copies the whole file
// through rdbuf.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads CSV records as written with empty NULL: a bare empty field is NULL (nullopt), a quoted one a text.
std::vector<std::vector<std::optional<std::string>>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::optional<std::string>>> records;
    std::vector<std::optional<std::string>> record;
    std::size_t i = 0;
    while (i < text.size()) {
        std::optional<std::string> field;
        // A quoted field: a doubled quote stands for one quote, a lone quote ends the field, and
        // line breaks inside are kept. Any other field is taken as a bare empty field, that is
        // NULL, since the CSV export quotes every value it writes.
        if (text[i] == '"') {
            std::string value;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        value += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    value += text[i];
                }
            }
            field = std::move(value);
        }
        record.push_back(std::move(field));
        // A comma moves to the next field and a line break closes the record. For example,
        // "a",,"b" followed by a line break gives {"a", nullopt, "b"}. A last record without a
        // closing line break is never added.
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (i < text.size() && text[i] == '\n') {
            ++i;
            records.push_back(std::move(record));
            record.clear();
        }
    }
    return records;
}

// Runs each test on every engine. SQLite gets a new file. The servers need the test settings or
// the test is skipped, and each run works in its own uniquely named database (MySQL) or schema
// (PostgreSQL), so runs do not share tables. SetUp fills src with five rows.
class ExportRoundTrip : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (engine() == Engine::Sqlite) {
            record_ = testing::sqlite_file_record(dir_.new_database("round.db"));
        } else {
            auto record = testing::server_record(engine());
            if (!record) GTEST_SKIP() << "test server variables not set";
            record_ = *record;
            scratch_ = testing::unique_name(engine() == Engine::Mysql ? "dbc_rt_" : "dbc_rtpg_");
            admin_exec(engine() == Engine::Mysql ? "CREATE DATABASE " + scratch_
                                                 : "CREATE SCHEMA " + scratch_);
            // MySQL selects the scratch through the connection's database. PostgreSQL does it with
            // search_path below, after the connection is open.
            if (engine() == Engine::Mysql) record_.database = scratch_;
        }
        auto opened = open_connection(record_);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        connection_ = std::move(opened).value();
        if (engine() == Engine::Postgres) exec("SET search_path TO " + scratch_);
        // The connection must be open first, because exec runs on connection_.
        create_table("src");
        for (const std::string& insert : source_rows()) exec(insert);
    }

    void TearDown() override {
        // The test connection is closed before the scratch is dropped over a separate admin
        // connection. An empty scratch_ means SQLite, or a skip before any scratch was made, so
        // there is nothing to drop.
        connection_.reset();
        if (scratch_.empty()) return;
        admin_exec(engine() == Engine::Mysql ? "DROP DATABASE IF EXISTS " + scratch_
                                             : "DROP SCHEMA IF EXISTS " + scratch_ + " CASCADE");
    }

    Engine engine() const { return GetParam(); }

    // Opens a new connection for each call. For MySQL it clears the database, because the scratch
    // does not exist yet when it is created and is being removed when it is dropped. The ASSERTs
    // here return only from this helper.
    void admin_exec(const std::string& sql) {
        ConnectionRecord admin = record_;
        if (engine() == Engine::Mysql) admin.database.clear();
        auto opened = open_connection(admin);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        const QueryOutcome outcome = run_statement(opened.value(), sql);
        ASSERT_TRUE(outcome.ok()) << sql << ": " << outcome.error().message;
    }

    // A failed statement is recorded as a non-fatal failure and gives an empty result, so later
    // checks on row counts fail too.
    QueryResult exec(const std::string& sql) {
        QueryOutcome outcome = run_statement(*connection_, sql);
        EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
        return outcome.ok() ? std::move(outcome).value() : QueryResult{};
    }

    // The same seven columns on each engine. r4 is a 4-byte real on PostgreSQL (float4) and MySQL
    // (FLOAT). DECIMAL(40,20) has room for the 20 fraction digits of 12345.67890123456789012345
    // and of 1e-20.
    void create_table(const std::string& name) {
        switch (engine()) {
            case Engine::Postgres:
                exec("CREATE TABLE " + name +
                     " (id int PRIMARY KEY, r8 float8, r4 float4, t text, b bytea, d numeric, j jsonb)");
                break;
            case Engine::Mysql:
                exec("CREATE TABLE " + name +
                     " (id INT PRIMARY KEY, r8 DOUBLE, r4 FLOAT, t TEXT, b BLOB, d DECIMAL(40,20), j JSON)");
                break;
            case Engine::Sqlite:
                exec("CREATE TABLE " + name +
                     " (id INTEGER PRIMARY KEY, r8 REAL, r4 REAL, t TEXT, b BLOB, d NUMERIC, j TEXT)");
                break;
        }
    }

    // Extremes of each kind: tiny and huge doubles, a 4-byte real that a double would show longer, quotes,
    // backslashes, tabs and line breaks, bytes that are not text, the empty string beside NULL.
    std::vector<std::string> source_rows() const {
        const bool pg = engine() == Engine::Postgres;
        const bool my = engine() == Engine::Mysql;
        // PostgreSQL writes bytes as a '\x…'::bytea literal and the others as X'…'. MySQL needs
        // the backslash doubled to store a single one. The \t and \n in the C++ string are a real
        // tab and line break in the SQL.
        const std::string bytes = pg ? "'\\x00ff10'::bytea" : "X'00FF10'";
        const std::string no_bytes = pg ? "'\\x'::bytea" : "X''";
        const std::string backslash = my ? "'C:\\\\temp\ttab\nline'" : "'C:\\temp\ttab\nline'";
        return {
            "INSERT INTO src VALUES (1, 1e-7, 0.1, 'it''s \"q\"', " + bytes +
                ", 12345.67890123456789012345, '{\"a\": [1, 2.5]}')",
            "INSERT INTO src VALUES (2, 0.1234567, 1.5, '', " + no_bytes + ", -0.5, NULL)",
            "INSERT INTO src VALUES (3, 1e300, 3.25, " + backslash + ", NULL, 0, '[]')",
            "INSERT INTO src VALUES (4, NULL, NULL, NULL, NULL, NULL, NULL)",
            "INSERT INTO src VALUES (5, -2.5e-300, -0.125, 'NULL', " + bytes + ", 1e-20, '{}')",
        };
    }

    // Ordering by id lets rows be compared by index with the source.
    QueryResult select_all(const std::string& table) {
        return exec("SELECT * FROM " + table + " ORDER BY id");
    }

    testing::TempDir dir_;
    ConnectionRecord record_;
    std::string scratch_;
    std::optional<EngineConnection> connection_;
};

INSTANTIATE_TEST_SUITE_P(Engines, ExportRoundTrip,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         testing::engine_name);

TEST_P(ExportRoundTrip, InsertStatementsWriteBackTheSameValues) {
    const QueryResult source = select_all("src");
    ASSERT_EQ(source.rows.size(), 5u);
    // 1e-7 comes back as exactly that double. The 4-byte 0.1 shows as "0.1" and not as its longer
    // widened value.
    EXPECT_EQ(source.rows[0][1], Cell{1e-7});
    EXPECT_EQ(display_text(source.rows[0][2]), "0.1");

    ExportOptions options;
    options.format = ExportFormat::SqlInsert;
    options.engine = engine();
    // The statements name only dst. They run on the test connection, where search_path or the
    // selected database points at the scratch.
    options.table = "dst";
    const std::string path = dir_.file("rows.sql");
    Result<std::uint64_t> written = write_result(path, source, options);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(*written, 5u);

    create_table("dst");
    std::istringstream statements(read_file(path));
    // getline drops the line break, so a line that does not end a statement gets its '\n' back
    // before the next line is added. This keeps row 3's text, which holds a line break, intact. It
    // relies on no text ending a line with ");".
    for (std::string line, statement; std::getline(statements, line);) {
        statement += line;
        // A statement ends with ");" at a line end; a text with a line break spans lines.
        if (!statement.ends_with(");")) {
            statement += '\n';
            continue;
        }
        exec(statement);
        statement.clear();
    }
    const QueryResult back = select_all("dst");
    ASSERT_EQ(back.rows.size(), source.rows.size());
    for (std::size_t r = 0; r < source.rows.size(); ++r) {
        for (std::size_t c = 0; c < source.columns.size(); ++c) {
            // Every cell must come back equal, including NULL, the empty string, blobs and extreme
            // doubles.
            EXPECT_EQ(back.rows[r][c], source.rows[r][c])
                << source.columns[c] << " of row " << r << ": " << display_text(back.rows[r][c]) << " vs "
                << display_text(source.rows[r][c]);
        }
    }
}

TEST_P(ExportRoundTrip, CsvWithEmptyNullTellsNullFromTheEmptyString) {
    const QueryResult source = select_all("src");
    ASSERT_EQ(source.rows.size(), 5u);
    ExportOptions options;
    // All other options keep their defaults; only NULL text is made empty.
    options.null_text = "";
    const std::string path = dir_.file("rows.csv");
    ASSERT_TRUE(write_result(path, source, options).ok());

    const auto records = parse_csv(read_file(path));
    // One more record than rows, for the header line.
    ASSERT_EQ(records.size(), source.rows.size() + 1);
    for (std::size_t r = 0; r < source.rows.size(); ++r) {
        ASSERT_EQ(records[r + 1].size(), source.columns.size());
        for (std::size_t c = 0; c < source.columns.size(); ++c) {
            const Cell& cell = source.rows[r][c];
            const std::optional<std::string>& field = records[r + 1][c];
            // A NULL cell must be a bare empty field, and every other cell a quoted field equal to
            // value_text of that cell.
            if (std::holds_alternative<NullCell>(cell)) {
                EXPECT_FALSE(field) << source.columns[c] << " of row " << r << " is NULL";
            } else {
                ASSERT_TRUE(field) << source.columns[c] << " of row " << r;
                EXPECT_EQ(*field, value_text(cell)) << source.columns[c] << " of row " << r;
            }
        }
    }
    // Row 2's text is the empty string and row 4's is NULL; row 5's is the word NULL.
    EXPECT_EQ(records[2][3], std::optional<std::string>(""));
    EXPECT_EQ(records[4][3], std::nullopt);
    EXPECT_EQ(records[5][3], std::optional<std::string>("NULL"));

    if (engine() != Engine::Postgres) return;
    // PostgreSQL's CSV reads a bare empty field as NULL and "" as the empty string: psql loads the file back.
    create_table("dst");
    ::setenv("PGPASSWORD", record_.password.c_str(), 1);
    // -X ignores any psqlrc. ON_ERROR_STOP makes a failed copy return a non-zero status. HEADER
    // true skips the header line. The table is named with the scratch schema because psql's
    // session has no search_path set.
    const std::string command = "psql -X -q -v ON_ERROR_STOP=1 -h " + record_.host + " -p " +
                                std::to_string(record_.port) + " -U " + record_.user + " -d " +
                                record_.database + " -c \"\\copy " + scratch_ + ".dst FROM '" + path +
                                "' WITH (FORMAT csv, HEADER true)\"";
    const int status = std::system(command.c_str());
    ::unsetenv("PGPASSWORD");
    ASSERT_EQ(status, 0) << "psql \\copy failed";
    const QueryResult back = select_all("dst");
    ASSERT_EQ(back.rows.size(), source.rows.size());
    // Rows loaded by \copy must equal the source rows whole, so NULL and the empty string stay
    // apart.
    for (std::size_t r = 0; r < source.rows.size(); ++r)
        EXPECT_EQ(back.rows[r], source.rows[r]) << "row " << r;
}

}  // namespace
}  // namespace db_client
