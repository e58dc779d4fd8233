#include "crdt/store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ancestry.h"

// File layout (format 4), marked with PRAGMA application_id and user_version:
//   changes   row id in commit order, author, seq, encoded change. Row ids only grow, so "rows after the last
//             one read" is what is new.
//   snapshots the materialised document covering every change row up to `covered_row` (only the newest kept).
//   readers   how far each process has read (`last_row`) and when it last said so (`heartbeat_ms`).
//   meta      `pruned_through`: change rows up to this one were deleted (a snapshot covers them).
// Format 1 had only `changes`; it is read once in that form and then upgraded in place. Format 2 had the same
// tables, but its builds cannot read the changes and snapshots written now (removals of id ranges, text runs
// without the text of removed runs); format 3 keeps them from misreading such a file. Format 4 snapshots
// write list elements as runs, which format 3 builds cannot read. All reading and writing of these tables
// happens in Store::State's "log" section below.

namespace crdt {

namespace {

constexpr int kFormatVersion = 4;
// A snapshot is written after this many changes since the last one, so opening replays at most that many.
constexpr std::size_t kSnapshotEvery = 4096;
// A process is live while its heartbeat is younger than this; rows it has not read are kept for it.
constexpr std::int64_t kLiveReaderMs = 60'000;
// How often a process that reads nothing new still renews its heartbeat.
constexpr std::int64_t kHeartbeatMs = 20'000;

constexpr const char* kSnapshotTables =
    "CREATE TABLE IF NOT EXISTS snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " covered_row INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS readers (actor BLOB PRIMARY KEY, last_row INTEGER NOT NULL,"
    " heartbeat_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);";
constexpr const char* kSetFormatVersion = "PRAGMA user_version=4;";

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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
Status insert_change(sqlite3* db, const Change& change);

Status refuse_newer(std::int64_t version, const std::string& where) {
    if (version <= kFormatVersion) return {};
    return Error{where + " was written by a newer version (workspace format " + std::to_string(version) +
                 ")"};
}

Status prepare_workspace(sqlite3* db, const std::string& where, const std::optional<Change>& genesis) {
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

    // A file this process may only read still opens (its edits are then reported as not saved), as long as
    // someone initialised it.
    if (sqlite3_db_readonly(db, "main") == 1) {
        auto version = query_int(db, "PRAGMA user_version");
        if (!version) return Error{where + ": " + version.error().message};
        if (*version == 0) return Error{where + " is read-only and not initialised as a workspace"};
        return refuse_newer(*version, where);
    }
    if (Status s = exec(db, "BEGIN IMMEDIATE"); !s) return Error{where + ": " + s.error().message};
    // Another process may have initialised the file between the check above and taking the write lock.
    auto version = query_int(db, "PRAGMA user_version");
    if (version && *version == 0) {
        Status created = exec(db,
                              "CREATE TABLE IF NOT EXISTS changes ("
                              " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                              " actor BLOB NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL,"
                              " UNIQUE (actor, seq));"
                              "PRAGMA application_id=1448299351;");
        if (created) created = exec(db, kSnapshotTables);
        if (created) created = exec(db, kSetFormatVersion);
        const Status seeded = created && genesis ? insert_change(db, *genesis) : created;
        if (!seeded) {
            exec(db, "ROLLBACK");
            return Error{where + ": cannot initialise workspace: " + seeded.error().message};
        }
        version = kFormatVersion;
    } else if (version && *version >= 1 && *version < kFormatVersion) {
        // The older log stays as it is (its rows are read as they are); the snapshot tables join a format 1
        // log and the first snapshot follows the load.
        Status upgraded = exec(db, kSnapshotTables);
        if (upgraded) upgraded = exec(db, kSetFormatVersion);
        if (!upgraded) {
            exec(db, "ROLLBACK");
            return Error{where + ": cannot upgrade workspace: " + upgraded.error().message};
        }
        version = kFormatVersion;
    }
    if (Status s = exec(db, "COMMIT"); !s) return Error{where + ": " + s.error().message};
    if (!version) return Error{where + ": " + version.error().message};
    return refuse_newer(*version, where);
}

// Appends one change; a change already in the file (same author and sequence) is left as it is.
Status insert_change(sqlite3* db, const Change& change) {
    auto stmt = prepare(db, "INSERT OR IGNORE INTO changes(actor, seq, data) VALUES(?, ?, ?)");
    if (!stmt) return stmt.error();
    const std::vector<std::uint8_t> bytes = encode_change(change);
    sqlite3_bind_blob(stmt->get(), 1, change.actor.bytes.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt->get(), 2, static_cast<sqlite3_int64>(change.seq));
    sqlite3_bind_blob(stmt->get(), 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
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
    std::vector<Change> unwritten;           // committed locally but not yet in the file (a write failed)
    std::optional<std::string> write_error;  // why the oldest unwritten change could not be written
    std::vector<std::string> warnings;       // problems met while reading, not yet taken

    std::mutex watch_mutex;
    std::condition_variable watch_wake;
    bool watch_stop = false;
    std::thread watcher;

    Status write(const Change& change) {
        if (Status s = insert_change(db.get(), change); !s) {
            return Error{"cannot write to workspace " + path.string() + ": " + s.error().message};
        }
        return {};
    }

    // Earlier failed writes go first, so the file keeps each actor's changes in order.
    Status write_all(const Change* latest) {
        if (latest) unwritten.push_back(*latest);
        while (!unwritten.empty()) {
            if (Status s = write(unwritten.front()); !s) {
                write_error = s.error().message;
                return s;
            }
            unwritten.erase(unwritten.begin());
        }
        write_error.reset();
        return {};
    }

    // -----------------------------------------------------------------------------------------------------------
    // The log: every read and write of the file's tables.

    std::size_t since_snapshot = 0;  // changes applied or committed since the newest snapshot
    std::int64_t last_heartbeat_ms = 0;
    std::int64_t heartbeat_row = -1;  // last_row as the readers table has it

    Result<std::optional<std::int64_t>> meta_value(const char* key) {
        auto stmt = prepare(db.get(), "SELECT value FROM meta WHERE key = ?");
        if (!stmt) return stmt.error();
        sqlite3_bind_text(stmt->get(), 1, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_ROW) return std::optional<std::int64_t>(sqlite3_column_int64(stmt->get(), 0));
        if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
        return Error{sqlite_message(db.get())};
    }

    void install_sink() {
        document.set_commit_sink([this](const Change& change) {
            ++since_snapshot;
            return write_all(&change);
        });
    }

    // Replaces the document with the newest snapshot (when there is one) and reads the rows after it.
    Status load_from_snapshot() {
        auto stmt = prepare(db.get(), "SELECT covered_row, data FROM snapshots ORDER BY id DESC LIMIT 1");
        if (!stmt) return stmt.error();
        const int rc = sqlite3_step(stmt->get());
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return Error{sqlite_message(db.get())};
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 1));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 1));
        auto loaded = Document::from_snapshot({data, size}, document.actor());
        if (!loaded)
            return Error{"workspace " + path.string() +
                         " holds a damaged snapshot: " + loaded.error().message};
        loaded->take_over_readers(document);
        document = std::move(loaded).value();
        document.drop_history();
        install_sink();
        last_row = sqlite3_column_int64(stmt->get(), 0);
        since_snapshot = 0;
        // Local changes not yet in the file are not in the snapshot either.
        if (!unwritten.empty()) (void)document.apply_changes(unwritten);
        return {};
    }

