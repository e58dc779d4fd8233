/*
 * Exercises the SQLite connection directly: opening files, loading the catalog with its row
 * counts, running statements and converting their values, counting affected rows, and interrupting
 * a statement. The three helpers wrap opening, running and table lookup so that a failure records
 * a non-fatal test failure and hands back an empty value, and each test then ASSERTs on that value
 * before using it. Catalog tests call load_catalog, then pass count_rows into apply_row_counts
 * before reading any row_count, because counts are gathered apart from the catalog. Cancel tests
 * take a handle for a query id, fire it, and call query_ended before taking a handle for the next
 * id.
 */
#include "db/sqlite/engine_sqlite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/engine.h"
#include "db/test_support.h"

namespace db_client {
namespace {

using testing::TempDir;

// Returns nullptr after recording the error message when the open fails, so every caller must
// ASSERT_TRUE on the pointer before using it.
std::unique_ptr<SqliteConnection> open_or_fail(const ConnectionRecord& record) {
    auto opened = SqliteConnection::open(record);
    // The ternary keeps error() from being read on a successful result.
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    return opened.ok() ? std::move(opened).value() : nullptr;
}

// On failure records the SQL with the engine's message and returns a default QueryResult, so the
// test goes on against empty columns and rows rather than crashing.
QueryResult run_ok(SqliteConnection& connection, std::string_view sql) {
    QueryOutcome outcome = connection.run(sql);
    EXPECT_TRUE(outcome.ok()) << sql << ": " << (outcome.ok() ? "" : outcome.error().message);
    return outcome.ok() ? std::move(outcome).value() : QueryResult{};
}

// Linear search by exact name. When the name is absent it records a failure and returns a
// function-local static default TableInfo, so the returned reference stays valid and later checks
// fail on its empty fields instead of reading freed memory.
const TableInfo& table_named(const SchemaInfo& schema, const std::string& name) {
    for (const TableInfo& table : schema.tables) {
        if (table.name == name) return table;
    }
    ADD_FAILURE() << "no table " << name;
    static const TableInfo missing;
    return missing;
}

TEST(SqliteSample, CatalogListsViewFirstThenTablesWithCountsIndexesAndKeys) {
    auto connection = open_or_fail(testing::sample_record());
    ASSERT_TRUE(connection);
    auto catalog = connection->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    ASSERT_EQ(catalog->size(), 1u);
    // Row counts are not part of the loaded catalog; without apply_row_counts every row_count
    // would stay empty.
    apply_row_counts(catalog.value(), connection->count_rows(catalog.value(), CountLimits{}, {}));
    const SchemaInfo& main = catalog->front();
    EXPECT_EQ(main.name, "main");

    // The sample's one view comes first, then the tables in name order, each with its row count;
    // is_view is therefore expected only at index 0.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"track_catalog", 15}, {"albums", 8},   {"artists", 7}, {"customers", 6},
        {"genres", 6},         {"invoices", 7}, {"tracks", 15}};
    ASSERT_EQ(main.tables.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(main.tables[i].name, expected[i].first);
        EXPECT_EQ(main.tables[i].row_count, expected[i].second) << expected[i].first;
        EXPECT_EQ(main.tables[i].is_view, i == 0);
    }

    std::vector<std::string> index_names;
    for (const TableInfo& table : main.tables) {
        for (const IndexInfo& index : table.indexes) {
            // Indexes SQLite makes on its own for PRIMARY KEY and UNIQUE constraints are left out;
            // only declared indexes appear.
            EXPECT_FALSE(index.name.starts_with("sqlite_autoindex")) << index.name;
            index_names.push_back(index.name);
        }
    }
    // Sorted so the comparison checks which indexes exist across all tables, not the order tables
    // or indexes were listed in.
    std::sort(index_names.begin(), index_names.end());
    EXPECT_EQ(index_names,
              (std::vector<std::string>{"idx_albums_artist", "idx_customers_country", "idx_invoices_customer",
                                        "idx_tracks_album", "idx_tracks_genre"}));

