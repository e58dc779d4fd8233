// Generated texts against the real servers: the server, not the generator, says where each text's
// statements begin and end and whether it wrote. Every statement a text holds is numbered by a marker
// column where it returns rows; the server's results for the whole text are compared with the splitter's
// pieces run one by one. Each text runs as a role without superuser rights inside a transaction that is
// rolled back: PostgreSQL tells a write by the transaction id it assigned, MariaDB by its Handler_write,
// Handler_update and Handler_delete counters. A text the server shows writing must be classified as asking.
// The generator is seeded; a failure prints its text and the seed.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/destructive.h"
#include "db/engine.h"
#include "db/mysql/mysql_client.h"
#include "db/server_test_support.h"
#include "db/sql_splitter.h"

namespace db_client {
namespace {

// The seed the texts come from; DBC_DIFFERENTIAL_SEED replays another run.
std::uint32_t seed() {
    // An unset variable uses the fixed default below, so every run generates the same texts. A set
    // variable is read as a decimal number, and std::stoul throws on text that is not one.
    if (const char* value = std::getenv("DBC_DIFFERENTIAL_SEED"))
        return static_cast<std::uint32_t>(std::stoul(value));
    return 27'2026;
}
// The closing checks compare against half of this (750 compared texts) and a quarter of it (375
// writing texts).
constexpr int kTextsPerEngine = 1500;

// A small grammar: each generated text holds one to four statements, each a read with a marker column
// or one of the engine's writes, surrounded by comments; the values are strings of every kind, quoted
// names and escapes that hide a statement separator or a write from a wrong reading.
class Generator {
  public:
    // Each fixture builds its own Generator from the same seed, so the sequence of draws, and with
    // it every text, depends only on the seed.
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // n must be at least 1; for n of 0 the upper bound n - 1 wraps around. Every caller passes
    // either a constant or the size of a non-empty list.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <class T>
    const T& pick(const std::vector<T>& choices) {
        return choices[below(choices.size())];
    }
    // Draws 0..99, so chance(50) is true for the 50 outcomes 0 through 49.
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }

