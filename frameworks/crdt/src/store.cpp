#include "crdt/store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ancestry.h"
#include "change_log.h"
#include "sqlite_log.h"

// The store keeps the document in step with its change log (see change_log.h): it loads the newest snapshot
// and the rows after it, appends local commits, pulls rows others appended, writes snapshots and prunes.

namespace crdt {

namespace {

// A snapshot is written after this many changes since the last one, so opening replays at most that many.
constexpr std::size_t kSnapshotEvery = 4096;
// A process is live while its heartbeat is younger than this; rows it has not read are kept for it.
constexpr std::int64_t kLiveReaderMs = 60'000;
// How often a process that reads nothing new still renews its heartbeat.
constexpr std::int64_t kHeartbeatMs = 20'000;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct Store::State {
    std::filesystem::path path;
    std::unique_ptr<ChangeLog> log;
    Document document;
    std::int64_t last_row = 0;
    std::vector<Change> unwritten;           // committed locally but not yet in the log (a write failed)
    std::optional<std::string> write_error;  // why the oldest unwritten change could not be written
    std::vector<std::string> warnings;       // problems met while reading, not yet taken
    std::function<void()> on_written;        // told after local changes reached the log

    std::mutex watch_mutex;
    std::condition_variable watch_wake;
    bool watch_stop = false;
    std::thread watcher;

    std::size_t since_snapshot = 0;  // changes applied or committed since the newest snapshot
    std::int64_t snapshot_id = 0;    // the newest snapshot the document holds (loaded or written), 0 for none
    std::int64_t last_heartbeat_ms = 0;
    std::int64_t heartbeat_row = -1;  // last_row as the log's positions have it

    Status write(const Change& change) {
        if (Status s = log->append(change); !s) {
            return Error{"cannot write to " + log->where() + ": " + s.error().message};
        }
        return {};
    }

    // Earlier failed writes go first, so the log keeps each actor's changes in order.
    Status write_all(const Change* latest) {
        if (latest) unwritten.push_back(*latest);
        const bool had_any = !unwritten.empty();
        while (!unwritten.empty()) {
            if (Status s = write(unwritten.front()); !s) {
                write_error = s.error().message;
                return s;
            }
            unwritten.erase(unwritten.begin());
        }
        write_error.reset();
        if (had_any && on_written) on_written();
        return {};
    }

    void install_sink() {
        document.set_commit_sink([this](const Change& change) {
            ++since_snapshot;
            return write_all(&change);
        });
    }

    // Replaces the document with the newest snapshot (when there is one) and reads the rows after it.
    Status load_from_snapshot() {
        auto snapshot = log->newest_snapshot();
        if (!snapshot) return snapshot.error();
        if (!*snapshot) return {};
        auto loaded = Document::from_snapshot((*snapshot)->data, document.actor());
        if (!loaded) return Error{log->where() + " holds a damaged snapshot: " + loaded.error().message};
        loaded->take_over_readers(document);
        document = std::move(loaded).value();
        document.drop_history();
        install_sink();
        last_row = (*snapshot)->covered;
        snapshot_id = (*snapshot)->id;
        since_snapshot = 0;
        // Local changes not yet in the log are not in the snapshot either.
        if (!unwritten.empty()) (void)document.apply_changes(unwritten);
        return {};
    }

    // True when the newest snapshot covers row 0 and the document does not hold it: it was made elsewhere
    // and put beneath the rows (a cache seeded from its server, or seeded again after it fell behind the
    // server's pruning), so no row read holds its content.
    Result<bool> base_is_new() {
        if (!log->keeps_snapshots()) return false;
        auto mark = log->newest_snapshot_mark();
        if (!mark) return mark.error();
        return *mark && (*mark)->covered == 0 && (*mark)->id != snapshot_id;
    }

    // Starts again from the newest snapshot and every row after it (rows the snapshot holds are skipped).
    Result<bool> restart() {
        // What is still being typed is committed, so it comes back with the rows.
        if (document.has_pending_changes()) (void)document.commit();
        const std::uint64_t before = document.version();
        const std::vector<ChangeId> heads_before = document.heads();
        if (Status s = load_from_snapshot(); !s) return s.error();
        auto read = read_rows_after_last();
        if (!read) return read.error();
        return *read || document.version() != before || document.heads() != heads_before;
    }

