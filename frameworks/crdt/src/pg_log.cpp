#include "pg_log.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Schema "db_client_workspace", shared by every workspace of the database and created on first use:
//   workspaces  one row per workspace: the last row number given out and how far rows were pruned
//   changes     (workspace, number) in commit order, author, seq, encoded change
//   snapshots   the newest snapshot of each workspace and the row number it covers
//   readers     how far each process has read (`last_row`) and when it last said so (`heartbeat_ms`)
// Every statement names its workspace by a bound parameter, so one workspace never reads another's rows.
// Appending locks the workspace's row for the whole transaction: numbers are handed out in commit order, and
// a reader that has read past a number never misses a row committed later.

namespace crdt {

namespace {

constexpr const char* kCreateSchema =
    "CREATE SCHEMA IF NOT EXISTS db_client_workspace;"
    "CREATE TABLE IF NOT EXISTS db_client_workspace.workspaces ("
    " workspace text PRIMARY KEY, last_number bigint NOT NULL DEFAULT 0,"
    " pruned_through bigint NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS db_client_workspace.changes ("
    " workspace text NOT NULL, number bigint NOT NULL, actor bytea NOT NULL, seq bigint NOT NULL,"
    " data bytea NOT NULL, PRIMARY KEY (workspace, number), UNIQUE (workspace, actor, seq));"
    "CREATE TABLE IF NOT EXISTS db_client_workspace.snapshots ("
    " workspace text PRIMARY KEY, covered bigint NOT NULL, data bytea NOT NULL);"
    "CREATE TABLE IF NOT EXISTS db_client_workspace.readers ("
    " workspace text NOT NULL, actor bytea NOT NULL, last_row bigint NOT NULL, heartbeat_ms bigint NOT NULL,"
    " PRIMARY KEY (workspace, actor));";

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConn = std::unique_ptr<PGconn, ConnCloser>;

struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

/// A bound parameter: text, or binary bytes (bytea, int8 in network order).
struct Param {
    std::string bytes;
    bool binary = false;
};

Param text(std::string value) {
    return {std::move(value), false};
}
Param number(std::int64_t value) {
    return {std::to_string(value), false};
}
Param blob(const std::uint8_t* data, std::size_t size) {
    return {std::string(reinterpret_cast<const char*>(data), size), true};
}

std::int64_t read_int8(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int64_t>(value);
}

std::string trimmed(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// What a refusal of the server asks the user to do, appended to the server's own text.
std::string permission_hint(const std::string& message) {
    if (message.find("for database") != std::string::npos)
        return " (the first use creates the schema db_client_workspace, which needs CREATE on the database: "
               "GRANT CREATE ON DATABASE <database> TO <role>; or let a role that has it open the workspace "
               "once)";
    return " (the role needs USAGE on the schema and SELECT, INSERT, UPDATE, DELETE on its tables: "
           "GRANT USAGE ON SCHEMA db_client_workspace TO <role>; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL "
           "TABLES IN SCHEMA db_client_workspace TO <role>)";
}

std::string tls_hint(const std::string& message) {
    const bool tls = message.find("certificate") != std::string::npos ||
                     message.find("SSL") != std::string::npos ||
                     message.find("root.crt") != std::string::npos;
    if (!tls) return {};
    return " (name the certificate of the server's authority with sslrootcert=PATH in the URI, or put it in "
           "~/.postgresql/root.crt; sslmode=require encrypts without checking it)";
}

PgFailure classify(const std::string& message) {
    static constexpr std::array<std::string_view, 13> kUnreachable = {
        "Connection refused",
        "timeout expired",
        "No route to host",
        "Network is unreachable",
        "could not translate host name",
        "the database system is starting up",
        "the database system is shutting down",
        "server closed the connection",
        "Connection reset",
        "could not receive data",
        "could not send data",
        "terminating connection due to administrator command",
        "no connection to the server"};
    for (std::string_view pattern : kUnreachable) {
        if (message.find(pattern) != std::string::npos) return PgFailure::Unreachable;
    }
    return PgFailure::Refused;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string pg_channel_name(const std::string& workspace) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t hash = fnv1a(workspace);
    std::string name = "db_client_workspace_";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
    return name;
}

struct PgLog::Connection {
    PgConn conn;
    std::string workspace;
    std::string channel;
    std::string where;
    PgLimits limits;
    bool locked_out = false;  // the last failure was a lock wait that lock_timeout ended
    std::string timed_out;    // why connecting stopped waiting, when it did

    void drop() { conn.reset(); }

    Error failure() const {
        return Error{where + ": " +
                     (conn ? trimmed(PQerrorMessage(conn.get())) : "no connection to the server")};
    }

    // Waits until the socket is ready for `events`, the deadline passes or the owner aborts. On a deadline
    // or an abort the connection is dropped (the server rolls back what it had begun) and an error returned.
    Status wait_for(int events, std::chrono::steady_clock::time_point deadline) {
        if (limits.until && *limits.until < deadline) deadline = *limits.until;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                drop();
                return Error{where + ": timeout expired: the server did not answer in time"};
            }
            pollfd fds[2] = {{PQsocket(conn.get()), static_cast<short>(events), 0},
                             {limits.abort_fd, POLLIN, 0}};
            const int ready = poll(fds, limits.abort_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                drop();
                return Error{where + ": no connection to the server: cannot wait for it"};
            }
            if (limits.abort_fd >= 0 && (fds[1].revents & POLLIN)) {
                drop();
                return Error{where + ": no connection to the server: stopped"};
            }
            if (ready > 0) return {};
        }
    }

