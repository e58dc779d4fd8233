#include "crdt/pg_workspace.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "pg_log.h"
#include "sqlite_log.h"

// The cache file is an ordinary workspace file (the store opens it as one) with a little of the replicator's
// own state in its `meta` table:
//   sync_pushed_row    every cache row up to this one is on the server (sent, or received from it)
//   sync_pushed_number the server holds every sent row at or below this number
//   sync_server_number every server row up to this number is in the cache
//   sync_workspace     the id of the server's workspace this cache copies (text): a cache never mixes two
//                      workspaces of one name, and stops when its workspace is no longer shared with the role
// and `sync_marks`, which cache row held every server row up to which number: a cache snapshot covering
// cache row R is a server snapshot covering the server number marked at or before R. The replicator also
// holds a position in the cache's `readers` that never goes stale, so the store never prunes a row the
// server has not got yet, nor a sent row whose copy the server has not yet sent back: a pruned row read
// again from the server would be stored anew, after the snapshot that already holds it.

namespace crdt {

namespace {

// A server snapshot is sent after this many server rows since the last one, and on a clean exit.
constexpr std::int64_t kServerSnapshotEvery = 4096;
constexpr std::int64_t kLiveReaderMs = 60'000;
constexpr std::int64_t kHeartbeatMs = 20'000;
constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLongestRetry{10'000};
// A session that holds the workspace's lock is asked again this often at most.
constexpr std::chrono::milliseconds kLongestLockRetry{2'000};
// Opening a window waits this long at most for the server before it opens from the cache alone.
constexpr std::chrono::milliseconds kOpenBudget{1'500};
// Closing waits this long for the replicator's thread to end before leaving it to end by itself.
constexpr std::chrono::milliseconds kStopWait{500};
// Stands for the replicator among the cache's readers; no document writes as it.
constexpr ActorId kSyncReader{
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}};

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return Error{"a malformed % escape"};
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return Error{"a malformed % escape"};
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Small helpers over the cache's own connection for the replicator's state.
struct CacheState {
    sqlite3* db;

    Result<std::int64_t> meta(const char* key) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = ?", -1, &raw, nullptr) != SQLITE_OK)
            return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_text(raw, 1, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) return static_cast<std::int64_t>(sqlite3_column_int64(raw, 0));
        if (rc == SQLITE_DONE) return std::int64_t{-1};
        return Error{sqlite3_errmsg(db)};
    }

    Status set_meta(const char* key, std::int64_t value) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO meta(key, value) VALUES(?, ?)"
                               " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               -1, &raw, nullptr) != SQLITE_OK)
            return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_text(raw, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int64(raw, 2, value);
        if (sqlite3_step(raw) != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
        return {};
    }

    Result<std::int64_t> single(const char* sql, std::int64_t argument) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_int64(raw, 1, argument);
        if (sqlite3_step(raw) != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
        return static_cast<std::int64_t>(sqlite3_column_int64(raw, 0));
    }

    Result<std::optional<std::string>> meta_text(const char* key) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = ?", -1, &raw, nullptr) != SQLITE_OK)
            return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_text(raw, 1, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            return std::optional<std::string>(text ? text : "");
        }
        if (rc == SQLITE_DONE) return std::optional<std::string>();
        return Error{sqlite3_errmsg(db)};
    }

    Status set_meta_text(const char* key, const std::string& value) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO meta(key, value) VALUES(?, ?)"
                               " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               -1, &raw, nullptr) != SQLITE_OK)
            return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_text(raw, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(raw, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(raw) != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
        return {};
    }

    Status mark(std::int64_t cache_row, std::int64_t server_number) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sync_marks(cache_row, server_number) VALUES(?, ?)",
                               -1, &raw, nullptr) != SQLITE_OK)
            return Error{sqlite3_errmsg(db)};
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        sqlite3_bind_int64(raw, 1, cache_row);
        sqlite3_bind_int64(raw, 2, server_number);
        if (sqlite3_step(raw) != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
        return {};
    }
};

// The id of the server's workspace the cache copies, nullopt before it first met the server.
std::optional<std::string> pinned_workspace(SqliteLog& cache) {
    auto pinned = CacheState{cache.handle()}.meta_text("sync_workspace");
    if (!pinned || !*pinned || (*pinned)->empty()) return std::nullopt;
    return **pinned;
}

// The workspace to connect to: the one the cache copies, else the one the URI names by id.
std::optional<std::string> pinned_or_named(SqliteLog& cache, const PgWorkspaceAddress& address) {
    if (auto pinned = pinned_workspace(cache)) return pinned;
    return address.id;
}

// Records which of the server's workspaces the cache copies, once.
Status pin_workspace(SqliteLog& cache, PgLog& server) {
    if (pinned_workspace(cache)) return {};
    return CacheState{cache.handle()}.set_meta_text("sync_workspace", server.workspace_id());
}

// Moves the replicator's position in the cache to the last sent row once the server's copies of every sent
// row have been read back; until then it stays where it was.
Status hold_position(SqliteLog& cache) {
    CacheState state{cache.handle()};
    auto pushed = state.meta("sync_pushed_row");
    auto sent_through = state.meta("sync_pushed_number");
    auto read_through = state.meta("sync_server_number");
    if (!pushed || !sent_through || !read_through) return Error{"cannot read the cache"};
    if (*read_through < *sent_through) return {};
    return cache.record_position(kSyncReader, std::max<std::int64_t>(*pushed, 0),
                                 std::numeric_limits<std::int64_t>::max());
}

// Opens (creating when new) the cache and the replicator's tables; the replicator's position is held in it
// before the store ever opens, so no unsent row is pruned.
Result<std::unique_ptr<SqliteLog>> open_cache(const std::filesystem::path& path,
                                              const std::optional<Change>& genesis) {
    auto cache = open_sqlite_log(path, genesis);
    if (!cache) return cache.error();
    if (!(*cache)->writable())
        return Error{(*cache)->where() + " is read-only; the workspace cache must be writable"};
    char* message = nullptr;
    if (sqlite3_exec((*cache)->handle(),
                     "CREATE TABLE IF NOT EXISTS sync_marks (cache_row INTEGER PRIMARY KEY,"
                     " server_number INTEGER NOT NULL)",
                     nullptr, nullptr, &message) != SQLITE_OK) {
        Error error{(*cache)->where() + ": " + (message ? message : "cannot prepare the cache")};
        sqlite3_free(message);
        return error;
    }
    // What the replicator writes into the cache is on the server too, so it need not wait for the disk:
    // a write lost in a power cut is fetched or sent again.
    (void)sqlite3_exec((*cache)->handle(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (Status s = hold_position(**cache); !s) return s.error();
    return cache;
}

// A cache that never met the server starts from the server's newest snapshot, put beneath the cache's own
// rows (covering cache row 0), and copies only the server's rows after it. True when it was seeded now;
// false when the server has no snapshot or another process on the same cache seeded it first.
Result<bool> seed_from_server(SqliteLog& cache, PgLog& server) {
    CacheState state{cache.handle()};
    auto known = state.meta("sync_server_number");
    if (!known) return known.error();
    if (*known >= 0) return false;
    auto snapshot = server.newest_snapshot();
    if (!snapshot) return snapshot.error();
    if (!*snapshot) return false;
    bool seeded = false;
    Status written = cache.exclusive([&]() -> Status {
        auto still = state.meta("sync_server_number");
        if (!still) return still.error();
        if (*still >= 0) return {};
        if (Status s = cache.add_snapshot(0, (*snapshot)->data); !s) return s;
        seeded = true;
        return state.set_meta("sync_server_number", (*snapshot)->covered);
    });
    if (!written) return written.error();
    return seeded;
}

// The cache rows whose bytes do not decode, by the change they name (rows that name none cannot be asked
// for).
Result<std::vector<ChangeId>> damaged_rows(SqliteLog& cache) {
    std::vector<ChangeId> damaged;
    Status read = cache.read_rows_after(0, [&](const LogRow& row) {
        if (row.id.seq > 0 && !decode_change(row.data)) damaged.push_back(row.id);
    });
    if (!read) return read.error();
    return damaged;
}

// Fetches the damaged rows' changes again from the server, which keeps every row until a snapshot covers
// it. A fetched row is stored anew, after every other row, so the store reads it even when its snapshot
// already covers the damaged one.
Status repair_rows(SqliteLog& cache, PgLog& server, const std::vector<ChangeId>& damaged) {
    std::vector<OwnedLogRow> fetched;
    for (const ChangeId& id : damaged) {
        auto bytes = server.fetch_row(id);
        if (!bytes) return bytes.error();
        if (*bytes && decode_change(**bytes)) fetched.push_back(OwnedLogRow{id, std::move(**bytes)});
    }
    if (fetched.empty()) return {};
    return cache.exclusive([&]() -> Status {
        for (const OwnedLogRow& row : fetched) {
            if (Status s = cache.drop_row(row.id); !s) return s;
        }
        return cache.append_rows(fetched);
    });
}

constexpr const char* kPasswordWanted = "the server asks for a password";

}  // namespace

bool looks_like_uri(std::string_view text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    return true;
}

Result<PgWorkspaceAddress> parse_pg_workspace_uri(std::string_view uri) {
    const std::size_t scheme_end = uri.find("://");
    const std::string_view scheme = scheme_end == std::string_view::npos ? "" : uri.substr(0, scheme_end);
    if (scheme != "postgresql" && scheme != "postgres")
        return Error{"the workspace must be a file path or a postgresql:// URI"};
    const std::size_t query = uri.find('?');
    const std::string_view base = uri.substr(0, query);
    std::string_view rest = query == std::string_view::npos ? "" : uri.substr(query + 1);

    PgWorkspaceAddress address;
    std::vector<std::string_view> kept;
    std::vector<std::string_view> shown;
    bool has_sslmode = false;
    bool has_timeout = false;
    std::optional<std::string> workspace;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view param = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
        if (param.empty()) continue;
        const std::string_view key = param.substr(0, param.find('='));
        // libpq decodes a key as it decodes a value, so "pass%77ord" is a password too; a key that does
        // not decode is never shown either.
        auto decoded_key = percent_decoded(key);
        const bool secret = !decoded_key || *decoded_key == "password";
        if (key == "workspace") {
            const std::size_t equals = param.find('=');
            auto name = percent_decoded(equals == std::string_view::npos ? "" : param.substr(equals + 1));
            if (!name) return Error{"the workspace URI's workspace name has " + name.error().message};
            workspace = std::move(name).value();
            continue;
        }
        if (key == "workspace_id") {
            const std::size_t equals = param.find('=');
            const std::string_view id = equals == std::string_view::npos ? "" : param.substr(equals + 1);
            const bool well_formed = id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
                                         return c == '-' || hex_value(c) >= 0;
                                     });
            if (!well_formed) return Error{"the workspace URI's workspace_id is not a workspace id"};
            address.id = std::string(id);
            continue;
        }
        has_sslmode = has_sslmode || (decoded_key && *decoded_key == "sslmode");
        has_timeout = has_timeout || (decoded_key && *decoded_key == "connect_timeout");
        kept.push_back(param);
        if (!secret) shown.push_back(param);
    }
    if (!workspace || workspace->empty())
        return Error{"the workspace URI names no workspace: add ?workspace=NAME"};
    address.workspace = *workspace;
    // Without a word from the URI the server must prove who it is; "require" or "disable" opt out.
    if (!has_sslmode) kept.push_back("sslmode=verify-full");
    // A server that does not answer must not hold the replicator (or the first open) for long.
    if (!has_timeout) kept.push_back("connect_timeout=5");
    const auto joined = [](std::string_view head, const std::vector<std::string_view>& params) {
        std::string out(head);
        for (std::size_t i = 0; i < params.size(); ++i) (out += i == 0 ? '?' : '&') += params[i];
        return out;
    };
    address.connection_uri = joined(base, kept);