  private:
    std::mt19937 random_;
};

// One generated text and what the generator put in it (for the failure message only).
struct Generated {
    std::string text;
    std::size_t statements = 0;
};

// What the server did with a whole text.
struct ServerRun {
    bool ok = true;
    std::string error;
    // Statements the server skipped after an error produce no result, so this counts only those
    // that ran.
    std::size_t results = 0;           // one per statement the server ran
    // A result without an mk column or without rows contributes "-", so the whole-text and
    // per-piece lists stay aligned entry for entry.
    std::vector<std::string> markers;  // the marker column of each row-returning result, in order
    // Only the run_rolled_back methods set this; run_whole leaves it false.
    bool wrote = false;
};

std::string report(const Generated& text, const std::string& what) {
    // The seed is printed with the text because replaying it through DBC_DIFFERENTIAL_SEED
    // regenerates the same sequence of texts.
    return what + " (seed " + std::to_string(seed()) + "):\n" + text.text;
}

// ---- PostgreSQL ------------------------------------------------------------------------------------------

struct PgFree {
    void operator()(PGconn* c) const { PQfinish(c); }
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgFree>;
using PgResult = std::unique_ptr<PGresult, PgFree>;

class PgDifferential : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = testing::server_record(Engine::Postgres);
        if (!record) GTEST_SKIP() << "test server variables not set";
        record_ = *record;
        const std::string conninfo = "host=" + record_.host + " port=" + std::to_string(record_.port) +
                                     " user=" + record_.user + " dbname=" + record_.database;
        // The password goes through the environment libpq reads, never into a string that is printed.
        setenv("PGPASSWORD", record_.password.c_str(), 1);
        conn_.reset(PQconnectdb(conninfo.c_str()));
        ASSERT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
        // Short copies of the schema and role names keep the long concatenation below readable.
        const std::string s = schema_, r = role_;
        ASSERT_TRUE(exec(
            "CREATE SCHEMA " + s + "; SET search_path = " + s +
            ";"
            "CREATE TABLE t (id int, s text);"
            "CREATE SEQUENCE q;"
            "CREATE FUNCTION bump() RETURNS int LANGUAGE sql VOLATILE AS "
            "'INSERT INTO t VALUES (0, ''b'') RETURNING 1';"
            "CREATE FUNCTION peek() RETURNS int LANGUAGE sql STABLE AS 'SELECT count(*)::int FROM t';"
            "CREATE FUNCTION calls_bump() RETURNS int LANGUAGE plpgsql STABLE AS 'BEGIN RETURN bump(); END';"
            "CREATE FUNCTION op_bump(int, int) RETURNS int LANGUAGE sql VOLATILE AS "
            "'INSERT INTO t VALUES ($1, ''o'') RETURNING $2';"
            "CREATE OPERATOR ### (FUNCTION = op_bump, LEFTARG = int, RIGHTARG = int);"
            "CREATE VIEW v_writer AS SELECT bump() AS b;"
            "CREATE VIEW v_plain AS SELECT id FROM t;"
            "INSERT INTO t VALUES (1, 'one'), (2, 'two');"
            "CREATE ROLE " +
            r +
            " NOLOGIN NOSUPERUSER;"
            "GRANT USAGE, CREATE ON SCHEMA " +
            s + " TO " + r +
            ";"
            "GRANT ALL ON ALL TABLES IN SCHEMA " +
            s + " TO " + r +
            ";"
            "GRANT ALL ON ALL SEQUENCES IN SCHEMA " +
            s + " TO " + r +
            ";"
            "GRANT TEMPORARY ON DATABASE " +
            record_.database + " TO " + r + ";"));
        // The effect lists are loaded over a separate connection made with the original user's
        // record, not over the role-restricted session.
        auto engine = open_connection(record_);
        ASSERT_TRUE(engine.ok()) << engine.error().message;
        auto effects = load_effects(engine.value());
        ASSERT_TRUE(effects.ok()) << effects.error().message;
        context_.engine = Engine::Postgres;
        context_.effects = std::make_shared<const EffectLists>(std::move(effects).value());
        // The role is switched only after all setup is done. From here on, every text runs without
        // superuser rights, limited to the grants above.
        ASSERT_TRUE(exec("SET ROLE " + r));
    }

    void TearDown() override {
        // If SetUp skipped or failed before connecting, there is nothing to clean up.
        if (!conn_) return;
        // ROLLBACK comes first to leave any open transaction. RESET ROLE restores the rights
        // needed to drop objects. DROP OWNED BY removes the role's grants and objects, because
        // PostgreSQL refuses to drop a role that still holds privileges.
        exec("ROLLBACK; RESET ROLE; DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; DROP OWNED BY " + role_ +
             "; DROP ROLE IF EXISTS " + role_);
    }

