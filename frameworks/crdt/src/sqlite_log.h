#pragma once
// The change log in an SQLite workspace file (WAL mode), which several processes may open at once.

#include <filesystem>
#include <memory>
#include <optional>

#include "change_log.h"

struct sqlite3;

namespace crdt {

class SqliteLog;

/// Opens the file, creating and initialising it when it does not exist or is empty. Fails with a clear
/// message when the file cannot be opened, is not an SQLite database, or is a database of another kind.
/// `genesis` is written in the same transaction that initialises a new file, never into an existing one.
Result<std::unique_ptr<SqliteLog>> open_sqlite_log(const std::filesystem::path& path,
                                                   const std::optional<Change>& genesis);

/// A change log held in an SQLite file.
class SqliteLog final : public ChangeLog {
  public:
    ~SqliteLog() override;

    const std::string& where() const override;
    bool writable() const override;
    bool keeps_snapshots() const override;
    Status append(const Change& change) override;
    Status append_rows(const std::vector<OwnedLogRow>& rows) override;
    Status read_rows_after(std::int64_t after, const std::function<void(const LogRow&)>& row) override;
    Result<std::optional<LogSnapshot>> newest_snapshot() override;
    Result<std::optional<SnapshotMark>> newest_snapshot_mark() override;
    Result<std::int64_t> pruned_through() override;
    Status record_position(const ActorId& actor, std::int64_t last_row, std::int64_t now_ms) override;
    Status exclusive(const std::function<Status()>& body) override;
    Status add_snapshot(std::int64_t covered, std::span<const std::uint8_t> data) override;
    Status prune(std::int64_t covered, const ActorId& self, std::int64_t live_since_ms) override;
    Result<bool> changed_elsewhere() override;
    std::optional<std::function<bool()>> make_change_probe() override;

    /// Deletes the change row of `id`, if any (a damaged row that is about to be stored anew).
    Status drop_row(const ChangeId& id);
    /// The number of the newest change row (0 for an empty log).
    Result<std::int64_t> last_row_number();
    /// The connection, for tables of its own that a user of the file keeps beside the log.
    sqlite3* handle();

  private:
    friend Result<std::unique_ptr<SqliteLog>> open_sqlite_log(const std::filesystem::path&,
                                                              const std::optional<Change>&);
    struct Connection;
    explicit SqliteLog(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace crdt