    Result<bool> read_new_rows() {
        // A process that fell behind the pruned part of the log starts again from the snapshot.
        auto pruned = meta_value("pruned_through");
        if (pruned && *pruned && **pruned > last_row) {
            if (Status s = load_from_snapshot(); !s) return s.error();
        }
        auto stmt = prepare(db.get(), "SELECT id, actor, seq, data FROM changes WHERE id > ? ORDER BY id");
        if (!stmt) return stmt.error();
        sqlite3_bind_int64(stmt->get(), 1, last_row);
        std::vector<Change> changes;
        std::int64_t row = last_row;
        int rc;
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
            row = sqlite3_column_int64(stmt->get(), 0);
            // Rows the snapshot (or this process) already holds are not decoded at all.
            ChangeId id;
            if (sqlite3_column_bytes(stmt->get(), 1) == 16) {
                std::memcpy(id.actor.bytes.data(), sqlite3_column_blob(stmt->get(), 1), 16);
                id.seq = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 2));
                if (id.seq > 0 && document.has_change(id)) continue;
            }
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 3));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 3));
            auto change = decode_change({data, size});
            // One damaged row must not keep every later change away: it is skipped and reported.
            if (!change) {
                warnings.push_back("workspace " + path.string() + " holds a damaged change (row " +
                                   std::to_string(row) + "), skipped: " + change.error().message);
                continue;
            }
            changes.push_back(std::move(change).value());
        }
        if (rc != SQLITE_DONE)
            return Error{"cannot read workspace " + path.string() + ": " + sqlite_message(db.get())};
        last_row = row;
        renew_heartbeat(false);
        if (changes.empty()) return false;
        since_snapshot += changes.size();
        const std::uint64_t before = document.version();
        const std::vector<ChangeId> heads_before = document.heads();
        if (Status s = document.apply_changes(std::move(changes)); !s) {
            warnings.push_back("workspace " + path.string() + ": " + s.error().message);
        }
        return document.version() != before || document.heads() != heads_before;
    }

    // Every change row of the file (damaged ones left out) and the local changes not yet written, in order.
    Result<std::vector<Change>> read_all_changes() {
        auto stmt = prepare(db.get(), "SELECT data FROM changes ORDER BY id");
        if (!stmt) return stmt.error();
        std::vector<Change> changes;
        int rc;
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 0));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0));
            if (auto change = decode_change({data, size})) changes.push_back(std::move(change).value());
        }
        if (rc != SQLITE_DONE)
            return Error{"cannot read workspace " + path.string() + ": " + sqlite_message(db.get())};
        changes.insert(changes.end(), unwritten.begin(), unwritten.end());
        return changes;
    }

    // Tells other processes how far this one has read; written when that moved, and now and then anyway.
    // A failure only costs this process its say in pruning.
    void renew_heartbeat(bool force) {
        const std::int64_t now = now_ms();
        if (!force && heartbeat_row == last_row && now - last_heartbeat_ms < kHeartbeatMs) return;
        auto stmt = prepare(db.get(),
                            "INSERT INTO readers(actor, last_row, heartbeat_ms) VALUES(?, ?, ?)"
                            " ON CONFLICT(actor) DO UPDATE SET last_row = excluded.last_row,"
                            " heartbeat_ms = excluded.heartbeat_ms");
        if (!stmt) return;
        sqlite3_bind_blob(stmt->get(), 1, document.actor().bytes.data(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt->get(), 2, last_row);
        sqlite3_bind_int64(stmt->get(), 3, now);
        if (sqlite3_step(stmt->get()) == SQLITE_DONE) {
            heartbeat_row = last_row;
            last_heartbeat_ms = now;
        }
    }

    // Writes the document as the newest snapshot and prunes the change rows every live process has read.
    // Nothing is written while the document is not exactly "the rows up to last_row plus its own written
    // changes": an open transaction, unwritten changes or changes still waiting for their dependencies.
    Status write_snapshot() {
        if (document.has_pending_changes() || !unwritten.empty()) return {};
        if (Status s = exec(db.get(), "BEGIN IMMEDIATE"); !s) return s;
        const auto fail = [this](const std::string& message) {
            exec(db.get(), "ROLLBACK");
            return Error{"cannot write a snapshot to workspace " + path.string() + ": " + message};
        };
        // Holding the write lock, read everything: then every row is read or this process's own, and the
        // snapshot covers the whole log.
        if (auto read = read_new_rows(); !read) return fail(read.error().message);
        if (document.queued_change_count() > 0) {
            exec(db.get(), "COMMIT");  // keeps the heartbeat the read wrote
            return {};
        }
        auto bytes = document.snapshot();
        if (!bytes) return fail(bytes.error().message);
        auto insert = prepare(db.get(), "INSERT INTO snapshots(covered_row, data) VALUES(?, ?)");
        if (!insert) return fail(insert.error().message);
        sqlite3_bind_int64(insert->get(), 1, last_row);
        sqlite3_bind_blob(insert->get(), 2, bytes->data(), static_cast<int>(bytes->size()), SQLITE_STATIC);
        if (sqlite3_step(insert->get()) != SQLITE_DONE) return fail(sqlite_message(db.get()));
        const std::int64_t snapshot_id = sqlite3_last_insert_rowid(db.get());
        // Rows are pruned up to what both the snapshot and every live reader have passed.
        renew_heartbeat(true);
        auto prune =
            prepare(db.get(), "SELECT min(last_row) FROM readers WHERE heartbeat_ms > ? AND actor != ?");
        if (!prune) return fail(prune.error().message);
        sqlite3_bind_int64(prune->get(), 1, now_ms() - kLiveReaderMs);
        sqlite3_bind_blob(prune->get(), 2, document.actor().bytes.data(), 16, SQLITE_TRANSIENT);
        std::int64_t prune_through = last_row;
        if (sqlite3_step(prune->get()) == SQLITE_ROW && sqlite3_column_type(prune->get(), 0) != SQLITE_NULL)
            prune_through = std::min<std::int64_t>(prune_through, sqlite3_column_int64(prune->get(), 0));
        const std::string cleanup =
            "DELETE FROM snapshots WHERE id < " + std::to_string(snapshot_id) + ";" +
            "DELETE FROM changes WHERE id <= " + std::to_string(prune_through) + ";" +
            "INSERT INTO meta(key, value) VALUES('pruned_through', " + std::to_string(prune_through) +
            ") ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value);" +
            "DELETE FROM readers WHERE heartbeat_ms <= " + std::to_string(now_ms() - kLiveReaderMs) + ";";
        if (Status s = exec(db.get(), cleanup.c_str()); !s) return fail(s.error().message);
        if (Status s = exec(db.get(), "COMMIT"); !s) return fail(s.error().message);
        since_snapshot = 0;
        return {};
    }
};