    // The shown form drops a password written into the user part.
    std::string shown_base(base);
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(shown_base.find('/', authority), shown_base.size());
    const std::size_t at = shown_base.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) {
        const std::size_t colon = shown_base.find(':', authority);
        if (colon != std::string::npos && colon < at) shown_base.erase(colon, at - colon);
    }
    std::string display = joined(shown_base, shown);
    display += (shown.empty() ? "?" : "&");
    display += "workspace=" + address.workspace;
    if (address.id) display += "&workspace_id=" + *address.id;
    address.display = std::move(display);
    return address;
}

std::string sync_status_text(const SyncStatus& status) {
    switch (status.state) {
        case SyncState::Connecting:
            return "Connecting…";
        case SyncState::Synced:
            return "Synced";
        case SyncState::Offline:
            if (status.waiting == 0) return "Offline";
            return "Offline — " + std::to_string(status.waiting) +
                   (status.waiting == 1 ? " change waiting" : " changes waiting");
        case SyncState::Waiting:
            return "Sync waiting: the workspace is locked by another session";
        case SyncState::Failed:
            return "Sync failed: " + status.error;
    }
    return {};
}

std::optional<std::filesystem::path> default_pg_cache_path(const PgWorkspaceAddress& address) {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".cache";
    }
    // Named by a hash of the shown URI (no password), so the name says nothing and each workspace has one.
    const std::string name =
        pg_channel_name(address.display).substr(std::string("db_client_workspace_").size());
    return base / "db-client" / "workspaces" / (name + ".sqlite");
}