    Result<bool> read_new_rows() {
        // A process that fell behind the pruned part of the log starts again from the snapshot, and so does
        // one whose log got a base snapshot beneath its rows.
        auto pruned = log->pruned_through();
        if (pruned && *pruned > last_row) {
            if (Status s = load_from_snapshot(); !s) return s.error();
        }
        auto base = base_is_new();
        if (!base) return base.error();
        if (*base) return restart();
        return read_rows_after_last();
    }

    Result<bool> read_rows_after_last() {
        std::vector<Change> changes;
        std::vector<ChangeId> lost;
        std::int64_t row = last_row;
        Status read = log->read_rows_after(last_row, [&](const LogRow& log_row) {
            row = log_row.number;
            // Rows the snapshot (or this process) already holds are not decoded at all.
            if (log_row.id.seq > 0 && document.has_change(log_row.id)) return;
            auto change = decode_change(log_row.data);
            // One damaged row costs only itself: it is reported, and the changes after it that wait for it
            // apply without it once every row read so far is in.
            if (!change) {
                std::string what = log->where() + " holds a damaged change (row " + std::to_string(row) + ")";
                if (log_row.id.seq > 0) {
                    what += ", change " + log_row.id.to_string() + ", which is lost";
                    lost.push_back(log_row.id);
                }
                warnings.push_back(what + ": " + change.error().message +
                                   "; later changes were applied as far as they do not build on it");
                return;
            }
            changes.push_back(std::move(change).value());
        });
        if (!read) return read.error();
        last_row = row;
        renew_heartbeat(false);
        if (changes.empty() && lost.empty()) return false;
        since_snapshot += changes.size();
        const std::uint64_t before = document.version();
        const std::vector<ChangeId> heads_before = document.heads();
        if (Status s = document.apply_changes(std::move(changes)); !s) {
            warnings.push_back(log->where() + ": " + s.error().message);
        }
        for (const ChangeId& id : lost) (void)document.give_up_on(id);
        return document.version() != before || document.heads() != heads_before;
    }

    // Every change row of the log (damaged ones left out) and the local changes not yet written, in order.
    Result<std::vector<Change>> read_all_changes() {
        std::vector<Change> changes;
        Status read = log->read_rows_after(0, [&](const LogRow& row) {
            if (auto change = decode_change(row.data)) changes.push_back(std::move(change).value());
        });
        if (!read) return read.error();
        changes.insert(changes.end(), unwritten.begin(), unwritten.end());
        return changes;
    }

    // Tells other processes how far this one has read; written when that moved, and now and then anyway.
    // A failure only costs this process its say in pruning.
    void renew_heartbeat(bool force) {
        if (!log->keeps_snapshots()) return;
        const std::int64_t now = now_ms();
        if (!force && heartbeat_row == last_row && now - last_heartbeat_ms < kHeartbeatMs) return;
        if (log->record_position(document.actor(), last_row, now)) {
            heartbeat_row = last_row;
            last_heartbeat_ms = now;
        }
    }

