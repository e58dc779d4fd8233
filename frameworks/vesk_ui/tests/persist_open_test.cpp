/*
 * Tests for opening workspace files. They check how the default path comes from XDG_DATA_HOME or
 * HOME, that open creates missing folders and reports paths it cannot use, and how a
 * WorkspaceDocument turns edits into saved changes. Edits made through the crdt::Document from
 * document_of stay unsaved at first. One frame notices them, and a later frame a keystroke group
 * after the last edit commits them; closing commits whatever is left. The fixture gives each test
 * a fresh temporary folder and restores HOME and XDG_DATA_HOME afterwards, because tests overwrite
 * both. Two workspaces on one file see each other's commits through watch and the next frame.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "vesk_ui/persist.h"

namespace vesk_ui::persist {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two frames a keystroke group apart: the first notices the edits, the second commits them.
void settle(WorkspaceDocument& workspace) {
    // Both frames share one base time, so the second lands exactly kKeystrokeGroup after the
    // first. The keystroke test expects a group to close by then, so edits made before calling
    // this are written when it returns.
    const auto now = Clock::now();
    workspace.on_frame(now);
    workspace.on_frame(now + Workspace::kKeystrokeGroup);
}

class PersistOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the array must be writable, and afterwards it
        // holds the name of the folder it created.
        char pattern[] = "/tmp/vesk-persist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Saved before any test overwrites them. A variable that was unset leaves its slot empty,
        // so TearDown unsets it again.
        save("XDG_DATA_HOME", saved_xdg_);
        save("HOME", saved_home_);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", saved_xdg_);
        restore("HOME", saved_home_);
        // Removes every workspace file and folder the test created under the temporary folder.
        fs::remove_all(dir_);
    }

    // Copies the value, because later setenv calls may replace the string getenv pointed to.
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) slot = value;
    }
    // Puts the variable back as it was before the test: the saved value if there was one,
    // otherwise unset.
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            // The final 1 overwrites whatever value the test left behind.
            setenv(name, slot->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    // Fresh per test, from mkdtemp; every path a test opens lies under it.
    fs::path dir_;
    // Empty when XDG_DATA_HOME was unset at SetUp.
    std::optional<std::string> saved_xdg_;
    // Empty when HOME was unset at SetUp.
    std::optional<std::string> saved_home_;
};

TEST_F(PersistOpenTest, DefaultFileFollowsXdgDataHomeThenHome) {
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    EXPECT_EQ(default_workspace_path(), dir_ / "data" / "db-client" / "workspace.sqlite");
    // A relative XDG_DATA_HOME is expected to be ignored, giving the same HOME-based path as when
    // the variable is unset.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(default_workspace_path(),
              dir_ / "home" / ".local" / "share" / "db-client" / "workspace.sqlite");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(default_workspace_path(),
              dir_ / "home" / ".local" / "share" / "db-client" / "workspace.sqlite");

    // Opening with no --workspace creates the folders and the file there.
    OpenedWorkspace opened = open(std::nullopt);
    // On failure, the streamed error text shows in the test output; ASSERT stops the test so
    // nothing dereferences a null document.
    ASSERT_TRUE(opened.document) << opened.error;
    EXPECT_TRUE(fs::exists(dir_ / "home" / ".local" / "share" / "db-client" / "workspace.sqlite"));
    // With neither variable set there is no default location, so open without a path must fail and
    // point the user at the --workspace flag.
    unsetenv("HOME");
    EXPECT_FALSE(default_workspace_path());
    OpenedWorkspace nowhere = open(std::nullopt);
    EXPECT_FALSE(nowhere.document);
    EXPECT_NE(nowhere.error.find("--workspace"), std::string::npos);
}

TEST_F(PersistOpenTest, WorkspaceFlagPathIsCreatedAndReopened) {
    const fs::path path = dir_ / "nested" / "deeper" / "team.sqlite";
    std::vector<crdt::ChangeId> heads;
    {
        OpenedWorkspace opened = open(path);
        ASSERT_TRUE(opened.document) << opened.error;
        crdt::Document* document = document_of(opened.document.get());
        ASSERT_NE(document, nullptr);
        document->put(crdt::kRoot, "saved", true);
        settle(*opened.document);  // the frame loop commits the keystroke group once it is quiet
        EXPECT_FALSE(opened.document->has_unsaved_changes());
        heads = document->heads();
        // This edit is still uncommitted when the scope ends, so it reaches the file only if
        // closing the workspace commits it.
        document->put(crdt::kRoot, "unsaved_at_close", true);
    }
    OpenedWorkspace reopened = open(path);
    ASSERT_TRUE(reopened.document) << reopened.error;
    crdt::Document* document = document_of(reopened.document.get());
    EXPECT_TRUE(document->get(crdt::kRoot, "saved"));
    EXPECT_TRUE(document->get(crdt::kRoot, "unsaved_at_close")) << "closing commits the last frame's edits";
    // Both changes are there (the reopened document starts from the snapshot written on close).
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(document->has_change(heads[0]));
    ASSERT_EQ(document->heads().size(), 1u);
    EXPECT_EQ(document->heads()[0].actor, heads[0].actor);
    // Worked case: if the settled change was seq n, the reopened head is seq n+1 from the same
    // actor. So the close produced exactly one more change on top of it.
    EXPECT_EQ(document->heads()[0].seq, heads[0].seq + 1);
}

TEST_F(PersistOpenTest, UnusablePathsGiveClearErrors) {
    { std::ofstream(dir_ / "notes.txt") << "meeting notes, not a workspace at all\n"; }
    OpenedWorkspace text_file = open(dir_ / "notes.txt");
    EXPECT_FALSE(text_file.document);
    EXPECT_NE(text_file.error.find("is not a workspace file"), std::string::npos) << text_file.error;

    // The temporary folder itself, which exists but is a directory.
    OpenedWorkspace folder = open(dir_);
    EXPECT_FALSE(folder.document);
    EXPECT_NE(folder.error.find("is a folder"), std::string::npos) << folder.error;

    { std::ofstream(dir_ / "blocker") << "a file where a folder should be"; }
    // The parent "blocker" is a regular file, so creating the folder chain for w.sqlite has to
    // fail.
    OpenedWorkspace blocked = open(dir_ / "blocker" / "w.sqlite");
    EXPECT_FALSE(blocked.document);
    EXPECT_NE(blocked.error.find("cannot create the folder"), std::string::npos) << blocked.error;
}

TEST_F(PersistOpenTest, AnotherWindowsChangeWakesAndArrivesOnTheNextFrame) {
    const fs::path path = dir_ / "shared.sqlite";
    OpenedWorkspace mine = open(path);
    // A second, independent workspace on the same file, standing for another window.
    OpenedWorkspace theirs = open(path);
    ASSERT_TRUE(mine.document && theirs.document);
    // The test thread only sleeps while it waits, so the callback runs on some other thread; the
    // counter is atomic for that reason.
    std::atomic<int> wakes{0};
    mine.document->watch([&wakes] { ++wakes; });

    crdt::Document* their_document = document_of(theirs.document.get());
    their_document->put(crdt::kRoot, "from_them", std::string("hello"));
    settle(*theirs.document);

    // Polls every 5 ms for up to 10 s for the wake caused by their commit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wakes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(wakes.load(), 0);
    // A wake only signals; the change is not applied until this workspace runs a frame, so until
    // then the workspace still reports pending work.
    EXPECT_TRUE(mine.document->has_pending_changes()) << "idle must wait for the change to be applied";
    mine.document->on_frame(std::chrono::steady_clock::now());
    EXPECT_FALSE(mine.document->has_pending_changes());
    EXPECT_TRUE(document_of(mine.document.get())->get(crdt::kRoot, "from_them"));
}

TEST_F(PersistOpenTest, KeystrokesCloseIntoOneChangeAfterAQuietGroupAndIdleWaitsForIt) {
    OpenedWorkspace opened = open(dir_ / "typing.sqlite");
    ASSERT_TRUE(opened.document) << opened.error;
    WorkspaceDocument& workspace = *opened.document;
    crdt::Document& document = *document_of(&workspace);
    auto text = document.put_object(crdt::kRoot, "t", crdt::ObjType::Text);
    ASSERT_TRUE(text);
    // Committing the text object on its own keeps it out of the group, so `before` marks the point
    // after which only keystrokes follow.
    ASSERT_TRUE(document.commit());
    const std::vector<crdt::ChangeId> before = document.heads();

    const auto start = Clock::now();
    // Gaps of 60, 60 and 79 ms between keystrokes, each short enough to keep one group open.
    const std::chrono::milliseconds steps[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(60),
                                               std::chrono::milliseconds(120),
                                               std::chrono::milliseconds(199)};
    for (const auto step : steps) {
        ASSERT_TRUE(document.splice_text(*text, document.length(*text), 0, "x"));
        EXPECT_TRUE(workspace.has_pending_changes()) << "a new keystroke wants a frame to start its group";
        workspace.on_frame(start + step);
        EXPECT_TRUE(workspace.has_unsaved_changes()) << "the group stays open while typing goes on";
        ASSERT_TRUE(workspace.next_deadline());
        // Every frame after a keystroke moves the deadline to that frame's time plus
        // kKeystrokeGroup, so the group closes only after a quiet stretch.
        EXPECT_EQ(*workspace.next_deadline(), start + step + Workspace::kKeystrokeGroup);
    }
    // 298 ms is one millisecond before the last deadline (199 ms plus the group), so the group
    // stays open. At 299 ms it closes, and no deadline remains.
    workspace.on_frame(start + std::chrono::milliseconds(298));
    EXPECT_TRUE(workspace.has_unsaved_changes());
    workspace.on_frame(start + std::chrono::milliseconds(299));
    EXPECT_FALSE(workspace.has_unsaved_changes());
    EXPECT_FALSE(workspace.next_deadline());
    // The document keeps no history of its own: the file has the changes.
    auto file = crdt::Store::open(dir_ / "typing.sqlite");
    ASSERT_TRUE(file);
    auto written = (*file)->changes_since(before);
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(written->size(), 1u) << "four keystrokes, one change";
    // One op per splice_text call, all in a single change.
    EXPECT_EQ(written->back().ops.size(), 4u);
}

TEST_F(PersistOpenTest, EditsToAReadOnlyFileSayTheyAreNotSavedAndKeepTheWindowBusy) {
    const fs::path path = dir_ / "readonly.sqlite";
    {
        OpenedWorkspace opened = open(path);
        ASSERT_TRUE(opened.document) << opened.error;
        ASSERT_TRUE(document_of(opened.document.get())->put(crdt::kRoot, "before", true));
        settle(*opened.document);
        ASSERT_FALSE(opened.document->has_unsaved_changes());
    }
    // Opens the folder to every user so a child running under another uid can still reach the
    // file, which is then made read-only for everyone.
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root writes to any file; the check runs in a child that gave up root, when the test has it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root is dropped only when the test runs as root. Each failed check exits with its own
        // code from 10 to 18, which the parent reads with WEXITSTATUS.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
        OpenedWorkspace opened = open(path);
        if (!opened.document) _exit(11);
        WorkspaceDocument& workspace = *opened.document;
        crdt::Document& document = *document_of(&workspace);
        if (!document.get(crdt::kRoot, "before")) _exit(12);
        if (!workspace.status_text().empty()) _exit(13);  // nothing is wrong before an edit
        if (!document.put(crdt::kRoot, "after", true)) _exit(14);
        settle(workspace);
        // rfind with position 0 is a prefix test: the status must start with this text.
        if (workspace.status_text().rfind("Edits are not being saved: ", 0) != 0) _exit(15);
        if (!workspace.has_unsaved_changes()) _exit(16);  // the window never answers idle
        if (!workspace.next_deadline()) _exit(17);        // and comes back to try the write again
        if (!document.get(crdt::kRoot, "after")) _exit(18);
        // _exit skips destructors in the forked copy, so the workspace is not closed here.
        _exit(0);
    }
    // The parent only waits and then requires a normal exit with status 0.
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PersistOpenTest, ALockedFileIsReportedUntilWritingSucceedsAgain) {
    const fs::path path = dir_ / "locked.sqlite";
    OpenedWorkspace opened = open(path);
    ASSERT_TRUE(opened.document) << opened.error;
    WorkspaceDocument& workspace = *opened.document;
    crdt::Document& document = *document_of(&workspace);
    // Another connection holds the file's write lock, so writes wait and then fail.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once and keeps it until ROLLBACK, so the
    // workspace's commit fails with "database is locked".
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder);
    ASSERT_TRUE(document.put(crdt::kRoot, "typed", true));
    settle(workspace);
    EXPECT_NE(workspace.status_text().find("database is locked"), std::string::npos)
        << workspace.status_text();
    EXPECT_TRUE(workspace.has_unsaved_changes());

    // Releasing the lock lets the retried write succeed.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // One frame at the current time is enough for the retry, because the edit is already past its
    // keystroke group.
    workspace.on_frame(Clock::now());
    EXPECT_EQ(workspace.status_text(), "") << "nothing stale stays once writing works";
    EXPECT_FALSE(workspace.has_unsaved_changes());
    // Opened fresh to prove the edit reached the file, not just the open document.
    auto reopened = crdt::Store::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE((*reopened)->document().get(crdt::kRoot, "typed"));
}

TEST_F(PersistOpenTest, DocumentOfOtherWorkspacesIsNull) {
    // A default-constructed WorkspaceDocument has no crdt document behind it.
    WorkspaceDocument plain;
    EXPECT_EQ(document_of(&plain), nullptr);
    EXPECT_EQ(document_of(nullptr), nullptr);
    // An in-memory Workspace exposes its own document but has no file path.
    Workspace in_memory;
    EXPECT_EQ(document_of(&in_memory), &in_memory.document());
    EXPECT_FALSE(in_memory.path());
}

}  // namespace
}  // namespace vesk_ui::persist