// ---------------------------------------------------------------------------------------------------------------
// The replicator

struct PgReplicator::Shared {
    PgWorkspaceAddress address;
    ActorId reader;
    std::unique_ptr<SqliteLog> cache;  // used by the thread only, once it runs
    std::unique_ptr<PgLog> server;     // likewise
    int wake_fd = -1;
    // Written once, when the owner stops the thread: every wait of the thread, on the server too, ends.
    int stop_fd = -1;

    mutable std::mutex mutex;
    std::condition_variable changed;
    SyncStatus status;
    bool exited = false;  // the thread left its loop
    // Held while the owner's callback runs, so that once the owner cleared it, it is never called again.
    std::mutex callback_mutex;
    std::function<void()> on_remote;
    // Asked by the owner: who the workspace belongs to, after a change of its members when one is given.
    struct MembersRequest {
        std::optional<std::pair<std::string, bool>> change;
    };
    std::optional<MembersRequest> members_request;
    std::optional<Result<PgWorkspaceInfo>> members_answer;
    // Typed by the user: kept in memory only, never written or logged. `password_epoch` grows with each
    // one, so a try that started before it came is not reported.
    std::optional<std::string> password;
    std::uint64_t password_epoch = 0;
    bool retry_now = false;
    bool seeded = false;
    bool stop = false;
    std::uint64_t flush_requested = 0;
    std::uint64_t flush_done = 0;
    bool final_snapshot = false;
    std::thread thread;

