#pragma once
// The change log of a workspace in a PostgreSQL database, reached through libpq.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "change_log.h"
#include "crdt/pg_workspace.h"

namespace crdt {

/// How a failed connection or call should be treated.
enum class PgFailure {
    Unreachable,  ///< the server is down or the network is gone: wait and try again
    Refused,      ///< the server answered but refused (TLS, certificate, login, permissions)
};

/// How long the server side may take: every wait on the network ends by these deadlines, and at once when
/// `abort_fd` becomes readable (an eventfd the owner writes to stop).
struct PgLimits {
    /// Connecting, TLS and login together (the URI's `connect_timeout` wins when it names one).
    std::chrono::milliseconds connect{5000};
    /// One statement, from sending it to its last result; the server's own `statement_timeout` is a little
    /// shorter, so a slow statement is usually ended there first with the server's text.
    std::chrono::milliseconds call{20000};
    /// Everything this connection does, connecting included, ends by then when set.
    std::optional<std::chrono::steady_clock::time_point> until;
    /// Readable when the owner wants every wait to end now; -1 for none.
    int abort_fd = -1;
};

/// A failure of the server side with its kind; `message` is libpq's or the server's text.
struct PgError {
    PgFailure kind = PgFailure::Unreachable;
    std::string message;
    /// The server asked for a password and libpq had none (PQconnectionNeedsPassword).
    bool needs_password = false;
    /// The server asked for a password and refused the one it was given (a wrong password).
    bool password_refused = false;
};

/// The notification channel of a workspace: derived from its name by a hash, never the name itself.
std::string pg_channel_name(const std::string& workspace);

/// A connection to one workspace's rows. Used by one thread at a time.
class PgLog final : public ChangeLog {
  public:
    /// Connects, creates the schema on first use (or moves an older layout's rows into it), opens the
    /// workspace and listens on its channel. The workspace is the `pinned` id when given (refused when this
    /// role cannot see it), else the one of the address's name this role owns, else one of that name shared
    /// with it, else a new one it owns. A `password` (typed by the user) overrides one in the URI; without it
    /// libpq's own sources (the URI, PGPASSWORD, the password file) are asked as usual.
    /// Every wait on the server ends by `limits`; a wait that ends that way drops the connection. Without
    /// `open_workspace` it opens none (only `visible` may be asked then).
    static std::unique_ptr<PgLog> connect(const PgWorkspaceAddress& address, PgError& error,
                                          const std::optional<std::string>& password = std::nullopt,
                                          const PgLimits& limits = {},
                                          const std::optional<std::string>& pinned = std::nullopt,
                                          bool open_workspace = true);
    ~PgLog() override;

    const std::string& where() const override;
    bool writable() const override;
    bool keeps_snapshots() const override;
    Status append(const Change& change) override;
    /// One transaction numbers the rows in commit order and notifies the workspace's channel.
    Status append_rows(const std::vector<OwnedLogRow>& rows) override;
    /// As `append_rows`, answering the number through which every one of the rows is on the server (rows
    /// the server already had keep their older numbers).
    Result<std::int64_t> send_rows(const std::vector<OwnedLogRow>& rows);
    Status read_rows_after(std::int64_t after, const std::function<void(const LogRow&)>& row) override;
    Result<std::optional<LogSnapshot>> newest_snapshot() override;
    /// The id of a server snapshot is the row number it covers: a newer one always covers more.
    Result<std::optional<SnapshotMark>> newest_snapshot_mark() override;
    Result<std::int64_t> pruned_through() override;
    Status record_position(const ActorId& actor, std::int64_t last_row, std::int64_t now_ms) override;
    Status exclusive(const std::function<Status()>& body) override;
    Status add_snapshot(std::int64_t covered, std::span<const std::uint8_t> data) override;
    Status prune(std::int64_t covered, const ActorId& self, std::int64_t live_since_ms) override;
    /// True when a notification arrived on the workspace's channel since the last call.
    Result<bool> changed_elsewhere() override;
    std::optional<std::function<bool()>> make_change_probe() override;

    /// The stored bytes of one change, nullopt when the server does not hold its row (never sent, or pruned).
    Result<std::optional<std::vector<std::uint8_t>>> fetch_row(const ChangeId& id);
    /// The row number the newest snapshot covers (0 without one), read without its data.
    Result<std::int64_t> snapshot_covered();
    /// The id of the open workspace.
    const std::string& workspace_id() const;
    /// The open workspace's owner and members.
    Result<PgWorkspaceInfo> info();
    /// Every workspace this role can see: its own and those shared with it (or with a role it belongs to).
    Result<std::vector<PgWorkspaceInfo>> visible();
    /// Gives the open workspace to `role` (or takes it back when `give` is false); only its owner may.
    Status share(const std::string& role, bool give);
    /// The connection's socket, to wait for notifications on.
    int socket() const;
    /// False once the connection broke or was dropped because a wait ran out.
    bool alive() const;
    /// True when the last failed call waited for the workspace's lock (another session holds it) until
    /// `lock_timeout` ended the wait.
    bool locked_out() const;

  private:
    struct Connection;
    explicit PgLog(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace crdt
