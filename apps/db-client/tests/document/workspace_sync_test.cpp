// A workspace shared through PostgreSQL: processes with caches of their own see each other's edits, edits
// made while the server is down arrive after it is back, a late joiner opens from the server's snapshot, rows
// of other workspaces stay out, and TLS is checked unless the URI opts out.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/uuid.h"
#include "crdt/pg_workspace.h"
#include "db/test_support.h"
#include "db/throwaway_server.h"
#include "document/db_action.h"
#include "document/doc.h"
#include "vesk_ui/persist.h"

namespace db_client {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Waits (polling the store) until `done` holds; the store pulls what the replicator copied into the cache.
template <typename Done>
bool eventually(crdt::Store& store, Done done, std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        (void)store.pull();
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    (void)store.pull();
    return done();
}

void type_text(crdt::Document& document, std::string_view text) {
    const crdt::ObjId sql = doc::ensure_editor_text(document);
    ASSERT_TRUE(document.splice_text(sql, document.length(sql), 0, text));
    ASSERT_TRUE(document.commit());
}

void type_text(crdt::Store& store, std::string_view text) {
    type_text(store.document(), text);
}

// Runs the workspace's frames, as the window does, until `done` holds.
template <typename Done>
bool frames_until(vesk_ui::persist::Workspace& workspace, Done done, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        workspace.on_frame(std::chrono::steady_clock::now());
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    workspace.on_frame(std::chrono::steady_clock::now());
    return done();
}

std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

class WorkspaceSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = env("DBC_PG_HOST");
        if (!host_) GTEST_SKIP() << "DBC_PG_* not set: start scripts/test-servers";
        // The password comes from libpq's usual sources, here the environment.
        setenv("PGPASSWORD", env("DBC_PG_PASSWORD").value_or("").c_str(), 1);
    }

    std::string uri(const std::string& workspace, const std::string& port,
                    const std::string& sslmode = "disable") {
        return "postgresql://" + env("DBC_PG_USER").value_or("") + "@" + *host_ + ":" + port + "/" +
               env("DBC_PG_DATABASE").value_or("") + "?sslmode=" + sslmode + "&workspace=" + workspace;
    }
    std::string shared_uri(const std::string& workspace) {
        return uri(workspace, env("DBC_PG_PORT").value_or(""));
    }

    // The workspace URI with the password written into it, for a process that must not be asked.
    std::string uri_with_password(const std::string& workspace) {
        return "postgresql://" + env("DBC_PG_USER").value_or("") + ":" +
               percent_encoded(env("DBC_PG_PASSWORD").value_or("")) + "@" + *host_ + ":" +
               env("DBC_PG_PORT").value_or("") + "/" + env("DBC_PG_DATABASE").value_or("") +
               "?sslmode=disable&workspace=" + workspace;
    }

    // A plain connection to the test server, for looking at the workspace's rows (the caller finishes it).
    PGconn* server_connection() {
        return PQconnectdb(("host=" + *host_ + " port=" + env("DBC_PG_PORT").value_or("") + " dbname=" +
                            env("DBC_PG_DATABASE").value_or("") + " user=" + env("DBC_PG_USER").value_or(""))
                               .c_str());
    }

    // One process types 60 letters, shares a snapshot of them (which prunes their rows on the server) and
    // then types "-newer"; `expected` gets the whole text.
    void write_snapshot_then_newer_rows(std::string& expected) {
        crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
        ASSERT_TRUE(ann.store);
        for (int i = 0; i < 60; ++i) {
            type_text(*ann.store, "x");
            expected += "x";
        }
        ASSERT_TRUE(ann.store->write_snapshot());
        ASSERT_TRUE(ann.replicator->flush(10s));
        type_text(*ann.store, "-newer");
        expected += "-newer";
        ASSERT_TRUE(ann.replicator->flush(10s));
    }

    // From here on libpq of this process finds no password of its own: none in the environment and no
    // password file.
    void forget_password() {
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", (dir_.path() / "no-such-pgpass").c_str(), 1);
    }

    // A window's workspace on the shared URI (without password), its cache in `cache`.
    std::unique_ptr<vesk_ui::persist::Workspace> open_asking(const std::string& cache) {
        crdt::PgWorkspace opened = open(shared_uri(name_), cache);
        if (!opened.store) return nullptr;
        auto address = crdt::parse_pg_workspace_uri(shared_uri(name_));
        return std::make_unique<vesk_ui::persist::Workspace>(std::move(opened), address->display);
    }

    // A window's workspace on `workspace_uri`, its cache in `cache`.
    std::unique_ptr<vesk_ui::persist::Workspace> open_window(const std::string& workspace_uri,
                                                             const std::string& cache) {
        crdt::PgWorkspace opened = open(workspace_uri, cache);
        if (!opened.store) return nullptr;
        auto address = crdt::parse_pg_workspace_uri(workspace_uri);
        return std::make_unique<vesk_ui::persist::Workspace>(std::move(opened), address->display);
    }

    // Runs `sql` as the test server's superuser; the server's message when it fails.
    std::optional<std::string> admin_failure(const std::string& sql) {
        PGconn* conn = server_connection();
        PGresult* result = PQexec(conn, sql.c_str());
        const bool ok =
            PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        std::optional<std::string> failure;
        if (!ok) failure = PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
        return failure;
    }

    // Runs `sql` as the test server's superuser; false (and a test failure) when it fails.
    bool as_admin(const std::string& sql) {
        const std::optional<std::string> failure = admin_failure(sql);
        EXPECT_FALSE(failure) << sql << ": " << failure.value_or("");
        return !failure;
    }

    // A new ordinary login role of this test (superusers pass every check), dropped when the test ends.
    std::string make_role() {
        const std::string role = "dbc_role_" + Uuid::random_v4().to_string().substr(0, 8);
        if (!as_admin("CREATE ROLE " + role + " LOGIN PASSWORD '" + role_password_ + "'")) return {};
        roles_.push_back(role);
        return role;
    }

    // A connection of `role` to the test server (the caller finishes it).
    PGconn* role_connection(const std::string& role) {
        return PQconnectdb(("host=" + *host_ + " port=" + env("DBC_PG_PORT").value_or("") +
                            " dbname=" + env("DBC_PG_DATABASE").value_or("") + " user=" + role +
                            " password=" + role_password_)
                               .c_str());
    }

    void TearDown() override {
        for (const std::string& role : roles_) {
            as_admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + role + "'");
            // Tests running beside this one grant and revoke on the same tables, and a revoke racing
            // theirs fails with "tuple concurrently updated": try again a few times.
            const std::string drop = "DROP OWNED BY " + role + "; DROP ROLE " + role;
            bool dropped = false;
            for (int attempt = 0; attempt < 4 && !dropped; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(100ms * attempt);
                dropped = !admin_failure(drop);
            }
            if (!dropped) as_admin(drop);  // the last try reports its failure
        }
    }

    crdt::PgWorkspace open(const std::string& workspace_uri, const std::string& cache) {
        auto address = crdt::parse_pg_workspace_uri(workspace_uri);
        EXPECT_TRUE(address) << (address ? "" : address.error().message);
        auto opened = crdt::open_pg_workspace(*address, dir_.path() / cache, doc::genesis_change());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        if (!opened) return {};
        return std::move(opened).value();
    }

    std::optional<std::string> host_;
    std::vector<std::string> roles_;
    std::string role_password_ = "pw-" + Uuid::random_v4().to_string();
    TempDir dir_;
    std::string name_ = "team-" + Uuid::random_v4().to_string();
};

