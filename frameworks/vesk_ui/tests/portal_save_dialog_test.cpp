// The in-window save dialog, driven by events as the frame loop delivers them.
#include "vesk_ui/portal_save_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "edit_test_support.h"

namespace vesk_ui::portal {
namespace {

using namespace vesk_ui::edit_test;

// The window the dialog lays itself out in and is drawn into.
constexpr Rect kWindow{0, 0, 1280, 800};

// Works in a per-process temporary folder holding two visible subfolders, a hidden one and two
// files, so listing, navigation and overwrite checks have known content.
struct SaveDialogTest : EditFixture {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-save-dialog-" + std::to_string(getpid()));
    // Filled by each open call; a later open replaces it, so answer() reads the channel of the
    // most recent dialog.
    std::optional<PickReceiver> receiver;

    void SetUp() override {
        std::filesystem::create_directories(folder / "reports");
        std::filesystem::create_directories(folder / "Archive");
        // Present so the listing test shows that dot folders are left out.
        std::filesystem::create_directories(folder / ".hidden");
        // Its content "keep" is read back later to show that refusing the name left the file
        // alone.
        std::ofstream(folder / "existing.csv") << "keep";
        std::ofstream(folder / "b.txt") << "";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The dialog takes the sending end and the fixture keeps the receiving end, so a test sees
    // exactly what the dialog answers.
    SaveDialog open(std::vector<Choice> choices = {}) {
        auto [sender, answer_end] = make_pick_channel();
        receiver.emplace(std::move(answer_end));
        PickRequest request = PickRequest::save("Export query results", "Export CSV", "query-results.csv")
                                  .filter(FileFilter::named("CSV (comma-separated values)").glob("*.csv"))
                                  .choices(std::move(choices));
        SaveDialog dialog(PendingPick{std::move(request), std::move(sender)}, folder);
        dialog.set_window_rect(kWindow);
        return dialog;
    }
    // Empty until the dialog has answered.
    std::optional<PickAnswer> answer() { return receiver->try_recv(); }
    Point middle(const Rect& r) { return r.center(); }
};

TEST_F(SaveDialogTest, StartsWithTheSuggestedNameAndListsTheFolder) {
    SaveDialog dialog = open();
    EXPECT_TRUE(dialog.is_open());
    EXPECT_EQ(dialog.path_text(), (folder / "query-results.csv").string());
    // ".." comes first, then the folders, then the files; ".hidden" is absent.
    EXPECT_EQ(
        dialog.entries(),
        (std::vector<FolderEntry>{
            {"..", true}, {"Archive", true}, {"reports", true}, {"b.txt", false}, {"existing.csv", false}}));
    Scene scene = draw(dialog, kWindow);
    EXPECT_TRUE(scene.find_text("Export query results"));
    EXPECT_TRUE(scene.find_text("Export CSV"));
    EXPECT_TRUE(scene.find_text("Cancel"));
    EXPECT_TRUE(scene.find_text("▸ reports/"));
    std::optional<AccessNode> tree = dialog.accessibility();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->role, Role::Dialog);
    EXPECT_TRUE(tree->modal);
    EXPECT_TRUE(tree->find(SaveDialog::kPathFieldId));
    EXPECT_TRUE(tree->find(SaveDialog::kAcceptId));

