#pragma once
// The workspace document file: where it lives, opening it for the frame loop, and reaching the CRDT document
// behind the framework's WorkspaceDocument.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crdt/document.h"
#include "crdt/pg_workspace.h"
#include "crdt/store.h"
#include "vesk_ui/workspace_document.h"

namespace vesk_ui::persist {

/// A workspace document: a file-backed store shared with other processes, or a document held in memory.
class Workspace final : public WorkspaceDocument {
  public:
    /// Typing is saved as one change once no edit came for this long.
    static constexpr std::chrono::milliseconds kKeystrokeGroup{100};
    /// How often writes that failed are tried again.
    static constexpr std::chrono::seconds kWriteRetry{1};
    /// How long closing waits for local changes to reach a workspace server; with stopping the replicator
    /// (half a second at most) closing never waits on the network for more than two seconds.
    static constexpr std::chrono::milliseconds kExitFlush{1200};

    /// A workspace over an opened store file.
    explicit Workspace(std::unique_ptr<crdt::Store> store);
    /// A workspace shared through a PostgreSQL server, its store on the local cache; `location` is the
    /// server URI without password.
    Workspace(crdt::PgWorkspace shared, std::string location);
    /// A workspace that lives in memory only (tests, or a process without a file), starting from `genesis`
    /// when given.
    explicit Workspace(const std::optional<crdt::Change>& genesis = std::nullopt);
    ~Workspace() override;

    /// The document the application reads and writes, on the UI thread.
    crdt::Document& document();
    const crdt::Document& document() const;
    /// The file behind the document, or nullopt for an in-memory workspace.
    std::optional<std::filesystem::path> path() const;

    /// Commits the open keystroke group once it has been quiet for kKeystrokeGroup, retries failed writes,
    /// then applies what other processes wrote; after the replicator seeded the cache from its server the
    /// store first starts again from that snapshot.
    void on_frame(std::chrono::steady_clock::time_point now) override;
    bool has_pending_changes() const override;
    bool has_unsaved_changes() const override;
    std::size_t unsaved_change_count() const override;
    std::size_t recovered_change_count() const override;
    std::optional<std::string> merge_recovered() override;
    std::optional<std::chrono::steady_clock::time_point> next_deadline() const override;
    std::string status_text() const override;
    std::optional<std::string> sync_status() const override;
    bool sync_needs_password() const override;
    /// Passes the password to the replicator (memory only); ignored for a file or memory workspace.
    void provide_sync_password(std::string password) override;
    /// Asks the replicator (on its thread); false for a file or memory workspace.
    bool ask_members(std::optional<std::pair<std::string, bool>> change) override;
    std::optional<MembersAnswer> take_members_answer() override;
    std::string location() const override;
    /// Calls `wake` (from the watcher thread) soon after another process writes the file.
    void watch(std::function<void()> wake) override;

  private:
    void commit_group();
    /// Writes changes that still cannot be written to the workspace into a recovery file (on close).
    void keep_unwritten();
    /// Writes a sync failure or a lost server to the log when it starts.
    void log_sync_trouble();

    /// Recovery files of earlier processes for this workspace, and how many changes they hold.
    std::vector<std::filesystem::path> recovered_;
    std::size_t recovered_count_ = 0;
    std::unique_ptr<crdt::Store> store_;
    std::unique_ptr<crdt::PgReplicator> replicator_;
    std::string location_;
    std::unique_ptr<crdt::Document> memory_;
    std::atomic<bool> remote_pending_{false};
    /// The document version when the open group's last edit was noticed, and when that was.
    std::uint64_t noticed_version_ = 0;
    std::optional<std::chrono::steady_clock::time_point> group_last_edit_;
    std::optional<std::chrono::steady_clock::time_point> next_write_retry_;
    std::string read_problem_;
    /// The sync trouble last written to the log ("" while syncing well).
    std::string logged_sync_trouble_;
    /// The problem shown is a failed read (a locked file, say), which a later successful one clears; a
    /// damaged change stays reported.
    bool read_failed_ = false;
};

/// Where changes that could not be written to a workspace are kept when the window closes:
/// $XDG_STATE_HOME/db-client/recovery, with ~/.local/state when XDG_STATE_HOME is unset or relative; nullopt
/// when neither it nor HOME is usable. Apart from the workspace, whose disk may be the full one.
std::optional<std::filesystem::path> recovery_dir();

/// The default workspace file: $XDG_DATA_HOME/db-client/workspace.sqlite, with ~/.local/share when
/// XDG_DATA_HOME is unset or relative; nullopt when neither it nor HOME is usable.
std::optional<std::filesystem::path> default_workspace_path();

/// The persistence opener handed to the launcher: opens `workspace` (from `--workspace PATH`) or the default
/// file, creating its folders as needed. A `postgresql://…?workspace=NAME` URI opens that shared workspace
/// with its local cache file; any other URI is an error, never a file name. On failure the result carries no
/// document and a clear error text. A new file or workspace starts with `genesis` (see
/// crdt::make_genesis_change).
OpenedWorkspace open(const std::optional<std::filesystem::path>& workspace,
                     const std::optional<crdt::Change>& genesis = std::nullopt);

/// The CRDT document of a workspace opened by `open` (or made as a Workspace), else nullptr.
crdt::Document* document_of(WorkspaceDocument* workspace);

}  // namespace vesk_ui::persist
