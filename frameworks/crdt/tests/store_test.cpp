#include "crdt/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "sqlite_log.h"

namespace crdt {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/crdt-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const char* name) const { return dir_ / name; }

    fs::path dir_;
};

// A child process running the store helper with its stdout on a pipe.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;

    static Child spawn(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            static std::string helper = CRDT_STORE_HELPER;
            argv.push_back(helper.data());
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(helper.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        return Child{pid, fdopen(fds[0], "r")};
    }

    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        if (out) fclose(out);
        out = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(StoreTest, ReopeningGivesTheSameDocumentAndHeads) {
    std::vector<ChangeId> heads;
    ObjId text;
    {
        auto store = Store::open(file("w.sqlite"));
        ASSERT_TRUE(store) << store.error().message;
        Document& doc = (*store)->document();
        text = doc.put_object(kRoot, "sql", ObjType::Text).value();
        doc.splice_text(text, 0, 0, "SELECT 1");
        ASSERT_TRUE(doc.commit());
        doc.splice_text(text, 7, 1, "42");
        doc.put(kRoot, "port", std::uint64_t{5432});
        ASSERT_TRUE(doc.commit());
        heads = doc.heads();
    }
    auto reopened = Store::open(file("w.sqlite"));
    ASSERT_TRUE(reopened) << reopened.error().message;
    const Document& doc = (*reopened)->document();
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_EQ(doc.text(text), "SELECT 42");
    EXPECT_EQ(doc.get(kRoot, "port"), Value(Scalar(std::uint64_t{5432})));
}

TEST_F(StoreTest, FilesThatAreNotWorkspacesAreRefusedUntouched) {
    { std::ofstream(file("notes.txt")) << "just some text, certainly not a database\n"; }
    auto text_file = Store::open(file("notes.txt"));
    ASSERT_FALSE(text_file);
    EXPECT_NE(text_file.error().message.find("is not a workspace file"), std::string::npos)
        << text_file.error().message;

    {
        auto other = Store::open(file("w.sqlite"));  // creates a proper workspace...
        ASSERT_TRUE(other);
    }
    // ...whereas a database of another application is left alone.
    const fs::path foreign = file("app.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto size_before = fs::file_size(foreign);
    auto db = Store::open(foreign);
    ASSERT_FALSE(db);
    EXPECT_NE(db.error().message.find("another kind"), std::string::npos) << db.error().message;
    EXPECT_EQ(fs::file_size(foreign), size_before);

    auto missing_folder = Store::open(file("no/such/folder/w.sqlite"));
    ASSERT_FALSE(missing_folder);
    EXPECT_NE(missing_folder.error().message.find("cannot open workspace"), std::string::npos);
}

TEST_F(StoreTest, TwoProcessesOnOneFileSeeEachOthersChanges) {
    const std::string path = file("shared.sqlite").string();
    ASSERT_TRUE(Store::open(path));  // both children find an initialised file
    Child first = Child::spawn({"exchange", path, "left", "right"});
    Child second = Child::spawn({"exchange", path, "right", "left"});
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_EQ(second.wait_exit(), 0);

    // And this process, with its own watcher, sees both through a pull.
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    EXPECT_TRUE((*store)->document().get(kRoot, "left"));
    EXPECT_TRUE((*store)->document().get(kRoot, "right"));
}

TEST_F(StoreTest, WatcherWakesAfterAnotherProcessWrites) {
    const std::string path = file("watched.sqlite").string();
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    std::atomic<int> wakes{0};
    (*store)->watch([&wakes] { ++wakes; }, std::chrono::milliseconds(20));
    auto nothing = (*store)->pull();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    Child writer = Child::spawn({"write", path, "count", "3"});
    ASSERT_EQ(writer.wait_exit(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wakes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(wakes.load(), 0);
    auto pulled = (*store)->pull();
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(*pulled);
    EXPECT_EQ((*store)->document().get(kRoot, "count"), Value(Scalar(std::int64_t{3})));
    (*store)->stop_watching();
}

TEST_F(StoreTest, KillingAWriterMidwayKeepsEveryCommittedChange) {
    std::mt19937 rng(11);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = file(("killed" + std::to_string(attempt) + ".sqlite").c_str()).string();
        Child writer = Child::spawn({"write", path, "n", "100000"});
        ASSERT_NE(writer.out, nullptr);
        // Let it commit a varying number of changes, then kill it without warning, mid-write most likely.
        long last = 0;
        char line[64];
        const long stop_after = 5 + static_cast<long>(rng() % 60);
        while (last < stop_after && std::fgets(line, sizeof line, writer.out)) {
            std::sscanf(line, "committed %ld", &last);
        }
        kill(writer.pid, SIGKILL);
        // Anything it reported after our last read was committed too; count those before it died.
        while (std::fgets(line, sizeof line, writer.out)) std::sscanf(line, "committed %ld", &last);
        writer.wait_exit();
        ASSERT_GE(last, stop_after);

        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().message;
        const Document& doc = (*store)->document();
        const auto value = doc.get(kRoot, "n");
        ASSERT_TRUE(value);
        const std::int64_t seen = std::get<std::int64_t>(std::get<Scalar>(*value));
        EXPECT_GE(seen, last) << "a committed change was lost";
        // The text grew by one character per change: every change applied exactly once.
        const auto text = doc.get(kRoot, "n_text");
        ASSERT_TRUE(text);
        EXPECT_EQ(doc.length(std::get<ObjectRef>(*text).id), static_cast<std::size_t>(seen));
    }
}

TEST_F(StoreTest, ADamagedRowIsSkippedWithAWarningAndLaterRowsStillArrive) {
    const std::string path = file("damaged.sqlite").string();
    auto writer = Store::open(path);
    auto running = Store::open(path);  // a window that is open while the damage happens
    ASSERT_TRUE(writer && running);
    Document& doc = (*writer)->document();
    for (int i = 1; i <= 3; ++i) {
        doc.put(kRoot, "k" + std::to_string(i), std::int64_t{i});
        ASSERT_TRUE(doc.commit());
    }

    // The second change's row is damaged; the third does not depend on its content, only on its id.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE changes SET data = x'01ff' WHERE seq = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Later changes from a writer that does not depend on the damaged one are applied everywhere.
    auto other = Store::open(path);
    ASSERT_TRUE(other) << "one damaged row must not stop a new window from opening";
    const std::vector<std::string> warnings = (*other)->take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("damaged change (row 2)"), std::string::npos) << warnings[0];
    EXPECT_TRUE((*other)->take_warnings().empty()) << "each warning is handed out once";
    (*other)->document().put(kRoot, "later", true);
    ASSERT_TRUE((*other)->document().commit());
    // The window that read the damage wrote a snapshot without the damaged row (the next window opens from
    // it); the change after the damaged one is applied, as far as it does not build on it.
    auto again = Store::open(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->document().get(kRoot, "k1"));
    EXPECT_TRUE((*again)->document().get(kRoot, "k3"));
    EXPECT_TRUE((*again)->document().get(kRoot, "later"));

    ASSERT_TRUE((*running)->pull());
    EXPECT_TRUE((*running)->document().get(kRoot, "later")) << "a running window keeps receiving changes";
}

TEST_F(StoreTest, AReadOnlyFileOpensAndReportsThatEditsAreNotSaved) {
    const fs::path path = file("readonly.sqlite");
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store);
        (*store)->document().put(kRoot, "before", true);
        ASSERT_TRUE((*store)->document().commit());
    }
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root writes to any file; the check runs in a child that gave up root, when the test has it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
        auto store = Store::open(path);
        if (!store) _exit(11);
        Document& doc = (*store)->document();
        if (!doc.get(kRoot, "before")) _exit(12);
        doc.put(kRoot, "after", true);
        if (doc.commit()) _exit(13);                        // the failed write is an error...
        if (!(*store)->has_unwritten_changes()) _exit(14);  // ...the change is kept to be retried...
        if (!(*store)->write_error()) _exit(15);            // ...and the reason is there to be shown
        if (!doc.get(kRoot, "after")) _exit(16);            // nothing typed disappears from the window
        if ((*store)->pull(); !(*store)->has_unwritten_changes()) _exit(17);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StoreTest, TwoProcessesCreatingANewFileShareTheGenesisContainers) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string path = file(("new" + std::to_string(attempt) + ".sqlite").c_str()).string();
        Child left = Child::spawn({"genesis", path, "left"});
        Child right = Child::spawn({"genesis", path, "right"});
        ASSERT_EQ(left.wait_exit(), 0);
        ASSERT_EQ(right.wait_exit(), 0);
        auto store = Store::open(path);
        ASSERT_TRUE(store);
        const Document& doc = (*store)->document();
        const auto value = doc.get(kRoot, "shared");
        ASSERT_TRUE(value);
        const std::string text = *doc.text(std::get<ObjectRef>(*value).id);
        EXPECT_TRUE(text == "leftright" || text == "rightleft") << "attempt " << attempt << ": " << text;
    }
}

