// The Data tab's page buttons, page-size choice and WHERE filter field, against SQLite and the real
// PostgreSQL and MariaDB test servers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_test_support.h"
#include "db/server_test_support.h"

namespace db_client {
namespace {

using testing::card_shown;
using testing::shown_node;
using testing::Window;
using vesk_ui::NamedKey;

// A connection to `engine` with a table of 250 rows (id 1 to 250) selected on the Data tab.
class DataTabTest : public ::testing::TestWithParam<Engine> {
  protected:
    // The SQLite file is created empty before use; for the server engines the record is replaced
    // by the test server's, and the test skips when none is configured.
    void SetUp() override {
        sqlite_file_ = std::filesystem::temp_directory_path() / (testing::unique_name("dbc-data-") + ".db");
        std::ofstream(sqlite_file_).flush();
        ConnectionRecord record = new_record(Engine::Sqlite, "test server");
        record.file_path = sqlite_file_.string();
        if (GetParam() != Engine::Sqlite) {
            auto server = testing::server_record(GetParam());
            if (!server) GTEST_SKIP() << "no test server settings";
            record = *server;
        }
        // A unique table name keeps runs from colliding on a shared server.
        table_ = testing::unique_name("data_t");
        window_ = std::make_unique<Window>(testing::sample_root());
        std::string password = record.password;
        app().sessions.add_and_connect(std::move(record), std::move(password));
        window_->settle();
        ASSERT_TRUE(app().sessions.connected) << app().sessions.status.text;
        std::string values;
        for (int id = 1; id <= 250; ++id)
            values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'row " + std::to_string(id) + "')";
        run_now("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, name VARCHAR(20))");
        run_now("INSERT INTO " + table_ + " (id, name) VALUES " + values);
        ASSERT_EQ(count_rows(), "250");
        // The counts follow the catalog reload; the title's total needs them.
        for (int i = 0; i < 50 && !counted(); ++i) window_->settle();
        ASSERT_TRUE(counted());
        app().sessions.select_table(schema(), table_);
        app().switch_tab(WorkspaceTab::Data);
        window_->settle();
        ASSERT_TRUE(app().sessions.data_result.has_value()) << app().sessions.status.text;
    }

    void TearDown() override {
        // The table is dropped only when a window, a connection and a table name exist; SetUp may
        // have stopped early.
        if (window_ && app().sessions.connected && !table_.empty()) run_now("DROP TABLE IF EXISTS " + table_);
        window_.reset();
        // The error_code overload of remove does not throw, so a missing file is ignored.
        std::error_code ignored;
        std::filesystem::remove(sqlite_file_, ignored);
    }

    DbClientApp& app() { return window_->app(); }

    std::string schema() const {
        const Catalog& catalog = window_->app().sessions.catalog;
        for (const SchemaInfo& s : catalog) {
            // Returns the first schema whose catalog lists the table, or an empty name when none
            // does.
            if (find_table(catalog, s.name, table_) != nullptr) return s.name;
        }
        return {};
    }

    bool counted() {
        const TableInfo* info = find_table(app().sessions.catalog, schema(), table_);
        return info != nullptr && info->row_count == 250;
    }

    // Runs `sql` through the Query tab's Run path, confirming when the card asks.
    void run_now(const std::string& sql) {
        // The current tab is kept and restored afterwards, so callers on the Data tab end up where
        // they started.
        const WorkspaceTab tab = app().current_tab;
        app().switch_tab(WorkspaceTab::Query);
        window_->settle();  // the editor's node is in the tree only once the Query tab is drawn
        window_->set_editor_text(sql);
        window_->key(NamedKey::Enter, testing::ctrl());
        // A statement that raises the confirmation card is confirmed by a second Ctrl+Enter.
        if (card_shown(app())) window_->key(NamedKey::Enter, testing::ctrl());
        window_->settle();
        app().switch_tab(tab);
        window_->settle();
    }