    // Writes the document as the newest snapshot and prunes the change rows every live process has read.
    // Nothing is written while the document is not exactly "the rows up to last_row plus its own written
    // changes": an open transaction, unwritten changes or changes still waiting for their dependencies.
    Status write_snapshot() {
        if (document.has_pending_changes() || !unwritten.empty()) return {};
        bool written = false;
        Status s = log->exclusive([this, &written]() -> Status {
            // Holding the write lock, read everything: then every row is read or this process's own, and
            // the snapshot covers the whole log.
            if (auto read = read_new_rows(); !read) return read.error();
            if (document.queued_change_count() > 0) return {};  // keeps the heartbeat the read wrote
            auto bytes = document.snapshot();
            if (!bytes) return bytes.error();
            if (Status added = log->add_snapshot(last_row, *bytes); !added) return added;
            if (auto mark = log->newest_snapshot_mark(); mark && *mark) snapshot_id = (*mark)->id;
            // Rows are pruned up to what both the snapshot and every live reader have passed.
            renew_heartbeat(true);
            if (Status pruned = log->prune(last_row, document.actor(), now_ms() - kLiveReaderMs); !pruned)
                return pruned;
            written = true;
            return {};
        });
        if (!s) return Error{"cannot write a snapshot to " + log->where() + ": " + s.error().message};
        if (written) since_snapshot = 0;
        return {};
    }
};

Store::Store(std::unique_ptr<State> state) : state_(std::move(state)) {}

Store::~Store() {
    stop_watching();
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& path,
                                           const std::optional<Change>& genesis) {
    auto log = open_sqlite_log(path, genesis);
    if (!log) return log.error();
    auto state = std::make_unique<State>();
    // The log holds every change; the document keeps only their effect.
    state->document.drop_history();
    state->path = path;
    state->log = std::move(log).value();
    bool had_snapshot = false;
    if (state->log->keeps_snapshots()) {
        if (Status s = state->load_from_snapshot(); !s) return s.error();
        had_snapshot = state->last_row > 0;
    }
    auto loaded = state->read_new_rows();
    if (!loaded) return loaded.error();
    // A log read in the old form (without a snapshot), or one with a long log after its snapshot, gets a
    // snapshot now.
    const bool wants_snapshot =
        had_snapshot ? state->since_snapshot >= kSnapshotEvery : state->since_snapshot > 0;
    if (state->log->writable() && state->log->keeps_snapshots() && wants_snapshot)
        (void)state->write_snapshot();

    state->install_sink();
    return std::unique_ptr<Store>(new Store(std::move(state)));
}

Document& Store::document() {
    return state_->document;
}
const Document& Store::document() const {
    return state_->document;
}
const std::filesystem::path& Store::path() const {
    return state_->path;
}

bool Store::has_unwritten_changes() const {
    return !state_->unwritten.empty();
}

std::optional<std::string> Store::write_error() const {
    return state_->write_error;
}

std::vector<std::string> Store::take_warnings() {
    return std::exchange(state_->warnings, {});
}

Result<std::vector<Change>> Store::changes_since(const std::vector<ChangeId>& heads) {
    auto all = state_->read_all_changes();
    if (!all) return all.error();
    const auto known = ancestors(*all, heads);
    std::vector<Change> missing;
    std::unordered_set<ChangeId, IdHash> listed;
    for (Change& change : *all) {
        if (!known.count(change.id()) && listed.insert(change.id()).second)
            missing.push_back(std::move(change));
    }
    return missing;
}

Status Store::retry_writes() {
    return state_->write_all(nullptr);
}

const std::vector<Change>& Store::unwritten_changes() const {
    return state_->unwritten;
}

Status Store::import_changes(std::vector<Change> changes) {
    // What is being typed goes first, so the document holds no open transaction while others apply.
    if (state_->document.has_pending_changes()) (void)state_->document.commit();
    if (Status s = state_->document.apply_changes(changes); !s) return s;
    // Rows the file already holds are ignored by the log; the rest are written in their order.
    state_->unwritten.insert(state_->unwritten.end(), changes.begin(), changes.end());
    state_->since_snapshot += changes.size();
    return state_->write_all(nullptr);
}

Result<bool> Store::restart_from_snapshot() {
    if (!state_->log->keeps_snapshots()) return false;
    return state_->restart();
}

Status Store::write_snapshot() {
    return state_->write_snapshot();
}

void Store::on_written(std::function<void()> notify) {
    state_->on_written = std::move(notify);
}

Result<bool> Store::pull() {
    if (!state_->unwritten.empty()) state_->write_all(nullptr);
    auto changed = state_->log->changed_elsewhere();
    if (!changed) return changed.error();
    if (!*changed) {
        // Only this process wrote: its own commits count towards the next snapshot too.
        if (state_->since_snapshot >= kSnapshotEvery) (void)state_->write_snapshot();
        return false;
    }
    auto pulled = state_->read_new_rows();
    if (pulled && state_->since_snapshot >= kSnapshotEvery) (void)state_->write_snapshot();
    return pulled;
}

void Store::watch(std::function<void()> on_change, std::chrono::milliseconds interval) {
    stop_watching();
    auto probe = state_->log->make_change_probe();
    if (!probe) return;
    {
        std::lock_guard lock(state_->watch_mutex);
        state_->watch_stop = false;
    }
    State* state = state_.get();
    state->watcher =
        std::thread([state, on_change = std::move(on_change), interval, probe = std::move(*probe)] {
            std::unique_lock lock(state->watch_mutex);
            while (!state->watch_stop) {
                state->watch_wake.wait_for(lock, interval, [state] { return state->watch_stop; });
                if (state->watch_stop) break;
                lock.unlock();
                if (probe()) on_change();
                lock.lock();
            }
        });
}

void Store::stop_watching() {
    if (!state_->watcher.joinable()) return;
    {
        std::lock_guard lock(state_->watch_mutex);
        state_->watch_stop = true;
    }
    state_->watch_wake.notify_all();
    state_->watcher.join();
}

}  // namespace crdt
