// CSV export from the query tab: the portal's answers and the statuses they lead to, the snapshot taken at
// the start, exclusive creation, the in-window save dialog as a modal layer, and exporting all rows of a
// cut result through the worker, with its cancel.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_test_support.h"
#include "db/test_support.h"

namespace db_client {
namespace {

namespace portal = vesk_ui::portal;
using testing::card_shown;
using testing::Window;
using vesk_ui::Key;
using vesk_ui::NamedKey;

// A portal that keeps the request and its answering end for the test to answer.
struct StubPortal final : portal::Backend {
    std::vector<portal::PickRequest> requests;
    std::optional<portal::PickSender> sender;
    void pick(portal::PickRequest request, portal::PickSender answer) override {
        requests.push_back(std::move(request));
        sender = std::move(answer);
    }
};

vesk_ui::Modifiers ctrl_shift() {
    vesk_ui::Modifiers mods = testing::ctrl();
    mods.shift = true;
    return mods;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void run_and_settle(Window& window, const std::string& sql) {
    window.set_editor_text(sql);
    window.key(NamedKey::Enter, testing::ctrl());
    window.settle();
}

const vesk_ui::AccessNode* find_node(const vesk_ui::AccessNode& node, std::string_view label) {
    if (node.label == label) return &node;
    for (const vesk_ui::AccessNode& child : node.children) {
        if (const auto* found = find_node(child, label)) return found;
    }
    return nullptr;
}

// 8 albums to the fourth power: more rows than a result keeps.
constexpr const char* kManyRows =
    "SELECT a.album_id AS a, b.album_id AS b, c.album_id AS c, d.album_id AS d FROM albums a, albums b, "
    "albums c, albums d ORDER BY 1, 2, 3, 4";

// Each case answers the same pick request in its own way. The shared steps check the request's
// fields and then run a newer query before answering, so the file that is written must come from
// the snapshot taken when Ctrl+Shift+E was pressed, not from the current result.
TEST(Export, EachPortalAnswerEndsInItsStatusAndTheSnapshotIsWhatIsWritten) {
    struct Case {
        const char* name;
        std::function<void(portal::PickSender&, const std::filesystem::path&)> answer;
        bool file_exists_before;
        SessionStatus::Kind kind;
        std::string text;  // "{path}" stands for the chosen path
    };
    // In the "closed" case the sender is moved into a local that dies at once, so the answering
    // end is dropped without a send. The app reports that as the dialog closing unexpectedly.
    const std::vector<Case> cases = {
        {"new file",
         [](auto& s, const auto& path) {
             // "existing file" below sends the same Picked answer; only file_exists_before
             // differs, so the refusal must come from exclusive creation.
             s.send(portal::Picked{path, {}});
         },
         false, SessionStatus::Kind::Info, "Exported {rows} rows to {path}"},
        {"existing file",
         [](auto& s, const auto& path) {
             s.send(portal::Picked{path, {}});
         },
         true, SessionStatus::Kind::Error, "CSV export failed: File exists — nothing was overwritten"},
        {"dismissed", [](auto& s, const auto&) { s.send(portal::Dismissed{}); }, false,
         SessionStatus::Kind::None, ""},
        {"portal error", [](auto& s, const auto&) { s.send(portal::PickError{"no file chooser"}); }, false,
         SessionStatus::Kind::Error, "Couldn't open the save dialog: no file chooser"},
        {"closed", [](auto& s, const auto&) { auto gone = std::move(s); }, false, SessionStatus::Kind::Error,
         "CSV save dialog closed unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary directory, so a file left by one case cannot turn
        // another case's new file into an existing one.
        testing::TempDir dir;
        const std::filesystem::path path = dir.path() / "out.csv";
        // The seeded text "keep me\n" lets the test show that a refused export left the file byte
        // for byte as it was.
        if (c.file_exists_before) std::ofstream(path) << "keep me\n";
        Window window(testing::sample_root());
        DbClientApp& app = window.app();
        // The stub is shared: the app holds one reference through set_portal and the test keeps
        // the other to read the request and answer it later.
        auto stub = std::make_shared<StubPortal>();
        app.export_flow.set_portal(stub);
        // The row count is taken before the export starts, because the success message must report
        // the snapshot's rows even after a newer result replaces query_result.
        const std::size_t rows = app.sessions.query_result->rows.size();

        window.key(Key::character("e"), ctrl_shift());
        ASSERT_EQ(stub->requests.size(), 1u);
        const portal::PickRequest& request = stub->requests.front();
        EXPECT_EQ(request.title, "Export query results");
        EXPECT_EQ(request.accept_label, "Export CSV");
        EXPECT_EQ(request.suggested_name, "query-results.csv");
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters[0].name, "CSV (comma-separated values)");
        EXPECT_EQ(request.filters[0].globs, std::vector<std::string>{"*.csv"});
        EXPECT_EQ(request.thread, "db-client-export-csv");
        // The whole result is shown: the format and its options are offered, not All rows.
        std::vector<std::string> offered;
        for (const portal::Choice& choice : request.choice_list) offered.push_back(choice.id);
        EXPECT_EQ(offered, (std::vector<std::string>{"format", "header", "null-empty"}));
        EXPECT_EQ(app.sessions.status, SessionStatus::busy("Choose where to save the CSV…"));
        // A second export request while a destination is being chosen is refused with this
        // message, not queued. Its arguments are the first connection's id and the current query
        // generation.
        EXPECT_EQ(app.execute_operation(db_operation::ExportCsv{app.sessions.connections[0].id.to_string(),
                                                                app.sessions.query_generation}),
                  "an export destination is already being selected");

        // A newer result does not change what the export writes.
        run_and_settle(window, "SELECT 1 AS newer");
        // "SELECT 1 AS newer" has run, so query_result now holds a single "newer" column. A
        // written header of album, artist, rating and release_date with rows + 1 lines can only
        // come from the snapshot.
        c.answer(*stub->sender, path);
        window.frame();

        // Placeholders are filled by find and replace; 6 is the length of both "{rows}" and
        // "{path}". With 10 rows, "Exported {rows} rows to {path}" becomes "Exported 10 rows to
        // <dir>/out.csv". Texts without placeholders pass through unchanged.
        std::string text = c.text;
        if (auto at = text.find("{rows}"); at != std::string::npos) text.replace(at, 6, std::to_string(rows));
        if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path.string());
        EXPECT_EQ(app.sessions.status.kind, c.kind);
        EXPECT_EQ(app.sessions.status.text, text);
        // Whatever the answer, the flow must end neither choosing nor holding the snapshot, so
        // nothing lingers into the next export.
        EXPECT_FALSE(app.export_flow.choosing());
        EXPECT_FALSE(app.export_flow.holds_snapshot());
        if (c.file_exists_before) {
            EXPECT_EQ(read_file(path), "keep me\n");
        } else if (c.kind == SessionStatus::Kind::Info) {
            const std::string written = read_file(path);
            EXPECT_TRUE(written.starts_with("\"album\",\"artist\",\"rating\",\"release_date\"\n")) << written;
            // The file has one header line plus one line per snapshot row, each ending in '\n'.
            EXPECT_EQ(count_lines(written), rows + 1);
        } else {
            // Dismissed, error and closed answers must not create the file at all, not even an
            // empty one.
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        // A failed export is not read as a failed query.
        if (c.kind == SessionStatus::Kind::Error) {
            // The status can be an error while the query card stays free of a "Query failed" line.
            EXPECT_EQ(testing::text_starting_with(window.scene(), "✕ Query failed"), nullptr);
        }
    }
}

// No portal is set on export_flow here, so Ctrl+Shift+E opens the in-window save dialog as the top
// modal layer instead of calling a backend.
TEST(Export, TheInWindowDialogTakesATypedPathAndRefusesAnExistingFile) {
    testing::TempDir dir;
    const std::filesystem::path taken = dir.path() / "taken.csv";
    std::ofstream(taken) << "keep me\n";
    const std::filesystem::path fresh = dir.path() / "fresh.csv";
    Window window(testing::sample_root());
    DbClientApp& app = window.app();

    window.key(Key::character("e"), ctrl_shift());
    ASSERT_EQ(app.top_modal(), ModalLayer::SaveDialog);
    ASSERT_NE(app.export_flow.save_dialog(), nullptr);
    // The path field starts with a suggested full path ending in the suggested name.
    EXPECT_TRUE(app.export_flow.save_dialog()->path_text().ends_with("/query-results.csv"))
        << app.export_flow.save_dialog()->path_text();
    auto tree = window.tree();
    ASSERT_TRUE(tree);
    // While the dialog is open, the root of the accessibility tree is the dialog itself, marked
    // modal.
    EXPECT_EQ(tree->label, "Export query results") << "the dialog stands in for the workspace";
    EXPECT_TRUE(tree->modal);

    // Ctrl+A selects the whole path field, so the typed path replaces the suggestion rather than
    // appending to it. Enter then accepts.
    auto type_path = [&](const std::filesystem::path& path) {
        window.key(Key::character("a"), testing::ctrl());
        window.type(path.string());
        window.key(NamedKey::Enter);
    };
    type_path(taken);
    ASSERT_EQ(app.top_modal(), ModalLayer::SaveDialog) << "an existing file is refused";
    // The refusal shows the system message for EEXIST, then ": " and the path. The dialog stays
    // open for another try, and the existing file is untouched.
    EXPECT_EQ(app.export_flow.save_dialog()->error_text(),
              std::generic_category().message(EEXIST) + ": " + taken.string());
    EXPECT_EQ(read_file(taken), "keep me\n");

    type_path(fresh);
    // A fresh path is accepted: the dialog closes and the file holds a header plus every row of
    // the current result.
    EXPECT_NE(app.top_modal(), ModalLayer::SaveDialog);
    EXPECT_EQ(app.sessions.status.text, "Exported " + std::to_string(app.sessions.query_result->rows.size()) +
                                            " rows to " + fresh.string());
    EXPECT_EQ(count_lines(read_file(fresh)), app.sessions.query_result->rows.size() + 1);

    // Escape dismisses, and the status is cleared.
    window.key(Key::character("e"), ctrl_shift());
    // The dialog reopens for a second export, and Escape then dismisses it without writing
    // anything.
    ASSERT_EQ(app.top_modal(), ModalLayer::SaveDialog);
    window.key(NamedKey::Escape);
    window.frame();
    EXPECT_NE(app.top_modal(), ModalLayer::SaveDialog);
    EXPECT_EQ(app.sessions.status, SessionStatus::none());
}

TEST(Export, TheControlIsEnabledOnlyWithARowReturningResult) {
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // The node is copied out because the tree is local to the lambda and its pointers die when it
    // returns. The result is nullopt when there is no tree or no "Export CSV" node.
    auto export_node = [&] {
        auto tree = window.tree();
        const vesk_ui::AccessNode* node = tree ? find_node(*tree, "Export CSV") : nullptr;
        return node ? std::optional(*node) : std::nullopt;
    };
    // The sample root starts with a row-returning result, so the control begins enabled and has a
    // painted rect.
    ASSERT_TRUE(export_node());
    EXPECT_EQ(export_node()->action_id, "db.query.export-csv");
    EXPECT_FALSE(export_node()->disabled);
    EXPECT_FALSE(app.export_button_rect.is_empty());

    // BEGIN returns no rows, so the control turns disabled.
    run_and_settle(window, "BEGIN");
    ASSERT_FALSE(app.sessions.query_result->returns_rows);
    EXPECT_TRUE(export_node()->disabled);
    window.click(app.export_button_rect);
    EXPECT_EQ(app.export_flow.save_dialog(), nullptr) << "a disabled button does nothing";
    // The shortcut is not blocked the way the disabled button is; it answers by putting the reason
    // in the status.
    window.key(Key::character("e"), ctrl_shift());
    EXPECT_EQ(app.sessions.status.text, "only row-returning query results can be exported as CSV");

    run_and_settle(window, "SELECT 1 AS one");
    window.click(app.export_button_rect);
    EXPECT_EQ(app.top_modal(), ModalLayer::SaveDialog);
}

// Two cut results are tried. The first is a writing INSERT, where the All rows choice must be
// absent. The second is a read-only SELECT, where All rows is offered, checked by default, and run
// again through the worker.
TEST(Export, AllRowsOfACutResultAreOfferedAndRunAgainThroughTheWorker) {
    testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "all.csv";
    Window window(testing::sample_root());
    DbClientApp& app = window.app();

    // A statement that may write is never run again: the choice is not offered.
    window.set_editor_text(
        "INSERT INTO genres (name) SELECT 'g' || a.album_id || '-' || b.album_id || '-' || c.album_id || '-' "
        "|| "
        "d.album_id FROM albums a, albums b, albums c, albums d RETURNING genre_id");
    // The RETURNING INSERT yields 8^4 = 4096 rows, enough for the result to be cut. It is still
    // not offered for a rerun, because it writes. The first Ctrl+Enter parks it behind the
    // confirmation card and the second confirms it.
    window.key(NamedKey::Enter, testing::ctrl());
    ASSERT_TRUE(card_shown(app)) << "an INSERT asks first";
    window.key(NamedKey::Enter, testing::ctrl());
    window.settle();
    ASSERT_TRUE(app.sessions.query_result->truncated);
    ASSERT_TRUE(window.act("db.query.export-csv"));
    EXPECT_FALSE(find_node(*window.tree(), "All rows (runs the query again)"));
    // Escape closes the save dialog before the next query runs.
    window.key(NamedKey::Escape);

    // kManyRows gives the same 4096 rows from a plain SELECT, so only the kind of statement
    // differs from the INSERT above.
    run_and_settle(window, kManyRows);
    ASSERT_TRUE(app.sessions.query_result->truncated);
    ASSERT_TRUE(window.act("db.query.export-csv"));
    auto tree = window.tree();
    const vesk_ui::AccessNode* choice = find_node(*tree, "All rows (runs the query again)");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->checked, true) << "a cut result exports all its rows unless told otherwise";
    const std::string note =
        "The result shows only its first rows. All rows runs the query again: the rows may differ from those "
        "shown.";
    EXPECT_TRUE(find_node(*tree, note));
    // The path is set and the dialog accepted through semantic actions, not typed keys.
    ASSERT_TRUE(
        window.act(portal::SaveDialog::kPathFieldId, vesk_ui::SemanticActionKind::SetValue, path.string()));
    ASSERT_TRUE(window.act(portal::SaveDialog::kAcceptId));
    // settle waits for the worker to run the query again and finish writing.
    window.settle();
    // 4096 = 8^4, the full cross join, not just the rows the cut result kept.
    EXPECT_EQ(app.sessions.status, SessionStatus::info("Exported 4096 rows to " + path.string()));
    const std::string written = read_file(path);
    // 4097 lines = the header plus 4096 rows.
    EXPECT_EQ(count_lines(written), 4097u);
    // ORDER BY 1, 2, 3, 4 fixes the first row at 1,1,1,1 and the last at 8,8,8,8. Every value is
    // quoted, numbers included.
    EXPECT_TRUE(written.starts_with("\"a\",\"b\",\"c\",\"d\"\n\"1\",\"1\",\"1\",\"1\"\n"));
    EXPECT_TRUE(written.ends_with("\"8\",\"8\",\"8\",\"8\"\n"));
}

TEST(Export, CancellingAllRowsKeepsThePartialFileAndSaysHowFarItGot) {
    testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "partial.csv";
    Window window(testing::sample_root());
    DbClientApp& app = window.app();
    // Far more rows than anyone waits for.
    app.sessions.export_all_rows(
        "SELECT a.title FROM albums a, albums b, albums c, albums d, albums e, albums f, albums g, albums h, "
        "albums i, albums j",
        path);
    // The ten-way self-join above has 8^10 = 1,073,741,824 rows, so the export is surely still
    // running when Cancel comes. export_all_rows is called on sessions directly, with no dialog.
    window.frame();
    ASSERT_TRUE(app.sessions.running_export);
    const vesk_ui::Rect cancel_rect = testing::shown_bounds(app, "db.query.cancel");
    EXPECT_FALSE(cancel_rect.is_empty()) << "the status strip offers Cancel";
    // The loop polls every 5 ms, with a frame each time so progress is picked up, until a row is
    // written or 30 seconds pass. The assertion after it catches the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.sessions.running_export->rows_written == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.frame();
    }
    ASSERT_GT(app.sessions.running_export->rows_written, 0u);
    EXPECT_TRUE(app.sessions.status.text.starts_with("Exporting all rows… ")) << app.sessions.status.text;
    // The cancel rect recorded before the wait is clicked.
    window.click(cancel_rect);
    window.settle();
    EXPECT_FALSE(app.sessions.running_export);
    // The count comes from the kept file minus its header line, and the status must name exactly
    // that count.
    const std::size_t rows = count_lines(read_file(path)) - 1;
    EXPECT_GT(rows, 0u);
    // export_stopped_text gives the opening words from the row count and "cancelled", followed by
    // a note that the partial file was kept at its path.
    EXPECT_EQ(app.sessions.status,
              SessionStatus::error(export_stopped_text(rows, "cancelled") +
                                   ". The partial file was kept: " + std::filesystem::path(path).string()));
}

}  // namespace
}  // namespace db_client
