// The workspace document as the frame loop sees it. The persistence layer opens it (the
// LaunchSpec's persistence opener) and derives from this class; widgets receive it through their contexts.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vesk_ui {

/// What the server said about who a shared workspace belongs to.
struct MembersAnswer {
    /// "Owner ann; shared with bob, carol", or the server's refusal.
    std::string text;
    bool refused = false;
};

/// The document the framework opened for the window. The frame loop owns it for the window's life.
class WorkspaceDocument {
  public:
    virtual ~WorkspaceDocument() = default;

    /// Called on the UI thread in every frame after the root committed its widgets' edits (local edits are
    /// pushed before remote ones are pulled): closes a finished keystroke group and applies the changes other
    /// processes wrote since the last frame. `now` is the frame's time.
    virtual void on_frame(std::chrono::steady_clock::time_point now) { (void)now; }
    /// True while the document wants a frame now: remote changes wait, or a keystroke group is due to close.
    virtual bool has_pending_changes() const { return false; }
    /// True while edits are not yet in the file: an open keystroke group or a change a failed write kept
    /// back. Automation's `idle` waits for false.
    virtual bool has_unsaved_changes() const { return false; }
    /// When the document next wants a frame although nothing woke the loop (closing a keystroke group,
    /// retrying a failed write); nullopt when it waits for nothing.
    virtual std::optional<std::chrono::steady_clock::time_point> next_deadline() const {
        return std::nullopt;
    }
    /// How many local changes a failed write keeps out of the file (an open keystroke group then counts as
    /// one more); 0 while writing works. Closing keeps them in a recovery file.
    virtual std::size_t unsaved_change_count() const { return 0; }
    /// How many changes an earlier process could not write to this workspace and kept in recovery files;
    /// the window offers to merge them.
    virtual std::size_t recovered_change_count() const { return 0; }
    /// Merges the kept changes into the workspace and removes their files once written; the reason when it
    /// could not (the files stay for the next try).
    virtual std::optional<std::string> merge_recovered() { return std::nullopt; }
    /// A problem the window shows: edits that are not being saved, or a damaged change that was skipped;
    /// empty when there is none.
    virtual std::string status_text() const { return {}; }
    /// For a workspace shared through a server: how it stands against the server ("Synced", "Offline — 3
    /// changes waiting", "Sync failed: …"); nullopt for a local file or memory.
    virtual std::optional<std::string> sync_status() const { return std::nullopt; }
    /// True while a workspace shared through a server cannot sync because the server asks for a password
    /// that its client library has not got (or refused the one provided): the window asks the user.
    virtual bool sync_needs_password() const { return false; }
    /// Hands the server a password the user typed; it is kept in memory only and tried at once. A
    /// workspace without a server ignores it.
    virtual void provide_sync_password(std::string password) { (void)password; }
    /// For a workspace shared through a server: asks who it belongs to, first sharing it with the role in
    /// `change` (or taking it back when its flag is false). False, and nothing asked, for a local workspace.
    virtual bool ask_members(std::optional<std::pair<std::string, bool>> change) {
        (void)change;
        return false;
    }
    /// The answer to `ask_members` once it is in (once; a frame follows its arrival).
    virtual std::optional<MembersAnswer> take_members_answer() { return std::nullopt; }
    /// Where the workspace lives, for the window (a file path, or a server URI without password).
    virtual std::string location() const { return {}; }
    /// Starts noticing changes written by other processes; `wake` is thread-safe and only wakes the UI
    /// thread.
    virtual void watch(std::function<void()> wake) { (void)wake; }
};

/// What the persistence opener hands back: the opened document, or the reason it could not be opened.
struct OpenedWorkspace {
    std::unique_ptr<WorkspaceDocument> document;
    std::string error;
};

/// Opens the workspace document; the path is `--workspace PATH` when given, else the opener's default file.
using PersistOpener = std::function<OpenedWorkspace(const std::optional<std::filesystem::path>& workspace)>;

}  // namespace vesk_ui
