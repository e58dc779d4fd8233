#pragma once
// A workspace that lives in a PostgreSQL database and is shared by every process that opens it there.
//
// Each process keeps a local SQLite copy (the cache) and opens its store from it at once, online or not. A
// replicator thread sends the cache's local changes to the server, copies the server's new changes into the
// cache and listens on the workspace's notification channel, so every process pulls a change as soon as
// another commits it. While the server cannot be reached, edits stay in the cache and go out when it is back.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/change.h"
#include "crdt/expected.h"
#include "crdt/store.h"

namespace crdt {

/// Where a PostgreSQL workspace lives, taken apart from a `postgresql://…?workspace=NAME` URI.
struct PgWorkspaceAddress {
    /// The URI handed to libpq: the `workspace` parameter removed, `sslmode=verify-full` added when the URI
    /// named no sslmode. May hold a password the user wrote into it: never show or log it.
    std::string connection_uri;
    /// The workspace's name: a role opens the one of that name it owns, else one shared with it, else a new
    /// one of its own.
    std::string workspace;
    /// The workspace's id, from `workspace_id=`: opens exactly that workspace (one shared with the role).
    std::optional<std::string> id;
    /// The URI without password, for the window and messages.
    std::string display;
};

/// A workspace on the server and who it belongs to; roles by name.
struct PgWorkspaceInfo {
    std::string id;
    std::string name;
    std::string owner;
    std::vector<std::string> members;
};

/// True when `text` starts like a URI (`scheme://`), which is never taken for a file name.
bool looks_like_uri(std::string_view text);

/// Parses a `postgresql://` (or `postgres://`) workspace URI. Fails with a clear message for another scheme,
/// a missing or empty `workspace` parameter, or malformed percent escapes.
Result<PgWorkspaceAddress> parse_pg_workspace_uri(std::string_view uri);

/// How the local copy stands against the server.
enum class SyncState {
    Connecting,  ///< not yet reached the server since opening
    Synced,      ///< every local change is on the server and listening for others
    Offline,     ///< the server cannot be reached; local changes wait
    Waiting,     ///< another session holds the workspace's lock; local changes wait and are tried again
    Failed,      ///< the server refused (TLS, certificate, login, schema): retried, but needs the user
};

/// The replicator's state as the window shows it.
struct SyncStatus {
    SyncState state = SyncState::Connecting;
    /// Local changes not yet on the server.
    std::size_t waiting = 0;
    /// libpq's or the server's text for Offline and Failed.
    std::string error;
    /// Failed because the server asks for a password that libpq has not got (none in the URI, PGPASSWORD
    /// or the password file), or refused the one given with `PgReplicator::set_password`.
    bool needs_password = false;
};

/// The status line the window shows: "Synced", "Offline — 3 changes waiting", "Sync waiting: the workspace is
/// locked by another session", "Sync failed: …".
std::string sync_status_text(const SyncStatus& status);

/// Copies changes both ways between a workspace's local cache file and its PostgreSQL rows, on a thread of
/// its own. Never blocks its owner: every server call happens on that thread, and each one ends by a
/// deadline (and the server's lock_timeout and statement_timeout).
class PgReplicator {
  public:
    /// Starts the thread; `reader` names this process among the workspace's readers on the server.
    static Result<std::unique_ptr<PgReplicator>> start(const PgWorkspaceAddress& address,
                                                       const std::filesystem::path& cache,
                                                       const ActorId& reader);
    /// Stops the thread: a server call it is in ends at once. Waits briefly for it to end and otherwise
    /// leaves it to end by itself (it is never waited for on the network); unsent changes stay in the cache.
    ~PgReplicator();
    PgReplicator(const PgReplicator&) = delete;
    PgReplicator& operator=(const PgReplicator&) = delete;

    /// Sets what is called (on the replicator's thread) after changes from the server were written into the
    /// cache; the owner then pulls its store. Thread-safe.
    void on_remote(std::function<void()> notify);
    /// Tells the thread that local changes were written to the cache; it sends them at once. Thread-safe.
    void nudge();
    /// The current state. Thread-safe.
    SyncStatus status() const;
    /// Connects with `password` from now on (kept in memory only, over a password the URI holds) and tries
    /// at once. The status reads Connecting until that try ends; a refused password is forgotten and the
    /// status then needs a password again, with libpq's text. Thread-safe.
    void set_password(std::string password);
    /// Asks, on the thread and with its connection, who the workspace belongs to; with a `change` it first
    /// shares the workspace with the role named (`true`) or stops sharing it (`false`), which only its owner
    /// may. The answer comes by `take_members_answer`, and `on_remote`'s callback is called when it is in.
    /// Thread-safe.
    void ask_members(std::optional<std::pair<std::string, bool>> change = std::nullopt);
    /// The answer to the last `ask_members` once it is in (once): the owner and members, or why the server
    /// refused. Thread-safe.
    std::optional<Result<PgWorkspaceInfo>> take_members_answer();
    /// True once after the thread seeded a cache with the server's snapshot (beneath the cache's rows): a
    /// cache that had never met the server, or one that fell behind the changes the server still keeps. The
    /// owner then restarts its store from it (Store::restart_from_snapshot). Thread-safe.
    bool take_seeded();
    /// Waits up to `timeout` until every local change is on the server and the server's changes are in the
    /// cache (for a clean exit and for tests); true when that happened.
    bool flush(std::chrono::milliseconds timeout);

  private:
    struct Shared;
    explicit PgReplicator(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

/// A store on a PostgreSQL workspace: fills an empty cache from the server first (its newest snapshot and the
/// changes after it) and then opens the store from the cache. When the server cannot be reached, or asks for
/// a password libpq has not got, the store still opens from the cache and the replicator fills it once it
/// gets through; another refusal (TLS, certificate, a wrong password) of a cache that was never filled is
/// an error with libpq's text.
struct PgWorkspace {
    std::unique_ptr<Store> store;
    std::unique_ptr<PgReplicator> replicator;
};

/// Opens a PostgreSQL workspace with the cache file `cache`; a new workspace and a new cache start with
/// `genesis`. The store's commits nudge the replicator.
Result<PgWorkspace> open_pg_workspace(const PgWorkspaceAddress& address, const std::filesystem::path& cache,
                                      const std::optional<Change>& genesis);

/// The default cache file of a workspace URI: one file per server, database, user and workspace under
/// $XDG_CACHE_HOME/db-client/workspaces (~/.cache when unset); nullopt when neither it nor HOME is usable.
std::optional<std::filesystem::path> default_pg_cache_path(const PgWorkspaceAddress& address);

/// Every workspace the URI's role can see on its server: its own and those shared with it. `cache` is the
/// cache of the open workspace (it names which one that is). Blocks for up to 10 s.
Result<std::vector<PgWorkspaceInfo>> list_pg_workspaces(const PgWorkspaceAddress& address,
                                                        const std::filesystem::path& cache,
                                                        const std::optional<std::string>& password);

/// The owner and members of the workspace `cache` copies. Blocks for up to 10 s.
Result<PgWorkspaceInfo> pg_workspace_members(const PgWorkspaceAddress& address,
                                             const std::filesystem::path& cache,
                                             const std::optional<std::string>& password);

/// Shares the workspace `cache` copies with `role` (or stops sharing it when `give` is false) and answers
/// who it belongs to now. Only the workspace's owner may; the server refuses anyone else. Blocks for up to
/// 10 s.
Result<PgWorkspaceInfo> share_pg_workspace(const PgWorkspaceAddress& address,
                                           const std::filesystem::path& cache, const std::string& role,
                                           bool give, const std::optional<std::string>& password);

}  // namespace crdt