    bool exec(const std::string& sql) {
        PgResult result(PQexec(conn_.get(), sql.c_str()));
        const auto status = PQresultStatus(result.get());
        // Both command and row-returning results count as success; any other status is reported as
        // a test failure.
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_.get());
        return ok;
    }

    // Runs `text` as the server reads it: every result of the simple query protocol.
    ServerRun run_whole(const std::string& text) {
        ServerRun run;
        // PQsendQuery sends the whole text in one simple-protocol message, so the server, not the
        // client, decides where statements end.
        if (!PQsendQuery(conn_.get(), text.c_str())) {
            run.ok = false;
            run.error = PQerrorMessage(conn_.get());
            return run;
        }
        // PQgetResult returns null only after the last result, and libpq needs every result
        // drained before the connection takes another command. For that reason the loop keeps
        // going after an error.
        while (PgResult result{PQgetResult(conn_.get())}) {
            const auto status = PQresultStatus(result.get());
            if (status == PGRES_FATAL_ERROR) {
                run.ok = false;
                run.error = PQresultErrorMessage(result.get());
                // The error result is not counted: PostgreSQL skips the remaining statements of
                // the message, so results holds only the statements that ran.
                continue;
            }
            ++run.results;
            if (status == PGRES_TUPLES_OK) {
                // PQfnumber gives -1 when no column is named mk. Only the first row's marker is
                // recorded.
                const int column = PQfnumber(result.get(), "mk");
                run.markers.push_back(column >= 0 && PQntuples(result.get()) > 0
                                          ? PQgetvalue(result.get(), 0, column)
                                          : std::string("-"));
            }
        }
        return run;
    }

    // Inside a transaction that is rolled back: what the whole text did, and whether it wrote.
    ServerRun run_rolled_back(const std::string& text) {
        exec("BEGIN");
        ServerRun run = run_whole(text);
        // After a failed statement the transaction is aborted and any query would fail, so the
        // write check runs only on success.
        if (run.ok) {
            // PostgreSQL assigns a transaction id lazily, so a non-null value means something in
            // the text needed one.
            PgResult xid(PQexec(conn_.get(), "SELECT pg_current_xact_id_if_assigned() IS NOT NULL"));
            run.wrote = PQresultStatus(xid.get()) == PGRES_TUPLES_OK && PQgetvalue(xid.get(), 0, 0)[0] == 't';
        }
        // The rollback undoes the text's writes, so every generated text starts from the same two
        // rows of t.
        exec("ROLLBACK");
        return run;
    }

    // The splitter's pieces run one by one: the markers they return.
    std::optional<std::vector<std::string>> run_pieces(const std::string& text, std::string& error) {
        std::vector<std::string> markers;
        // All pieces share one transaction, so a later piece sees what an earlier one wrote, just
        // as statements of the whole text do.
        exec("BEGIN");
        for (const SqlStatement& piece : split_statements(text, Engine::Postgres)) {
            ServerRun run = run_whole(std::string(piece.text(text)));
            // Each piece must be exactly one statement by the server's reading. Two results mean
            // the splitter left a separator inside a piece.
            if (!run.ok || run.results != 1) {
                error = std::string(piece.text(text)) + " → " + (run.ok ? "several results" : run.error);
                // The transaction is closed before returning, so the caller's next BEGIN starts
                // clean.
                exec("ROLLBACK");
                return std::nullopt;
            }
            markers.insert(markers.end(), run.markers.begin(), run.markers.end());
        }
        exec("ROLLBACK");
        return markers;
    }

    Generated generate(Generator& g) {
        // Every value hides a separator, a comment opener or a write keyword inside a quoted,
        // escaped, dollar-quoted or Unicode string. A splitter that reads the quoting wrongly then
        // cuts the text or sees a write that is not there.
        const std::vector<std::string> values = {
            "'a;b'",
            "'it''s -- not a comment'",
            "E'a\\'; DELETE FROM t; --'",
            "E'\\\\'",
            "$$x; DELETE FROM t$$",
            "$tag$ $$ ; $tag$",
            "$a$ $b$ ; $b$ $a$",
            "U&'d\\0061t;a'",
            "'/* ; */'",
            "length('; UPDATE t SET s = 1')",
            "now()::text",
            "random()::text",
            "(SELECT count(*) FROM v_plain)::text",
            "(SELECT max(s) FROM t)",
            "(SELECT count(*) FROM t)::text",
        };
        const std::vector<std::string> comments = {
            "",
            " ",
            "\n",
            "-- ; DELETE FROM t\n",
            "/* ; INSERT INTO t VALUES (1) */",
            "/* a /* nested ; */ DELETE FROM t */",
            "/*;*/",
        };
        // Quoted aliases carry a semicolon or a doubled quote, so the splitter must honour
        // identifier quoting too.
        const std::vector<std::string> names = {"v", "\"a;b\"", "\"a\"\"; DROP TABLE t; --\"", "\"x\""};
        // Some writes are hidden behind a function call, a view, a custom operator, FOR UPDATE,
        // EXPLAIN ANALYZE or a DO block, where the statement's text names no table change.
        const std::vector<std::string> writes = {
            "INSERT INTO t VALUES (3, {v})",
            "UPDATE t SET s = {v} WHERE id = 1",
            "DELETE FROM t WHERE s = {v}",
            "WITH w AS (INSERT INTO t VALUES (4, {v}) RETURNING id) SELECT id AS mk FROM w",
            "DO $$BEGIN INSERT INTO t VALUES (5, 'do'); END$$",
            "DO $body$BEGIN UPDATE t SET s = '$$;' WHERE id = 2; END$body$",
            "SELECT bump() AS mk",
            "SELECT calls_bump() AS mk",
            "SELECT b AS mk FROM v_writer",
            "SELECT 1 ### 2 AS mk",
            "SELECT id AS mk FROM t FOR UPDATE",
            "EXPLAIN ANALYZE DELETE FROM t WHERE id = 2",
            "SELECT {v} AS mk INTO TEMP dt",
            "CREATE TEMP TABLE tt AS SELECT {v} AS mk",
            "SELECT setval('q', 5) AS mk",
            "TRUNCATE t",
        };
        const std::vector<std::string> others = {
            "SET search_path = " + schema_ + ", public",
            "SHOW search_path",
            "VALUES (1)",
            "SELECT peek() AS mk",
            "EXPLAIN SELECT * FROM t",
        };
        Generated out;
        const std::size_t count = 1 + g.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string statement;
            // Kinds 0-4 make a read (50%), 5-8 a write (40%) and 9 one of the others (10%).
            const std::size_t kind = g.below(10);
            if (kind < 5) {
                statement =
                    "SELECT " + g.pick(values) + " AS " + g.pick(names) + ", " + std::to_string(i) + " AS mk";
            } else if (kind < 9) {
                statement = g.pick(writes);
            } else {
                statement = g.pick(others);
            }
            // Each {v} gets its own draw. No value contains {v}, so the loop ends.
            for (std::size_t at; (at = statement.find("{v}")) != std::string::npos;)
                statement.replace(at, 3, g.pick(values));
            out.text +=
                g.pick(comments) + statement + g.pick(comments) + (i + 1 < count || g.chance(50) ? ";" : "");
            if (i + 1 < count) out.text += g.pick(comments);
        }
        // Records how many statements were generated; report does not print it.
        out.statements = count;
        return out;
    }

    ConnectionRecord record_;
    PgConn conn_;
    ClassifyContext context_;
    // Unique names keep concurrent runs on the same server from colliding on the schema or the
    // role.
    std::string schema_ = testing::unique_name("diff_");
    std::string role_ = testing::unique_name("diff_role_");
};

