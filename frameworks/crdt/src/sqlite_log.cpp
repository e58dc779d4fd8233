#include "sqlite_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "crdt/store.h"

// File layout (format 4), marked with PRAGMA application_id and user_version:
//   changes   row id in commit order, author, seq, encoded change. Row ids only grow, so "rows after the last
//             one read" is what is new.
//   snapshots the materialised document covering every change row up to `covered_row` (only the newest kept).
//   readers   how far each process has read (`last_row`) and when it last said so (`heartbeat_ms`).
//   meta      `pruned_through`: change rows up to this one were deleted (a snapshot covers them).
// Format 1 had only `changes`; it is read once in that form and then upgraded in place. Format 2 had the same
// tables, but its builds cannot read the changes and snapshots written now (removals of id ranges, text runs
// without the text of removed runs); format 3 keeps them from misreading such a file. Format 4 snapshots
// write list elements as runs, which format 3 builds cannot read.

namespace crdt {

namespace {

constexpr int kFormatVersion = 4;

constexpr const char* kSnapshotTables =
    "CREATE TABLE IF NOT EXISTS snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " covered_row INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS readers (actor BLOB PRIMARY KEY, last_row INTEGER NOT NULL,"
    " heartbeat_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);";
constexpr const char* kSetFormatVersion = "PRAGMA user_version=4;";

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

Status refuse_newer(std::int64_t version, const std::string& where) {
    if (version <= kFormatVersion) return {};
    return Error{where + " was written by a newer version (workspace format " + std::to_string(version) +
                 ")"};
}

// Checks that the file is an empty database or a workspace, and initialises an empty one.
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

}  // namespace

static_assert(kWorkspaceApplicationId == 1448299351,
              "the schema script spells the application id in decimal");

struct SqliteLog::Connection {
    std::filesystem::path path;
    std::string where;
    DbHandle db;
    std::int64_t data_version = -1;
    bool writable = false;
    bool keeps_snapshots = false;

    Error failure(const std::string& what) const {
        return Error{what + " " + where + ": " + sqlite_message(db.get())};
    }
};

Result<std::unique_ptr<SqliteLog>> open_sqlite_log(const std::filesystem::path& path,
                                                   const std::optional<Change>& genesis) {
    const std::string where = path.string();
    auto db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return Error{"cannot open workspace " + where + ": " + db.error().message};
    if (Status s = prepare_workspace(db->get(), where, genesis); !s) return s.error();

    auto connection = std::make_unique<SqliteLog::Connection>();
    connection->path = path;
    connection->where = "workspace " + where;
    connection->db = std::move(db).value();
    auto version = query_int(connection->db.get(), "PRAGMA data_version");
    if (!version) return Error{"cannot read workspace " + where + ": " + version.error().message};
    connection->data_version = *version;
    connection->writable = sqlite3_db_readonly(connection->db.get(), "main") == 0;
    auto tables =
        query_int(connection->db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 'snapshots'");
    connection->keeps_snapshots = tables && *tables == 1;
    return std::unique_ptr<SqliteLog>(new SqliteLog(std::move(connection)));
}

SqliteLog::SqliteLog(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
SqliteLog::~SqliteLog() = default;

const std::string& SqliteLog::where() const {
    return connection_->where;
}
bool SqliteLog::writable() const {
    return connection_->writable;
}
bool SqliteLog::keeps_snapshots() const {
    return connection_->keeps_snapshots;
}
sqlite3* SqliteLog::handle() {
    return connection_->db.get();
}

Status SqliteLog::append(const Change& change) {
    return insert_change(connection_->db.get(), change);
}

Status SqliteLog::append_rows(const std::vector<OwnedLogRow>& rows) {
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "INSERT OR IGNORE INTO changes(actor, seq, data) VALUES(?, ?, ?)");
    if (!stmt) return stmt.error();
    for (const OwnedLogRow& row : rows) {
        sqlite3_reset(stmt->get());
        sqlite3_bind_blob(stmt->get(), 1, row.id.actor.bytes.data(), 16, SQLITE_STATIC);
        sqlite3_bind_int64(stmt->get(), 2, static_cast<sqlite3_int64>(row.id.seq));
        sqlite3_bind_blob(stmt->get(), 3, row.data.data(), static_cast<int>(row.data.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
    }
    return {};
}

Status SqliteLog::read_rows_after(std::int64_t after, const std::function<void(const LogRow&)>& row) {
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "SELECT id, actor, seq, data FROM changes WHERE id > ? ORDER BY id");
    if (!stmt) return stmt.error();
    sqlite3_bind_int64(stmt->get(), 1, after);
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
        LogRow read;
        read.number = sqlite3_column_int64(stmt->get(), 0);
        if (sqlite3_column_bytes(stmt->get(), 1) == 16) {
            std::memcpy(read.id.actor.bytes.data(), sqlite3_column_blob(stmt->get(), 1), 16);
            read.id.seq = static_cast<std::uint64_t>(sqlite3_column_int64(stmt->get(), 2));
        }
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 3));
        read.data = {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 3))};
        row(read);
    }
    if (rc != SQLITE_DONE) return connection_->failure("cannot read");
    return {};
}