    // Sends what libpq holds and collects every result of the statement(s) sent, never blocking past the
    // call's deadline. The first failed result wins, else the last one.
    Result<PgResult> finish() {
        const auto deadline = std::chrono::steady_clock::now() + limits.call;
        while (true) {
            const int flushed = PQflush(conn.get());
            if (flushed == 0) break;
            if (flushed < 0) return failure();
            if (Status s = wait_for(POLLIN | POLLOUT, deadline); !s) return s.error();
            if (PQconsumeInput(conn.get()) == 0) return failure();
        }
        PgResult kept;
        std::optional<Error> failed;
        while (true) {
            while (PQisBusy(conn.get())) {
                if (Status s = wait_for(POLLIN, deadline); !s) return s.error();
                if (PQconsumeInput(conn.get()) == 0) return failure();
            }
            PgResult result(PQgetResult(conn.get()));
            if (!result) break;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (!failed) {
                    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
                    locked_out = state && std::string_view(state) == "55P03";
                    std::string text = trimmed(PQresultErrorMessage(result.get()));
                    if (state && std::string_view(state) == "42501") text += permission_hint(text);
                    failed = Error{where + ": " + text};
                }
                continue;
            }
            kept = std::move(result);
        }
        if (failed) return *failed;
        if (!kept) return failure();
        return kept;
    }

