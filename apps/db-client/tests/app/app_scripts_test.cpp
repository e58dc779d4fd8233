// Scripts, the statement at the caret, failures placed in the editor and the open transaction, against
// SQLite and the real PostgreSQL and MariaDB test servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app_test_support.h"
#include "db/server_test_support.h"

namespace db_client {
namespace {

using testing::card_shown;
using testing::shows;
using testing::Window;

// True when the editor's failing line is marked in the last recorded scene (its tinted band).
bool marks_a_line(Window& window) {
    // The mark is a `FillRect` in `accent_4` at alpha 40. The first such fill anywhere in the last
    // scene's commands counts, whatever it belongs to.
    const vesk_ui::Color band = vesk_ui::paint::with_alpha(window.theme().colors.accent_4, 40);
    for (const auto& command : window.scene().commands()) {
        if (const auto* fill = std::get_if<vesk_ui::cmd::FillRect>(&command); fill && fill->color == band)
            return true;
    }
    return false;
}

// Builds Ctrl plus optional Shift and Alt. In these tests Ctrl+Enter runs the editor,
// Ctrl+Alt+Enter runs it as a script, and Ctrl+Shift+Enter runs the statement at the caret or the
// selection.
vesk_ui::Modifiers mods(bool shift, bool alt) {
    vesk_ui::Modifiers m = testing::ctrl();
    m.shift = shift;
    m.alt = alt;
    return m;
}

// The workspace with a connection to `engine` (SQLite in memory, else the test server) made active.
class ScriptsTest : public ::testing::TestWithParam<Engine> {
  protected:
    // The SQLite file is created empty before the engine is checked, so `TearDown` has a file to
    // remove even when the test is skipped. For the server engines the record is replaced, or the
    // test is skipped when no server settings exist.
    void SetUp() override {
        // A file, not memory: reconnecting must find what was committed.
        sqlite_file_ =
            std::filesystem::temp_directory_path() / (testing::unique_name("dbc-scripts-") + ".db");
        std::ofstream(sqlite_file_).flush();
        ConnectionRecord record = new_record(Engine::Sqlite, "test server");
        record.file_path = sqlite_file_.string();
        if (GetParam() != Engine::Sqlite) {
            auto server = testing::server_record(GetParam());
            // `GTEST_SKIP` in `SetUp` skips the test body. `window_` stays null, which
            // `TearDown`'s check relies on.
            if (!server) GTEST_SKIP() << "no test server settings";
            record = *server;
        }
        // A fresh table name per test, used by every statement and by the `DROP` in `TearDown`.
        table_ = testing::unique_name("script_t");
        window_ = std::make_unique<Window>(testing::sample_root());
        // The password is copied out before `record` is moved into `add_and_connect`, since the
        // moved-from record can no longer be read.
        std::string password = record.password;
        app().sessions.add_and_connect(std::move(record), std::move(password));
        window_->settle();
        ASSERT_TRUE(app().sessions.connected) << app().sessions.status.text;
    }

    void TearDown() override {
        // The guard covers a skipped or failed `SetUp`. Rolling back first means an open
        // transaction does not swallow or block the `DROP`, for example one PostgreSQL has
        // aborted.
        if (window_ && app().sessions.connected) {
            if (app().sessions.transaction.open) run_now("ROLLBACK");
            run_now("DROP TABLE IF EXISTS " + table_);
        }
        // The window, and with it the connection, goes before the file is removed. The
        // `error_code` overload turns a missing file into no error instead of an exception.
        window_.reset();
        std::error_code ignored;
        std::filesystem::remove(sqlite_file_, ignored);
    }

    DbClientApp& app() { return window_->app(); }

    // Runs `sql` through the Run path, confirming when the card asks.
    void run_now(const std::string& sql) {
        window_->set_editor_text(sql);
        window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
        if (card_shown(app())) window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
        window_->settle();
    }

    // Depth-first walk over the whole accessibility tree with an explicit stack. A node matches on
    // either its `id` or its `action_id`. It assumes `tree()` returned a tree.
    bool tree_has(std::string_view id) {
        const auto tree = window_->tree();
        std::vector<const vesk_ui::AccessNode*> stack{&*tree};
        while (!stack.empty()) {
            const vesk_ui::AccessNode* node = stack.back();
            stack.pop_back();
            if (node->id == id || node->action_id == id) return true;
            for (const auto& child : node->children) stack.push_back(&child);
        }
        return false;
    }

    bool texts_has(std::string_view text) {
        return testing::text_starting_with(window_->scene(), text) != nullptr;
    }

    // True when any schema in the reloaded catalog holds `table`, looked up by schema name through
    // `find_table`.
    bool catalog_has(const std::string& table) {
        const Catalog& catalog = app().sessions.catalog;
        return std::any_of(catalog.begin(), catalog.end(), [&](const SchemaInfo& schema) {
            return find_table(catalog, schema.name, table) != nullptr;
        });
    }