TEST(WorkspaceAddressTest, UrisAreTakenApartAndOthersRefused) {
    struct Case {
        std::string uri;
        std::string connection;  // empty when refused
        std::string display;
        std::string workspace;
    };
    const std::vector<Case> cases = {
        {"postgresql://ann@db.example:5433/team?workspace=Main%20work",
         "postgresql://ann@db.example:5433/team?sslmode=verify-full&connect_timeout=5",
         "postgresql://ann@db.example:5433/team?workspace=Main work", "Main work"},
        {"postgres://ann:s3cret@db/team?sslmode=require&workspace=w&password=other",
         "postgres://ann:s3cret@db/team?sslmode=require&password=other&connect_timeout=5",
         "postgres://ann@db/team?sslmode=require&workspace=w", "w"},
        // libpq decodes keys too: any spelling of "password" is one, and never shown.
        {"postgresql://ann@db/team?pass%77ord=s3cret&workspace=w&%70assword=s3cret",
         "postgresql://ann@db/team?pass%77ord=s3cret&%70assword=s3cret&sslmode=verify-full&connect_timeout=5",
         "postgresql://ann@db/team?workspace=w", "w"},
        {"postgresql://ann@db/team?pa%7xword=s3cret&workspace=w",
         "postgresql://ann@db/team?pa%7xword=s3cret&sslmode=verify-full&connect_timeout=5",
         "postgresql://ann@db/team?workspace=w", "w"},
        // An id opens exactly that workspace; anything else there is refused.
        {"postgresql://ann@db/team?workspace=w&workspace_id=0b7e4c1a-58a3-4f5e-9c1d-2f6a7b8c9d0e",
         "postgresql://ann@db/team?sslmode=verify-full&connect_timeout=5",
         "postgresql://ann@db/team?workspace=w&workspace_id=0b7e4c1a-58a3-4f5e-9c1d-2f6a7b8c9d0e", "w"},
        {"postgresql://ann@db/team?workspace=w&workspace_id=1'%20OR%20'1", "", "", ""},
        {"postgresql://ann@db/team", "", "", ""},
        {"postgresql://ann@db/team?workspace=", "", "", ""},
        {"postgresql://ann@db/team?workspace=%zz", "", "", ""},
        {"mysql://ann@db/team?workspace=w", "", "", ""},
    };
    for (const Case& c : cases) {
        auto address = crdt::parse_pg_workspace_uri(c.uri);
        if (c.connection.empty()) {
            EXPECT_FALSE(address) << c.uri;
            continue;
        }
        ASSERT_TRUE(address) << c.uri << ": " << address.error().message;
        EXPECT_EQ(address->connection_uri, c.connection);
        EXPECT_EQ(address->display, c.display);
        EXPECT_EQ(address->workspace, c.workspace);
        EXPECT_EQ(address->display.find("s3cret"), std::string::npos);
    }
    EXPECT_TRUE(crdt::looks_like_uri("http://example.com/x"));
    EXPECT_FALSE(crdt::looks_like_uri("/home/ann/work space.sqlite"));
    EXPECT_FALSE(crdt::looks_like_uri("notes:draft.sqlite"));
}