    std::string count_rows() {
        run_now("SELECT count(*) FROM " + table_);
        // "none" stands for a missing result or an empty result set, so a failed count never
        // compares equal to "250".
        std::string count = "none";
        if (app().sessions.query_result && !app().sessions.query_result->rows.empty())
            count = display_text(app().sessions.query_result->rows[0][0]);
        return count;
    }

    // Types `condition` into the filter field with the pointer and keys, and presses Enter.
    void filter_by(const std::string& condition) {
        window_->click(app().data_filter_rect);
        // This ASSERT returns only from filter_by; the calling test goes on.
        ASSERT_EQ(app().focused_region, FocusRegion::DataFilter);
        // Ctrl+A then Delete empties the field, so each call replaces any earlier condition
        // instead of appending to it.
        window_->key(vesk_ui::Key::character("a"), testing::ctrl());
        window_->key(NamedKey::Delete);
        window_->type(condition);
        window_->key(NamedKey::Enter);
        window_->settle();
    }

    std::string title_prefix() const { return schema() + "." + table_ + "   ·   rows "; }

    bool shows(const std::string& text) { return window_->scene().find_text(text) != nullptr; }

    std::unique_ptr<Window> window_;
    std::string table_;
    std::filesystem::path sqlite_file_;
};

// Disabled: its Page Down step leaves the rows unscrolled in the headless window; not yet understood.
TEST_P(DataTabTest, PageButtonsAndPageSizesWalkTheTable) {
    // Pages hold 100 rows at first, so the title shows rows 1–100 of the table's 250.
    EXPECT_TRUE(shows(title_prefix() + "1–100 of 250"));
    EXPECT_FALSE(app().can_page_data(-1)) << "the first page has no previous one";
    window_->click(app().next_page_rect);
    window_->settle();
    EXPECT_TRUE(shows(title_prefix() + "101–200 of 250"));
    window_->click(app().next_page_rect);
    window_->settle();
    EXPECT_TRUE(shows(title_prefix() + "201–250 of 250"));
    // The third page starts at offset 200 and holds the last 50 rows.
    ASSERT_EQ(app().sessions.data_result->rows.size(), 50u);
    EXPECT_FALSE(app().can_page_data(1));
    window_->click(app().next_page_rect);
    window_->settle();
    EXPECT_EQ(app().sessions.page_offset, 200u) << "the last page has no next one";

    // 500 rows a page: the page holding the first row shown so far, now the whole table.
    window_->click(app().page_size_rects[1]);
    // Switching to 500 rows a page shows the page holding the first row shown so far. Row 201
    // falls in the first page of 500, so all 250 rows are shown.
    window_->settle();
    EXPECT_EQ(app().sessions.page_size, 500u);
    EXPECT_TRUE(shows(title_prefix() + "1–250 of 250"));
    window_->click(app().page_size_rects[0]);
    window_->click(app().previous_page_rect);
    window_->settle();
    EXPECT_TRUE(shows(title_prefix() + "1–100 of 250"));

    // In the grid, Page Down scrolls inside the page; Alt+Page Down goes to the next page.
    window_->click(Window::centre(*app().data_grid.cell_rect(GridCell{0, 0})));
    ASSERT_EQ(app().focused_region, FocusRegion::Grid);
    window_->key(NamedKey::PageDown);
    window_->settle();
    // Plain Page Down scrolls the grid's first visible row and keeps the page offset at 0.
    EXPECT_EQ(app().sessions.page_offset, 0u);
    EXPECT_GT(app().data_grid.first_row, 0u) << "the rows scrolled";
    window_->key(NamedKey::PageDown, vesk_ui::Modifiers{.alt = true});
    window_->settle();
    EXPECT_TRUE(shows(title_prefix() + "101–200 of 250"));
}

TEST_P(DataTabTest, AFilterShowsItsRowsWithItsOwnCountAndEscapeClearsIt) {
    filter_by("id > 240");
    ASSERT_TRUE(app().sessions.data_result.has_value()) << app().sessions.status.text;
    // "id > 240" keeps ids 241 to 250, ten rows, and the title counts the filtered total rather
    // than 250.
    EXPECT_EQ(app().sessions.data_result->rows.size(), 10u);
    EXPECT_TRUE(shows(title_prefix() + "1–10 of 10"));
    EXPECT_FALSE(app().sessions.running_query.has_value());
    // All filtered rows fit on one page, so there is no next page.
    EXPECT_FALSE(app().can_page_data(1));

    window_->key(NamedKey::Escape);
    window_->settle();
    EXPECT_EQ(app().data_filter_input.text(), "");
    EXPECT_EQ(app().sessions.data_filter, "");
    EXPECT_EQ(app().sessions.data_result->rows.size(), 100u);
    EXPECT_TRUE(shows(title_prefix() + "1–100 of 250"));
}

TEST_P(DataTabTest, ALineCommentInTheFilterCannotReachThePagingClause) {
    // The filter is placed so that its "--" comment cannot swallow the paging clause. The page
    // therefore still holds 100 rows and not 100000.
    filter_by("id > 0 -- LIMIT 100000");
    ASSERT_TRUE(app().sessions.data_result.has_value()) << app().sessions.status.text;
    EXPECT_EQ(app().sessions.data_result->rows.size(), 100u) << "the page still holds 100 rows";
    EXPECT_TRUE(shows(title_prefix() + "1–100 of 250"));
    window_->click(app().next_page_rect);
    window_->settle();
    window_->click(app().next_page_rect);
    window_->settle();
    EXPECT_EQ(app().sessions.data_result->rows.size(), 50u);
    EXPECT_TRUE(shows(title_prefix() + "201–250 of 250"));

    // A filter that would leave a comment or a parenthesis open is refused before it runs.
    for (const std::string open : {"id > 0) /*", "id > 0 /* LIMIT", "(id > 0", "name = 'x"}) {
        filter_by(open);
        EXPECT_EQ(app().sessions.status.kind, SessionStatus::Kind::Error) << open;
        EXPECT_EQ(app().sessions.page_offset, 200u) << open << ": the page shown stays";
    }
}

TEST_P(DataTabTest, AFilterHoldingADeleteAsksAndDismissedDeletesNothing) {
    filter_by("1=1; DELETE FROM " + table_);
    ASSERT_TRUE(card_shown(app())) << "the whole statement is judged";
    EXPECT_TRUE(shown_node(app(), "db.confirm")->description.value_or("").starts_with("The filter makes"))
        << "the card says the filter is what asks";
    // The card's body shows the filter on its own lines inside "WHERE (" and ")", so the DELETE is
    // visible as part of the condition.
    EXPECT_NE(app().card_text().body.find("WHERE (\n1=1; DELETE FROM " + table_ + "\n)"), std::string::npos)
        << app().card_text().body;
    window_->key(NamedKey::Escape);
    window_->settle();
    EXPECT_FALSE(card_shown(app()));
    EXPECT_EQ(app().sessions.data_filter, "") << "the dismissed filter was not applied";
    // Dismissing the card leaves the filter unset and every row in place.
    EXPECT_EQ(count_rows(), "250");

    // Confirmed, the statement runs and fails as a whole: the engines take one statement at a time.
    app().switch_tab(WorkspaceTab::Data);
    filter_by("1=1; DELETE FROM " + table_);
    ASSERT_TRUE(card_shown(app()));
    window_->key(NamedKey::Enter, testing::ctrl());
    window_->settle();
    // The engines take one statement at a time, so the confirmed filter fails as a whole and the
    // DELETE never runs.
    EXPECT_EQ(app().sessions.status.kind, SessionStatus::Kind::Error);
    // The failed filter stays applied (and would ask again) until Escape clears it.
    window_->key(NamedKey::Escape);
    window_->settle();
    EXPECT_EQ(app().sessions.data_filter, "");
    // Escape clears the failed filter; the count shows the table untouched.
    EXPECT_EQ(count_rows(), "250");
}

TEST_P(DataTabTest, TheCardNamesTheFunctionThatMayWrite) {
    // SQLite has no functions of the user's; its one call with an effect loads code.
    std::string call = "load_extension('nothing')";
    // On SQLite the call is load_extension; on the server engines a function is created, and the
    // card names it as one that may write.
    std::string reason = "Calls load_extension(), which loads code.";
    const std::string function = table_ + "_bump";
    if (GetParam() != Engine::Sqlite) {
        run_now(GetParam() == Engine::Postgres
                    ? "CREATE FUNCTION " + function + "() RETURNS int LANGUAGE sql AS 'SELECT 1'"
                    : "CREATE FUNCTION " + function + "() RETURNS INT DETERMINISTIC RETURN 1");
        call = function + "()";
        reason = "Calls " + function + "(), which may write.";
    }
    const auto reason_shown = [&] {
        const std::optional<vesk_ui::AccessNode> node = shown_node(app(), "db.confirm.reason");
        // The sentinel "no reason node" lets the final check tell a missing node apart from an
        // empty reason.
        return node ? node->value.value_or("") : std::string("no reason node");
    };

    // The filter and the editor ask with the same reason, read from the card's node and its drawn text.
    filter_by("id = " + call);
    ASSERT_TRUE(card_shown(app())) << "a filter calling " << call << " asks";
    EXPECT_EQ(reason_shown(), reason);
    EXPECT_NE(window_->scene().find_text(reason), nullptr) << "the card draws its reason";
    window_->key(NamedKey::Escape);
    window_->settle();
    app().switch_tab(WorkspaceTab::Query);
    window_->settle();
    window_->set_editor_text("SELECT " + call);
    window_->key(NamedKey::Enter, testing::ctrl());
    ASSERT_TRUE(card_shown(app())) << "SELECT " << call << " asks";
    EXPECT_EQ(reason_shown(), reason);
    window_->key(NamedKey::Escape);
    window_->settle();

    // A script names the first statement that asks.
    window_->set_editor_text("SELECT 1;\nSELECT " + call);
    vesk_ui::Modifiers script = testing::ctrl();
    script.alt = true;
    // Ctrl+Alt+Enter runs the editor as a script.
    window_->key(NamedKey::Enter, script);
    ASSERT_TRUE(card_shown(app())) << "a script calling " << call << " asks";
    // The script's reason prefixes the statement number and lowercases the first letter. For
    // SQLite this gives "Statement 2: calls load_extension(), which loads code."
    EXPECT_EQ(reason_shown(), "Statement 2: c" + reason.substr(1)) << "as a script";
    window_->key(NamedKey::Escape);
    window_->settle();

    // A read names no reason: it runs without the card.
    window_->set_editor_text("SELECT 1");
    window_->key(NamedKey::Enter, testing::ctrl());
    EXPECT_FALSE(card_shown(app()));
    // A plain read raises no card, so no reason node is in the tree.
    EXPECT_EQ(reason_shown(), "no reason node");
    window_->settle();
    if (GetParam() != Engine::Sqlite) run_now("DROP FUNCTION " + function);
}

TEST_P(DataTabTest, AFilterErrorShowsAsAFailureAndTheFieldStays) {
    filter_by("no_such_column = 1");
    EXPECT_EQ(app().sessions.status.kind, SessionStatus::Kind::Error);
    ASSERT_TRUE(app().sessions.data_error.has_value());
    // The engine's message names the unknown column.
    EXPECT_NE(app().sessions.data_error->find("no_such_column"), std::string::npos)
        << *app().sessions.data_error;
    EXPECT_FALSE(app().sessions.running_query.has_value());
    // The filter field keeps its place after the failure, so the condition can be edited.
    EXPECT_FALSE(app().data_filter_rect.is_empty()) << "the field stays to mend the condition";
    window_->key(NamedKey::Escape);
    window_->settle();
    ASSERT_TRUE(app().sessions.data_result.has_value());
    // Escape clears the bad filter and brings back the unfiltered first page of 100 rows.
    EXPECT_EQ(app().sessions.data_result->rows.size(), 100u);
}

TEST_P(DataTabTest, AFilteredPageRunsLikeAQueryAndCancelStopsIt) {
    // Each engine gets a condition that takes about 30 s. For SQLite it is a recursive CTE
    // counting towards 1000000000.
    const std::string slow =
        GetParam() == Engine::Postgres ? "pg_sleep(30) IS NOT NULL"
        : GetParam() == Engine::Mysql
            ? "SLEEP(30) = 0"
            : "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
              "1000000000) SELECT count(*) FROM c) > 0";
    window_->click(app().data_filter_rect);
    window_->type(slow);
    window_->key(NamedKey::Enter);
    // The filtered page is tracked as a running query, so the Cancel button appears beside the
    // field.
    ASSERT_TRUE(app().sessions.running_query.has_value()) << "a filtered page shows as running";
    window_->frame();
    EXPECT_FALSE(app().data_cancel_rect.is_empty()) << "with a Cancel button beside the field";
    // Cancel once the worker has published the page's cancel handle.
    for (int i = 0; i < 500 && !app().sessions.cancelling_query; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        window_->click(app().data_cancel_rect);
    }
    ASSERT_TRUE(app().sessions.cancelling_query.has_value());
    window_->settle();  // fails unless the statement ended well before its 30 s
    EXPECT_FALSE(app().sessions.running_query.has_value());
    // A cancelled page is not an error, and the rows shown before the filter stay.
    EXPECT_NE(app().sessions.status.kind, SessionStatus::Kind::Error) << app().sessions.status.text;
    ASSERT_TRUE(app().sessions.data_result.has_value()) << "the rows shown before stay";
    EXPECT_EQ(app().sessions.data_result->rows.size(), 100u);
}

// The arrow beside Run opens the run choices; each runs as its shortcut does, Run script here.
TEST(RunMenu, TheArrowBesideRunOffersTheRunChoicesAndRunsAScript) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    window.settle();
    window.set_editor_text("SELECT 1 AS a;\nSELECT 2 AS b;\nSELECT 3 AS c");
    ASSERT_FALSE(app.run_menu_button_rect.is_empty());
    window.click(app.run_menu_button_rect);
    ASSERT_TRUE(app.run_menu.is_open());
    // The arrow's menu lists Run, Run statement at caret and Run script, in that order.
    ASSERT_EQ(app.run_menu.items().size(), 3u);
    EXPECT_EQ(app.run_menu.items()[0].label, "Run");
    EXPECT_EQ(app.run_menu.items()[1].label, "Run statement at caret");
    EXPECT_EQ(app.run_menu.items()[2].label, "Run script");
    window.key(NamedKey::Escape);
    EXPECT_FALSE(app.run_menu.is_open());

    window.key(NamedKey::Enter, vesk_ui::Modifiers{.alt = true});
    ASSERT_TRUE(app.run_menu.is_open()) << "Alt+Enter opens it from the keyboard";
    window.key(NamedKey::ArrowDown);
    window.key(NamedKey::ArrowDown);
    // Two Downs move from Run to Run script, which Enter chooses.
    window.key(NamedKey::Enter);
    window.settle();
    EXPECT_FALSE(app.run_menu.is_open());
    EXPECT_TRUE(app.sessions.status.text.starts_with("3 statements · ")) << app.sessions.status.text;
    ASSERT_TRUE(app.sessions.query_result.has_value());
    // The script runs all three statements, and the last statement's result, column c, is the one
    // shown.
    EXPECT_EQ(app.sessions.query_result->columns.at(0), "c") << "the last result shows";
}

std::string engine_param_name(const ::testing::TestParamInfo<Engine>& param) {
    // Names each instance after its engine.
    return std::string(engine_name(param.param));
}

// The suite runs once per engine. The server engines skip in SetUp when no test server is
// configured.
INSTANTIATE_TEST_SUITE_P(Engines, DataTabTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres, Engine::Mysql),
                         engine_param_name);

}  // namespace
}  // namespace db_client