TEST_F(StoreTest, TheGenesisIsWrittenOnlyIntoNewFiles) {
    const auto genesis = make_genesis_change([](Document& doc) -> Status {
        auto text = doc.put_object(kRoot, "shared", ObjType::Text);
        if (!text) return text.error();
        return {};
    });
    ASSERT_TRUE(genesis);
    EXPECT_EQ(genesis->actor, kGenesisActor);
    EXPECT_EQ(genesis->time_ms, 0);
    EXPECT_EQ(encode_change(*genesis), encode_change(*make_genesis_change([](Document& doc) -> Status {
                  auto text = doc.put_object(kRoot, "shared", ObjType::Text);
                  if (!text) return text.error();
                  return {};
              })))
        << "every process makes the same bytes";

    const fs::path path = file("existing.sqlite");
    ObjId existing;
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store);
        existing = *(*store)->document().put_object(kRoot, "shared", ObjType::Text);
        (*store)->document().splice_text(existing, 0, 0, "kept");
        ASSERT_TRUE((*store)->document().commit());
    }
    auto reopened = Store::open(path, *genesis);
    ASSERT_TRUE(reopened);
    const Document& doc = (*reopened)->document();
    EXPECT_FALSE(doc.has_change(genesis->id()));
    EXPECT_EQ(doc.get(kRoot, "shared"), Value(ObjectRef{existing, ObjType::Text}));

    // Even applied to a document that made its own container, the genesis never replaces it.
    Document replica;
    auto logged = (*reopened)->changes_since({});
    ASSERT_TRUE(logged) << logged.error().message;
    ASSERT_TRUE(replica.apply_changes(*logged));
    ASSERT_TRUE(replica.apply_changes({*genesis}));
    EXPECT_EQ(replica.text(existing), "kept");
    EXPECT_EQ(replica.get(kRoot, "shared"), Value(ObjectRef{existing, ObjType::Text}));
}