TEST(WorkspaceAddressTest, AUriIsNeverTakenForAFileName) {
    const auto before = std::filesystem::current_path();
    TempDir dir;
    std::filesystem::current_path(dir.path());
    for (const char* uri :
         {"mysql://ann@db/team?workspace=w", "postgresql://ann@db/team", "https://example.com/w"}) {
        SCOPED_TRACE(uri);
        vesk_ui::OpenedWorkspace opened =
            vesk_ui::persist::open(std::filesystem::path(uri), doc::genesis_change());
        EXPECT_FALSE(opened.document);
        EXPECT_FALSE(opened.error.empty());
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing was created for a URI";
}

TEST(WorkspaceAddressTest, StatusTexts) {
    EXPECT_EQ(crdt::sync_status_text({crdt::SyncState::Synced, 0, {}}), "Synced");
    EXPECT_EQ(crdt::sync_status_text({crdt::SyncState::Offline, 3, "refused"}),
              "Offline — 3 changes waiting");
    EXPECT_EQ(crdt::sync_status_text({crdt::SyncState::Offline, 1, "refused"}), "Offline — 1 change waiting");
    EXPECT_EQ(
        crdt::sync_status_text({crdt::SyncState::Waiting, 2, "canceling statement due to lock timeout"}),
        "Sync waiting: the workspace is locked by another session");
    EXPECT_EQ(crdt::sync_status_text({crdt::SyncState::Failed, 0, "certificate verify failed"}),
              "Sync failed: certificate verify failed");
}

TEST_F(WorkspaceSyncTest, TwoCachesSeeEachOthersConnectionsAndTyping) {
    crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
    crdt::PgWorkspace bob = open(shared_uri(name_), "bob.sqlite");
    ASSERT_TRUE(ann.store && bob.store);

    type_text(*ann.store, "SELECT 1");
    db_action::AddConnection added;
    added.id = Uuid::random_v4().to_string();
    added.name = "warehouse";
    added.engine = "postgres";
    added.host = "db.example";
    ASSERT_TRUE(doc::apply_db_action(ann.store->document(), added));
    ASSERT_TRUE(ann.store->document().commit());

    EXPECT_TRUE(eventually(*bob.store, [&] {
        const auto connections = doc::read_connections(bob.store->document());
        return doc::editor_text(bob.store->document()) == "SELECT 1" && connections.size() == 1 &&
               connections[0].name == "warehouse";
    })) << doc::editor_text(bob.store->document());

    type_text(*bob.store, " -- from bob");
    EXPECT_TRUE(eventually(*ann.store, [&] {
        return doc::editor_text(ann.store->document()) == "SELECT 1 -- from bob";
    })) << doc::editor_text(ann.store->document());
    EXPECT_TRUE(ann.replicator->flush(10s));
    EXPECT_EQ(crdt::sync_status_text(ann.replicator->status()), "Synced");
}

TEST_F(WorkspaceSyncTest, OtherWorkspacesRowsAreNeverRead) {
    // Another workspace in the same database, with a change of its own written straight into the table.
    crdt::PgWorkspace other = open(shared_uri(name_ + "-other"), "other.sqlite");
    ASSERT_TRUE(other.store);
    type_text(*other.store, "intruder");
    ASSERT_TRUE(other.replicator->flush(10s));

    crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
    ASSERT_TRUE(ann.store);
    type_text(*ann.store, "mine");
    ASSERT_TRUE(ann.replicator->flush(10s));
    crdt::PgWorkspace late = open(shared_uri(name_), "late.sqlite");
    ASSERT_TRUE(late.store);
    EXPECT_TRUE(eventually(*late.store, [&] { return doc::editor_text(late.store->document()) == "mine"; }));
    EXPECT_EQ(doc::editor_text(ann.store->document()), "mine");
    EXPECT_EQ(doc::editor_text(other.store->document()), "intruder");
}

TEST_F(WorkspaceSyncTest, TwoWritersAtOnceLoseNoRow) {
    crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
    crdt::PgWorkspace bob = open(shared_uri(name_), "bob.sqlite");
    crdt::PgWorkspace reader = open(shared_uri(name_), "reader.sqlite");
    ASSERT_TRUE(ann.store && bob.store && reader.store);
    constexpr int kEach = 150;
    const auto write = [](crdt::Store& store, char who) {
        for (int i = 0; i < kEach; ++i) type_text(store, std::string("[") + who + std::to_string(i) + "]");
    };
    std::thread ann_thread([&] { write(*ann.store, 'a'); });
    std::thread bob_thread([&] { write(*bob.store, 'b'); });
    // The reader pulls all along, so it reads while numbers are being handed out.
    const auto all_there = [&] {
        const std::string text = doc::editor_text(reader.store->document());
        for (int i = 0; i < kEach; ++i) {
            for (char who : {'a', 'b'}) {
                if (text.find(std::string("[") + who + std::to_string(i) + "]") == std::string::npos)
                    return false;
            }
        }
        return true;
    };
    ann_thread.join();
    bob_thread.join();
    EXPECT_TRUE(eventually(*reader.store, all_there, 60s));

    // Numbers are dense: every committed row got the next number.
    PGconn* conn = server_connection();
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const char* params[] = {name_.c_str()};
    PGresult* result =
        PQexecParams(conn,
                     "SELECT count(*), max(number) - min(number) + 1 FROM db_client_workspace.changes"
                     " WHERE workspace = (SELECT id FROM db_client_workspace.workspaces WHERE name = $1)",
                     1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK);
    EXPECT_GE(std::stoi(PQgetvalue(result, 0, 0)), 2 * kEach);
    EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)), std::string(PQgetvalue(result, 0, 1)));
    PQclear(result);
    PQfinish(conn);
}

TEST_F(WorkspaceSyncTest, LateJoinerOpensFromTheSnapshotAndNewerChanges) {
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(write_snapshot_then_newer_rows(expected));
    // The rows the snapshot covers are gone from the server, so only snapshot plus newer rows can give the
    // text.
    PGconn* conn = server_connection();
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const char* params[] = {name_.c_str()};
    PGresult* result =
        PQexecParams(conn,
                     "SELECT (SELECT count(*) FROM db_client_workspace.changes WHERE workspace = "
                     "(SELECT id FROM db_client_workspace.workspaces WHERE name = $1)),"
                     " (SELECT covered FROM db_client_workspace.snapshots WHERE workspace = "
                     "(SELECT id FROM db_client_workspace.workspaces WHERE name = $1))",
                     1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK);
    EXPECT_LT(std::stoi(PQgetvalue(result, 0, 0)), 10);
    EXPECT_GE(std::stoi(PQgetvalue(result, 0, 1)), 60);
    PQclear(result);
    PQfinish(conn);

    crdt::PgWorkspace carol = open(shared_uri(name_), "carol.sqlite");
    ASSERT_TRUE(carol.store);
    EXPECT_TRUE(eventually(*carol.store, [&] {
        return doc::editor_text(carol.store->document()) == expected;
    })) << doc::editor_text(carol.store->document());
}