    const TableInfo& tracks = table_named(main, "tracks");
    ASSERT_EQ(tracks.foreign_keys.size(), 2u);
    std::vector<std::string> keys;
    for (const ForeignKeyInfo& key : tracks.foreign_keys) {
        // Each key becomes one string such as "album_id->albums.album_id", so both keys compare as
        // a sorted list.
        keys.push_back(key.column + "->" + key.referenced_table + "." + key.referenced_column);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"album_id->albums.album_id", "genre_id->genres.genre_id"}));

    // Index 5 depends on the sample schema's column order. The declared type text is kept as
    // written, precision and scale included, while the category is derived from it.
    const ColumnInfo& price = tracks.columns[5];
    EXPECT_EQ(price.name, "unit_price");
    EXPECT_EQ(price.data_type, "NUMERIC(10,2)");
    EXPECT_EQ(price.default_value, "0.99");
    EXPECT_TRUE(price.not_null);
    EXPECT_EQ(price.category, TypeCategory::Decimal);
    EXPECT_TRUE(tracks.columns[0].primary_key);
    // No default shows as an empty optional, not as an empty string.
    EXPECT_FALSE(tracks.columns[7].default_value.has_value());

    const TableInfo& albums = table_named(main, "albums");
    ASSERT_EQ(albums.indexes.size(), 1u);
    EXPECT_EQ(albums.indexes[0].columns, std::vector<std::string>{"artist_id"});
    EXPECT_FALSE(albums.indexes[0].unique);
}

TEST(SqliteSample, SampleDataKeepsItsShape) {
    auto connection = open_or_fail(testing::sample_record());
    ASSERT_TRUE(connection);
    // Each check is a query that returns one integer and the value it must return; together they
    // pin the sample data's nulls, duplicates and value ranges.
    struct Check {
        const char* sql;
        std::int64_t expected;
    };
    const Check checks[] = {
        {"SELECT count(*) FROM artists WHERE country IS NULL", 1},
        {"SELECT count(*) FROM albums WHERE rating IS NULL", 1},
        {"SELECT count(*) FROM tracks WHERE explicit = 1", 2},
        {"SELECT count(*) FROM tracks WHERE composer IS NULL", 4},
        {"SELECT count(*) FROM customers WHERE city IS NULL", 1},
        {"SELECT count(*) FROM customers WHERE signup_at IS NULL", 1},
        {"SELECT count(*) FROM (SELECT artist_id FROM albums GROUP BY artist_id HAVING count(*) = 2)", 1},
        {"SELECT count(*) FROM (SELECT customer_id FROM invoices GROUP BY customer_id HAVING count(*) = 2)",
         2},
        {"SELECT count(*) FROM tracks WHERE unit_price NOT IN (0.79, 0.99, 1.29, 1.49)", 0},
        {"SELECT count(*) FROM tracks WHERE duration_ms NOT BETWEEN 198000 AND 600000", 0},
        {"SELECT min(founded) * 10000 + max(founded) FROM artists", 1976 * 10000 + 2019},
    };
    // The last check packs two values into one: min × 10000 + max, so 1976 and 2019 give 19762019
    // and a single cell tests both ends.
    for (const Check& check : checks) {
        const QueryResult result = run_ok(*connection, check.sql);
        ASSERT_EQ(result.rows.size(), 1u) << check.sql;
        // std::get throws bad_variant_access if the count does not come back as an int64 cell.
        EXPECT_EQ(std::get<std::int64_t>(result.rows[0][0]), check.expected) << check.sql;
    }
}

TEST(SqliteEngine, RunsStatementsAndConvertsValues) {
    TempDir dir;
    auto connection = open_or_fail(testing::sqlite_file_record(dir.new_database("values.db")));
    ASSERT_TRUE(connection);

    const QueryResult created = run_ok(*connection, "CREATE TABLE v (t TEXT, b BLOB, r REAL, i INTEGER)");
    // DDL produces no result set and reports zero affected rows.
    EXPECT_FALSE(created.returns_rows);
    EXPECT_EQ(created.rows_affected, 0u);

    // The second row holds NULL text and a zero-length blob, covering the NULL and empty-blob
    // displays read back below.
    const QueryResult inserted =
        run_ok(*connection,
               "INSERT INTO v VALUES (CAST(x'61ff62' AS TEXT), x'010203', 2.5, 7), (NULL, x'', 3.0, -1)");
    EXPECT_EQ(inserted.rows_affected, 2u);
    // DDL after a DML statement reports its own count, not the previous statement's.
    EXPECT_EQ(run_ok(*connection, "CREATE INDEX v_i ON v(i)").rows_affected, 0u);

    // Surrounding whitespace is accepted; ORDER BY i DESC puts the row with i = 7 first.
    const QueryResult rows = run_ok(*connection, "  SELECT t, b, r, i FROM v ORDER BY i DESC  ");
    ASSERT_EQ(rows.columns, (std::vector<std::string>{"t", "b", "r", "i"}));
    ASSERT_EQ(rows.rows.size(), 2u);
    // The CAST text holds a byte that is not valid UTF-8, and the display puts U+FFFD in its
    // place.
    EXPECT_EQ(display_text(rows.rows[0][0]), "a\uFFFDb");
    // A blob displays as its byte count followed by its bytes in hex; the empty blob below shows
    // only the count.
    EXPECT_EQ(display_text(rows.rows[0][1]), "«3 bytes» 0x010203");
    EXPECT_EQ(display_text(rows.rows[0][2]), "2.5");
    EXPECT_EQ(display_text(rows.rows[0][3]), "7");
    EXPECT_EQ(display_text(rows.rows[1][0]), "NULL");
    EXPECT_EQ(display_text(rows.rows[1][1]), "«0 bytes»");
    EXPECT_TRUE(rows.returns_rows);
    // Two rows are far below the row bound, so the result is complete.
    EXPECT_FALSE(rows.truncated);
}