    // Runs one statement with bound parameters; results in binary form when `binary_result`.
    Result<PgResult> run(const char* sql, const std::vector<Param>& params, bool binary_result = true) {
        if (!conn) return failure();
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const Param& param : params) {
            values.push_back(param.bytes.data());
            lengths.push_back(static_cast<int>(param.bytes.size()));
            formats.push_back(param.binary ? 1 : 0);
        }
        locked_out = false;
        if (PQsendQueryParams(conn.get(), sql, static_cast<int>(params.size()), nullptr, values.data(),
                              lengths.data(), formats.data(), binary_result ? 1 : 0) == 0)
            return failure();
        return finish();
    }

    Status run_plain(const char* sql) {
        if (!conn) return failure();
        locked_out = false;
        if (PQsendQuery(conn.get(), sql) == 0) return failure();
        auto result = finish();
        if (!result) return result.error();
        return {};
    }

    // Runs `body` in one transaction holding the workspace's row lock: only a role that may change the
    // workspace's row can take it, and `lock_timeout` ends a wait for a session that holds it.
    Status locked(const std::function<Status()>& body) {
        if (Status s = run_plain("BEGIN"); !s) return s;
        Status s = [&]() -> Status {
            auto lock = run("SELECT 1 FROM db_client_workspace.workspaces WHERE workspace = $1 FOR UPDATE",
                            {text(workspace)});
            if (!lock) return lock.error();
            if (PQntuples(lock->get()) != 1) return Error{where + ": the workspace's row is missing"};
            return body();
        }();
        if (!s) {
            const bool was_locked_out = locked_out;
            if (conn) (void)run_plain("ROLLBACK");
            locked_out = was_locked_out;
            return s;
        }
        if (Status committed = run_plain("COMMIT"); !committed) return committed;
        return {};
    }

    // Connects without blocking past the connect deadline: libpq honours connect_timeout only in its
    // blocking connect, so the URI's value (when it names one) becomes this deadline.
    void start(const char* const* keywords, const char* const* values) {
        conn.reset(PQconnectStartParams(keywords, values, 1));
        if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) return;
        std::chrono::milliseconds budget = limits.connect;
        if (PQconninfoOption* options = PQconninfo(conn.get())) {
            for (PQconninfoOption* option = options; option->keyword; ++option) {
                if (std::string_view(option->keyword) == "connect_timeout" && option->val && *option->val) {
                    const int seconds = std::atoi(option->val);
                    if (seconds > 0) budget = std::chrono::seconds(std::max(seconds, 2));
                }
            }
            PQconninfoFree(options);
        }
        const auto deadline = std::chrono::steady_clock::now() + budget;
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
            if (Status s = wait_for(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline); !s) {
                timed_out = s.error().message;
                return;
            }
            polling = PQconnectPoll(conn.get());
        }
    }
};