    std::int64_t last_heartbeat_ms = 0;
    std::int64_t heartbeat_number = -1;
    std::int64_t server_snapshot = -1;  // the row number the server's snapshot covers; -1 until asked

    ~Shared() {
        if (wake_fd >= 0) close(wake_fd);
        if (stop_fd >= 0) close(stop_fd);
    }

    PgLimits limits() const {
        PgLimits limits;
        limits.abort_fd = stop_fd;
        return limits;
    }

    void wake() {
        const std::uint64_t one = 1;
        (void)!write(wake_fd, &one, sizeof one);
    }

    void tell_owner() {
        std::lock_guard lock(callback_mutex);
        if (on_remote) on_remote();
    }

    void set_status(SyncState state, std::size_t waiting, std::string error, bool needs_password = false) {
        bool differs;
        {
            std::lock_guard lock(mutex);
            differs = status.state != state || status.waiting != waiting || status.error != error ||
                      status.needs_password != needs_password;
            status = SyncStatus{state, waiting, std::move(error), needs_password};
        }
        changed.notify_all();
        if (differs) tell_owner();
    }

    std::size_t waiting_count() {
        CacheState state{cache->handle()};
        auto pushed = state.meta("sync_pushed_row");
        auto count = state.single("SELECT count(*) FROM changes WHERE id > ?",
                                  pushed ? std::max<std::int64_t>(*pushed, 0) : 0);
        return count ? static_cast<std::size_t>(*count) : 0;
    }

    // Sends the cache rows the server has not got, oldest first.
    Status push() {
        CacheState state{cache->handle()};
        auto pushed = state.meta("sync_pushed_row");
        if (!pushed) return pushed.error();
        std::vector<OwnedLogRow> rows;
        std::int64_t last = std::max<std::int64_t>(*pushed, 0);
        Status read = cache->read_rows_after(last, [&](const LogRow& row) {
            rows.push_back(OwnedLogRow{row.id, std::vector<std::uint8_t>(row.data.begin(), row.data.end())});
            last = row.number;
        });
        if (!read) return read;
        if (rows.empty()) return {};
        auto through = server->send_rows(rows);
        if (!through) return through.error();
        return cache->exclusive([&]() -> Status {
            if (Status s = state.set_meta("sync_pushed_row", last); !s) return s;
            return state.set_meta("sync_pushed_number", *through);
        });
    }