// The count is the statement's own rows: not the audit trigger's rows nor the cascade's.
TEST(SqliteEngine, RowsAffectedLeaveOutTriggerAndCascadeRows) {
    TempDir dir;
    auto connection = open_or_fail(testing::sqlite_file_record(dir.new_database("counts.db")));
    ASSERT_TRUE(connection);
    run_ok(*connection, "PRAGMA foreign_keys = ON");
    run_ok(*connection, "CREATE TABLE items (id INTEGER PRIMARY KEY, price REAL)");
    run_ok(*connection, "CREATE TABLE audit (item INTEGER, at TEXT)");
    run_ok(*connection,
           "CREATE TRIGGER audit_price AFTER UPDATE ON items BEGIN INSERT INTO audit VALUES (new.id, 'now'); "
           "END");
    run_ok(*connection, "CREATE TABLE parts (item INTEGER REFERENCES items(id) ON DELETE CASCADE)");
    run_ok(*connection, "INSERT INTO items VALUES (1, 1.0), (2, 2.0), (3, 3.0)");
    run_ok(*connection, "INSERT INTO parts VALUES (1), (1), (2), (3)");

    // Three rows updated; the trigger's three audit inserts are not added to the count.
    EXPECT_EQ(run_ok(*connection, "UPDATE items SET price = price * 2").rows_affected, 3u);
    // Deleting ids 1 and 2 cascades to three parts rows (two for item 1, one for item 2), yet the
    // statement reports 2.
    EXPECT_EQ(run_ok(*connection, "DELETE FROM items WHERE id < 3").rows_affected, 2u);
    // Only item 3's part remains, which proves the cascade ran while leaving the count untouched.
    EXPECT_EQ(run_ok(*connection, "SELECT COUNT(*) FROM parts").rows.at(0).at(0), Cell{std::int64_t{1}});
    // An update that matches nothing reports 0.
    EXPECT_EQ(run_ok(*connection, "UPDATE items SET price = 0 WHERE id = 99").rows_affected, 0u);
    EXPECT_EQ(run_ok(*connection, "CREATE TABLE later (x)").rows_affected, 0u) << "DDL after DML";
}

// A view over a dropped table keeps its place in the catalog and says why its columns are unknown.
TEST(SqliteEngine, BrokenViewKeepsItsPlaceAndTheRestLoads) {
    TempDir dir;
    auto connection = open_or_fail(testing::sqlite_file_record(dir.new_database("broken.db")));
    ASSERT_TRUE(connection);
    run_ok(*connection, "CREATE TABLE gone (x INTEGER)");
    run_ok(*connection, "CREATE TABLE kept (y INTEGER)");
    // The view is created while its table exists; dropping the table afterwards leaves it
    // unresolvable.
    run_ok(*connection, "CREATE VIEW orphan AS SELECT x FROM gone");
    run_ok(*connection, "DROP TABLE gone");
    auto catalog = connection->load_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error().message;
    apply_row_counts(catalog.value(), connection->count_rows(catalog.value(), CountLimits{}, {}));
    const SchemaInfo& main = catalog->front();
    // The broken view still counts as one of the two relations instead of failing the whole load.
    ASSERT_EQ(main.tables.size(), 2u);
    EXPECT_EQ(main.tables[0].name, "orphan");
    ASSERT_TRUE(main.tables[0].columns_error.has_value());
    // The message is SQLite's own error, with the table named under its schema.
    EXPECT_EQ(*main.tables[0].columns_error, "no such table: main.gone");
    EXPECT_TRUE(main.tables[0].columns.empty());
    // A view whose columns could not be read gets no row count at all, while the empty table next
    // to it gets 0.
    EXPECT_FALSE(main.tables[0].row_count);
    EXPECT_EQ(main.tables[1].name, "kept");
    EXPECT_FALSE(main.tables[1].columns_error.has_value());
    ASSERT_EQ(main.tables[1].columns.size(), 1u);
    EXPECT_EQ(main.tables[1].row_count, 0);
}