TEST_F(WorkspaceSyncTest, EditsWhileTheServerIsDownArriveAfterItIsBack) {
    std::string why;
    auto server = testing::ThrowawayServer::start(Engine::Postgres, why);
    ASSERT_TRUE(server) << why;
    const ConnectionRecord record = server->record();
    setenv("PGPASSWORD", record.password.c_str(), 1);
    const std::string own = "postgresql://dbc_test@127.0.0.1:" + std::to_string(record.port) +
                            "/dbc_test?sslmode=disable&connect_timeout=2&workspace=" + name_;
    crdt::PgWorkspace ann = open(own, "ann.sqlite");
    crdt::PgWorkspace bob = open(own, "bob.sqlite");
    ASSERT_TRUE(ann.store && bob.store);
    type_text(*ann.store, "a");
    ASSERT_TRUE(eventually(*bob.store, [&] { return doc::editor_text(bob.store->document()) == "a"; }));

    ASSERT_TRUE(server->stop());
    for (const char* piece : {"1", "2", "3"}) type_text(*ann.store, piece);
    type_text(*bob.store, "B");
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (crdt::sync_status_text(ann.replicator->status()) != "Offline — 3 changes waiting" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(crdt::sync_status_text(ann.replicator->status()), "Offline — 3 changes waiting");

    ASSERT_TRUE(server->restart());
    const auto converged = [&] {
        const std::string mine = doc::editor_text(ann.store->document());
        return mine == doc::editor_text(bob.store->document()) && mine.size() == 5 &&
               mine.find("123") != std::string::npos && mine.find('B') != std::string::npos;
    };
    const auto until_converged = std::chrono::steady_clock::now() + 60s;
    while (!converged() && std::chrono::steady_clock::now() < until_converged) {
        (void)ann.store->pull();
        (void)bob.store->pull();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(converged()) << doc::editor_text(ann.store->document()) << " / "
                             << doc::editor_text(bob.store->document());
    EXPECT_TRUE(ann.replicator->flush(20s));
    EXPECT_EQ(crdt::sync_status_text(ann.replicator->status()), "Synced");
}

TEST_F(WorkspaceSyncTest, SelfSignedCertificateIsRefusedUnlessTheUriOptsOut) {
    std::string why;
    auto server = testing::ThrowawayServer::start(Engine::Postgres, why);
    ASSERT_TRUE(server) << why;
    ASSERT_TRUE(server->serve_tls_self_signed());
    const ConnectionRecord record = server->record();
    setenv("PGPASSWORD", record.password.c_str(), 1);
    const std::string base = "postgresql://dbc_test@127.0.0.1:" + std::to_string(record.port) + "/dbc_test?";

    auto strict = crdt::parse_pg_workspace_uri(base + "workspace=" + name_);
    ASSERT_TRUE(strict);
    auto refused = crdt::open_pg_workspace(*strict, dir_.path() / "strict.sqlite", doc::genesis_change());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
    // It says what to do about it.
    EXPECT_NE(refused.error().message.find("sslrootcert="), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("~/.postgresql/root.crt"), std::string::npos)
        << refused.error().message;

    crdt::PgWorkspace relaxed = open(base + "sslmode=require&workspace=" + name_, "relaxed.sqlite");
    ASSERT_TRUE(relaxed.store);
    type_text(*relaxed.store, "over tls");
    EXPECT_TRUE(relaxed.replicator->flush(10s));
    EXPECT_EQ(crdt::sync_status_text(relaxed.replicator->status()), "Synced");
}
TEST_F(WorkspaceSyncTest, WithoutAPasswordTheWorkspaceOpensAsksAndSyncsOnceGivenOne) {
    // Another process, whose URI holds the password, writes first.
    {
        crdt::PgWorkspace bob = open(uri_with_password(name_), "bob.sqlite");
        ASSERT_TRUE(bob.store);
        type_text(*bob.store, "from bob;");
        ASSERT_TRUE(bob.replicator->flush(10s));
    }
    forget_password();
    auto ann = open_asking("ann.sqlite");
    ASSERT_TRUE(ann) << "the cache opens although the server wants a password";
    EXPECT_TRUE(frames_until(*ann, [&] { return ann->sync_needs_password(); }))
        << ann->sync_status().value_or("");
    EXPECT_EQ(ann->sync_status(), "Sync failed: the server asks for a password");
    // The document is usable meanwhile.
    type_text(ann->document(), "mine;");

    ann->provide_sync_password(env("DBC_PG_PASSWORD").value_or(""));
    EXPECT_FALSE(ann->sync_needs_password()) << "a given password is tried before anything is reported";
    EXPECT_TRUE(frames_until(*ann,
                             [&] {
                                 const std::string text = doc::editor_text(ann->document());
                                 return ann->sync_status() == "Synced" &&
                                        text.find("from bob;") != std::string::npos &&
                                        text.find("mine;") != std::string::npos;
                             }))
        << ann->sync_status().value_or("") << " / " << doc::editor_text(ann->document());
    EXPECT_FALSE(ann->sync_needs_password());
}

TEST_F(WorkspaceSyncTest, AWrongPasswordIsReportedWithLibpqsTextAndForgotten) {
    forget_password();
    auto ann = open_asking("ann.sqlite");
    ASSERT_TRUE(ann);
    ASSERT_TRUE(frames_until(*ann, [&] { return ann->sync_needs_password(); }));

    const std::string wrong = "wrong-" + env("DBC_PG_PASSWORD").value_or("") + "-secret";
    ann->provide_sync_password(wrong);
    EXPECT_TRUE(frames_until(*ann, [&] {
        return ann->sync_needs_password() &&
               ann->sync_status().value_or("").find("password authentication failed") != std::string::npos;
    })) << ann->sync_status().value_or("");
    const std::string status = ann->sync_status().value_or("");
    EXPECT_TRUE(status.starts_with("Sync failed: ")) << status;
    EXPECT_EQ(status.find(wrong), std::string::npos) << "the password is never shown";
    // Retries without a password keep saying why the last one failed.
    std::this_thread::sleep_for(1500ms);
    ann->on_frame(std::chrono::steady_clock::now());
    EXPECT_NE(ann->sync_status().value_or("").find("password authentication failed"), std::string::npos);

    ann->provide_sync_password(env("DBC_PG_PASSWORD").value_or(""));
    EXPECT_TRUE(frames_until(*ann, [&] { return ann->sync_status() == "Synced"; }))
        << ann->sync_status().value_or("");
}

TEST_F(WorkspaceSyncTest, AFreshCacheOpenedWithoutAPasswordIsSeededFromAPrunedServerAndKeepsLocalEdits) {
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(write_snapshot_then_newer_rows(expected));
    // Only the snapshot holds the first rows now.
    PGconn* conn = server_connection();
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const char* params[] = {name_.c_str()};
    PGresult* result =
        PQexecParams(conn,
                     "SELECT count(*) FROM db_client_workspace.changes WHERE workspace = "
                     "(SELECT id FROM db_client_workspace.workspaces WHERE name = $1) AND number <= 60",
                     1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK);
    EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)), "0");
    PQclear(result);
    PQfinish(conn);

    forget_password();
    {
        // The first window never reaches the server and closes cleanly: the cache gets a snapshot of its
        // own, newer than anything the server will give it.
        auto carol = open_asking("carol.sqlite");
        ASSERT_TRUE(carol);
        type_text(carol->document(), "[offline]");
        ASSERT_TRUE(frames_until(*carol, [&] { return carol->sync_needs_password(); }));
    }
    auto carol = open_asking("carol.sqlite");
    ASSERT_TRUE(carol);
    type_text(carol->document(), "[before the password]");
    ASSERT_TRUE(frames_until(*carol, [&] { return carol->sync_needs_password(); }));
    carol->provide_sync_password(env("DBC_PG_PASSWORD").value_or(""));
    const auto has_all = [&](const std::string& text) {
        return text.find(expected) != std::string::npos && text.find("[offline]") != std::string::npos &&
               text.find("[before the password]") != std::string::npos &&
               text.size() == expected.size() + std::string("[offline][before the password]").size();
    };
    EXPECT_TRUE(frames_until(
        *carol,
        [&] { return carol->sync_status() == "Synced" && has_all(doc::editor_text(carol->document())); }))
        << carol->sync_status().value_or("") << " / " << doc::editor_text(carol->document());

    // The local edits went to the server too: a newcomer with the password sees all of it.
    carol.reset();
    setenv("PGPASSWORD", env("DBC_PG_PASSWORD").value_or("").c_str(), 1);
    crdt::PgWorkspace dave = open(shared_uri(name_), "dave.sqlite");
    ASSERT_TRUE(dave.store);
    EXPECT_TRUE(eventually(*dave.store, [&] { return has_all(doc::editor_text(dave.store->document())); }))
        << doc::editor_text(dave.store->document());
}