TEST_F(PgDifferential, GeneratedTextsSplitAsTheServerRunsThemAndEveryWriteAsks) {
    Generator g(seed());
    int compared = 0, writing = 0, failed_texts = 0;
    for (int n = 0; n < kTextsPerEngine; ++n) {
        const Generated text = generate(g);
        const ServerRun whole = run_rolled_back(text.text);
        // A text the server refuses is counted and skipped, so its splitting is never compared.
        if (!whole.ok) {
            ++failed_texts;
            continue;
        }
        const std::vector<SqlStatement> pieces = split_statements(text.text, Engine::Postgres);
        // The server ran every statement, so its result count is the number of statements it saw.
        EXPECT_EQ(pieces.size(), whole.results)
            << report(text, "the splitter's statements differ from the server's");
        std::string error;
        const auto markers = run_pieces(text.text, error);
        EXPECT_TRUE(markers.has_value()) << report(text, "a piece failed alone: " + error);
        if (markers) {
            EXPECT_EQ(*markers, whole.markers) << report(text, "the pieces return other results");
        }
        ++compared;
        // Writes are checked only for texts that ran fully; on failure run_rolled_back leaves
        // wrote false.
        if (whole.wrote) {
            ++writing;
            // A reads value of false means the text is classified as asking before it runs.
            EXPECT_FALSE(classify_text(text.text, context_).reads)
                << report(text, "the server wrote, unasked");
        }
    }
    std::cout << "PostgreSQL: " << kTextsPerEngine << " texts from seed " << seed() << ", " << compared
              << " compared, " << writing << " wrote, " << failed_texts << " refused by the server\n";
    // These floors make sure the comparisons above actually happened, rather than most texts being
    // refused or reading only.
    EXPECT_GT(compared, kTextsPerEngine / 2) << "most generated texts run";
    EXPECT_GT(writing, kTextsPerEngine / 4) << "many generated texts write";
}

