#pragma once
// A document persisted in an SQLite file that several processes may open at once.
//
// The file holds the change log in WAL mode. Every committed change is appended in its own SQLite
// transaction, so a crash or kill never loses a committed change and never leaves a half-written one. Each
// process writes as its own actor and picks up the others' changes with `pull`; `watch` runs a thread that
// notices another connection's writes cheaply (PRAGMA data_version) and only calls a callback, so the owning
// thread can pull.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "crdt/document.h"
#include "crdt/expected.h"

namespace crdt {

/// An open workspace file and the document loaded from it.
class Store {
  public:
    /// Opens the file, creating and initialising it when it does not exist or is empty. Fails with a clear
    /// message when the file cannot be opened, is not an SQLite database, or is a database of another kind.
    static Result<std::unique_ptr<Store>> open(const std::filesystem::path& path);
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