    // A copy away for longer than the server keeps rows for it starts again from the server's snapshot, put
    // beneath the cache's rows as when it was first seeded: the rows the cache still holds (its unsent ones
    // among them) apply on top, and every row the cache pruned is on the server at or below the number it
    // had read, so the snapshot holds it. Returns the server number the snapshot covers.
    Result<std::int64_t> reseed(std::int64_t pruned) {
        auto snapshot = server->newest_snapshot();
        if (!snapshot) return snapshot.error();
        if (!*snapshot || (*snapshot)->covered < pruned)
            return Error{server->where() + " deleted changes that no snapshot holds"};
        CacheState state{cache->handle()};
        Status written = cache->exclusive([&]() -> Status {
            if (Status s = cache->add_snapshot(0, (*snapshot)->data); !s) return s;
            if (Status s = state.set_meta("sync_server_number", (*snapshot)->covered); !s) return s;
            // A cache snapshot covering the rows it holds now holds the server's snapshot too.
            auto last = cache->last_row_number();
            if (!last) return last.error();
            if (Status s = state.mark(*last, (*snapshot)->covered); !s) return s;
            return hold_position(*cache);
        });
        if (!written) return written.error();
        {
            std::lock_guard lock(mutex);
            seeded = true;
        }
        return (*snapshot)->covered;
    }

    // Copies the server's rows after the last one copied into the cache. Returns whether any arrived.
    Result<bool> pull() {
        CacheState state{cache->handle()};
        auto known = state.meta("sync_server_number");
        if (!known) return known.error();
        std::int64_t number = std::max<std::int64_t>(*known, 0);
        auto pruned = server->pruned_through();
        if (!pruned) return pruned.error();
        bool reseeded = false;
        if (*pruned > number) {
            auto covered = reseed(*pruned);
            if (!covered) return covered.error();
            number = *covered;
            reseeded = true;
        }
        std::vector<OwnedLogRow> rows;
        Status read = server->read_rows_after(number, [&](const LogRow& row) {
            rows.push_back(OwnedLogRow{row.id, std::vector<std::uint8_t>(row.data.begin(), row.data.end())});
            number = row.number;
        });
        if (!read) return read.error();
        if (rows.empty()) return reseeded;
        Status written = cache->exclusive([&]() -> Status {
            auto pushed = state.meta("sync_pushed_row");
            auto before = cache->last_row_number();
            if (!pushed || !before) return Error{"cannot read the cache"};
            if (Status s = cache->append_rows(rows); !s) return s;
            auto after = cache->last_row_number();
            if (!after) return after.error();
            // Rows from the server need no sending; when nothing local waited they just move the mark.
            if (std::max<std::int64_t>(*pushed, 0) == *before) {
                if (Status s = state.set_meta("sync_pushed_row", *after); !s) return s;
            }
            if (Status s = state.set_meta("sync_server_number", number); !s) return s;
            if (Status s = state.mark(*after, number); !s) return s;
            return hold_position(*cache);
        });
        if (!written) return written.error();
        return true;
    }

    // Sends the cache's newest snapshot to the server when it covers enough new server rows (or any, at the
    // end), and prunes there what every live process has read.
    Status share_snapshot(bool at_exit) {
        CacheState state{cache->handle()};
        auto covered_row =
            state.single("SELECT coalesce(max(covered_row), 0) FROM snapshots WHERE covered_row >= ?", 0);
        auto pushed = state.meta("sync_pushed_row");
        if (!covered_row || !pushed || *covered_row == 0 || *covered_row > *pushed) return {};
        auto server_number = state.single(
            "SELECT coalesce(max(server_number), 0) FROM sync_marks WHERE cache_row <= ?", *covered_row);
        if (!server_number || *server_number == 0) return {};
        // The server's snapshot is asked for once per connection; afterwards this process knows what it sent.
        if (server_snapshot < 0) {
            auto on_server = server->snapshot_covered();
            if (!on_server) return on_server.error();
            server_snapshot = *on_server;
        }
        const std::int64_t newer = *server_number - server_snapshot;
        if (newer <= 0 || (!at_exit && newer < kServerSnapshotEvery)) return {};
        auto snapshot = cache->newest_snapshot();
        if (!snapshot) return snapshot.error();
        if (!*snapshot) return {};
        Status shared = server->exclusive([&]() -> Status {
            if (Status s = server->add_snapshot(*server_number, (*snapshot)->data); !s) return s;
            return server->prune(*server_number, reader, now_ms() - kLiveReaderMs);
        });
        // Another process may have sent a newer one meanwhile; asking again next time is cheap.
        server_snapshot = shared ? *server_number : -1;
        return shared;
    }