// Runs one SQL statement on the file through a connection of its own; returns the first column of the
// first row as an integer (0 when there is none).
std::int64_t sql(const fs::path& path, const std::string& statement) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr), SQLITE_OK) << statement;
    std::int64_t value = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

TEST_F(StoreTest, AFormatOneFileOpensUnchangedThenGetsASnapshotAndNewerBuildsAreRefused) {
    // A file as the previous format wrote it: only the change log.
    Document author;
    auto text = author.put_object(kRoot, "sql", ObjType::Text);
    author.splice_text(*text, 0, 0, "SELECT 1");
    author.commit();
    author.splice_text(*text, 7, 1, "42");
    author.put(kRoot, "port", std::uint64_t{5432});
    author.commit();
    const fs::path path = file("old.sqlite");
    sql(path,
        "CREATE TABLE changes (id INTEGER PRIMARY KEY AUTOINCREMENT, actor BLOB NOT NULL,"
        " seq INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (actor, seq))");
    sql(path, "PRAGMA application_id=1448299351");
    sql(path, "PRAGMA user_version=1");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        for (const Change& change : author.changes()) {
            const std::vector<std::uint8_t> bytes = encode_change(change);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO changes(actor, seq, data) VALUES(?, ?, ?)", -1, &stmt,
                               nullptr);
            sqlite3_bind_blob(stmt, 1, change.actor.bytes.data(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(change.seq));
            sqlite3_bind_blob(stmt, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().message;
        EXPECT_EQ((*store)->document().text(*text), "SELECT 42");
        EXPECT_EQ((*store)->document().heads(), author.heads());
    }
    EXPECT_EQ(sql(path, "PRAGMA user_version"), 4);
    EXPECT_EQ(sql(path, "SELECT count(*) FROM snapshots"), 1);

    // The file in the current form opens from its snapshot with the same content.
    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ((*reopened)->document().text(*text), "SELECT 42");
    EXPECT_EQ((*reopened)->document().get(kRoot, "port"), Value(Scalar(std::uint64_t{5432})));
    EXPECT_EQ((*reopened)->document().heads(), author.heads());
    EXPECT_TRUE((*reopened)->document().changes().empty()) << "nothing replayed";
    reopened->reset();

    sql(path, "PRAGMA user_version=5");
    auto newer = Store::open(path);
    ASSERT_FALSE(newer);
    EXPECT_NE(newer.error().message.find("was written by a newer version"), std::string::npos)
        << newer.error().message;
}

// tests/data/workspace-format2.sqlite was written by the build before text runs: a snapshot (format 1) taken
// after a removal inside typed text, then two more changes (change format 1) after it.
TEST_F(StoreTest, AFormatTwoFileOpensUnchangedAndIsRaisedToTheCurrentFormat) {
    const fs::path path = file("format2.sqlite");
    fs::copy_file(fs::path(CRDT_TEST_DATA) / "workspace-format2.sqlite", path);
    ASSERT_EQ(sql(path, "PRAGMA user_version"), 2);
    const std::string expected = "ñ SELECT id, title FROM tracks WHERE id = 7;";
    ObjId text;
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().message;
        Document& doc = (*store)->document();
        ASSERT_TRUE(doc.get(kRoot, "sql"));
        text = std::get<ObjectRef>(*doc.get(kRoot, "sql")).id;
        EXPECT_EQ(doc.text(text), expected);
        EXPECT_EQ(doc.get(kRoot, "theme"), Value(Scalar(std::string("dark"))));
        const auto connections = doc.get(kRoot, "connections");
        ASSERT_TRUE(connections);
        EXPECT_EQ(doc.length(std::get<ObjectRef>(*connections).id), 0u);
        EXPECT_TRUE((*store)->take_warnings().empty());
        // Edits inside the old runs, written in the current form.
        ASSERT_TRUE(doc.splice_text(text, 9, 2, "name"));
        ASSERT_TRUE(doc.commit());
        ASSERT_TRUE((*store)->write_snapshot());
    }
    EXPECT_EQ(sql(path, "PRAGMA user_version"), 4);
    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ((*reopened)->document().text(text), "ñ SELECT name, title FROM tracks WHERE id = 7;");
}

