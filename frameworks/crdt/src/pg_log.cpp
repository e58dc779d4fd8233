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
//   workspaces  one row per workspace, keyed by a random id: its name, its owner and members (role oids), the
//               last row number given out and how far rows were pruned
//   changes     (workspace, number) in commit order, author, seq, encoded change
//   snapshots   the newest snapshot of each workspace and the row number it covers
//   readers     how far each process has read (`last_row`) and when it last said so (`heartbeat_ms`)
// The schema, its tables and functions belong to the NOLOGIN role db_client_workspace_owner, and row-level
// security, forced on every table, lets a role see and change only the workspaces it owns or was given: the
// grants on the tables alone give nothing. A name is only looked up among the workspaces a role can see, so
// no role can claim another's name first. Appending locks the workspace's row for the whole transaction:
// numbers are handed out in commit order, and a reader that has read past a number never misses a row
// committed later; only a member can see that row, so only a member can hold the lock.

namespace crdt {

namespace {

// Made once per database by a role that may create roles and schemas (a superuser, or CREATEROLE with
// CREATE on the database); a second first user at the same moment waits on the schema's name and then finds
// it made.
constexpr const char* kOwnerRole =
    "DO $$ BEGIN"
    " IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'db_client_workspace_owner') THEN"
    "  CREATE ROLE db_client_workspace_owner NOLOGIN;"
    " END IF; END $$;"
    "GRANT db_client_workspace_owner TO CURRENT_USER;";

constexpr const char* kCreateSchema =
    "CREATE SCHEMA db_client_workspace AUTHORIZATION db_client_workspace_owner;"
    "SET LOCAL ROLE db_client_workspace_owner;"
    "CREATE FUNCTION db_client_workspace.me() RETURNS oid LANGUAGE sql STABLE"
    " SET search_path = pg_catalog, pg_temp"
    " AS $$ SELECT oid FROM pg_catalog.pg_roles WHERE rolname = current_user $$;"
    // A role belongs to a workspace it owns, was given, or that was given to a role it is a member of.
    "CREATE FUNCTION db_client_workspace.belongs(owner oid, members oid[]) RETURNS boolean LANGUAGE sql "
    "STABLE"
    " SET search_path = pg_catalog, pg_temp"
    " AS $$ SELECT owner = db_client_workspace.me() OR EXISTS (SELECT 1 FROM pg_catalog.pg_roles r"
    " WHERE r.oid = ANY(members) AND pg_catalog.pg_has_role(current_user, r.oid, 'MEMBER')) $$;"
    "CREATE TABLE db_client_workspace.workspaces ("
    " id uuid PRIMARY KEY DEFAULT gen_random_uuid(), name text NOT NULL,"
    " owner_id oid NOT NULL DEFAULT db_client_workspace.me(), member_ids oid[] NOT NULL DEFAULT '{}',"
    " last_number bigint NOT NULL DEFAULT 0, pruned_through bigint NOT NULL DEFAULT 0,"
    " UNIQUE (owner_id, name));"
    "CREATE TABLE db_client_workspace.changes ("
    " workspace uuid NOT NULL, number bigint NOT NULL, actor bytea NOT NULL, seq bigint NOT NULL,"
    " data bytea NOT NULL, PRIMARY KEY (workspace, number), UNIQUE (workspace, actor, seq));"
    "CREATE TABLE db_client_workspace.snapshots ("
    " workspace uuid PRIMARY KEY, covered bigint NOT NULL, data bytea NOT NULL);"
    "CREATE TABLE db_client_workspace.readers ("
    " workspace uuid NOT NULL, actor bytea NOT NULL, last_row bigint NOT NULL, heartbeat_ms bigint NOT NULL,"
    " PRIMARY KEY (workspace, actor));"
    // Only the owner changes who a workspace belongs to, or its name.
    "CREATE FUNCTION db_client_workspace.guard_sharing() RETURNS trigger LANGUAGE plpgsql"
    " SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
    " IF (NEW.id, NEW.name, NEW.owner_id, NEW.member_ids) IS DISTINCT FROM"
    "    (OLD.id, OLD.name, OLD.owner_id, OLD.member_ids) AND OLD.owner_id <> db_client_workspace.me() THEN"
    "  RAISE EXCEPTION 'only the owner of a workspace can share it' USING ERRCODE = '42501';"
    " END IF; RETURN NEW; END $$;"
    "CREATE TRIGGER guard_sharing BEFORE UPDATE ON db_client_workspace.workspaces"
    " FOR EACH ROW EXECUTE FUNCTION db_client_workspace.guard_sharing();"
    "ALTER TABLE db_client_workspace.workspaces ENABLE ROW LEVEL SECURITY;"
    "ALTER TABLE db_client_workspace.workspaces FORCE ROW LEVEL SECURITY;"
    "CREATE POLICY seen ON db_client_workspace.workspaces FOR SELECT"
    " USING (db_client_workspace.belongs(owner_id, member_ids));"
    "CREATE POLICY made ON db_client_workspace.workspaces FOR INSERT"
    " WITH CHECK (owner_id = db_client_workspace.me());"
    "CREATE POLICY changed ON db_client_workspace.workspaces FOR UPDATE"
    " USING (db_client_workspace.belongs(owner_id, member_ids))"
    " WITH CHECK (db_client_workspace.belongs(owner_id, member_ids));"
    "CREATE POLICY dropped ON db_client_workspace.workspaces FOR DELETE"
    " USING (owner_id = db_client_workspace.me());"
    "ALTER TABLE db_client_workspace.changes ENABLE ROW LEVEL SECURITY;"
    "ALTER TABLE db_client_workspace.changes FORCE ROW LEVEL SECURITY;"
    "CREATE POLICY member ON db_client_workspace.changes"
    " USING (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace))"
    " WITH CHECK (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace));"
    "ALTER TABLE db_client_workspace.snapshots ENABLE ROW LEVEL SECURITY;"
    "ALTER TABLE db_client_workspace.snapshots FORCE ROW LEVEL SECURITY;"
    "CREATE POLICY member ON db_client_workspace.snapshots"
    " USING (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace))"
    " WITH CHECK (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace));"
    "ALTER TABLE db_client_workspace.readers ENABLE ROW LEVEL SECURITY;"
    "ALTER TABLE db_client_workspace.readers FORCE ROW LEVEL SECURITY;"
    "CREATE POLICY member ON db_client_workspace.readers"
    " USING (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace))"
    " WITH CHECK (EXISTS (SELECT 1 FROM db_client_workspace.workspaces w WHERE w.id = workspace));"
    "RESET ROLE;";

// The rows of an older layout (keyed by name, no owner, no row security), moved aside before the schema is
// made anew and copied into it; each workspace is owned by the role that owned the old schema.
constexpr const char* kMoveOldAside =
    "LOCK TABLE db_client_workspace.workspaces, db_client_workspace.changes, db_client_workspace.snapshots,"
    " db_client_workspace.readers IN ACCESS EXCLUSIVE MODE;"
    "ALTER SCHEMA db_client_workspace RENAME TO db_client_workspace_old;";

constexpr const char* kCopyOld =
    "INSERT INTO db_client_workspace.workspaces(name, owner_id, last_number, pruned_through)"
    " SELECT workspace, (SELECT nspowner FROM pg_catalog.pg_namespace"
    "  WHERE nspname = 'db_client_workspace_old'), last_number, pruned_through"
    " FROM db_client_workspace_old.workspaces;"
    "INSERT INTO db_client_workspace.changes(workspace, number, actor, seq, data)"
    " SELECT w.id, c.number, c.actor, c.seq, c.data FROM db_client_workspace_old.changes c"
    " JOIN db_client_workspace.workspaces w ON w.name = c.workspace;"
    "INSERT INTO db_client_workspace.snapshots(workspace, covered, data)"
    " SELECT w.id, s.covered, s.data FROM db_client_workspace_old.snapshots s"
    " JOIN db_client_workspace.workspaces w ON w.name = s.workspace;"
    "INSERT INTO db_client_workspace.readers(workspace, actor, last_row, heartbeat_ms)"
    " SELECT w.id, r.actor, r.last_row, r.heartbeat_ms FROM db_client_workspace_old.readers r"
    " JOIN db_client_workspace.workspaces w ON w.name = r.workspace;"
    "DROP SCHEMA db_client_workspace_old CASCADE;";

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
    if (message.find("only the owner") != std::string::npos ||
        message.find("not shared") != std::string::npos)
        return {};
    if (message.find("for database") != std::string::npos ||
        message.find("create role") != std::string::npos ||
        message.find("admin option") != std::string::npos ||
        message.find("must be owner") != std::string::npos)
        return " (the first use makes the schema db_client_workspace and the role db_client_workspace_owner: "
               "a superuser, or a role with CREATEROLE and CREATE on the database, opens a workspace once)";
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
    std::string workspace;  // the workspace's id
    std::string name;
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