TEST_F(WorkspaceSyncTest, ALockHeldByAnotherRoleNeverHangsOpeningOrClosing) {
    {
        auto ann = open_window(shared_uri(name_), "first.sqlite");
        ASSERT_TRUE(ann);
        type_text(ann->document(), "first;");
        ASSERT_TRUE(frames_until(*ann, [&] { return ann->sync_status() == "Synced"; }));
    }
    struct Case {
        const char* what;
        // Run by another role in a session held open while the windows open, edit and close.
        std::string lock;
        bool grants;  // the role may read and change the tables' rows
        bool member;  // the workspace is shared with the role
        const char* status;
    };
    const std::string row_lock =
        "BEGIN; SELECT 1 FROM db_client_workspace.workspaces WHERE name = '" + name_ + "' FOR UPDATE";
    const std::vector<Case> cases = {
        // An advisory lock on the key an older build used: a role with no privilege at all can take it, so it
        // no longer means anything.
        {"an advisory lock", "SELECT pg_advisory_lock(hashtextextended('" + name_ + "', 0))", false, false,
         "Synced"},
        // The grants alone show no workspace's row, so there is nothing to lock.
        {"the row, by a role it is not shared with", row_lock, true, false, "Synced"},
        {"the row, by a member", row_lock, true, true,
         "Sync waiting: the workspace is locked by another session"},
    };
    const auto within_two_seconds = [](auto&& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::steady_clock::now() - start < 2s;
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string role = make_role();
        ASSERT_FALSE(role.empty());
        if (c.grants)
            ASSERT_TRUE(as_admin("GRANT USAGE ON SCHEMA db_client_workspace TO " + role +
                                 "; GRANT SELECT, UPDATE ON ALL TABLES IN SCHEMA db_client_workspace TO " +
                                 role));
        if (c.member)
            ASSERT_TRUE(
                as_admin("UPDATE db_client_workspace.workspaces SET member_ids = member_ids ||"
                         " (SELECT oid FROM pg_roles WHERE rolname = '" +
                         role + "') WHERE name = '" + name_ + "'"));
        PGconn* locker = role_connection(role);
        ASSERT_EQ(PQstatus(locker), CONNECTION_OK) << PQerrorMessage(locker);
        PGresult* held = PQexec(locker, c.lock.c_str());
        ASSERT_EQ(PQresultStatus(held), PGRES_TUPLES_OK) << PQerrorMessage(locker);
        PQclear(held);

        const std::string mine = "[edit " + std::to_string(++round) + "]";
        const std::string cache = "ann-" + std::to_string(round) + ".sqlite";
        std::unique_ptr<vesk_ui::persist::Workspace> ann;
        EXPECT_TRUE(within_two_seconds([&] { ann = open_window(shared_uri(name_), cache); }));
        ASSERT_TRUE(ann);
        type_text(ann->document(), mine);
        EXPECT_TRUE(frames_until(*ann, [&] { return ann->sync_status() == c.status; }))
            << ann->sync_status().value_or("");
        // Another window opens from a new cache meanwhile, and both close, without waiting for the lock.
        std::unique_ptr<vesk_ui::persist::Workspace> bob;
        EXPECT_TRUE(within_two_seconds([&] { bob = open_window(shared_uri(name_), "bob.sqlite"); }));
        ASSERT_TRUE(bob);
        EXPECT_TRUE(within_two_seconds([&] { ann.reset(); }));
        EXPECT_TRUE(within_two_seconds([&] { bob.reset(); }));
        PQfinish(locker);

        // The edit stayed in the cache and goes out once the lock is gone.
        ann = open_window(shared_uri(name_), cache);
        ASSERT_TRUE(ann);
        EXPECT_TRUE(frames_until(*ann, [&] { return ann->sync_status() == "Synced"; }))
            << ann->sync_status().value_or("");
        ann.reset();
        crdt::PgWorkspace carol = open(shared_uri(name_), "carol-" + std::to_string(round) + ".sqlite");
        ASSERT_TRUE(carol.store);
        EXPECT_TRUE(eventually(*carol.store, [&] {
            return doc::editor_text(carol.store->document()).find(mine) != std::string::npos;
        })) << doc::editor_text(carol.store->document());
    }
}
TEST_F(WorkspaceSyncTest, ACopyAwayLongerThanThePruningWindowCatchesUpAndLosesNothing) {
    {
        auto ann = open_window(shared_uri(name_), "ann.sqlite");
        ASSERT_TRUE(ann);
        type_text(ann->document(), "[ann before]");
        ASSERT_TRUE(frames_until(*ann, [&] { return ann->sync_status() == "Synced"; }));
    }
    {
        // Away: the server cannot be reached, and the copy keeps what is typed meanwhile.
        auto ann = open_window(uri(name_, "1"), "ann.sqlite");
        ASSERT_TRUE(ann);
        type_text(ann->document(), "[ann away]");
    }
    // The copy's last word on the server grows older than the pruning window while another process writes,
    // shares a snapshot and so prunes every row the copy had not read.
    ASSERT_TRUE(as_admin("UPDATE db_client_workspace.readers SET heartbeat_ms = 0 WHERE workspace = " +
                         std::string("(SELECT id FROM db_client_workspace.workspaces WHERE name = '") +
                         name_ + "')"));
    {
        crdt::PgWorkspace bob = open(shared_uri(name_), "bob.sqlite");
        ASSERT_TRUE(bob.store);
        for (int i = 0; i < 5; ++i) type_text(*bob.store, "[bob " + std::to_string(i) + "]");
        ASSERT_TRUE(bob.replicator->flush(10s));
        ASSERT_TRUE(bob.store->write_snapshot());
        ASSERT_TRUE(bob.replicator->flush(10s));
    }
    PGconn* conn = server_connection();
    const char* params[] = {name_.c_str()};
    PGresult* result =
        PQexecParams(conn,
                     "SELECT (SELECT pruned_through FROM db_client_workspace.workspaces"
                     " WHERE name = $1), (SELECT count(*) FROM db_client_workspace.changes"
                     " WHERE workspace = (SELECT id FROM db_client_workspace.workspaces WHERE name = $1))",
                     1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    EXPECT_GE(std::stoi(PQgetvalue(result, 0, 0)), 5) << "bob's rows were pruned";
    EXPECT_EQ(std::string(PQgetvalue(result, 0, 1)), "0");
    PQclear(result);
    PQfinish(conn);

    const auto has_all = [](const std::string& text) {
        for (const char* piece : {"[ann before]", "[ann away]", "[bob 0]", "[bob 4]"}) {
            if (text.find(piece) == std::string::npos) return false;
        }
        return true;
    };
    // Back again (a new start of the same copy): it catches up from the server's snapshot, keeps what it
    // typed away and sends it.
    auto ann = open_window(shared_uri(name_), "ann.sqlite");
    ASSERT_TRUE(ann);
    EXPECT_TRUE(frames_until(
        *ann, [&] { return ann->sync_status() == "Synced" && has_all(doc::editor_text(ann->document())); }))
        << ann->sync_status().value_or("") << " / " << doc::editor_text(ann->document());
    // It keeps syncing: an edit made now reaches a newcomer with everything else.
    type_text(ann->document(), "[ann back]");
    crdt::PgWorkspace carol = open(shared_uri(name_), "carol.sqlite");
    ASSERT_TRUE(carol.store);
    EXPECT_TRUE(eventually(*carol.store, [&] {
        const std::string text = doc::editor_text(carol.store->document());
        return has_all(text) && text.find("[ann back]") != std::string::npos;
    })) << doc::editor_text(carol.store->document());
    EXPECT_EQ(doc::editor_text(carol.store->document()).size(), doc::editor_text(ann->document()).size());
}
// Four changes of one writer, each building on the one before, and the second one's row damaged: in a copy,
// where the server still holds it, it is fetched again; on the server, where no copy is asked, it costs only
// itself for a newcomer, which says what was lost and goes on writing snapshots.
TEST_F(WorkspaceSyncTest, ADamagedRowInTheMiddleOfTheLogCostsOnlyItself) {
    std::string actor_hex;
    {
        crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
        ASSERT_TRUE(ann.store);
        actor_hex = ann.store->document().actor().to_hex();
        for (const char* piece : {"[1]", "[2]", "[3]"}) type_text(*ann.store, piece);
        // The last one goes in front, so it does not build on what the others wrote.
        crdt::Document& document = ann.store->document();
        ASSERT_TRUE(document.splice_text(doc::ensure_editor_text(document), 0, 0, "[4]"));
        ASSERT_TRUE(document.commit());
        ASSERT_TRUE(ann.replicator->flush(10s));
    }
    // In the copy (before any snapshot of it holds the row).
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() / "ann.sqlite").c_str(), &db), SQLITE_OK);
        const std::string damage =
            "DELETE FROM snapshots; UPDATE changes SET data = x'01ff' WHERE seq = 2 AND actor = x'" +
            actor_hex + "'";
        EXPECT_EQ(sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
        crdt::PgWorkspace ann = open(shared_uri(name_), "ann.sqlite");
        ASSERT_TRUE(ann.store);
        EXPECT_EQ(doc::editor_text(ann.store->document()), "[4][1][2][3]");
        EXPECT_TRUE(ann.store->take_warnings().empty());
    }
    // On the server.
    ASSERT_TRUE(as_admin("UPDATE db_client_workspace.changes SET data = '\\x01ff' WHERE workspace = " +
                         std::string("(SELECT id FROM db_client_workspace.workspaces WHERE name = '") +
                         name_ + "') AND seq = 2 AND actor = '\\x" + actor_hex + "'"));
    crdt::PgWorkspace carol = open(shared_uri(name_), "carol.sqlite");
    ASSERT_TRUE(carol.store);
    std::vector<std::string> warnings;
    EXPECT_TRUE(eventually(*carol.store, [&] {
        for (std::string& warning : carol.store->take_warnings()) warnings.push_back(std::move(warning));
        return doc::editor_text(carol.store->document()) == "[4][1]";
    })) << doc::editor_text(carol.store->document());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("damaged change"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(actor_hex + "@2, which is lost"), std::string::npos) << warnings[0];
    // "[3]" went after the last letter of "[2]", so it went with it; "[4]" did not build on it and stays.
    EXPECT_EQ(carol.store->document().queued_change_count(), 0u);
    // Snapshots go on: the newcomer's covers the whole log and reaches the server.
    type_text(*carol.store, "[5]");
    ASSERT_TRUE(carol.replicator->flush(10s));
    ASSERT_TRUE(carol.store->write_snapshot());
    ASSERT_TRUE(carol.replicator->flush(10s));
    PGconn* conn = server_connection();
    const char* params[] = {name_.c_str()};
    PGresult* result =
        PQexecParams(conn,
                     "SELECT (SELECT covered FROM db_client_workspace.snapshots WHERE workspace = "
                     "(SELECT id FROM db_client_workspace.workspaces WHERE name = $1))"
                     " >= (SELECT last_number FROM db_client_workspace.workspaces WHERE name = $1)",
                     1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)), "t");
    PQclear(result);
    PQfinish(conn);
}
TEST_F(WorkspaceSyncTest, APermissionRefusalNamesTheGrantItNeeds) {
    // The schema exists (made by the test's superuser); the roles below lack one grant or another.
    {
        crdt::PgWorkspace made = open(shared_uri(name_), "made.sqlite");
        ASSERT_TRUE(made.store);
    }
    struct Case {
        const char* what;
        std::string grants;  // {role} stands for the role
        const char* named;   // the grant the message names
    };
    const std::vector<Case> cases = {
        {"no usage of the schema", "", "GRANT USAGE ON SCHEMA db_client_workspace TO <role>"},
        {"no rights on the tables", "GRANT USAGE ON SCHEMA db_client_workspace TO {role}",
         "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA db_client_workspace TO <role>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string role = make_role();
        ASSERT_FALSE(role.empty());
        std::string grants = c.grants;
        if (const std::size_t at = grants.find("{role}"); at != std::string::npos)
            grants.replace(at, 6, role);
        if (!grants.empty()) ASSERT_TRUE(as_admin(grants));
        auto address = crdt::parse_pg_workspace_uri("postgresql://" + role + ":" + role_password_ + "@" +
                                                    *host_ + ":" + env("DBC_PG_PORT").value_or("") + "/" +
                                                    env("DBC_PG_DATABASE").value_or("") +
                                                    "?sslmode=disable&workspace=" + name_);
        ASSERT_TRUE(address);
        auto refused =
            crdt::open_pg_workspace(*address, dir_.path() / (role + ".sqlite"), doc::genesis_change());
        ASSERT_FALSE(refused) << "a role without the grant cannot open the workspace";
        const std::string& message = refused.error().message;
        EXPECT_NE(message.find("permission denied"), std::string::npos) << message;
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(message.find(role_password_), std::string::npos) << message;
    }
}

// Two roles with the grants a team needs: the grants alone show neither the other's workspace, by name, by
// id or by the tables' rows, until its owner shares it; then both edit it, and only the owner shares it on.
TEST_F(WorkspaceSyncTest, ARoleSeesAnotherRolesWorkspaceOnlyOnceItIsShared) {
    {
        crdt::PgWorkspace made = open(shared_uri(name_ + "-schema"), "schema.sqlite");
        ASSERT_TRUE(made.store);
    }
    const std::string ann_role = make_role();
    const std::string bob_role = make_role();
    const std::string eve_role = make_role();
    ASSERT_FALSE(ann_role.empty() || bob_role.empty() || eve_role.empty());
    for (const std::string& role : {ann_role, bob_role, eve_role})
        ASSERT_TRUE(as_admin("GRANT USAGE ON SCHEMA db_client_workspace TO " + role +
                             "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA"
                             " db_client_workspace TO " +
                             role));
    const auto role_uri = [&](const std::string& role, const std::string& extra = "") {
        return "postgresql://" + role + ":" + role_password_ + "@" + *host_ + ":" +
               env("DBC_PG_PORT").value_or("") + "/" + env("DBC_PG_DATABASE").value_or("") +
               "?sslmode=disable&workspace=" + name_ + extra;
    };
    const auto address_of = [&](const std::string& uri) {
        auto address = crdt::parse_pg_workspace_uri(uri);
        EXPECT_TRUE(address);
        return *address;
    };

    crdt::PgWorkspace ann = open(role_uri(ann_role), "ann.sqlite");
    ASSERT_TRUE(ann.store);
    type_text(*ann.store, "ann's secret");
    ASSERT_TRUE(ann.replicator->flush(10s));
    auto ann_info =
        crdt::pg_workspace_members(address_of(role_uri(ann_role)), dir_.path() / "ann.sqlite", std::nullopt);
    ASSERT_TRUE(ann_info) << ann_info.error().message;
    EXPECT_EQ(ann_info->owner, ann_role);
    EXPECT_TRUE(ann_info->members.empty());
    const std::string id = ann_info->id;

    // Before sharing: bob's list, his reads of the tables and his writes leave ann's workspace alone.
    PGconn* bob_conn = role_connection(bob_role);
    ASSERT_EQ(PQstatus(bob_conn), CONNECTION_OK) << PQerrorMessage(bob_conn);
    const auto bob_runs = [&](const std::string& sql) {
        PGresult* result = PQexec(bob_conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        std::string answer = status == PGRES_TUPLES_OK    ? std::string(PQgetvalue(result, 0, 0))
                             : status == PGRES_COMMAND_OK ? "changed " + std::string(PQcmdTuples(result))
                                                          : "refused";
        PQclear(result);
        return answer;
    };
    const std::string quoted_id = "'" + id + "'";
    struct Probe {
        std::string sql;
        std::string answer;
    };
    const std::vector<Probe> probes = {
        {"SELECT count(*) FROM db_client_workspace.workspaces WHERE id = " + quoted_id, "0"},
        {"SELECT count(*) FROM db_client_workspace.changes WHERE workspace = " + quoted_id, "0"},
        {"SELECT count(*) FROM db_client_workspace.readers WHERE workspace = " + quoted_id, "0"},
        {"UPDATE db_client_workspace.workspaces SET member_ids = '{}' WHERE id = " + quoted_id, "changed 0"},
        {"DELETE FROM db_client_workspace.changes WHERE workspace = " + quoted_id, "changed 0"},
        {"INSERT INTO db_client_workspace.changes VALUES (" + quoted_id + ", 999, '\\x00', 1, '\\x00')",
         "refused"},
        {"INSERT INTO db_client_workspace.workspaces(name, owner_id) SELECT 'x', oid FROM pg_roles WHERE"
         " rolname = '" +
             ann_role + "'",
         "refused"},
        {"ALTER TABLE db_client_workspace.changes DISABLE ROW LEVEL SECURITY", "refused"},
    };
    for (const Probe& probe : probes) EXPECT_EQ(bob_runs(probe.sql), probe.answer) << probe.sql;
    PQfinish(bob_conn);

    auto bob_list = crdt::list_pg_workspaces(address_of(role_uri(bob_role)), dir_.path() / "bob-list.sqlite",
                                             std::nullopt);
    ASSERT_TRUE(bob_list) << bob_list.error().message;
    for (const crdt::PgWorkspaceInfo& info : *bob_list) EXPECT_NE(info.id, id);
    auto bob_by_id = crdt::parse_pg_workspace_uri(role_uri(bob_role, "&workspace_id=" + id));
    ASSERT_TRUE(bob_by_id);
    auto refused = crdt::open_pg_workspace(*bob_by_id, dir_.path() / "bob.sqlite", doc::genesis_change());
    ASSERT_FALSE(refused) << "bob opened ann's workspace before it was shared";
    EXPECT_NE(refused.error().message.find("not shared with role " + bob_role), std::string::npos)
        << refused.error().message;
    {
        // The same name opens a workspace of bob's own.
        crdt::PgWorkspace own = open(role_uri(bob_role), "bob-own.sqlite");
        ASSERT_TRUE(own.store);
        ASSERT_TRUE(own.replicator->flush(10s));
        EXPECT_EQ(doc::editor_text(own.store->document()), "");
        EXPECT_EQ(crdt::sync_status_text(own.replicator->status()), "Synced");
    }

    // Shared: bob sees it in his list, opens it by its id, and both edit it.
    auto shared = crdt::share_pg_workspace(address_of(role_uri(ann_role)), dir_.path() / "ann.sqlite",
                                           bob_role, true, std::nullopt);
    ASSERT_TRUE(shared) << shared.error().message;
    EXPECT_EQ(shared->members, std::vector<std::string>{bob_role});
    bob_list = crdt::list_pg_workspaces(address_of(role_uri(bob_role)), dir_.path() / "bob-list.sqlite",
                                        std::nullopt);
    ASSERT_TRUE(bob_list) << bob_list.error().message;
    EXPECT_EQ(bob_list->size(), 2u);
    bool listed = false;
    for (const crdt::PgWorkspaceInfo& info : *bob_list)
        listed = listed || (info.id == id && info.owner == ann_role);
    EXPECT_TRUE(listed);
    crdt::PgWorkspace bob = open(role_uri(bob_role, "&workspace_id=" + id), "bob.sqlite");
    ASSERT_TRUE(bob.store);
    EXPECT_TRUE(eventually(*bob.store, [&] {
        return doc::editor_text(bob.store->document()) == "ann's secret";
    })) << doc::editor_text(bob.store->document());
    type_text(*bob.store, " + bob");
    EXPECT_TRUE(eventually(*ann.store, [&] {
        return doc::editor_text(ann.store->document()) == "ann's secret + bob";
    })) << doc::editor_text(ann.store->document());

    // A member cannot share it on; the owner can take it back.
    auto passed_on = crdt::share_pg_workspace(address_of(role_uri(bob_role)), dir_.path() / "bob.sqlite",
                                              eve_role, true, std::nullopt);
    ASSERT_FALSE(passed_on);
    EXPECT_NE(passed_on.error().message.find("only the owner"), std::string::npos)
        << passed_on.error().message;
    auto taken_back = crdt::share_pg_workspace(address_of(role_uri(ann_role)), dir_.path() / "ann.sqlite",
                                               bob_role, false, std::nullopt);
    ASSERT_TRUE(taken_back) << taken_back.error().message;
    EXPECT_TRUE(taken_back->members.empty());
    bob_list = crdt::list_pg_workspaces(address_of(role_uri(bob_role)), dir_.path() / "bob-list.sqlite",
                                        std::nullopt);
    ASSERT_TRUE(bob_list) << bob_list.error().message;
    for (const crdt::PgWorkspaceInfo& info : *bob_list) EXPECT_NE(info.id, id);
}

// A database whose workspaces were written before they had owners: the first open by a role that may make the
// schema moves them into it, owned by the role that owned the old schema, every row kept.
TEST_F(WorkspaceSyncTest, WorkspacesOfTheOlderLayoutMoveOverOwnedByTheSchemasOwner) {
    // Rows of a real workspace, taken from this database.
    {
        crdt::PgWorkspace source = open(shared_uri(name_), "source.sqlite");
        ASSERT_TRUE(source.store);
        type_text(*source.store, "kept across the move");
        ASSERT_TRUE(source.replicator->flush(10s));
    }
    PGconn* conn = server_connection();
    const char* params[] = {name_.c_str()};
    PGresult* rows = PQexecParams(conn,
                                  "SELECT number, encode(actor, 'hex'), seq, encode(data, 'hex')"
                                  " FROM db_client_workspace.changes WHERE workspace ="
                                  " (SELECT id FROM db_client_workspace.workspaces WHERE name = $1)",
                                  1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(rows), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    std::string old_rows;
    std::string last = "0";
    for (int i = 0; i < PQntuples(rows); ++i) {
        old_rows += std::string(old_rows.empty() ? "" : ",") + "('old-team', " + PQgetvalue(rows, i, 0) +
                    ", decode('" + PQgetvalue(rows, i, 1) + "', 'hex'), " + PQgetvalue(rows, i, 2) +
                    ", decode('" + PQgetvalue(rows, i, 3) + "', 'hex'))";
        last = std::max(
            last, std::string(PQgetvalue(rows, i, 0)),
            [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    }
    ASSERT_GT(PQntuples(rows), 0);
    PQclear(rows);
    PQfinish(conn);

    const std::string ann_role = make_role();
    const std::string bob_role = make_role();
    ASSERT_FALSE(ann_role.empty() || bob_role.empty());
    const std::string database = "dbc_old_" + Uuid::random_v4().to_string().substr(0, 8);
    ASSERT_TRUE(as_admin("CREATE DATABASE " + database));
    const auto in_database = [&](const std::string& sql) {
        PGconn* other = PQconnectdb(("host=" + *host_ + " port=" + env("DBC_PG_PORT").value_or("") +
                                     " dbname=" + database + " user=" + env("DBC_PG_USER").value_or(""))
                                        .c_str());
        PGresult* result = PQexec(other, sql.c_str());
        const bool ok =
            PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(other);
        PQclear(result);
        PQfinish(other);
        return ok;
    };
    ASSERT_TRUE(in_database(
        "CREATE SCHEMA db_client_workspace AUTHORIZATION " + ann_role +
        ";"
        "CREATE TABLE db_client_workspace.workspaces (workspace text PRIMARY KEY,"
        " last_number bigint NOT NULL DEFAULT 0, pruned_through bigint NOT NULL DEFAULT 0);"
        "CREATE TABLE db_client_workspace.changes (workspace text NOT NULL, number bigint NOT NULL,"
        " actor bytea NOT NULL, seq bigint NOT NULL, data bytea NOT NULL, PRIMARY KEY (workspace, number),"
        " UNIQUE (workspace, actor, seq));"
        "CREATE TABLE db_client_workspace.snapshots (workspace text PRIMARY KEY, covered bigint NOT NULL,"
        " data bytea NOT NULL);"
        "CREATE TABLE db_client_workspace.readers (workspace text NOT NULL, actor bytea NOT NULL,"
        " last_row bigint NOT NULL, heartbeat_ms bigint NOT NULL, PRIMARY KEY (workspace, actor));"
        "INSERT INTO db_client_workspace.workspaces VALUES ('old-team', " +
        last +
        ", 0);"
        "INSERT INTO db_client_workspace.changes VALUES " +
        old_rows + ";"));

    const auto uri_in = [&](const std::string& user, const std::string& password,
                            const std::string& workspace) {
        return "postgresql://" + user + ":" + percent_encoded(password) + "@" + *host_ + ":" +
               env("DBC_PG_PORT").value_or("") + "/" + database + "?sslmode=disable&workspace=" + workspace;
    };
    {
        // The test's superuser opens another workspace there first, which moves the old rows over.
        crdt::PgWorkspace admin =
            open(uri_in(env("DBC_PG_USER").value_or(""), env("DBC_PG_PASSWORD").value_or(""), "admin"),
                 "admin.sqlite");
        ASSERT_TRUE(admin.store);
    }
    for (const std::string& role : {ann_role, bob_role})
        ASSERT_TRUE(in_database("GRANT USAGE ON SCHEMA db_client_workspace TO " + role +
                                "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA"
                                " db_client_workspace TO " +
                                role));
    EXPECT_TRUE(in_database("SELECT 1 WHERE to_regnamespace('db_client_workspace_old') IS NULL"));

    crdt::PgWorkspace ann = open(uri_in(ann_role, role_password_, "old-team"), "ann.sqlite");
    ASSERT_TRUE(ann.store);
    EXPECT_TRUE(eventually(*ann.store, [&] {
        return doc::editor_text(ann.store->document()) == "kept across the move";
    })) << doc::editor_text(ann.store->document());
    auto info = crdt::pg_workspace_members(
        *crdt::parse_pg_workspace_uri(uri_in(ann_role, role_password_, "old-team")),
        dir_.path() / "ann.sqlite", std::nullopt);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->owner, ann_role);
    auto bob_list =
        crdt::list_pg_workspaces(*crdt::parse_pg_workspace_uri(uri_in(bob_role, role_password_, "x")),
                                 dir_.path() / "bob.sqlite", std::nullopt);
    ASSERT_TRUE(bob_list) << bob_list.error().message;
    EXPECT_TRUE(bob_list->empty());
    ann = {};
    // The database stays: the test server is thrown away after the run, and DROP DATABASE waits for every
    // backend to absorb its barrier, which a statement other tests abandoned in pg_sleep() delays for
    // minutes. What the roles hold there goes, so that they can be dropped.
    EXPECT_TRUE(in_database("DROP OWNED BY " + ann_role + ", " + bob_role));
}
}  // namespace
}  // namespace db_client
