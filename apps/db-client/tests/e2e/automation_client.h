#pragma once
// Drives the real db-client binary through its automation protocol: one JSON command per line on stdin,
// one JSON answer per line on stdout.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace db_client::testing {

/// A running db-client process under automation. The process is asked to quit (then killed) on destruction.
class AutomationClient {
  public:
    /// Starts `binary` with `args` (plus --automation); `env` entries ("NAME=value") are added to the
    /// environment. Unless `env` names XDG_DATA_HOME, the client gets a fresh folder of its own for it, so
    /// no launch opens the user's workspace.
    AutomationClient(const std::string& binary, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
        // A client that already ended must fail a request, not kill the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        bool own_data_home = true;
        for (const std::string& entry : env) {
            if (entry.starts_with("XDG_DATA_HOME=")) own_data_home = false;
        }
        if (own_data_home) {
            std::string pattern = (std::filesystem::temp_directory_path() / "db-client-data.XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            data_home_ = pattern;
        }
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            if (!data_home_.empty()) setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
            for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            std::string automation = "--automation";
            argv.push_back(automation.data());
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }

    ~AutomationClient() {
        if (pid_ <= 0) return;
        send_line(R"({"cmd":"quit"})");
        close(in_);
        if (!wait_exit(std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        std::error_code ignored;
        if (!data_home_.empty()) std::filesystem::remove_all(data_home_, ignored);
    }
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    /// Sends one command and returns its answer (an object with "ok"); throws on a timeout or a dead process.
    nlohmann::json request(nlohmann::json command,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        command["id"] = ++next_id_;
        send_line(command.dump());
        while (true) {
            nlohmann::json answer = nlohmann::json::parse(read_line(timeout));
            if (answer.contains("id") && answer["id"] == next_id_) return answer;
        }
    }

    /// A semantic action on a node; returns whether it was handled.
    bool act(const std::string& target, const std::string& action = "activate",
             std::optional<std::string> value = std::nullopt) {
        nlohmann::json command{{"cmd", "act"}, {"target", target}, {"action", action}};
        if (value) command["value"] = *value;
        const nlohmann::json answer = request(command);
        return answer.value("ok", false) && answer.value("handled", false);
    }
    /// Waits until the client is idle (no database request pending, no animation, no document change).
    bool idle(int timeout_ms = 20000) {
        return request({{"cmd", "idle"}, {"timeout_ms", timeout_ms}}).value("idle", false);
    }
    /// Presses a key with modifiers.
    void key(const std::string& name, std::vector<std::string> mods = {}) {
        request({{"cmd", "key"}, {"key", name}, {"mods", mods}});
    }
    /// Clicks the left button at a logical position.
    void click(double x, double y) {
        request({{"cmd", "pointer"}, {"x", x}, {"y", y}, {"button", "left"}, {"action", "click"}});
    }
    /// Scrolls by lines at a logical position.
    void wheel(double x, double y, double dy) {
        request({{"cmd", "wheel"}, {"x", x}, {"y", y}, {"dx", 0}, {"dy", dy}, {"unit", "lines"}});
    }
    /// The accessibility tree.
    nlohmann::json tree() { return request({{"cmd", "tree"}})["tree"]; }
    /// Writes a screenshot.
    bool screenshot(const std::string& path) {
        return request({{"cmd", "screenshot"}, {"path", path}}).value("ok", false);
    }

    /// The first node (depth first) for which `match` is true, or null.
    static const nlohmann::json* find(const nlohmann::json& node,
                                      const std::function<bool(const nlohmann::json&)>& match) {
        if (node.is_null()) return nullptr;
        if (match(node)) return &node;
        if (node.contains("children")) {
            for (const nlohmann::json& child : node["children"]) {
                if (const nlohmann::json* found = find(child, match)) return found;
            }
        }
        return nullptr;
    }
    /// The node with this id or action id, or null.
    static const nlohmann::json* find_id(const nlohmann::json& tree, const std::string& id) {
        return find(tree, [&id](const nlohmann::json& n) {
            return (n["id"].is_string() && n["id"] == id) ||
                   (n["action_id"].is_string() && n["action_id"] == id);
        });
    }
    /// The label of the node with this id, or "".
    static std::string label_of(const nlohmann::json& tree, const std::string& id) {
        const nlohmann::json* node = find_id(tree, id);
        return node && (*node)["label"].is_string() ? (*node)["label"].get<std::string>() : "";
    }

    /// Everything the process wrote to stdout so far that was not an answer we asked for is dropped; this
    /// returns true once the process ended within `timeout`.
    bool wait_exit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

  private:
    void send_line(const std::string& line) {
        const std::string data = line + "\n";
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = write(in_, data.data() + written, data.size() - written);
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
    }

    std::string read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("no answer from db-client in time");
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("db-client closed its output");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    std::filesystem::path data_home_;
    int in_ = -1;
    int out_ = -1;
    int next_id_ = 0;
    std::string buffer_;
};

}  // namespace db_client::testing