    // Makes the schema when the database has none, and moves the rows of an older layout into it. Two
    // first users at once: the second waits on the schema's name (lock_timeout bounds it), fails, and
    // finds the schema made when it looks again.
    Status ensure_schema() {
        auto layout = run(
            "SELECT to_regclass('db_client_workspace.workspaces') IS NOT NULL,"
            " EXISTS (SELECT 1 FROM pg_catalog.pg_attribute WHERE attrelid ="
            " to_regclass('db_client_workspace.workspaces') AND attname = 'owner_id' AND NOT attisdropped)",
            {}, false);
        if (!layout) return layout.error();
        const bool exists = std::string_view(PQgetvalue(layout->get(), 0, 0)) == "t";
        const bool current = std::string_view(PQgetvalue(layout->get(), 0, 1)) == "t";
        if (exists && current) return {};
        if (Status s = run_plain("BEGIN; SET LOCAL client_min_messages = warning"); !s) return s;
        Status made = run_plain(kOwnerRole);
        if (made && exists) made = run_plain(kMoveOldAside);
        if (made) made = run_plain(kCreateSchema);
        if (made && exists) made = run_plain(kCopyOld);
        if (made) made = run_plain("COMMIT");
        if (made) return {};
        if (conn) (void)run_plain("ROLLBACK");
        auto again =
            run("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute WHERE attrelid ="
                " to_regclass('db_client_workspace.workspaces') AND attname = 'owner_id')",
                {}, false);
        if (again && std::string_view(PQgetvalue(again->get(), 0, 0)) == "t") return {};
        return made;
    }