// tests/data/workspace-format3.sqlite was written by the build before list runs: two writers' connections
// (maps and scalars, one removed, one overwritten) in a snapshot that wrote list elements one by one, and a
// text edit after it.
TEST_F(StoreTest, AFormatThreeFileOpensUnchangedAndItsListsAreRewrittenAsRuns) {
    const fs::path path = file("format3.sqlite");
    fs::copy_file(fs::path(CRDT_TEST_DATA) / "workspace-format3.sqlite", path);
    ASSERT_EQ(sql(path, "PRAGMA user_version"), 3);
    const auto expect_content = [](const Document& doc) {
        const auto connections = doc.get(kRoot, "connections");
        ASSERT_TRUE(connections);
        const ObjId list = std::get<ObjectRef>(*connections).id;
        ASSERT_EQ(doc.length(list), 5u);
        const char* names[] = {"server 0", "server 2", "server 3"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto entry = doc.get(list, i);
            ASSERT_TRUE(entry && as_object(*entry, ObjType::Map)) << i;
            EXPECT_EQ(doc.get(as_object(*entry, ObjType::Map)->id, "name"),
                      Value(Scalar(std::string(names[i]))));
        }
        EXPECT_EQ(doc.get(list, 3), Value(Scalar(std::string("overwritten"))));
        EXPECT_EQ(doc.get(list, 4), Value(Scalar(std::int64_t{7})));
        EXPECT_EQ(doc.text(std::get<ObjectRef>(*doc.get(kRoot, "sql")).id), "SELECT 42;");
    };
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().message;
        expect_content((*store)->document());
        EXPECT_TRUE((*store)->take_warnings().empty());
        ASSERT_TRUE((*store)->write_snapshot());
    }
    EXPECT_EQ(sql(path, "PRAGMA user_version"), 4);
    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened) << reopened.error().message;
    expect_content((*reopened)->document());
}