Store::Store(std::unique_ptr<State> state) : state_(std::move(state)) {}

Store::~Store() {
    stop_watching();
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& path,
                                           const std::optional<Change>& genesis) {
    const std::string where = path.string();
    auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return Error{"cannot open workspace " + where + ": " + db.error().message};
    if (Status s = prepare_workspace(db->get(), where, genesis); !s) return s.error();

    auto state = std::make_unique<State>();
    // The file holds every change; the document keeps only their effect.
    state->document.drop_history();
    state->path = path;
    state->db = std::move(db).value();
    auto version = query_int(state->db.get(), "PRAGMA data_version");
    if (!version) return Error{"cannot read workspace " + where + ": " + version.error().message};
    state->data_version = *version;
    const bool writable = sqlite3_db_readonly(state->db.get(), "main") == 0;
    auto tables = query_int(state->db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'snapshots'");
    const bool has_snapshot_tables = tables && *tables == 1;
    bool had_snapshot = false;
    if (has_snapshot_tables) {
        if (Status s = state->load_from_snapshot(); !s) return s.error();
        had_snapshot = state->last_row > 0;
    }
    auto loaded = state->read_new_rows();
    if (!loaded) return loaded.error();
    // A file read in the old form (a log without a snapshot), or one with a long log after its snapshot,
    // gets a snapshot now.
    const bool wants_snapshot =
        had_snapshot ? state->since_snapshot >= kSnapshotEvery : state->since_snapshot > 0;
    if (writable && has_snapshot_tables && wants_snapshot) (void)state->write_snapshot();

    state->install_sink();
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

bool Store::has_unwritten_changes() const {
    return !state_->unwritten.empty();
}

std::optional<std::string> Store::write_error() const {
    return state_->write_error;
}

std::vector<std::string> Store::take_warnings() {
    return std::exchange(state_->warnings, {});
}

Result<std::vector<Change>> Store::changes_since(const std::vector<ChangeId>& heads) {
    auto all = state_->read_all_changes();
    if (!all) return all.error();
    const auto known = ancestors(*all, heads);
    std::vector<Change> missing;
    std::unordered_set<ChangeId, IdHash> listed;
    for (Change& change : *all) {
        if (!known.count(change.id()) && listed.insert(change.id()).second)
            missing.push_back(std::move(change));
    }
    return missing;
}

Status Store::retry_writes() {
    return state_->write_all(nullptr);
}

Status Store::write_snapshot() {
    return state_->write_snapshot();
}

Result<bool> Store::pull() {
    if (!state_->unwritten.empty()) state_->write_all(nullptr);
    auto version = query_int(state_->db.get(), "PRAGMA data_version");
    if (!version)
        return Error{"cannot read workspace " + state_->path.string() + ": " + version.error().message};
    if (*version == state_->data_version) {
        // Only this process wrote: its own commits count towards the next snapshot too.
        if (state_->since_snapshot >= kSnapshotEvery) (void)state_->write_snapshot();
        return false;
    }
    state_->data_version = *version;
    auto pulled = state_->read_new_rows();
    if (pulled && state_->since_snapshot >= kSnapshotEvery) (void)state_->write_snapshot();
    return pulled;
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