Result<std::optional<LogSnapshot>> SqliteLog::newest_snapshot() {
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "SELECT covered_row, data, id FROM snapshots ORDER BY id DESC LIMIT 1");
    if (!stmt) return stmt.error();
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return std::optional<LogSnapshot>();
    if (rc != SQLITE_ROW) return connection_->failure("cannot read");
    LogSnapshot snapshot;
    snapshot.covered = sqlite3_column_int64(stmt->get(), 0);
    snapshot.id = sqlite3_column_int64(stmt->get(), 2);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->get(), 1));
    snapshot.data.assign(data, data + sqlite3_column_bytes(stmt->get(), 1));
    return std::optional<LogSnapshot>(std::move(snapshot));
}

Result<std::optional<SnapshotMark>> SqliteLog::newest_snapshot_mark() {
    if (!connection_->keeps_snapshots) return std::optional<SnapshotMark>();
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "SELECT id, covered_row FROM snapshots ORDER BY id DESC LIMIT 1");
    if (!stmt) return stmt.error();
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_DONE) return std::optional<SnapshotMark>();
    if (rc != SQLITE_ROW) return connection_->failure("cannot read");
    return std::optional<SnapshotMark>(
        SnapshotMark{sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1)});
}

Result<std::int64_t> SqliteLog::pruned_through() {
    if (!connection_->keeps_snapshots) return std::int64_t{0};
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "SELECT value FROM meta WHERE key = 'pruned_through'");
    if (!stmt) return stmt.error();
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_ROW) return static_cast<std::int64_t>(sqlite3_column_int64(stmt->get(), 0));
    if (rc == SQLITE_DONE) return std::int64_t{0};
    return connection_->failure("cannot read");
}

Status SqliteLog::record_position(const ActorId& actor, std::int64_t last_row, std::int64_t now_ms) {
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db,
                        "INSERT INTO readers(actor, last_row, heartbeat_ms) VALUES(?, ?, ?)"
                        " ON CONFLICT(actor) DO UPDATE SET last_row = excluded.last_row,"
                        " heartbeat_ms = excluded.heartbeat_ms");
    if (!stmt) return stmt.error();
    sqlite3_bind_blob(stmt->get(), 1, actor.bytes.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt->get(), 2, last_row);
    sqlite3_bind_int64(stmt->get(), 3, now_ms);
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
    return {};
}

Status SqliteLog::exclusive(const std::function<Status()>& body) {
    sqlite3* db = connection_->db.get();
    if (Status s = exec(db, "BEGIN IMMEDIATE"); !s) return s;
    if (Status s = body(); !s) {
        exec(db, "ROLLBACK");
        return s;
    }
    if (Status s = exec(db, "COMMIT"); !s) {
        exec(db, "ROLLBACK");
        return s;
    }
    return {};
}