    // The fallback folder has to exist on the machine running the tests.
    const std::filesystem::path fallback = default_save_folder();
    EXPECT_TRUE(std::filesystem::is_directory(fallback)) << fallback;
}

TEST_F(SaveDialogTest, TypingAPathAndEnterAnswersIt) {
    SaveDialog dialog = open();
    // Ctrl+A selects the whole field, so the typed text replaces the suggested path.
    send(dialog, C('a', kCtrl));
    send(dialog, T((folder / "reports" / "out.csv").string()));
    // Typing a path moves the listing to that path's folder before anything is accepted.
    EXPECT_EQ(dialog.folder(), folder / "reports") << "the list follows the typed folder";
    EXPECT_TRUE(send(dialog, K(NamedKey::Enter)));
    EXPECT_FALSE(dialog.is_open());
    std::optional<PickAnswer> got = answer();
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<Picked>(*got));
    EXPECT_EQ(std::get<Picked>(*got).path, folder / "reports" / "out.csv");
}

TEST_F(SaveDialogTest, RefusesAnExistingFileAndAMissingFolderWithTheSystemsText) {
    SaveDialog dialog = open();
    // Three refusals. An existing file gives the system's text with that path. A missing folder
    // names the folder, not the file. A blank name gets its own message.
    const struct {
        std::string typed;
        std::string error;
    } cases[] = {
        {(folder / "existing.csv").string(), "File exists: " + (folder / "existing.csv").string()},
        {(folder / "nowhere" / "x.csv").string(),
         "No such file or directory: " + (folder / "nowhere").string()},
        {"   ", "Enter a file name"},
    };
    for (const auto& c : cases) {
        send(dialog, C('a', kCtrl));
        send(dialog, T(c.typed));
        send(dialog, K(NamedKey::Enter));
        EXPECT_TRUE(dialog.is_open()) << c.typed;
        EXPECT_EQ(dialog.error_text(), c.error) << c.typed;
        EXPECT_FALSE(answer()) << c.typed;
    }
    EXPECT_TRUE(draw(dialog, kWindow).find_text("Enter a file name"));
    // Reads the file back to prove the refusal left it unchanged.
    std::ifstream kept(folder / "existing.csv");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(SaveDialogTest, EscapeAndCancelDismiss) {
    // Covers the two dismiss paths: true uses Escape, false clicks Cancel.
    for (bool by_key : {true, false}) {
        SaveDialog dialog = open();
        if (by_key) {
            send(dialog, K(NamedKey::Escape));
        } else {
            click(dialog, middle(dialog.geometry().cancel));
        }
        EXPECT_FALSE(dialog.is_open());
        std::optional<PickAnswer> got = answer();
        ASSERT_TRUE(got);
        EXPECT_TRUE(std::holds_alternative<Dismissed>(*got));
    }
    { SaveDialog dropped = open(); }
    EXPECT_TRUE(receiver->is_closed()) << "a dialog dropped while open closes the channel";
}

TEST_F(SaveDialogTest, PickingEntriesWithPointerAndKeysAndTheChoices) {
    SaveDialog dialog = open({Choice::checkbox("all_rows", "All rows (runs the query again)")});
    const Rect list = dialog.geometry().list;
    // Points 40 px into the list at the middle of a row. For example, row 2 lies at y0 + 2.5 ×
    // kRowHeight. Indexes follow entries(): 0 "..", 1 "Archive", 2 "reports", 3 "b.txt".
    const auto row = [&](std::size_t index) {
        return Point{list.x0 + 40,
                     list.y0 + (static_cast<double>(index) + 0.5) * SaveDialogGeometry::kRowHeight};
    };
    // Clicking a folder row enters it and keeps the file name in the field.
    click(dialog, row(2));  // "reports"
    EXPECT_EQ(dialog.folder(), folder / "reports");
    EXPECT_EQ(dialog.path_text(), (folder / "reports" / "query-results.csv").string());
    click(dialog, row(0));  // ".."
    EXPECT_EQ(dialog.folder(), folder);

    // Four presses end on index 3, so the first press lands on index 0.
    send(dialog, K(NamedKey::ArrowDown));  // ".."
    send(dialog, K(NamedKey::ArrowDown));  // "Archive"
    send(dialog, K(NamedKey::ArrowDown));  // "reports"
    send(dialog, K(NamedKey::ArrowDown));  // "b.txt": a file fills the field
    EXPECT_EQ(dialog.highlighted(), 3u);
    EXPECT_EQ(dialog.path_text(), (folder / "b.txt").string());
    send(dialog, K(NamedKey::ArrowUp));
    // Enter on a highlighted folder opens it instead of answering, and the name taken from b.txt
    // stays.
    send(dialog, K(NamedKey::Enter));  // opens the highlighted folder, keeping the file name
    EXPECT_EQ(dialog.folder(), folder / "reports");
    EXPECT_EQ(dialog.path_text(), (folder / "reports" / "b.txt").string());

    ASSERT_EQ(dialog.geometry().choices.size(), 1u);
    // One click turns the checkbox to "true".
    click(dialog, middle(dialog.geometry().choices[0]));
    EXPECT_EQ(dialog.choice_values().at(0).second, "true");
    click(dialog, middle(dialog.geometry().accept));
    std::optional<PickAnswer> got = answer();
    ASSERT_TRUE(got);
    const auto* picked = std::get_if<Picked>(&*got);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, folder / "reports" / "b.txt");
    EXPECT_TRUE(picked->checked("all_rows"));
}

TEST_F(SaveDialogTest, TabMovesTheKeyboardFocusThroughChoicesAndButtons) {
    // The focus order is path field, list, each choice, Cancel, Accept. Enter activates whichever
    // button has focus: Accept when save is true, otherwise Cancel.
    for (const bool save : {true, false}) {
        SaveDialog dialog = open({Choice::checkbox("all_rows", "All rows (runs the query again)")});
        const std::string typed = dialog.path_text();
        EXPECT_EQ(dialog.focused_id(), SaveDialog::kPathFieldId);
        send(dialog, K(NamedKey::Tab));
        EXPECT_EQ(dialog.focused_id(), SaveDialog::kListId);
        send(dialog, K(NamedKey::Tab));
        EXPECT_EQ(dialog.focused_id(), std::string(SaveDialog::kChoicePrefix) + "0");
        send(dialog, K(NamedKey::Space));
        // A second toggle from this text would set the value back, so the expected "true" shows
        // only the key toggled the choice.
        send(dialog, T(" "));  // the platform also delivers the space as text
        EXPECT_EQ(dialog.choice_values().at(0).second, "true");
        EXPECT_EQ(dialog.path_text(), typed) << "text goes to the field only while it has focus";
        send(dialog, K(NamedKey::Tab));
        EXPECT_EQ(dialog.focused_id(), SaveDialog::kCancelId);
        if (save) send(dialog, K(NamedKey::Tab));
        send(dialog, K(NamedKey::Enter));
        std::optional<PickAnswer> got = answer();
        ASSERT_TRUE(got);
        if (save) {
            ASSERT_TRUE(std::holds_alternative<Picked>(*got));
            EXPECT_TRUE(std::get<Picked>(*got).checked("all_rows"));
        } else {
            EXPECT_TRUE(std::holds_alternative<Dismissed>(*got));
        }
    }
    SaveDialog dialog = open();
    send(dialog, K(NamedKey::Tab, kShift));
    // Shift+Tab from the path field, the first stop, goes to Accept, the last.
    EXPECT_EQ(dialog.focused_id(), SaveDialog::kAcceptId) << "Shift+Tab wraps backwards";
}

TEST_F(SaveDialogTest, SemanticActionsReachTheField) {
    SaveDialog dialog = open();
    Context cx;
    // The path the assistive action sets is the one Accept answers with.
    EXPECT_TRUE(dialog.perform_semantic_action(SaveDialog::kPathFieldId,
                                               SemanticAction::set_value((folder / "s.csv").string()), cx));
    EXPECT_TRUE(dialog.perform_semantic_action(SaveDialog::kAcceptId, SemanticAction::activate(), cx));
    std::optional<PickAnswer> got = answer();
    ASSERT_TRUE(got && std::holds_alternative<Picked>(*got));
    EXPECT_EQ(std::get<Picked>(*got).path, folder / "s.csv");
}

}  // namespace
}  // namespace vesk_ui::portal