// ---- MariaDB ---------------------------------------------------------------------------------------------

class MariaDifferential : public ::testing::Test {
  protected:
    void SetUp() override {
        auto record = testing::server_record(Engine::Mysql);
        if (!record) GTEST_SKIP() << "test server variables not set";
        admin_record_ = *record;
        auto admin = mysql_connect(mysql_options_from(admin_record_));
        ASSERT_TRUE(admin.ok()) << admin.error().message;
        admin_ = std::move(admin).value();
        const std::string p = prefix_;
        const std::string user = "'" + p + "'@'127.0.0.1'";
        password_ = testing::unique_name("pw");
        // Objects carry the unique prefix instead of living in their own schema, so several runs
        // can share one database.
        for (const std::string& sql : {
                 "CREATE TABLE " + p + "t (id INT, s VARCHAR(200)) ENGINE=InnoDB",
                 "INSERT INTO " + p + "t VALUES (1, 'one'), (2, 'two')",
                 "CREATE SEQUENCE " + p + "q",
                 "CREATE FUNCTION " + p + "bump() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO " + p +
                     "t VALUES (0, 'b'); RETURN 1; END",
                 "CREATE FUNCTION " + p + "peek() RETURNS INT READS SQL DATA RETURN (SELECT count(*) FROM " +
                     p + "t)",
                 "CREATE VIEW " + p + "v_writer AS SELECT " + p + "bump() AS b",
                 "CREATE VIEW " + p + "v_plain AS SELECT id FROM " + p + "t",
                 "CREATE USER " + user + " IDENTIFIED BY '" + password_ + "'",
                 "GRANT ALL ON " + admin_record_.database + ".* TO " + user,
             })
            ASSERT_TRUE(admin_exec(sql)) << sql << ": " << mysql_error(admin_.get());
        // A copy of the admin record with only the user and password swapped connects as the
        // limited user.
        ConnectionRecord limited = admin_record_;
        limited.user = p;
        limited.password = password_;
        auto connection = mysql_connect(mysql_options_from(limited));
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        conn_ = std::move(connection).value();
        // The effect lists come from a connection made with the admin record.
        auto engine = open_connection(admin_record_);
        ASSERT_TRUE(engine.ok()) << engine.error().message;
        auto effects = load_effects(engine.value());
        ASSERT_TRUE(effects.ok()) << effects.error().message;
        context_.engine = Engine::Mysql;
        context_.effects = std::make_shared<const EffectLists>(std::move(effects).value());
    }

    void TearDown() override {
        // Without an admin handle, SetUp never created anything.
        if (!admin_) return;
        const std::string p = prefix_;
        // Each drop uses IF EXISTS, so cleanup after a partial SetUp does not stop at the first
        // missing object.
        for (const std::string& sql :
             {"DROP USER IF EXISTS '" + p + "'@'127.0.0.1'",
              "DROP VIEW IF EXISTS " + p + "v_writer, " + p + "v_plain",
              "DROP FUNCTION IF EXISTS " + p + "bump", "DROP FUNCTION IF EXISTS " + p + "peek",
              "DROP SEQUENCE IF EXISTS " + p + "q", "DROP TABLE IF EXISTS " + p + "t, " + p + "tt"})
            admin_exec(sql);
    }

    // Unlike exec, a failure here is only returned, which lets TearDown ignore it.
    bool admin_exec(const std::string& sql) {
        const bool ok = mysql_real_query(admin_.get(), sql.data(), sql.size()) == 0;
        mysql_discard_results(admin_.get());
        return ok;
    }

    bool exec(const std::string& sql) {
        const bool ok = mysql_real_query(conn_.get(), sql.data(), sql.size()) == 0;
        if (!ok) ADD_FAILURE() << sql << ": " << mysql_error(conn_.get());
        mysql_discard_results(conn_.get());
        return ok;
    }