    // Runs the count through the same path as any query. It returns `"none"` when no result or no
    // row came back, and otherwise the first cell's display text.
    std::string count_rows() {
        run_now("SELECT count(*) FROM " + table_);
        if (!app().sessions.query_result || app().sessions.query_result->rows.empty()) return "none";
        return display_text(app().sessions.query_result->rows[0][0]);
    }

    std::unique_ptr<Window> window_;
    std::string table_;
    std::filesystem::path sqlite_file_;
};

// Of the four statements, the `CREATE` and both `INSERT`s count as destructive and the `SELECT`
// does not. The card therefore lists three, each with the line it starts on.
TEST_P(ScriptsTest, AScriptRunsInOrderAsksOnceAndEndsWithASummary) {
    const std::size_t history_before = app().sessions.history.size();
    window_->set_editor_text("CREATE TABLE " + table_ + " (a INT);\nINSERT INTO " + table_ +
                             " VALUES (1);\nINSERT INTO " + table_ + " VALUES (2), (3);\nSELECT a FROM " +
                             table_ + " ORDER BY a;\n");
    window_->key(vesk_ui::NamedKey::Enter, mods(false, true));
    ASSERT_TRUE(card_shown(app())) << "a script of destructive statements asks once";
    EXPECT_EQ(app().card_text().title, "Run destructive script?");
    EXPECT_EQ(app().card_text().body,
              "The script holds 4 statements; destructive: 1 (line 1), 2 (line 2), 3 (line 3)");
    // One Ctrl+Enter answers the single card for the whole script.
    window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window_->settle();

    EXPECT_EQ(app().sessions.status.kind, SessionStatus::Kind::Info) << app().sessions.status.text;
    const std::string& status = app().sessions.status.text;
    // The row count is 1 + 2 from the two `INSERT`s. The `find_first_not_of` check starts past the
    // fixed prefix and requires the first non-digit to sit where `" ms"` begins. For example, `"…·
    // 12 ms"` has its digits at prefix and prefix+1 and a space at size-3. All offsets are bytes,
    // so the multi-byte `·` is counted the same on both sides.
    EXPECT_TRUE(
        status.starts_with("4 statements · 3 rows affected · ") && status.ends_with(" ms") &&
        status.find_first_not_of("0123456789", std::string("4 statements · 3 rows affected · ").size()) ==
            status.size() - 3)
        << status;
    ASSERT_TRUE(app().sessions.query_result);
    // The `SELECT` is the last statement returning rows, and it shows the 3 inserted values.
    EXPECT_EQ(app().sessions.query_result->rows.size(), 3u) << "the last row-returning result shows";
    EXPECT_EQ(app().sessions.history.size(), history_before + 1) << "one history entry for the script";
    EXPECT_TRUE(catalog_has(table_)) << "the catalog was reloaded at the end";
}

TEST_P(ScriptsTest, AScriptStopsAtTheFailingStatementAndSaysWhere) {
    window_->set_editor_text("CREATE TABLE " + table_ + " (a INT);\nINSERT INTO " + table_ +
                             " VALUES (1);\n\nINSERT INTO no_such_table_x VALUES (2);\nINSERT INTO " +
                             table_ + " VALUES (3);");
    window_->key(vesk_ui::NamedKey::Enter, mods(false, true));
    // The second press confirms the destructive-script card raised by the first.
    window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window_->settle();
    ASSERT_EQ(app().sessions.status.kind, SessionStatus::Kind::Error);
    EXPECT_TRUE(app().sessions.status.text.starts_with("Statement 3 of 4 (line 4) failed"))
        << app().sessions.status.text;
    // A count of 1 shows that statements 1 and 2 stay applied after the failure, and that the row
    // statement 4 would add is absent.
    EXPECT_EQ(count_rows(), "1") << "statements 1 and 2 were applied, 4 never ran";
}

TEST_P(ScriptsTest, TheTransactionShowsInTheToolbarUntilCommitted) {
    run_now("CREATE TABLE " + table_ + " (a INT)");
    // The `"db.transaction"` node exists only while a transaction is open.
    EXPECT_FALSE(tree_has("db.transaction"));
    run_now(GetParam() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    ASSERT_TRUE(app().sessions.transaction.open);
    EXPECT_TRUE(tree_has("db.transaction"));
    EXPECT_TRUE(texts_has("In transaction"));
    run_now("INSERT INTO " + table_ + " VALUES (1)");
    EXPECT_TRUE(tree_has("db.transaction"));

    // Commit goes through the card. Only after confirming does the indicator disappear and the
    // inserted row stay counted.
    ASSERT_TRUE(window_->act("db.transaction.commit"));
    ASSERT_TRUE(card_shown(app())) << "Commit asks on the card";
    EXPECT_EQ(app().card_text().action, "Commit");
    window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window_->settle();
    EXPECT_FALSE(app().sessions.transaction.open);
    EXPECT_FALSE(tree_has("db.transaction"));
    EXPECT_EQ(count_rows(), "1");
}

TEST_P(ScriptsTest, TheIndicatorFollowsAutocommitAndTableLocks) {
    if (GetParam() != Engine::Mysql) GTEST_SKIP() << "autocommit and LOCK TABLES are MySQL's and MariaDB's";
    run_now("CREATE TABLE " + table_ + " (a INT) ENGINE=InnoDB");
    struct Step {
        std::string sql;
        std::optional<std::string> shown;  // the indicator's words, or none
    };
    // Traced in order. With autocommit off, the indicator stays "In transaction" even right after
    // `COMMIT`. `LOCK TABLES` shows "Tables locked" only while autocommit is on. With autocommit
    // off, locks leave "In transaction" shown. `@@autocommit :=` is accepted like the plain form.
    const Step steps[] = {
        {"SET autocommit = 0", "In transaction"},
        {"INSERT INTO " + table_ + " VALUES (1)", "In transaction"},
        {"COMMIT", "In transaction"},  // autocommit stays off: the next statement opens the next one
        {"SET autocommit = 1", std::nullopt},
        {"LOCK TABLES " + table_ + " WRITE", "Tables locked"},
        {"INSERT INTO " + table_ + " VALUES (2)", "Tables locked"},
        {"UNLOCK TABLES", std::nullopt},
        {"SET @@autocommit := 0", "In transaction"},
        {"LOCK TABLES " + table_ + " READ", "In transaction"},
        {"UNLOCK TABLES", "In transaction"},
        {"SET autocommit = 1", std::nullopt},
    };
    for (const Step& step : steps) {
        run_now(step.sql);
        ASSERT_NE(app().sessions.status.kind, SessionStatus::Kind::Error)
            << step.sql << ": " << app().sessions.status.text;
        const std::optional<vesk_ui::AccessNode> indicator = testing::shown_node(app(), "db.transaction");
        // An absent node maps to `nullopt`. A shown node's `label`, itself optional, is copied, so
        // the expectation compares the words or their absence.
        EXPECT_EQ(indicator ? std::optional<std::string>(indicator->label) : std::nullopt, step.shown)
            << "after " << step.sql;
        if (step.shown) EXPECT_TRUE(texts_has(*step.shown)) << "drawn after " << step.sql;
    }
    // Row 1 is committed by the `COMMIT` step and row 2 under autocommit, so the count is 2.
    EXPECT_EQ(count_rows(), "2") << "both INSERTs were committed";
}

TEST_P(ScriptsTest, SwitchingAwayFromAnOpenTransactionAsksAndDeclinedKeepsTheWork) {
    run_now("CREATE TABLE " + table_ + " (a INT)");
    run_now(GetParam() == Engine::Mysql ? "START TRANSACTION" : "BEGIN");
    run_now("INSERT INTO " + table_ + " VALUES (42)");
    ASSERT_TRUE(app().sessions.transaction.open);
    const std::size_t server = app().sessions.active;
    // In the sample root the sample sits at index 0, ahead of the added server connection.
    const std::string sample = app().sessions.connections[0].id.to_string();

    ASSERT_TRUE(window_->act("db.connection:" + sample));
    ASSERT_TRUE(card_shown(app())) << "switching asks first";
    EXPECT_EQ(app().card_text().title, "Roll back the open transaction on test server?");
    // Escape declines the card. Nothing changes: the connection, the session and its uncommitted
    // row are all still there.
    window_->key(vesk_ui::NamedKey::Escape);
    window_->settle();
    EXPECT_EQ(app().sessions.active, server);
    EXPECT_TRUE(app().sessions.connected);
    EXPECT_TRUE(app().sessions.transaction.open);
    EXPECT_EQ(count_rows(), "1") << "the uncommitted row is still there";

    // Clicking the active connection again asks the same; agreeing rolls back by leaving.
    ASSERT_TRUE(window_->act("db.connection:" + app().sessions.connections[server].id.to_string()));
    ASSERT_TRUE(card_shown(app()));
    window_->key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window_->settle();
    EXPECT_TRUE(app().sessions.connected);
    EXPECT_FALSE(app().sessions.transaction.open);
    EXPECT_EQ(count_rows(), "0") << "the reconnected session no longer sees the rolled back row";
}

TEST_P(ScriptsTest, TheStatementUnderTheCaretRunsAlone) {
    window_->set_editor_text("SELECT 1 AS one;\nSELECT 2 AS two;\nSELECT 3 AS three");
    vesk_ui::TextInput& input = app().query_editor.editor.input();
    const std::string text = input.text();
    // The caret inside `"2 AS"` picks out the second statement only, so the result has the single
    // column `"two"`.
    input.set_selection(vesk_ui::edit::Selection::at(text.find("2 AS")));
    window_->key(vesk_ui::NamedKey::Enter, mods(true, false));
    window_->settle();
    ASSERT_TRUE(app().sessions.query_result) << app().sessions.status.text;
    EXPECT_EQ(app().sessions.query_result->columns, std::vector<std::string>{"two"});
    // A selection runs as it is.
    input.set_selection({text.find("SELECT 3"), text.size()});
    window_->key(vesk_ui::NamedKey::Enter, mods(true, false));
    window_->settle();
    ASSERT_TRUE(app().sessions.query_result);
    EXPECT_EQ(app().sessions.query_result->columns, std::vector<std::string>{"three"});
}

std::string engine_name(const ::testing::TestParamInfo<Engine>& param) {
    return std::string(engine_label(param.param));
}

// The two server engines skip themselves in `SetUp` when no server settings exist.
INSTANTIATE_TEST_SUITE_P(Engines, ScriptsTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql), engine_name);

TEST(PostgresFailure, TheCaretLandsOnTheErrorCharacterAfterMultiByteText) {
    auto server = testing::server_record(Engine::Postgres);
    if (!server) GTEST_SKIP() << "no test server settings";
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    std::string password = server->password;
    app.sessions.add_and_connect(*server, password);
    window.settle();
    ASSERT_TRUE(app.sessions.connected);

    // The whole editor: the message is the server's alone, and the caret goes to the character it names.
    const std::string whole = "  SELECT 'Grüße, €' AS naïve,\n  1 FROM WHERE";
    window.set_editor_text(whole);
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window.settle();
    ASSERT_EQ(app.sessions.status.kind, SessionStatus::Kind::Error);
    EXPECT_EQ(app.sessions.status.text, "ERROR: syntax error at or near \"WHERE\"");
    EXPECT_EQ(app.query_editor.editor.input().selection(), vesk_ui::edit::Selection::at(whole.find("WHERE")));
    EXPECT_TRUE(marks_a_line(window)) << "the failing line is marked";

    // The statement under the caret: the position maps through the statement's place in the editor.
    const std::string script = "SELECT 'ä' AS a;\nSELECT 'ö€' AS b FROM WHERE;\nSELECT 3";
    window.set_editor_text(script);
    app.query_editor.editor.input().set_selection(vesk_ui::edit::Selection::at(script.find("AS b")));
    window.key(vesk_ui::NamedKey::Enter, mods(true, false));
    window.settle();
    EXPECT_EQ(app.query_editor.editor.input().selection(),
              vesk_ui::edit::Selection::at(script.find("WHERE")));

    // Two statements in one run keep the explanation in front of the server's message.
    window.set_editor_text("SELECT 1; SELECT 2");
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window.settle();
    EXPECT_TRUE(app.sessions.status.text.starts_with("Only one SQL statement at a time is supported: "));

    // Ctrl+E shows the whole message in a panel whose text is selectable and copyable.
    window.key(vesk_ui::Key::character("e"), testing::ctrl());
    ASSERT_TRUE(shows(app, "db.error"));
    EXPECT_EQ(app.error_panel_text.text(), app.sessions.status.text);
    window.key(vesk_ui::NamedKey::Escape);
    EXPECT_FALSE(shows(app, "db.error"));
}

TEST(PostgresFailure, AFailedStatementInsideATransactionSaysToRollBack) {
    auto server = testing::server_record(Engine::Postgres);
    if (!server) GTEST_SKIP() << "no test server settings";
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    std::string password = server->password;
    app.sessions.add_and_connect(*server, password);
    window.settle();
    // The division fails inside the open transaction, which leaves the PostgreSQL transaction
    // aborted until it is rolled back.
    for (const char* sql : {"BEGIN", "SELECT 1 / 0"}) {
        window.set_editor_text(sql);
        window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
        window.settle();
    }
    ASSERT_EQ(app.sessions.status.kind, SessionStatus::Kind::Error);
    EXPECT_NE(app.sessions.status.text.find("The transaction is aborted: roll it back"), std::string::npos)
        << app.sessions.status.text;
    EXPECT_TRUE(app.sessions.transaction.failed);
    // Rollback is followed by the same Ctrl+Enter used elsewhere in this file to confirm a card.
    ASSERT_TRUE(window.act("db.transaction.rollback"));
    window.key(vesk_ui::NamedKey::Enter, testing::ctrl());
    window.settle();
    EXPECT_FALSE(app.sessions.transaction.open);
}

}  // namespace
}  // namespace db_client
