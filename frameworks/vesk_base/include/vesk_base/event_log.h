// The program's log of what went wrong (start-up failures, lost connections, sync failures), one line per
// event in a small rotated file, so a failure seen by nobody (a menu launch, a window closed since) can still
// be looked up. Any layer may write to it; the launch decides where it goes. Callers pass texts that carry no
// password and no value of a statement: names, server messages and counts only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk_base::event_log {

/// The log grows to this many bytes, then moves to "<name>.1" (replacing the one before) and starts afresh.
inline constexpr std::uintmax_t kRotateAt = 256 * 1024;

namespace detail {
struct State {
    std::mutex mutex;
    std::filesystem::path path;
};
inline State& state() {
    static State s;
    return s;
}
}  // namespace detail

/// `$XDG_STATE_HOME/<folder>/<folder>.log` (with ~/.local/state when XDG_STATE_HOME is unset or relative);
/// nothing when neither it nor HOME is usable.
inline std::optional<std::filesystem::path> default_path(std::string_view folder) {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    return base / folder / (std::string(folder) + ".log");
}

/// Sends the following writes to `path` (its folder is made on the first write); an empty path: nowhere.
inline void open(const std::filesystem::path& path) {
    std::lock_guard lock(detail::state().mutex);
    detail::state().path = path;
}

/// Appends "<UTC time> <area>: <text>" as one line (line breaks in `text` become spaces). Never fails
/// loudly: a log that cannot be written must not stop the program. Thread-safe.
inline void write(std::string_view area, std::string_view text) {
    std::string line;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    line.append(stamp).append(" ").append(area).append(": ");
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';

    std::lock_guard lock(detail::state().mutex);
    const std::filesystem::path& path = detail::state().path;
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    if (!ignored && size + line.size() > kRotateAt) {
        std::filesystem::rename(path, std::filesystem::path(path).concat(".1"), ignored);
    }
    // Appending whole lines keeps the entries of several windows writing at once apart.
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace vesk_base::event_log