std::unique_ptr<PgLog> PgLog::connect(const PgWorkspaceAddress& address, PgError& error,
                                      const std::optional<std::string>& password, const PgLimits& limits) {
    auto connection = std::make_unique<Connection>();
    connection->workspace = address.workspace;
    connection->channel = pg_channel_name(address.workspace);
    connection->where = "workspace " + address.display;
    connection->limits = limits;
    // A network that goes away under an idle or a busy connection is noticed in seconds; the URI may say
    // otherwise, as it is expanded after these. A typed password comes last and wins over one in the URI.
    std::vector<const char*> keywords = {"keepalives",       "keepalives_idle",  "keepalives_interval",
                                         "keepalives_count", "tcp_user_timeout", "dbname"};
    std::vector<const char*> values = {"1", "10", "5", "3", "15000", address.connection_uri.c_str()};
    if (password) {
        keywords.push_back("password");
        values.push_back(password->c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    connection->start(keywords.data(), values.data());
    if (!connection->conn || PQstatus(connection->conn.get()) != CONNECTION_OK) {
        PGconn* conn = connection->conn.get();
        error.message = !connection->timed_out.empty() ? connection->timed_out
                        : conn                         ? trimmed(PQerrorMessage(conn))
                                                       : "out of memory";
        error.kind = classify(error.message);
        if (error.kind == PgFailure::Refused) error.message += tls_hint(error.message);
        error.needs_password = conn && PQconnectionNeedsPassword(conn) == 1;
        error.password_refused = conn && password && !error.needs_password &&
                                 error.kind == PgFailure::Refused && PQconnectionUsedPassword(conn) == 1;
        return nullptr;
    }
    if (PQsetnonblocking(connection->conn.get(), 1) != 0) {
        error.message = connection->failure().message;
        error.kind = PgFailure::Unreachable;
        return nullptr;
    }
    const auto fail = [&](const Error& why) {
        error.message = why.message;
        // A lock wait that ran out is a wait, not a refusal.
        error.kind =
            connection->conn && PQstatus(connection->conn.get()) == CONNECTION_OK && !connection->locked_out
                ? PgFailure::Refused
                : PgFailure::Unreachable;
        return nullptr;
    };
    Connection& c = *connection;
    // No lock wait or statement of ours waits for ever: a session that holds the workspace's row (or the
    // schema's creation) makes a call fail after lock_timeout, and the sync says it is waiting.
    if (Status s = c.run_plain("SET statement_timeout = '15s'; SET lock_timeout = '1s'"); !s)
        return fail(s.error());
    // The schema is made once per database; the lock keeps two first users from creating it at once, and
    // the workspace's row is made under the workspace's own lock.
    auto exists = c.run("SELECT to_regclass('db_client_workspace.readers') IS NOT NULL", {}, false);
    if (!exists) return fail(exists.error());
    if (std::string_view(PQgetvalue(exists->get(), 0, 0)) != "t") {
        if (Status s = c.run_plain("BEGIN"); !s) return fail(s.error());
        auto lock = c.run("SELECT pg_advisory_xact_lock(hashtextextended('db_client_workspace', 0))", {});
        Status created = lock ? c.run_plain(kCreateSchema) : Status(lock.error());
        if (!created) {
            (void)c.run_plain("ROLLBACK");
            return fail(created.error());
        }
        if (Status s = c.run_plain("COMMIT"); !s) return fail(s.error());
    }
    // The workspace's row is made once; an existing row is only read, so a session holding its lock does
    // not hold up connecting.
    auto known =
        c.run("SELECT 1 FROM db_client_workspace.workspaces WHERE workspace = $1", {text(c.workspace)});
    if (!known) return fail(known.error());
    if (PQntuples(known->get()) == 0) {
        auto row = c.run(
            "INSERT INTO db_client_workspace.workspaces(workspace) VALUES($1)"
            " ON CONFLICT (workspace) DO NOTHING",
            {text(c.workspace)});
        if (!row) return fail(row.error());
    }
    // The channel's name is ours (a hash), quoted all the same.
    char* quoted = PQescapeIdentifier(c.conn.get(), c.channel.data(), c.channel.size());
    if (!quoted) return fail(Error{trimmed(PQerrorMessage(c.conn.get()))});
    const std::string listen = "LISTEN " + std::string(quoted);
    PQfreemem(quoted);
    if (Status s = c.run_plain(listen.c_str()); !s) return fail(s.error());
    return std::unique_ptr<PgLog>(new PgLog(std::move(connection)));
}

PgLog::PgLog(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
PgLog::~PgLog() = default;

const std::string& PgLog::where() const {
    return connection_->where;
}
bool PgLog::writable() const {
    return true;
}
bool PgLog::keeps_snapshots() const {
    return true;
}
int PgLog::socket() const {
    return PQsocket(connection_->conn.get());
}
bool PgLog::alive() const {
    return connection_->conn && PQstatus(connection_->conn.get()) == CONNECTION_OK;
}
bool PgLog::locked_out() const {
    return connection_->locked_out;
}

Status PgLog::append(const Change& change) {
    return append_rows({OwnedLogRow{change.id(), encode_change(change)}});
}

Status PgLog::append_rows(const std::vector<OwnedLogRow>& rows) {
    if (rows.empty()) return {};
    auto sent = send_rows(rows);
    if (!sent) return sent.error();
    return {};
}

Result<std::int64_t> PgLog::send_rows(const std::vector<OwnedLogRow>& rows) {
    Connection& c = *connection_;
    std::int64_t through = 0;
    Status sent = c.locked([&]() -> Status {
        auto last = c.run("SELECT last_number FROM db_client_workspace.workspaces WHERE workspace = $1",
                          {text(c.workspace)});
        if (!last) return last.error();
        if (PQntuples(last->get()) != 1) return Error{c.where + ": the workspace's row is missing"};
        std::int64_t next = read_int8(PQgetvalue(last->get(), 0, 0));
        const std::int64_t first = next + 1;
        for (const OwnedLogRow& row : rows) {
            auto inserted = c.run(
                "INSERT INTO db_client_workspace.changes(workspace, number, actor, seq, data)"
                " VALUES($1, $2, $3, $4, $5) ON CONFLICT (workspace, actor, seq) DO NOTHING",
                {text(c.workspace), number(next + 1), blob(row.id.actor.bytes.data(), 16),
                 number(static_cast<std::int64_t>(row.id.seq)), blob(row.data.data(), row.data.size())});
            if (!inserted) return inserted.error();
            if (std::string_view(PQcmdTuples(inserted->get())) == "1") ++next;
        }
        through = next;
        if (next < first) return {};
        auto moved = c.run("UPDATE db_client_workspace.workspaces SET last_number = $2 WHERE workspace = $1",
                           {text(c.workspace), number(next)});
        if (!moved) return moved.error();
        // Delivered when the transaction commits, to every process listening on the workspace's channel.
        auto notified = c.run("SELECT pg_notify($1, $2)", {text(c.channel), number(next)});
        if (!notified) return notified.error();
        return {};
    });
    if (!sent) return sent.error();
    return through;
}

Status PgLog::read_rows_after(std::int64_t after, const std::function<void(const LogRow&)>& row) {
    Connection& c = *connection_;
    auto rows = c.run(
        "SELECT number, actor, seq, data FROM db_client_workspace.changes"
        " WHERE workspace = $1 AND number > $2 ORDER BY number",
        {text(c.workspace), number(after)});
    if (!rows) return rows.error();
    PGresult* result = rows->get();
    const int count = PQntuples(result);
    for (int i = 0; i < count; ++i) {
        LogRow read;
        read.number = read_int8(PQgetvalue(result, i, 0));
        if (PQgetlength(result, i, 1) == 16) {
            std::memcpy(read.id.actor.bytes.data(), PQgetvalue(result, i, 1), 16);
            read.id.seq = static_cast<std::uint64_t>(read_int8(PQgetvalue(result, i, 2)));
        }
        read.data = {reinterpret_cast<const std::uint8_t*>(PQgetvalue(result, i, 3)),
                     static_cast<std::size_t>(PQgetlength(result, i, 3))};
        row(read);
    }
    return {};
}

Result<std::optional<LogSnapshot>> PgLog::newest_snapshot() {
    Connection& c = *connection_;
    auto rows = c.run("SELECT covered, data FROM db_client_workspace.snapshots WHERE workspace = $1",
                      {text(c.workspace)});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<LogSnapshot>();
    LogSnapshot snapshot;
    snapshot.covered = read_int8(PQgetvalue(rows->get(), 0, 0));
    snapshot.id = snapshot.covered;
    const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(rows->get(), 0, 1));
    snapshot.data.assign(data, data + PQgetlength(rows->get(), 0, 1));
    return std::optional<LogSnapshot>(std::move(snapshot));
}

Result<std::optional<SnapshotMark>> PgLog::newest_snapshot_mark() {
    Connection& c = *connection_;
    auto rows =
        c.run("SELECT covered FROM db_client_workspace.snapshots WHERE workspace = $1", {text(c.workspace)});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<SnapshotMark>();
    const std::int64_t covered = read_int8(PQgetvalue(rows->get(), 0, 0));
    return std::optional<SnapshotMark>(SnapshotMark{covered, covered});
}

Result<std::optional<std::vector<std::uint8_t>>> PgLog::fetch_row(const ChangeId& id) {
    Connection& c = *connection_;
    auto rows = c.run(
        "SELECT data FROM db_client_workspace.changes WHERE workspace = $1 AND actor = $2 AND seq = $3",
        {text(c.workspace), blob(id.actor.bytes.data(), 16), number(static_cast<std::int64_t>(id.seq))});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::optional<std::vector<std::uint8_t>>();
    const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(rows->get(), 0, 0));
    return std::optional<std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>(data, data + PQgetlength(rows->get(), 0, 0)));
}

