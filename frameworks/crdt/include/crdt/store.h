#pragma once
// A document persisted in an SQLite file that several processes may open at once.
//
// The file holds the change log and a snapshot of the document in WAL mode. Every committed change is
// appended in its own SQLite transaction, so a crash or kill never loses a committed change and never leaves
// a half-written one. Each process writes as its own actor and picks up the others' changes with `pull`;
// `watch` runs a thread that notices another connection's writes cheaply (PRAGMA data_version) and only calls
// a callback, so the owning thread can pull.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crdt/document.h"
#include "crdt/expected.h"

namespace crdt {

/// An open workspace file and the document loaded from it.
class Store {
  public:
    /// Opens the file, creating and initialising it when it does not exist or is empty. Fails with a clear
    /// message when the file cannot be opened, is not an SQLite database, or is a database of another kind.
    /// A `genesis` change (see make_genesis_change) is written in the same transaction that initialises a new
    /// file, never into an existing one.
    static Result<std::unique_ptr<Store>> open(const std::filesystem::path& path,
                                               const std::optional<Change>& genesis = std::nullopt);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// The document; commits made on it are appended to the file.
    Document& document();
    const Document& document() const;
    /// The file this store reads and writes.
    const std::filesystem::path& path() const;

    /// Applies the changes other connections committed since the last pull. Cheap when nothing was written.
    /// Returns true when new changes were applied. Also retries writing local changes a failed commit kept.
    Result<bool> pull();

    /// The changes in the file (and local ones not yet written) that are not ancestors of `heads`, all for
    /// empty heads, in the file's order. The document keeps no history of its own; this reads it from the
    /// file, where changes a snapshot covers may have been pruned.
    Result<std::vector<Change>> changes_since(const std::vector<ChangeId>& heads);

    /// True while locally committed changes wait to be written because a write failed (read-only file, full
    /// disk, locked). They are retried by `pull` and `retry_writes`, oldest first.
    bool has_unwritten_changes() const;
    /// Why the oldest unwritten change could not be written; nullopt once everything is written.
    std::optional<std::string> write_error() const;
    /// Writes the changes a failed write kept back.
    Status retry_writes();
    /// The changes a failed write kept back, oldest first (to keep them elsewhere).
    const std::vector<Change>& unwritten_changes() const;
    /// Applies changes kept elsewhere (another process's unwritten ones) and writes them to the file as
    /// this store's own are; changes the document already holds change nothing. Fails when applying fails;
    /// a failed write keeps them back like any other.
    Status import_changes(std::vector<Change> changes);
    /// Problems met while reading the file that did not stop it (a damaged change that was skipped), oldest
    /// first; each is handed out once.
    std::vector<std::string> take_warnings();

    /// Starts the document again from the file's newest snapshot and every change row after it. Used when
    /// a snapshot made elsewhere was put beneath the file's rows (covering row 0: a workspace cache seeded
    /// from its server), which no row read so far holds. An open transaction is committed first and local
    /// changes a failed write kept back stay, so nothing local is lost. Pulling and writing a snapshot do
    /// this by themselves once they notice such a snapshot. True when the document changed.
    Result<bool> restart_from_snapshot();

    /// Writes the document as the file's newest snapshot (opening then reads it and only the newer changes)
    /// and deletes the change rows every live process has read. Written on its own every few thousand
    /// changes; call it on a clean exit. Does nothing while changes are uncommitted, unwritten or waiting.
    Status write_snapshot();

    /// Calls `notify` (on the thread that commits or pulls) after local changes were written to the file,
    /// e.g. to wake something that sends them on. Replaces an earlier one.
    void on_written(std::function<void()> notify);

    /// Starts a thread that calls `on_change` (on that thread) soon after another connection writes the file.
    /// The callback should only wake the owning thread, which then calls `pull`. Replaces an earlier watch.
    void watch(std::function<void()> on_change,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    /// Stops the watcher thread, if any; returns once it has ended.
    void stop_watching();

  private:
    struct State;
    explicit Store(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The SQLite application id that marks a workspace file ("VSKW").
inline constexpr std::int32_t kWorkspaceApplicationId = 0x56534B57;

}  // namespace crdt