    // The id of the workspace to open: the `pinned` one (a cache remembers which it copies), else the one
    // of that name this role owns, else one of that name shared with it, else a new one it owns.
    Result<std::string> resolve(const std::optional<std::string>& pinned) {
        if (pinned) {
            auto seen = run("SELECT id::text FROM db_client_workspace.workspaces WHERE id = $1",
                            {text(*pinned)}, false);
            if (!seen) return seen.error();
            if (PQntuples(seen->get()) == 0)
                return Error{where + ": permission denied: this copy's workspace is not shared with role " +
                             role() + " (its owner can share it)"};
            return std::string(PQgetvalue(seen->get(), 0, 0));
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto found =
                run("SELECT id::text FROM db_client_workspace.workspaces WHERE name = $1"
                    " ORDER BY owner_id = db_client_workspace.me() DESC, id LIMIT 1",
                    {text(name)}, false);
            if (!found) return found.error();
            if (PQntuples(found->get()) == 1) return std::string(PQgetvalue(found->get(), 0, 0));
            auto made =
                run("INSERT INTO db_client_workspace.workspaces(name) VALUES($1)"
                    " ON CONFLICT (owner_id, name) DO NOTHING RETURNING id::text",
                    {text(name)}, false);
            if (!made) return made.error();
            if (PQntuples(made->get()) == 1) return std::string(PQgetvalue(made->get(), 0, 0));
        }
        return Error{where + ": the workspace's row is missing"};
    }

    std::string role() const { return conn ? PQuser(conn.get()) : std::string(); }