Result<std::int64_t> PgLog::snapshot_covered() {
    auto mark = newest_snapshot_mark();
    if (!mark) return mark.error();
    return *mark ? (*mark)->covered : std::int64_t{0};
}

Result<std::int64_t> PgLog::pruned_through() {
    Connection& c = *connection_;
    auto rows = c.run("SELECT pruned_through FROM db_client_workspace.workspaces WHERE workspace = $1",
                      {text(c.workspace)});
    if (!rows) return rows.error();
    if (PQntuples(rows->get()) == 0) return std::int64_t{0};
    return read_int8(PQgetvalue(rows->get(), 0, 0));
}

Status PgLog::record_position(const ActorId& actor, std::int64_t last_row, std::int64_t now_ms) {
    Connection& c = *connection_;
    auto done = c.run(
        "INSERT INTO db_client_workspace.readers(workspace, actor, last_row, heartbeat_ms)"
        " VALUES($1, $2, $3, $4) ON CONFLICT (workspace, actor) DO UPDATE"
        " SET last_row = excluded.last_row, heartbeat_ms = excluded.heartbeat_ms",
        {text(c.workspace), blob(actor.bytes.data(), 16), number(last_row), number(now_ms)});
    if (!done) return done.error();
    return {};
}

Status PgLog::exclusive(const std::function<Status()>& body) {
    return connection_->locked(body);
}