    Status heartbeat() {
        auto number = CacheState{cache->handle()}.meta("sync_server_number");
        if (!number) return number.error();
        const std::int64_t now = now_ms();
        if (*number == heartbeat_number && now - last_heartbeat_ms < kHeartbeatMs) return {};
        if (Status s = server->record_position(reader, std::max<std::int64_t>(*number, 0), now); !s) return s;
        heartbeat_number = *number;
        last_heartbeat_ms = now;
        return {};
    }

    Status sync_once(bool at_exit, bool& received) {
        // The first contact of a cache opened without the server happens here, once the store is open.
        auto seeded_now = seed_from_server(*cache, *server);
        if (!seeded_now) return seeded_now.error();
        if (*seeded_now) {
            std::lock_guard lock(mutex);
            seeded = true;
        }
        received = *seeded_now;
        if (Status s = push(); !s) return s;
        auto pulled = pull();
        if (!pulled) return pulled.error();
        received = received || *pulled;
        if (Status s = heartbeat(); !s) return s;
        return share_snapshot(at_exit);
    }

    // Waits for a nudge, a notification or `timeout`, whichever comes first.
    void wait(std::chrono::milliseconds timeout) {
        pollfd fds[3] = {
            {wake_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}, {server ? server->socket() : -1, POLLIN, 0}};
        const int count = server && server->socket() >= 0 ? 3 : 2;
        if (poll(fds, count, static_cast<int>(timeout.count())) > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t drained = 0;
            (void)!read(wake_fd, &drained, sizeof drained);
        }
    }

    // Reports a failed connect; false (and nothing reported) when a password came while it was tried.
    bool report_connect_failure(const PgError& error, std::uint64_t epoch) {
        const bool wants_password = error.needs_password || error.password_refused;
        std::string text = error.message;
        {
            std::lock_guard lock(mutex);
            if (epoch != password_epoch) return false;
            // Trying a refused password again would only fail the login again; the user is asked anew.
            if (error.password_refused) password.reset();
            // The text of a refused password stays until another is typed; later tries without one would
            // only say that a password is wanted.
            if (error.needs_password) text = status.needs_password ? status.error : kPasswordWanted;
        }
        set_status(error.kind == PgFailure::Unreachable ? SyncState::Offline : SyncState::Failed,
                   waiting_count(), std::move(text), wants_password);
        return true;
    }

    // Answers the owner's question about the members with the connection the sync uses (so with the
    // password the user gave), or says the server cannot be asked now.
    void answer_members() {
        std::optional<MembersRequest> request;
        {
            std::lock_guard lock(mutex);
            request = std::exchange(members_request, std::nullopt);
        }
        if (!request) return;
        Result<PgWorkspaceInfo> answer = Error{"the workspace's server cannot be reached now"};
        if (server && server->alive()) {
            Status changed;
            if (request->change) changed = server->share(request->change->first, request->change->second);
            answer = changed ? server->info() : Result<PgWorkspaceInfo>(changed.error());
            if (!server->alive()) server.reset();
        }
        {
            std::lock_guard lock(mutex);
            members_answer = std::move(answer);
        }
        tell_owner();
    }

