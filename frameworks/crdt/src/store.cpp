#include "crdt/store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// File layout: table `changes` (row id in commit order, author, seq, encoded change), marked with PRAGMA
// application_id and user_version. Row ids only grow, so "rows after the last one read" is what is new.

namespace crdt {

namespace {

constexpr int kFormatVersion = 1;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

std::string sqlite_message(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

Result<Statement> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return Error{sqlite_message(db)};
    return Statement(stmt);
}

Status exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Error error{message ? message : sqlite_message(db)};
        sqlite3_free(message);
        return error;
    }
    return {};
}

Result<std::int64_t> query_int(sqlite3* db, const char* sql) {
    auto stmt = prepare(db, sql);
    if (!stmt) return stmt.error();
    const int rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_ROW) return Error{sqlite_message(db)};
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt->get(), 0));
}

Result<DbHandle> open_connection(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) return Error{sqlite_message(raw)};
    // Writers from other processes hold the lock only for one small append.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Checks that the file is an empty database or a workspace, and initialises an empty one.
Status prepare_workspace(sqlite3* db, const std::string& where) {
    const auto not_workspace = [&where](const std::string& why) {
        return Error{where + " is not a workspace file: " + why};
    };
    // Both reads in one read transaction: another process creating the same file must be seen either
    // before or after its initialisation, never half way (tables made, application id not yet read).
    if (Status s = exec(db, "BEGIN"); !s) return not_workspace(s.error().message);
    auto app_id = query_int(db, "PRAGMA application_id");
    auto tables = query_int(db, "SELECT count(*) FROM sqlite_master");
    exec(db, "COMMIT");
    if (!app_id) return not_workspace(app_id.error().message);
    if (!tables) return not_workspace(tables.error().message);
    if (*app_id != kWorkspaceApplicationId && !(*app_id == 0 && *tables == 0)) {
        return not_workspace("it is an SQLite database of another kind");
    }
    // Only now, knowing the file is ours or empty, change anything in it.
    // Switching to WAL needs the file to itself for a moment; a second process opening the same new file
    // at the same time makes it busy without going through the busy timeout, so wait and try again.
    bool wal = false;
    for (int attempt = 0; !wal && attempt < 200; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        auto mode = prepare(db, "PRAGMA journal_mode=WAL");
        wal = mode && sqlite3_step(mode->get()) == SQLITE_ROW;
        const int code = sqlite3_errcode(db) & 0xFF;
        if (!wal && code != SQLITE_BUSY && code != SQLITE_LOCKED) break;
    }
    if (!wal) return Error{where + ": cannot enable WAL: " + sqlite_message(db)};
    if (Status s = exec(db, "PRAGMA synchronous=FULL"); !s) return s;

    if (Status s = exec(db, "BEGIN IMMEDIATE"); !s) return Error{where + ": " + s.error().message};
    // Another process may have initialised the file between the check above and taking the write lock.
    auto version = query_int(db, "PRAGMA user_version");
    if (version && *version == 0) {
        const Status created = exec(db,
                                    "CREATE TABLE IF NOT EXISTS changes ("
                                    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    " actor BLOB NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL,"
                                    " UNIQUE (actor, seq));"
                                    "PRAGMA application_id=1448299351;"
                                    "PRAGMA user_version=1;");
        if (!created) {
            exec(db, "ROLLBACK");
            return Error{where + ": cannot initialise workspace: " + created.error().message};
        }
        version = kFormatVersion;
    }
    if (Status s = exec(db, "COMMIT"); !s) return Error{where + ": " + s.error().message};
    if (!version) return Error{where + ": " + version.error().message};
    if (*version > kFormatVersion) {
        return Error{where + " was written by a newer version (workspace format " + std::to_string(*version) +
                     ")"};
    }
    return {};
}

}  // namespace

static_assert(kWorkspaceApplicationId == 1448299351,
              "the schema script spells the application id in decimal");

struct Store::State {
    std::filesystem::path path;
    DbHandle db;
    Document document;
    std::int64_t last_row = 0;
    std::int64_t data_version = -1;
    std::vector<Change> unwritten;  // committed locally but not yet in the file (a write failed)

    std::mutex watch_mutex;
    std::condition_variable watch_wake;
    bool watch_stop = false;
    std::thread watcher;