Status SqliteLog::add_snapshot(std::int64_t covered, std::span<const std::uint8_t> data) {
    sqlite3* db = connection_->db.get();
    auto insert = prepare(db, "INSERT INTO snapshots(covered_row, data) VALUES(?, ?)");
    if (!insert) return insert.error();
    sqlite3_bind_int64(insert->get(), 1, covered);
    sqlite3_bind_blob(insert->get(), 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    if (sqlite3_step(insert->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
    const std::int64_t snapshot_id = sqlite3_last_insert_rowid(db);
    auto older = prepare(db, "DELETE FROM snapshots WHERE id < ?");
    if (!older) return older.error();
    sqlite3_bind_int64(older->get(), 1, snapshot_id);
    if (sqlite3_step(older->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
    return {};
}

Status SqliteLog::prune(std::int64_t covered, const ActorId& self, std::int64_t live_since_ms) {
    sqlite3* db = connection_->db.get();
    auto readers = prepare(db, "SELECT min(last_row) FROM readers WHERE heartbeat_ms > ? AND actor != ?");
    if (!readers) return readers.error();
    sqlite3_bind_int64(readers->get(), 1, live_since_ms);
    sqlite3_bind_blob(readers->get(), 2, self.bytes.data(), 16, SQLITE_TRANSIENT);
    std::int64_t prune_through = covered;
    if (sqlite3_step(readers->get()) == SQLITE_ROW && sqlite3_column_type(readers->get(), 0) != SQLITE_NULL)
        prune_through = std::min<std::int64_t>(prune_through, sqlite3_column_int64(readers->get(), 0));
    const std::string cleanup =
        "DELETE FROM changes WHERE id <= " + std::to_string(prune_through) + ";" +
        "INSERT INTO meta(key, value) VALUES('pruned_through', " + std::to_string(prune_through) +
        ") ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value);" +
        "DELETE FROM readers WHERE heartbeat_ms <= " + std::to_string(live_since_ms) + ";";
    return exec(db, cleanup.c_str());
}

Result<bool> SqliteLog::changed_elsewhere() {
    auto version = query_int(connection_->db.get(), "PRAGMA data_version");
    if (!version) return Error{"cannot read " + connection_->where + ": " + version.error().message};
    if (*version == connection_->data_version) return false;
    connection_->data_version = *version;
    return true;
}

Status SqliteLog::drop_row(const ChangeId& id) {
    sqlite3* db = connection_->db.get();
    auto stmt = prepare(db, "DELETE FROM changes WHERE actor = ? AND seq = ?");
    if (!stmt) return stmt.error();
    sqlite3_bind_blob(stmt->get(), 1, id.actor.bytes.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt->get(), 2, static_cast<sqlite3_int64>(id.seq));
    if (sqlite3_step(stmt->get()) != SQLITE_DONE) return Error{sqlite_message(db)};
    return {};
}

Result<std::int64_t> SqliteLog::last_row_number() {
    return query_int(connection_->db.get(), "SELECT coalesce(max(id), 0) FROM changes");
}

std::optional<std::function<bool()>> SqliteLog::make_change_probe() {
    auto db = open_connection(connection_->path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::nullopt;
    // The starting point is read now, not on the first call: a write landing before then must count.
    auto initial = query_int(db->get(), "PRAGMA data_version");
    auto shared = std::make_shared<DbHandle>(std::move(db).value());
    return std::function<bool()>([shared, seen = initial ? *initial : std::int64_t{-1}]() mutable {
        // data_version of this connection changes whenever any other connection commits to the file.
        auto now = query_int(shared->get(), "PRAGMA data_version");
        if (!now || *now == seen) return false;
        seen = *now;
        return true;
    });
}

}  // namespace crdt