Status PgLog::add_snapshot(std::int64_t covered, std::span<const std::uint8_t> data) {
    Connection& c = *connection_;
    auto done = c.run(
        "INSERT INTO db_client_workspace.snapshots(workspace, covered, data) VALUES($1, $2, $3)"
        " ON CONFLICT (workspace) DO UPDATE SET covered = excluded.covered, data = excluded.data"
        " WHERE db_client_workspace.snapshots.covered < excluded.covered",
        {text(c.workspace), number(covered), blob(data.data(), data.size())});
    if (!done) return done.error();
    return {};
}

Status PgLog::prune(std::int64_t covered, const ActorId& self, std::int64_t live_since_ms) {
    Connection& c = *connection_;
    auto readers = c.run(
        "SELECT min(last_row) FROM db_client_workspace.readers"
        " WHERE workspace = $1 AND heartbeat_ms > $2 AND actor <> $3",
        {text(c.workspace), number(live_since_ms), blob(self.bytes.data(), 16)});
    if (!readers) return readers.error();
    std::int64_t through = covered;
    if (!PQgetisnull(readers->get(), 0, 0))
        through = std::min(through, read_int8(PQgetvalue(readers->get(), 0, 0)));
    auto deleted = c.run("DELETE FROM db_client_workspace.changes WHERE workspace = $1 AND number <= $2",
                         {text(c.workspace), number(through)});
    if (!deleted) return deleted.error();
    auto marked = c.run(
        "UPDATE db_client_workspace.workspaces SET pruned_through = greatest(pruned_through, $2)"
        " WHERE workspace = $1",
        {text(c.workspace), number(through)});
    if (!marked) return marked.error();
    auto stale = c.run("DELETE FROM db_client_workspace.readers WHERE workspace = $1 AND heartbeat_ms <= $2",
                       {text(c.workspace), number(live_since_ms)});
    if (!stale) return stale.error();
    return {};
}

Result<bool> PgLog::changed_elsewhere() {
    PGconn* conn = connection_->conn.get();
    if (!conn) return connection_->failure();
    if (PQconsumeInput(conn) == 0) return Error{connection_->where + ": " + trimmed(PQerrorMessage(conn))};
    bool any = false;
    while (PGnotify* note = PQnotifies(conn)) {
        any = true;
        PQfreemem(note);
    }
    return any;
}

std::optional<std::function<bool()>> PgLog::make_change_probe() {
    // Processes learn of new rows from the channel this connection listens on (changed_elsewhere).
    return std::nullopt;
}

}  // namespace crdt