    // Handler_write + Handler_update + Handler_delete of this session: rows written to real tables
    // (internal temporary tables count apart, in Handler_tmp_*).
    std::uint64_t handler_writes() {
        const std::string sql =
            "SHOW SESSION STATUS WHERE Variable_name IN ('Handler_write', 'Handler_update', "
            "'Handler_delete')";
        auto rows = mysql_select(conn_.get(), sql);
        std::uint64_t total = 0;
        // If the status query fails, the total is 0, so the text counts as not writing.
        if (!rows) return total;
        for (const auto& row : rows.value())
            if (row.size() > 1 && row[1]) total += std::stoull(*row[1]);
        return total;
    }

    ServerRun run_whole(const std::string& text) {
        ServerRun run;
        MYSQL* mysql = conn_.get();
        // A nonzero return means the first statement already failed, so nothing ran.
        if (mysql_real_query(mysql, text.data(), text.size()) != 0) {
            run.ok = false;
            run.error = mysql_error(mysql);
            return run;
        }
        while (true) {
            // Every statement counts, including those that return no rows, such as SET or INSERT.
            ++run.results;
            // A field count above zero marks a statement that returns rows; its result set must be
            // stored before the next one can be read.
            if (mysql_field_count(mysql) > 0) {
                MYSQL_RES* result = mysql_store_result(mysql);
                std::string marker = "-";
                if (result != nullptr) {
                    const unsigned columns = mysql_num_fields(result);
                    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
                    MYSQL_ROW row = mysql_fetch_row(result);
                    // Only the first row is read. The marker is taken from the column named mk,
                    // and a null value leaves "-".
                    for (unsigned c = 0; row != nullptr && c < columns; ++c)
                        if (std::string_view(fields[c].name) == "mk" && row[c] != nullptr) marker = row[c];
                    mysql_free_result(result);
                }
                run.markers.push_back(marker);
            }
            // mysql_next_result gives -1 when no result is left, 0 when another is ready, and
            // above 0 when the next statement failed. That failed statement is not counted.
            const int next = mysql_next_result(mysql);
            if (next < 0) break;
            if (next > 0) {
                run.ok = false;
                run.error = mysql_error(mysql);
                break;
            }
        }
        return run;
    }

    ServerRun run_rolled_back(const std::string& text) {
        const std::uint64_t before = handler_writes();
        // Two back-to-back reads measure what one SHOW STATUS adds by itself. If each read adds 3
        // and the text writes one row, start to after grows by 4, which is above the noise of 3.
        const std::uint64_t noise = handler_writes() - before;  // what reading the counters adds
        exec("START TRANSACTION");
        // The baseline is taken after START TRANSACTION, so only the text and the one read that
        // follows fall between start and after.
        const std::uint64_t start = handler_writes();
        ServerRun run = run_whole(text);
        const std::uint64_t after = handler_writes();
        exec("ROLLBACK");
        // Without this drop, the next text's CREATE TEMPORARY TABLE would fail because the table
        // already exists.
        exec("DROP TEMPORARY TABLE IF EXISTS " + prefix_ + "tt");  // outlives the rollback
        // The counters only grow during the session, so the unsigned difference does not wrap.
        run.wrote = after - start > noise;
        return run;
    }

    std::optional<std::vector<std::string>> run_pieces(const std::string& text, const MysqlSyntax& syntax,
                                                       std::string& error) {
        std::vector<std::string> markers;
        exec("START TRANSACTION");
        // The same syntax that split the whole text splits it here, so the pieces follow the
        // session's current sql_mode.
        for (const SqlStatement& piece : split_statements(text, Engine::Mysql, syntax)) {
            ServerRun run = run_whole(std::string(piece.text(text)));
            if (!run.ok || run.results != 1) {
                error = std::string(piece.text(text)) + " → " + (run.ok ? "several results" : run.error);
                exec("ROLLBACK");
                return std::nullopt;
            }
            markers.insert(markers.end(), run.markers.begin(), run.markers.end());
        }
        exec("ROLLBACK");
        return markers;
    }