// A cancel that lands while the statement is still being prepared is not lost.
TEST(SqliteEngine, CancelBeforeTheStatementStartsStillEndsIt) {
    auto connection = open_or_fail(testing::sample_record());
    ASSERT_TRUE(connection);
    // The handle belongs to query id 7; its interrupt only acts while that id is the connection's
    // current query.
    const SqliteCancel cancel = connection->cancel_handle(7);
    cancel.interrupt->interrupt(7);  // before run: SQLite itself would forget this interrupt
    // The interrupt recorded before the run takes effect once the endless statement starts, so the
    // run ends with "interrupted" instead of never returning.
    const QueryOutcome outcome = connection->run(testing::kEndlessSqliteQuery);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "interrupted");
    // The next query is not the cancelled one.
    connection->query_ended();
    // Registers id 8 as the current query, so the handle for id 7 no longer matches.
    connection->cancel_handle(8);
    EXPECT_TRUE(connection->run("SELECT 1").ok());
    cancel.interrupt->interrupt(7);  // late, for a query that ended: touches nothing
    // The stale interrupt for id 7 leaves this statement running to completion.
    EXPECT_TRUE(connection->run("SELECT 1").ok());
}

TEST(SqliteEngine, OpeningFilesReportsProblemsAndNeverCreatesAFile) {
    TempDir dir;
    const std::string fresh = dir.file("new.db");
    auto missing = SqliteConnection::open(testing::sqlite_file_record(fresh));
    ASSERT_FALSE(missing.ok());
    // Open refuses a missing file rather than creating it, and the message names the path.
    EXPECT_EQ(missing.error().message, "No such file: " + fresh);
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a mistyped path leaves nothing behind";
    // An empty file (what the dialog creates for a new database) opens as an empty database.
    std::ofstream(fresh).close();
    {
        // The scope closes the connection before the existence check below.
        auto connection = open_or_fail(testing::sqlite_file_record(fresh));
        ASSERT_TRUE(connection);
        auto catalog = connection->load_catalog();
        ASSERT_TRUE(catalog.ok());
        ASSERT_EQ(catalog->size(), 1u);
        EXPECT_TRUE(catalog->front().tables.empty());
    }
    // Opening the empty file leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(fresh));

    // Text of some length, so that open reaches the "file is not a database" case rather than
    // failing on a short read.
    std::ofstream(dir.file("notes.txt"))
        << "These are plain notes, not a database. They go on for a while so "
           "that the header check has more than a few bytes to look at.\n";
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        std::string path;
        std::string error;
    };
    // Four ways to fail: no path, a path under a missing directory, a directory, and a file that
    // is not a database, each with its exact message.
    const Case cases[] = {
        {"", "SQLite connection has no file path"},
        {dir.file("missing/inside.db"), "No such file: " + dir.file("missing/inside.db")},
        {dir.file("folder"), "unable to open database file"},
        {dir.file("notes.txt"), "file is not a database"},
    };
    for (const Case& c : cases) {
        auto opened = SqliteConnection::open(testing::sqlite_file_record(c.path));
        ASSERT_FALSE(opened.ok()) << c.path;
        EXPECT_EQ(opened.error().message, c.error) << c.path;
    }
    // The failed open under "missing" created no parent directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(SqliteEngine, InterruptAfterCloseIsHarmless) {
    // Default-constructed here so it outlives the connection opened in the inner scope.
    SqliteCancel cancel;
    {
        auto connection = open_or_fail(testing::sample_record());
        ASSERT_TRUE(connection);
        cancel = connection->cancel_handle(1);
    }
    // The handle outlives its connection, which detached it before closing: interrupting now touches
    // no closed database (the sanitizer build would report a use after free).
    EXPECT_EQ(cancel.interrupt.use_count(), 1);
    cancel.interrupt->interrupt(1);
    // Firing through the generic CancelHandle built from the SQLite handle must be equally
    // harmless.
    fire(CancelHandle{cancel});
}

}  // namespace
}  // namespace db_client
