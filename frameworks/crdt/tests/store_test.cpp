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
#include <string>
#include <thread>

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
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string path = file(("killed" + std::to_string(attempt) + ".sqlite").c_str()).string();
        Child writer = Child::spawn({"write", path, "n", "100000"});
        ASSERT_NE(writer.out, nullptr);
        // Let it commit a varying number of changes, then kill it without warning, mid-write most likely.
        long last = 0;
        char line[64];
        const long stop_after = 20 + attempt * 37;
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

}  // namespace
}  // namespace crdt