TEST_F(StoreTest, TheDocumentKeepsNoHistoryAndChangesSinceReadsTheFile) {
    const fs::path path = file("history.sqlite");
    auto mine = Store::open(path);
    auto theirs = Store::open(path);
    ASSERT_TRUE(mine && theirs);
    Document& doc = (*mine)->document();
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    ASSERT_TRUE(doc.commit());
    const std::vector<ChangeId> base = doc.heads();
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "abcdef"));
    ASSERT_TRUE(doc.commit("typing"));
    ASSERT_TRUE(doc.splice_text(text, 1, 3, ""));
    ASSERT_TRUE(doc.commit("deleting"));
    (*theirs)->document().put(kRoot, "from_them", true);
    ASSERT_TRUE((*theirs)->document().commit("theirs"));
    EXPECT_TRUE(doc.changes().empty()) << "the file holds the changes, not memory";

    auto since = (*mine)->changes_since(base);
    ASSERT_TRUE(since) << since.error().message;
    std::vector<std::string> messages;
    for (const Change& change : *since) messages.push_back(change.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"typing", "deleting", "theirs"}));
    ASSERT_EQ((*since)[1].ops.size(), 1u) << "a removed range is one op";
    EXPECT_EQ((*since)[1].ops[0].count, 3u);

    // Another document brought to `base` catches up from what the file returns.
    auto all = (*mine)->changes_since({});
    ASSERT_TRUE(all);
    Document replica;
    ASSERT_TRUE(replica.apply_changes(*all));
    ASSERT_TRUE((*mine)->pull());
    EXPECT_EQ(replica.text(text), "aef");
    EXPECT_EQ(replica.heads(), doc.heads());
}

TEST_F(StoreTest, SnapshotsPruneWhatLiveReadersPassedAndAReaderThatFellBehindReloads) {
    const fs::path path = file("pruned.sqlite");
    auto writer = Store::open(path);
    auto live = Store::open(path);
    auto sleeper = Store::open(path);
    ASSERT_TRUE(writer && live && sleeper);
    Document& doc = (*writer)->document();
    const ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    ASSERT_TRUE(doc.commit());
    ASSERT_TRUE((*live)->pull());
    ASSERT_TRUE((*sleeper)->pull());
    const std::int64_t live_has_read = sql(path, "SELECT max(id) FROM changes");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(doc.splice_text(text, doc.length(text), 0, "ab"));
        ASSERT_TRUE(doc.commit());
    }
    // The sleeping reader's heartbeat is more than a minute old: it no longer holds rows back.
    sql(path, "UPDATE readers SET heartbeat_ms = 0 WHERE actor = x'" +
                  (*sleeper)->document().actor().to_hex() + "'");
    ASSERT_TRUE((*writer)->write_snapshot());
    EXPECT_EQ(sql(path, "SELECT min(id) FROM changes"), live_has_read + 1)
        << "rows the live reader has not read are kept";
    EXPECT_EQ(sql(path, "SELECT count(*) FROM snapshots"), 1);

    ASSERT_TRUE((*live)->pull());
    EXPECT_EQ((*live)->document().length(text), 60u);
    ASSERT_TRUE((*live)->write_snapshot());
    EXPECT_EQ(sql(path, "SELECT count(*) FROM changes"), 0) << "every live reader has read everything";

    // The sleeper wakes after its rows are gone: it reloads from the snapshot and misses nothing.
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "!"));
    ASSERT_TRUE(doc.commit());
    auto pulled = (*sleeper)->pull();
    ASSERT_TRUE(pulled) << pulled.error().message;
    EXPECT_EQ((*sleeper)->document().text(text), *doc.text(text));
    EXPECT_EQ((*sleeper)->document().heads(), doc.heads());
    // And it keeps writing where it was.
    (*sleeper)->document().put(kRoot, "awake", true);
    ASSERT_TRUE((*sleeper)->document().commit());
    ASSERT_TRUE((*writer)->pull());
    EXPECT_TRUE(doc.get(kRoot, "awake"));
}

