#pragma once
// A PostgreSQL or MariaDB server of a test's own, in a temporary folder on a free loopback port, that the
// test may stop and start again (the shared test servers are never stopped). Started the way
// scripts/test-servers starts the shared ones; the server runs as its service account.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/uuid.h"
#include "db/connection_record.h"

namespace db_client::testing {

class ThrowawayServer {
  public:
    /// Creates and starts a server of `engine` (Postgres or Mysql); nullopt with `why` when that failed.
    static std::optional<ThrowawayServer> start(Engine engine, std::string& why) {
        ThrowawayServer server(engine);
        if (!server.create(why)) return std::nullopt;
        return server;
    }
    ThrowawayServer(ThrowawayServer&& other) noexcept
        : engine_(other.engine_),
          dir_(std::exchange(other.dir_, {})),
          port_(other.port_),
          password_(std::move(other.password_)) {}
    ThrowawayServer& operator=(ThrowawayServer&&) = delete;
    ~ThrowawayServer() {
        if (dir_.empty()) return;
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    /// Stops the server; its connections are closed. True once it is down.
    bool stop() {
        if (engine_ == Engine::Postgres) return run(as_service("pg_ctl -D " + data() + " -m fast -w stop"));
        run("mariadb-admin --no-defaults --socket=" + dir_ + "/sock -uroot shutdown");
        for (int i = 0; i < 200 && std::filesystem::exists(dir_ + "/pid"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !std::filesystem::exists(dir_ + "/pid");
    }
    /// Starts the stopped server again on the same port. True once it answers.
    bool restart() {
        if (engine_ == Engine::Postgres) {
            return run(as_service("pg_ctl -D " + data() + " -l " + dir_ +
                                  "/log -w -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                                  " -k " + dir_ + " -c fsync=off\" start"));
        }
        run("setsid mariadbd --no-defaults --user=mysql --datadir=" + data() +
            " --bind-address=127.0.0.1 --port=" + std::to_string(port_) + " --socket=" + dir_ +
            "/sock --pid-file=" + dir_ + "/pid --log-error=" + dir_ +
            "/err --skip-name-resolve </dev/null >/dev/null 2>&1 &");
        for (int i = 0; i < 300; ++i) {
            if (run("mariadb-admin --no-defaults --socket=" + dir_ + "/sock -uroot ping")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    /// Serves TLS with a self-signed certificate made by openssl (PostgreSQL only), then restarts. True once
    /// the server answers again.
    bool serve_tls_self_signed() {
        const std::string cert = data() + "/server.crt";
        const std::string key = data() + "/server.key";
        if (!run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                 " -out " + cert))
            return false;
        if (geteuid() == 0 && !run("chown postgres:postgres " + cert + " " + key)) return false;
        if (!run("chmod 600 " + key)) return false;
        {
            std::ofstream conf(data() + "/postgresql.conf", std::ios::app);
            conf << "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n";
            if (!conf) return false;
        }
        return stop() && restart();
    }

    /// A record that logs in to the server's test database; the password is the record's.
    ConnectionRecord record() const {
        ConnectionRecord record = new_record(engine_, "throwaway");
        record.host = "127.0.0.1";
        record.port = port_;
        record.user = "dbc_test";
        record.password = password_;
        record.database = "dbc_test";
        return record;
    }

  private:
    explicit ThrowawayServer(Engine engine)
        : engine_(engine),
          dir_((std::filesystem::temp_directory_path() / ("dbc-server-" + Uuid::random_v4().to_string()))
                   .string()),
          port_(free_port()),
          password_(Uuid::random_v4().to_string().substr(0, 18)) {}

    std::string data() const { return dir_ + "/data"; }
    std::string service_account() const { return engine_ == Engine::Postgres ? "postgres" : "mysql"; }
    // Runs `command` as the service account (the servers refuse to run as root).
    std::string as_service(const std::string& command) const {
        const std::string bin = engine_ == Engine::Postgres ? "/usr/lib/postgresql/15/bin/" : "";
        return geteuid() == 0 ? "runuser -u " + service_account() + " -- " + bin + command : bin + command;
    }
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // A port nobody listens on now.
    static std::uint16_t free_port() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        std::uint16_t port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }

    bool create(std::string& why) {
        std::filesystem::create_directories(dir_);
        if (geteuid() == 0 && !run("chown " + service_account() + ":" + service_account() + " " + dir_)) {
            why = "cannot hand " + dir_ + " to " + service_account();
            return false;
        }
        if (engine_ == Engine::Postgres) {
            if (!run(as_service(
                    "initdb -D " + data() +
                    " -U postgres -E UTF8 --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256"))) {
                why = "initdb failed";
                return false;
            }
            if (!restart()) {
                why = "pg_ctl start failed";
                return false;
            }
            if (!run(as_service(
                    "psql -q -v ON_ERROR_STOP=1 -h " + dir_ + " -p " + std::to_string(port_) +
                    " -U postgres -d postgres -c \"CREATE ROLE dbc_test LOGIN SUPERUSER PASSWORD '" +
                    password_ + "'\" -c \"CREATE DATABASE dbc_test OWNER dbc_test\""))) {
                why = "creating the test role failed";
                return false;
            }
            return true;
        }
        if (!run("mariadb-install-db --no-defaults --user=mysql --datadir=" + data() +
                 " --auth-root-authentication-method=socket --skip-test-db")) {
            why = "mariadb-install-db failed";
            return false;
        }
        if (!restart()) {
            why = "mariadbd did not start";
            return false;
        }
        if (!run("mariadb --no-defaults --socket=" + dir_ +
                 "/sock -uroot -e \"CREATE DATABASE dbc_test; CREATE USER 'dbc_test'@'127.0.0.1' IDENTIFIED "
                 "BY '" +
                 password_ + "'; GRANT ALL PRIVILEGES ON *.* TO 'dbc_test'@'127.0.0.1'\"")) {
            why = "creating the test user failed";
            return false;
        }
        return true;
    }

    Engine engine_;
    std::string dir_;
    std::uint16_t port_ = 0;
    std::string password_;
};

}  // namespace db_client::testing