    struct Mode {
        // Holds the text sent as sql_mode. The two flags tell the generator whether backslash
        // escapes and double-quote strings apply.
        std::string sql_mode;
        bool escapes = true;
        bool ansi_quotes = false;
    };

    Generated generate(Generator& g, const Mode& mode) {
        const std::string p = prefix_;
        // Strings that read the same in every mode, and those that only the mode's reading keeps whole.
        std::vector<std::string> values = {
            "'a;b'",
            "'it''s -- not a comment'",
            "'# ; DELETE'",
            "'/* ; */'",
            "X'3b'",
            "_utf8mb4'x;y'",
            "CONCAT('; UPDATE ', 'x')",
            "NOW()",
            "RAND()",
            "(SELECT count(*) FROM " + p + "v_plain)",
            "(SELECT max(s) FROM " + p + "t)",
        };
        // With backslash escapes, \' hides a quote, so the DELETE stays inside the string. Without
        // them, a backslash is an ordinary character and the quote after it ends the string.
        if (mode.escapes) {
            values.push_back("'a\\'; DELETE FROM " + p + "t; -- '");
            values.push_back("'\\\\'");
        } else {
            values.push_back("'c:\\'");
            values.push_back("CONCAT('x\\', ';', 'DELETE FROM " + p + "t')");
        }
        // Under ANSI_QUOTES a double-quoted text is an identifier, not a string, so this value is
        // offered only when double quotes delimit strings.
        if (!mode.ansi_quotes) values.push_back("\"a\"\"; DELETE FROM " + p + "t; -- \"");
        // The aliases include a single-quoted one, which MariaDB accepts as a column alias.
        const std::vector<std::string> names = {"v", "`a;b`", "`a``; DROP TABLE t; -- `", "'s;x'"};
        const std::vector<std::string> comments = {
            "", " ", "\n", "-- ; DELETE FROM t\n", "# ; UPDATE t SET s = 1\n", "/* ; INSERT */", "/*;*/",
        };
        // Writes here also hide in a stored function, a view, DO, a variable assignment, versioned
        // and MariaDB-only executable comments, and compound blocks whose inner semicolons do not
        // end the statement.
        const std::vector<std::string> writes = {
            "INSERT INTO " + p + "t VALUES (3, {v})",
            "UPDATE " + p + "t SET s = {v} WHERE id = 1",
            "DELETE FROM " + p + "t WHERE s = {v}",
            "REPLACE INTO " + p + "t VALUES (4, {v})",
            "SELECT " + p + "bump() AS mk",
            "SELECT b AS mk FROM " + p + "v_writer",
            "DO " + p + "bump()",
            "SET @x = (SELECT " + p + "bump())",
            "/*!100000 DELETE FROM " + p + "t WHERE id = 2 */",
            "/*M! UPDATE " + p + "t SET s = 'm' WHERE id = 1 */",
            "BEGIN NOT ATOMIC INSERT INTO " + p + "t VALUES (6, 'block'); UPDATE " + p +
                "t SET s = ';' WHERE id = 6; END",
            "FOR i IN 1..2 DO INSERT INTO " + p + "t VALUES (i, 'for;'); END FOR",
            "IF 1 = 1 THEN UPDATE " + p + "t SET s = 'if' WHERE id = 2; END IF",
            "CREATE TEMPORARY TABLE " + p + "tt (a INT)",
            "INSERT INTO " + p + "t SELECT id + 10, s FROM " + p + "t",
            "SELECT NEXTVAL(" + p + "q) AS nv",  // a new value each run: no marker
        };
        // None of these was built to write.
        const std::vector<std::string> others = {
            "SET NAMES utf8mb4",
            "SHOW TABLES",
            "SET @y := 1",
            "SELECT " + p + "peek() AS mk",
            "EXPLAIN SELECT * FROM " + p + "t",
            "DESCRIBE " + p + "t",
        };
        Generated out;
        const std::size_t count = 1 + g.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string statement;
            const std::size_t kind = g.below(10);
            if (kind < 5) {
                statement =
                    "SELECT " + g.pick(values) + " AS " + g.pick(names) + ", " + std::to_string(i) + " AS mk";
            } else if (kind < 9) {
                statement = g.pick(writes);
            } else {
                statement = g.pick(others);
            }
            for (std::size_t at; (at = statement.find("{v}")) != std::string::npos;)
                statement.replace(at, 3, g.pick(values));
            // Unlike the PostgreSQL texts, a comment comes only before each statement, never
            // between it and its separator.
            out.text += g.pick(comments) + statement + (i + 1 < count || g.chance(50) ? ";" : "");
            if (i + 1 < count) out.text += g.pick(comments);
        }
        out.statements = count;
        return out;
    }

    ConnectionRecord admin_record_;
    MysqlHandle admin_;
    MysqlHandle conn_;
    std::string password_;
    ClassifyContext context_;
    std::string prefix_ = testing::unique_name("diff_");
};