// A snapshot made elsewhere (none of its changes is a row of the file) put beneath the file's rows, as a
// workspace cache gets its server's snapshot at first contact: every store on the file starts again from it
// and every row after row 0, so the local rows stay, and a snapshot written afterwards holds both.
TEST_F(StoreTest, ASnapshotPutBeneathTheRowsRestartsEveryStoreAndKeepsTheLocalRows) {
    const auto genesis = make_genesis_change([](Document& doc) -> Status {
        auto text = doc.put_object(kRoot, "shared", ObjType::Text);
        if (!text) return text.error();
        return {};
    });
    ASSERT_TRUE(genesis);
    const auto shared_text = [](const Document& doc) {
        const auto value = doc.get(kRoot, "shared");
        const ObjectRef* ref = value ? as_object(*value, ObjType::Text) : nullptr;
        return ref ? doc.text(ref->id).value_or("") : std::string("(none)");
    };
    const auto type = [&](Store& store, std::string_view text) {
        Document& doc = store.document();
        const ObjId id = as_object(*doc.get(kRoot, "shared"), ObjType::Text)->id;
        ASSERT_TRUE(doc.splice_text(id, doc.length(id), 0, text));
        ASSERT_TRUE(doc.commit());
    };

    // The other side: a document whose changes this file never sees as rows.
    std::vector<std::uint8_t> base;
    {
        auto elsewhere = Store::open(file("elsewhere.sqlite"), *genesis);
        ASSERT_TRUE(elsewhere);
        type(**elsewhere, "remote;");
        auto bytes = (*elsewhere)->document().snapshot();
        ASSERT_TRUE(bytes);
        base = *bytes;
    }

    struct Case {
        const char* name;
        bool local_snapshot;  // the file holds a newer snapshot of its own (a clean exit)
        bool told;            // the store is told to restart; otherwise it notices when it pulls
    };
    for (const Case& c : {Case{"told", false, true}, Case{"told, own snapshot", true, true},
                          Case{"noticed", false, false}, Case{"noticed, own snapshot", true, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = file((std::string(c.name) + ".sqlite").c_str());
        auto store = Store::open(path, *genesis);
        auto bystander = Store::open(path, *genesis);
        ASSERT_TRUE(store && bystander);
        type(**store, "local;");
        if (c.local_snapshot) {
            ASSERT_TRUE((*store)->write_snapshot());
            ASSERT_GT(sql(path, "SELECT max(covered_row) FROM snapshots"), 0);
        }
        // Still being typed when the snapshot comes: it must not be lost either.
        const ObjId id = as_object(*(*store)->document().get(kRoot, "shared"), ObjType::Text)->id;
        ASSERT_TRUE((*store)->document().splice_text(id, (*store)->document().length(id), 0, "typing;"));

        {
            auto log = open_sqlite_log(path, std::nullopt);
            ASSERT_TRUE(log);
            ASSERT_TRUE((*log)->exclusive([&]() -> Status { return (*log)->add_snapshot(0, base); }));
        }
        if (c.told) {
            auto restarted = (*store)->restart_from_snapshot();
            ASSERT_TRUE(restarted) << restarted.error().message;
            EXPECT_TRUE(*restarted);
        } else {
            auto pulled = (*store)->pull();
            ASSERT_TRUE(pulled) << pulled.error().message;
        }
        const std::string text = shared_text((*store)->document());
        EXPECT_NE(text.find("remote;"), std::string::npos) << text;
        EXPECT_NE(text.find("local;"), std::string::npos) << text;
        EXPECT_NE(text.find("typing;"), std::string::npos) << text;
        EXPECT_EQ(text.size(), std::string("remote;local;typing;").size()) << text;

        // A store nobody told notices it when it pulls, and its snapshot at exit holds everything.
        ASSERT_TRUE((*bystander)->pull());
        EXPECT_EQ(shared_text((*bystander)->document()), text);
        ASSERT_TRUE((*bystander)->write_snapshot());
        type(**store, "after;");
        store->reset();
        bystander->reset();
        auto reopened = Store::open(path, *genesis);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(shared_text((*reopened)->document()), text + "after;");
    }
}

// A store that never pulled the snapshot put beneath its rows still writes none without it.
TEST_F(StoreTest, ASnapshotWrittenAfterABaseCameHoldsTheBase) {
    const auto genesis = make_genesis_change([](Document& doc) -> Status {
        auto text = doc.put_object(kRoot, "shared", ObjType::Text);
        if (!text) return text.error();
        return {};
    });
    ASSERT_TRUE(genesis);
    std::vector<std::uint8_t> base;
    ObjId id;
    {
        auto elsewhere = Store::open(file("elsewhere.sqlite"), *genesis);
        ASSERT_TRUE(elsewhere);
        Document& doc = (*elsewhere)->document();
        id = as_object(*doc.get(kRoot, "shared"), ObjType::Text)->id;
        ASSERT_TRUE(doc.splice_text(id, 0, 0, "remote;"));
        ASSERT_TRUE(doc.commit());
        base = *doc.snapshot();
    }
    const fs::path path = file("cache.sqlite");
    auto store = Store::open(path, *genesis);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->document().splice_text(id, 0, 0, "local;"));
    ASSERT_TRUE((*store)->document().commit());
    {
        auto log = open_sqlite_log(path, std::nullopt);
        ASSERT_TRUE(log);
        ASSERT_TRUE((*log)->exclusive([&]() -> Status { return (*log)->add_snapshot(0, base); }));
    }
    // Closing writes a snapshot straight away, without a pull in between.
    ASSERT_TRUE((*store)->write_snapshot());
    EXPECT_GT(sql(path, "SELECT covered_row FROM snapshots"), 0);
    store->reset();
    // Only the snapshot is read now: the rows it covers may be gone.
    sql(path, "DELETE FROM changes");
    auto reopened = Store::open(path, *genesis);
    ASSERT_TRUE(reopened);
    const std::string text = (*reopened)->document().text(id).value_or("");
    EXPECT_NE(text.find("remote;"), std::string::npos) << text;
    EXPECT_NE(text.find("local;"), std::string::npos) << text;
}

// A cache that fell behind its server is seeded again: a store that already started from the first base
// picks up the second one too, whether it pulls or writes its snapshot first.
TEST_F(StoreTest, ASecondBaseBeneathTheRowsIsPickedUpAsTheFirstWas) {
    const auto genesis = make_genesis_change([](Document& doc) -> Status {
        auto text = doc.put_object(kRoot, "shared", ObjType::Text);
        if (!text) return text.error();
        return {};
    });
    ASSERT_TRUE(genesis);
    std::vector<std::vector<std::uint8_t>> bases;
    ObjId id;
    {
        auto elsewhere = Store::open(file("elsewhere.sqlite"), *genesis);
        ASSERT_TRUE(elsewhere);
        Document& doc = (*elsewhere)->document();
        id = as_object(*doc.get(kRoot, "shared"), ObjType::Text)->id;
        for (const char* piece : {"first;", "second;"}) {
            ASSERT_TRUE(doc.splice_text(id, doc.length(id), 0, piece));
            ASSERT_TRUE(doc.commit());
            bases.push_back(*doc.snapshot());
        }
    }
    for (const bool pulls : {true, false}) {
        SCOPED_TRACE(pulls ? "pulls" : "writes its snapshot");
        const fs::path path = file(pulls ? "pulls.sqlite" : "writes.sqlite");
        auto store = Store::open(path, *genesis);
        ASSERT_TRUE(store);
        auto log = open_sqlite_log(path, std::nullopt);
        ASSERT_TRUE(log);
        // As a replicator does, a reader that never goes stale keeps the rows its server has not got.
        ASSERT_TRUE((*log)->record_position(ActorId::random(), 0, std::numeric_limits<std::int64_t>::max()));
        ASSERT_TRUE((*store)->document().splice_text(id, 0, 0, "local;"));
        ASSERT_TRUE((*store)->document().commit());
        for (const auto& base : bases) {
            ASSERT_TRUE((*log)->exclusive([&]() -> Status { return (*log)->add_snapshot(0, base); }));
            if (pulls) {
                ASSERT_TRUE((*store)->pull());
            } else {
                ASSERT_TRUE((*store)->write_snapshot());
            }
        }
        const std::string text = (*store)->document().text(id).value_or("");
        EXPECT_NE(text.find("second;"), std::string::npos) << text;
        EXPECT_NE(text.find("local;"), std::string::npos) << text;
        EXPECT_EQ(text.size(), std::string("first;second;local;").size()) << text;
    }
}

// Four changes of one writer, each building on the one before; the second one's row is damaged. Only what
// it made is lost: the changes after it apply as far as they do not build on it, the reason names it, and
// snapshots (and with them pruning) go on.
TEST_F(StoreTest, ADamagedRowInTheMiddleOfTheLogCostsOnlyItself) {
    const fs::path path = file("middle.sqlite");
    ObjId text;
    {
        auto writer = Store::open(path);
        ASSERT_TRUE(writer);
        Document& doc = (*writer)->document();
        doc.put(kRoot, "k1", true);
        text = *doc.put_object(kRoot, "text", ObjType::Text);
        ASSERT_TRUE(doc.splice_text(text, 0, 0, "abc"));
        ASSERT_TRUE(doc.commit());
        doc.put(kRoot, "k2", true);
        ASSERT_TRUE(doc.splice_text(text, 3, 0, "def"));  // the damaged one
        ASSERT_TRUE(doc.commit());
        doc.put(kRoot, "k3", true);
        ASSERT_TRUE(doc.splice_text(text, 6, 0, "ghi"));  // after "f", which only the damaged change made
        ASSERT_TRUE(doc.commit());
        doc.put(kRoot, "k4", true);
        ASSERT_TRUE(doc.splice_text(text, 0, 0, "X"));
        ASSERT_TRUE(doc.commit());
    }
    sql(path, "DELETE FROM snapshots");
    const std::int64_t damaged = sql(path, "SELECT id FROM changes WHERE seq = 2");
    sql(path, "UPDATE changes SET data = x'01ff' WHERE seq = 2");

    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "a window that pulls" : "a window that opens");
        auto store = Store::open(path);
        ASSERT_TRUE(store);
        if (running) ASSERT_TRUE((*store)->pull());
        const Document& doc = (*store)->document();
        EXPECT_TRUE(doc.get(kRoot, "k1"));
        EXPECT_FALSE(doc.get(kRoot, "k2"));
        EXPECT_TRUE(doc.get(kRoot, "k3"));
        EXPECT_TRUE(doc.get(kRoot, "k4"));
        EXPECT_EQ(doc.text(text), "Xabc");
        EXPECT_EQ(doc.queued_change_count(), 0u);
        const std::vector<std::string> warnings = (*store)->take_warnings();
        if (running) continue;  // read when it opened
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("damaged change (row " + std::to_string(damaged) + ")"), std::string::npos)
            << warnings[0];
        EXPECT_NE(warnings[0].find("which is lost"), std::string::npos) << warnings[0];
    }

    // Snapshots go on: one covers the whole log, and the rows it covers are pruned.
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store);
        (*store)->document().put(kRoot, "k5", true);
        ASSERT_TRUE((*store)->document().commit());
        ASSERT_TRUE((*store)->write_snapshot());
    }
    EXPECT_EQ(sql(path, "SELECT max(covered_row) FROM snapshots"), sql(path, "SELECT max(id) FROM changes"));
    // Only the snapshot is read now: the rows it covers may be gone.
    sql(path, "DELETE FROM changes");
    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE((*reopened)->take_warnings().empty()) << "the snapshot does not hold the damaged row";
    EXPECT_TRUE((*reopened)->document().get(kRoot, "k5"));
    EXPECT_EQ((*reopened)->document().text(text), "Xabc");
}

}  // namespace
}  // namespace crdt