    void run() {
        std::chrono::milliseconds retry = kFirstRetry;
        while (true) {
            std::uint64_t flush_target;
            bool at_exit;
            std::optional<std::string> given;
            std::uint64_t epoch;
            {
                std::lock_guard lock(mutex);
                if (stop) break;
                flush_target = flush_requested;
                at_exit = final_snapshot;
                if (std::exchange(retry_now, false)) retry = kFirstRetry;
                given = password;
                epoch = password_epoch;
            }
            if (!server) {
                PgError error;
                server_snapshot = -1;
                server = PgLog::connect(address, error, given, limits(), pinned_or_named(*cache, address));
                if (server) {
                    if (Status s = pin_workspace(*cache, *server); !s) {
                        server.reset();
                        error = PgError{PgFailure::Refused, s.error().message};
                    }
                }
                if (!server) {
                    if (!report_connect_failure(error, epoch)) continue;  // a new password came: try it now
                    answer_members();
                    wait(retry);
                    retry = std::min(retry * 2, kLongestRetry);
                    continue;
                }
            }
            answer_members();
            bool received = false;
            Status synced = sync_once(at_exit, received);
            if (received) tell_owner();
            if (!synced) {
                const bool lost = !server->alive();
                const bool locked_out = !lost && server->locked_out();
                if (lost) server.reset();
                set_status(lost         ? SyncState::Offline
                           : locked_out ? SyncState::Waiting
                                        : SyncState::Failed,
                           waiting_count(), synced.error().message);
                wait(retry);
                retry = std::min(retry * 2, locked_out ? kLongestLockRetry : kLongestRetry);
                continue;
            }
            retry = kFirstRetry;
            const std::size_t waiting = waiting_count();
            {
                std::lock_guard lock(mutex);
                if (waiting == 0) flush_done = std::max(flush_done, flush_target);
            }
            set_status(SyncState::Synced, waiting, {});
            if (waiting > 0) continue;  // committed while sending: send those too
            wait(std::chrono::milliseconds(kHeartbeatMs));
            if (server) {
                auto noted = server->changed_elsewhere();
                if (!noted) server.reset();
            }
        }
    }
};

PgReplicator::PgReplicator(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Result<std::unique_ptr<PgReplicator>> PgReplicator::start(const PgWorkspaceAddress& address,
                                                          const std::filesystem::path& cache,
                                                          const ActorId& reader) {
    auto shared = std::make_shared<Shared>();
    shared->address = address;
    shared->reader = reader;
    auto opened = open_cache(cache, std::nullopt);
    if (!opened) return opened.error();
    shared->cache = std::move(opened).value();
    shared->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    shared->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->wake_fd < 0 || shared->stop_fd < 0)
        return Error{"cannot start the workspace replicator: no event descriptor"};
    // The thread holds the shared state too: when it is left to end by itself, what it uses stays alive.
    shared->thread = std::thread([shared] {
        shared->run();
        {
            std::lock_guard lock(shared->mutex);
            shared->exited = true;
        }
        shared->changed.notify_all();
    });
    return std::unique_ptr<PgReplicator>(new PgReplicator(std::move(shared)));
}

PgReplicator::~PgReplicator() {
    on_remote(nullptr);
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    const std::uint64_t one = 1;
    (void)!write(shared_->stop_fd, &one, sizeof one);
    shared_->changed.notify_all();
    // Every wait of the thread watches the stop descriptor, so it normally ends within milliseconds; one
    // stuck where no descriptor reaches (a name lookup, a busy cache file) is not waited for.
    const bool ended = shared_->changed.wait_for(lock, kStopWait, [this] { return shared_->exited; });
    lock.unlock();
    if (!shared_->thread.joinable()) return;
    if (ended) {
        shared_->thread.join();
    } else {
        shared_->thread.detach();
    }
}

void PgReplicator::on_remote(std::function<void()> notify) {
    std::lock_guard lock(shared_->callback_mutex);
    shared_->on_remote = std::move(notify);
}

void PgReplicator::nudge() {
    shared_->wake();
}

SyncStatus PgReplicator::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

void PgReplicator::set_password(std::string password) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->password = std::move(password);
        ++shared_->password_epoch;
        shared_->retry_now = true;
        if (shared_->status.state != SyncState::Synced)
            shared_->status = SyncStatus{SyncState::Connecting, shared_->status.waiting, {}, false};
    }
    shared_->changed.notify_all();
    shared_->wake();
}

void PgReplicator::ask_members(std::optional<std::pair<std::string, bool>> change) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->members_request = Shared::MembersRequest{std::move(change)};
        shared_->members_answer.reset();
    }
    shared_->wake();
}

std::optional<Result<PgWorkspaceInfo>> PgReplicator::take_members_answer() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->members_answer, std::nullopt);
}

bool PgReplicator::take_seeded() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->seeded, false);
}