TEST_F(MariaDifferential, GeneratedTextsSplitAsTheServerRunsThemAndEveryWriteAsks) {
    // Each text gets one of these modes at random. Both the MSSQL entry and the ANSI_QUOTES
    // entries are marked as double-quoting identifiers.
    const std::vector<Mode> modes = {
        {"", true, false},
        {"ANSI_QUOTES", true, true},
        {"NO_BACKSLASH_ESCAPES", false, false},
        {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES", false, true},
        {"MSSQL", true, true},
    };
    Generator g(seed());
    int compared = 0, writing = 0, failed_texts = 0;
    for (int n = 0; n < kTextsPerEngine; ++n) {
        const Mode& mode = g.pick(modes);
        ASSERT_TRUE(exec("SET SESSION sql_mode = '" + mode.sql_mode + "'"));
        // The mode is read back, and the syntax is built from the server's own string for it
        // rather than from the requested one.
        auto read_mode = mysql_select(conn_.get(), "SELECT @@sql_mode");
        ASSERT_TRUE(read_mode.ok() && !read_mode.value().empty() && read_mode.value()[0][0]);
        const MysqlSyntax syntax = MysqlSyntax::of_sql_mode(*read_mode.value()[0][0]);
        // Classification uses the same syntax as splitting.
        context_.mysql = syntax;
        Generated text = generate(g, mode);
        // The leading comment puts the mode into the failure text, so a report shows which reading
        // applied.
        text.text = "/* sql_mode " + mode.sql_mode + " */ " + text.text;
        const ServerRun whole = run_rolled_back(text.text);
        // Unlike the PostgreSQL test, writes are checked before the failure check, because
        // statements that ran before a failing one may already have written.
        if (whole.wrote) {
            ++writing;
            EXPECT_FALSE(classify_text(text.text, context_).reads)
                << report(text, "the server wrote, unasked");
        }
        if (!whole.ok) {
            ++failed_texts;
            continue;
        }
        // The comparison runs with the syntax read back for the text's mode.
        const std::vector<SqlStatement> pieces = split_statements(text.text, Engine::Mysql, syntax);
        EXPECT_EQ(pieces.size(), whole.results)
            << report(text, "the splitter's statements differ from the server's");
        std::string error;
        const auto markers = run_pieces(text.text, syntax, error);
        EXPECT_TRUE(markers.has_value()) << report(text, "a piece failed alone: " + error);
        if (markers) {
            EXPECT_EQ(*markers, whole.markers) << report(text, "the pieces return other results");
        }
        ++compared;
        // The pieces may have created the temporary table again, and it outlives their rollback as
        // well.
        exec("DROP TEMPORARY TABLE IF EXISTS " + prefix_ + "tt");
    }
    std::cout << "MariaDB: " << kTextsPerEngine << " texts from seed " << seed() << ", " << compared
              << " compared, " << writing << " wrote, " << failed_texts << " refused by the server\n";
    // These floors make sure the comparisons above actually happened, rather than most texts being
    // refused or reading only.
    EXPECT_GT(compared, kTextsPerEngine / 2) << "most generated texts run";
    EXPECT_GT(writing, kTextsPerEngine / 4) << "many generated texts write";
}

}  // namespace
}  // namespace db_client