    // Runs `body` in one transaction holding the workspace's row lock: only a role that may change the
    // workspace's row can take it, and `lock_timeout` ends a wait for a session that holds it.
    Status locked(const std::function<Status()>& body) {
        if (Status s = run_plain("BEGIN"); !s) return s;
        Status s = [&]() -> Status {
            auto lock = run("SELECT 1 FROM db_client_workspace.workspaces WHERE id = $1 FOR UPDATE",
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
                                      const std::optional<std::string>& password, const PgLimits& limits,
                                      const std::optional<std::string>& pinned, bool open_workspace) {
    auto connection = std::make_unique<Connection>();
    connection->name = address.workspace;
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
    if (Status s = c.ensure_schema(); !s) return fail(s.error());
    if (!open_workspace) return std::unique_ptr<PgLog>(new PgLog(std::move(connection)));
    auto id = c.resolve(pinned);
    if (!id) return fail(id.error());
    c.workspace = std::move(id).value();
    c.channel = pg_channel_name(c.workspace);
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
        auto last = c.run("SELECT last_number FROM db_client_workspace.workspaces WHERE id = $1",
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
        auto moved = c.run("UPDATE db_client_workspace.workspaces SET last_number = $2 WHERE id = $1",
                           {text(c.workspace), number(next)});
        if (!moved) return moved.error();
        // Delivered when the transaction commits, to every process listening on the workspace's channel. It
        // only says "read again": anyone may notify any channel, so it carries nothing else.
        auto notified = c.run("SELECT pg_notify($1, '')", {text(c.channel)});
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
    auto rows =
        c.run("SELECT pruned_through FROM db_client_workspace.workspaces WHERE id = $1", {text(c.workspace)});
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
        " WHERE id = $1",
        {text(c.workspace), number(through)});
    if (!marked) return marked.error();
    auto stale = c.run("DELETE FROM db_client_workspace.readers WHERE workspace = $1 AND heartbeat_ms <= $2",
                       {text(c.workspace), number(live_since_ms)});
    if (!stale) return stale.error();
    return {};
}

const std::string& PgLog::workspace_id() const {
    return connection_->workspace;
}

namespace {

constexpr const char* kInfoColumns =
    "SELECT w.id::text, w.name, coalesce(pg_catalog.pg_get_userbyid(w.owner_id)::text, ''),"
    " coalesce((SELECT string_agg(r.rolname::text, E'\\n' ORDER BY r.rolname) FROM pg_catalog.pg_roles r"
    " WHERE r.oid = ANY(w.member_ids)), '') FROM db_client_workspace.workspaces w";

std::vector<PgWorkspaceInfo> read_infos(PGresult* result) {
    std::vector<PgWorkspaceInfo> infos;
    for (int i = 0; i < PQntuples(result); ++i) {
        PgWorkspaceInfo info{
            PQgetvalue(result, i, 0), PQgetvalue(result, i, 1), PQgetvalue(result, i, 2), {}};
        std::string_view members = PQgetvalue(result, i, 3);
        while (!members.empty()) {
            const std::size_t end = members.find('\n');
            info.members.emplace_back(members.substr(0, end));
            members = end == std::string_view::npos ? std::string_view() : members.substr(end + 1);
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

}  // namespace

Result<PgWorkspaceInfo> PgLog::info() {
    Connection& c = *connection_;
    auto rows = c.run((std::string(kInfoColumns) + " WHERE w.id = $1").c_str(), {text(c.workspace)}, false);
    if (!rows) return rows.error();
    auto infos = read_infos(rows->get());
    if (infos.empty()) return Error{c.where + ": the workspace's row is missing"};
    return std::move(infos.front());
}

Result<std::vector<PgWorkspaceInfo>> PgLog::visible() {
    Connection& c = *connection_;
    auto rows = c.run((std::string(kInfoColumns) + " ORDER BY w.name, w.id").c_str(), {}, false);
    if (!rows) return rows.error();
    return read_infos(rows->get());
}

Status PgLog::share(const std::string& role, bool give) {
    Connection& c = *connection_;
    auto known = c.run("SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $1", {text(role)}, false);
    if (!known) return known.error();
    if (PQntuples(known->get()) == 0) return Error{c.where + ": there is no role " + role};
    // The server refuses anyone but the owner (a trigger); a role that does not see the row changes nothing.
    auto changed = c.run(give ? "UPDATE db_client_workspace.workspaces SET member_ids = array_append("
                                " array_remove(member_ids, $2::oid), $2::oid) WHERE id = $1"
                              : "UPDATE db_client_workspace.workspaces SET member_ids ="
                                " array_remove(member_ids, $2::oid) WHERE id = $1",
                         {text(c.workspace), text(PQgetvalue(known->get(), 0, 0))}, false);
    if (!changed) return changed.error();
    if (std::string_view(PQcmdTuples(changed->get())) != "1")
        return Error{c.where + ": the workspace's row is missing"};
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