bool PgReplicator::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t target = ++shared_->flush_requested;
    shared_->final_snapshot = true;
    lock.unlock();
    shared_->wake();
    lock.lock();
    const bool done = shared_->changed.wait_for(lock, timeout, [&] { return shared_->flush_done >= target; });
    shared_->final_snapshot = false;
    return done;
}

Result<PgWorkspace> open_pg_workspace(const PgWorkspaceAddress& address, const std::filesystem::path& cache,
                                      const std::optional<Change>& genesis) {
    {
        auto prepared = open_cache(cache, genesis);
        if (!prepared) return prepared.error();
        CacheState state{(*prepared)->handle()};
        auto synced_before = state.meta("sync_server_number");
        if (!synced_before) return synced_before.error();
        auto damaged = damaged_rows(**prepared);
        if (!damaged) return damaged.error();
        if (*synced_before < 0 || !damaged->empty()) {
            // A cache that never met the server starts from the server's newest snapshot and the rows after
            // it, and a damaged row gets its bytes again from the server. The store then opens from the
            // cache as from any workspace file.
            // A server that is down, or that asks for a password libpq has not got, leaves seeding to the
            // replicator: the window opens from the cache and asks.
            // Whatever the server does, the window opens from the cache within kOpenBudget: a server that is
            // slow, or a wait that runs out, leaves the seeding to the replicator as well.
            PgError error;
            PgLimits limits;
            limits.until = std::chrono::steady_clock::now() + kOpenBudget;
            auto server =
                PgLog::connect(address, error, std::nullopt, limits, pinned_or_named(**prepared, address));
            if (!server && *synced_before < 0 && error.kind == PgFailure::Refused && !error.needs_password)
                return Error{"cannot open " + address.display + ": " + error.message};
            if (server) {
                if (Status s = pin_workspace(**prepared, *server); !s) return s.error();
            }
            if (server && *synced_before < 0) (void)seed_from_server(**prepared, *server);
            if (server) (void)repair_rows(**prepared, *server, *damaged);
        }
    }
    auto store = Store::open(cache, genesis);
    if (!store) return store.error();
    auto replicator = PgReplicator::start(address, cache, (*store)->document().actor());
    if (!replicator) return replicator.error();
    PgReplicator* raw = replicator->get();
    (*store)->on_written([raw] { raw->nudge(); });
    return PgWorkspace{std::move(store).value(), std::move(replicator).value()};
}

namespace {

// A short connection to the workspace a cache copies (or, for a cache that never met the server, the one its
// name opens), for the calls below.
Result<std::unique_ptr<PgLog>> connect_for_members(const PgWorkspaceAddress& address,
                                                   const std::filesystem::path& cache,
                                                   const std::optional<std::string>& password,
                                                   bool open_workspace = true) {
    std::optional<std::string> pinned = address.id;
    if (open_workspace && std::filesystem::exists(cache)) {
        auto opened = open_cache(cache, std::nullopt);
        if (opened) pinned = pinned_or_named(**opened, address);
    }
    PgError error;
    PgLimits limits;
    limits.until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto server = PgLog::connect(address, error, password, limits, pinned, open_workspace);
    if (!server) return Error{"cannot reach " + address.display + ": " + error.message};
    return server;
}

}  // namespace

Result<std::vector<PgWorkspaceInfo>> list_pg_workspaces(const PgWorkspaceAddress& address,
                                                        const std::filesystem::path& cache,
                                                        const std::optional<std::string>& password) {
    auto server = connect_for_members(address, cache, password, false);
    if (!server) return server.error();
    return (*server)->visible();
}

Result<PgWorkspaceInfo> pg_workspace_members(const PgWorkspaceAddress& address,
                                             const std::filesystem::path& cache,
                                             const std::optional<std::string>& password) {
    auto server = connect_for_members(address, cache, password);
    if (!server) return server.error();
    return (*server)->info();
}

Result<PgWorkspaceInfo> share_pg_workspace(const PgWorkspaceAddress& address,
                                           const std::filesystem::path& cache, const std::string& role,
                                           bool give, const std::optional<std::string>& password) {
    auto server = connect_for_members(address, cache, password);
    if (!server) return server.error();
    if (Status s = (*server)->share(role, give); !s) return s.error();
    return (*server)->info();
}

}  // namespace crdt