    Status write(const Change& change) {
        auto stmt = prepare(db.get(), "INSERT OR IGNORE INTO changes(actor, seq, data) VALUES(?, ?, ?)");
        if (!stmt) return stmt.error();
        const std::vector<std::uint8_t> bytes = encode_change(change);
        sqlite3_bind_blob(stmt->get(), 1, change.actor.bytes.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt->get(), 2, static_cast<sqlite3_int64>(change.seq));
        sqlite3_bind_blob(stmt->get(), 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt->get()) != SQLITE_DONE) {
            return Error{"cannot write to workspace " + path.string() + ": " + sqlite_message(db.get())};
        }
        return {};
    }

    // Earlier failed writes go first, so the file keeps each actor's changes in order.
    Status write_all(const Change* latest) {
        if (latest) unwritten.push_back(*latest);
        while (!unwritten.empty()) {
            if (Status s = write(unwritten.front()); !s) return s;
            unwritten.erase(unwritten.begin());
        }
        return {};
    }

    Result<bool> read_new_rows() {
        auto stmt = prepare(db.get(), "SELECT id, data FROM changes WHERE id > ? ORDER BY id");
        if (!stmt) return stmt.error();
        sqlite3_bind_int64(stmt->get(), 1, last_row);
        std::vector<Change> changes;
        std::int64_t row = last_row;
        int rc;
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
            row = sqlite3_column_int64(stmt->get(), 0);
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 1));
            auto change = decode_change({data, size});
            if (!change) {
                return Error{"workspace " + path.string() + " holds a damaged change (row " +
                             std::to_string(row) + "): " + change.error().message};
            }
            changes.push_back(std::move(change).value());
        }
        if (rc != SQLITE_DONE)
            return Error{"cannot read workspace " + path.string() + ": " + sqlite_message(db.get())};
        last_row = row;
        if (changes.empty()) return false;
        const std::uint64_t before = document.version();
        const std::size_t applied_before = document.changes().size();
        if (Status s = document.apply_changes(std::move(changes)); !s) return s.error();
        return document.version() != before || document.changes().size() != applied_before;
    }
};

Store::Store(std::unique_ptr<State> state) : state_(std::move(state)) {}

Store::~Store() {
    stop_watching();
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& path) {
    const std::string where = path.string();
    auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return Error{"cannot open workspace " + where + ": " + db.error().message};
    if (Status s = prepare_workspace(db->get(), where); !s) return s.error();

    auto state = std::make_unique<State>();
    state->path = path;
    state->db = std::move(db).value();
    auto version = query_int(state->db.get(), "PRAGMA data_version");
    if (!version) return Error{"cannot read workspace " + where + ": " + version.error().message};
    state->data_version = *version;
    auto loaded = state->read_new_rows();
    if (!loaded) return loaded.error();

    State* raw = state.get();
    state->document.set_commit_sink([raw](const Change& change) { return raw->write_all(&change); });
    return std::unique_ptr<Store>(new Store(std::move(state)));
}

Document& Store::document() {
    return state_->document;
}
const Document& Store::document() const {
    return state_->document;
}
const std::filesystem::path& Store::path() const {
    return state_->path;
}

Result<bool> Store::pull() {
    if (!state_->unwritten.empty()) state_->write_all(nullptr);
    auto version = query_int(state_->db.get(), "PRAGMA data_version");
    if (!version)
        return Error{"cannot read workspace " + state_->path.string() + ": " + version.error().message};
    if (*version == state_->data_version) return false;
    state_->data_version = *version;
    return state_->read_new_rows();
}

void Store::watch(std::function<void()> on_change, std::chrono::milliseconds interval) {
    stop_watching();
    auto db = open_connection(state_->path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db) return;
    {
        std::lock_guard lock(state_->watch_mutex);
        state_->watch_stop = false;
    }
    // The starting point is read here, not in the thread: a write landing before the thread runs must wake.
    auto initial = query_int(db->get(), "PRAGMA data_version");
    const std::int64_t start = initial ? *initial : -1;
    State* state = state_.get();
    state->watcher =
        std::thread([state, on_change = std::move(on_change), interval, start, db = std::move(db).value()] {
            std::int64_t seen = start;
            std::unique_lock lock(state->watch_mutex);
            while (!state->watch_stop) {
                state->watch_wake.wait_for(lock, interval, [state] { return state->watch_stop; });
                if (state->watch_stop) break;
                lock.unlock();
                // data_version of this connection changes whenever any other connection commits to the file.
                auto now = query_int(db.get(), "PRAGMA data_version");
                if (now && *now != seen) {
                    seen = *now;
                    on_change();
                }
                lock.lock();
            }
        });
}

void Store::stop_watching() {
    if (!state_->watcher.joinable()) return;
    {
        std::lock_guard lock(state_->watch_mutex);
        state_->watch_stop = true;
    }
    state_->watch_wake.notify_all();
    state_->watcher.join();
}

}  // namespace crdt
