#pragma once
// Where a store keeps its change log, its snapshots and how far each process has read: the SQLite file
// (SqliteLog) or a PostgreSQL workspace (PgLog). The store and the replicator speak only this interface.
//
// Rows are numbered in the order they were committed, and numbers only grow, so "the rows after the last one
// read" is exactly what is new to a reader.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crdt/change.h"
#include "crdt/expected.h"
#include "crdt/types.h"

namespace crdt {

/// One change row as the log holds it; the spans live only during the callback that receives it.
struct LogRow {
    std::int64_t number = 0;
    /// The change's author and sequence when the row names them well (seq 0 otherwise).
    ChangeId id;
    std::span<const std::uint8_t> data;
};

/// A change row copied out of a log, to be appended to another one as it is.
struct OwnedLogRow {
    ChangeId id;
    std::vector<std::uint8_t> data;
};

/// The newest snapshot: the document covering every change row up to `covered`.
struct LogSnapshot {
    std::int64_t covered = 0;
    std::vector<std::uint8_t> data;
    /// Tells this snapshot from every other one of the log (a later one has a larger id).
    std::int64_t id = 0;
};

/// Which snapshot is the newest, read without its data.
struct SnapshotMark {
    /// The snapshot's id (see LogSnapshot::id).
    std::int64_t id = 0;
    /// The row number it covers.
    std::int64_t covered = 0;
};

/// A change log with snapshots and process positions.
class ChangeLog {
  public:
    virtual ~ChangeLog() = default;

    /// Names the log in messages ("workspace /path/file.sqlite").
    virtual const std::string& where() const = 0;
    /// False when this process may only read the log.
    virtual bool writable() const = 0;
    /// False for an old log that has no snapshot tables yet (opened read-only before its upgrade).
    virtual bool keeps_snapshots() const = 0;

    /// Appends one change; a change the log already holds (same author and sequence) is left as it is.
    virtual Status append(const Change& change) = 0;
    /// Appends rows copied from another log, in order; rows the log already holds are left as they are.
    virtual Status append_rows(const std::vector<OwnedLogRow>& rows) = 0;
    /// Calls `row` for every change row numbered after `after`, in number order.
    virtual Status read_rows_after(std::int64_t after, const std::function<void(const LogRow&)>& row) = 0;
    /// The newest snapshot, nullopt when there is none.
    virtual Result<std::optional<LogSnapshot>> newest_snapshot() = 0;
    /// The newest snapshot's id and the row number it covers, read without its data; nullopt when there is
    /// none.
    virtual Result<std::optional<SnapshotMark>> newest_snapshot_mark() = 0;
    /// Change rows up to this number were deleted because a snapshot covers them (0 when none were).
    virtual Result<std::int64_t> pruned_through() = 0;
    /// Records that `actor` has read every row up to `last_row`, at `now_ms` (Unix time).
    virtual Status record_position(const ActorId& actor, std::int64_t last_row, std::int64_t now_ms) = 0;

    /// Runs `body` holding the log's write lock in one transaction: other writers wait, and `body` sees
    /// every row committed before it. A failure of `body` undoes what it wrote.
    virtual Status exclusive(const std::function<Status()>& body) = 0;
    /// Adds the newest snapshot, covering the rows up to `covered`, and drops older snapshots.
    virtual Status add_snapshot(std::int64_t covered, std::span<const std::uint8_t> data) = 0;
    /// Deletes the change rows up to `covered` that every process other than `self` whose position is newer
    /// than `live_since_ms` has read, and forgets positions older than that.
    virtual Status prune(std::int64_t covered, const ActorId& self, std::int64_t live_since_ms) = 0;

    /// True when another connection wrote since the last call (cheap). The first call compares with the
    /// state when the log was opened.
    virtual Result<bool> changed_elsewhere() = 0;
    /// A probe for another thread: each call returns true when the log was written since its last call. Its
    /// own connection, so it never touches this one. Nullopt when it cannot be made.
    virtual std::optional<std::function<bool()>> make_change_probe() = 0;
};

}  // namespace crdt
