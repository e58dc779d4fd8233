#pragma once
// The workspace document file: where it lives, opening it for the frame loop, and reaching the CRDT document
// behind the framework's WorkspaceDocument.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "crdt/document.h"
#include "crdt/store.h"
#include "vesk_ui/workspace_document.h"

namespace vesk_ui::persist {

/// A workspace document: a file-backed store shared with other processes, or a document held in memory.
class Workspace final : public WorkspaceDocument {
  public:
    /// A workspace over an opened store file.
    explicit Workspace(std::unique_ptr<crdt::Store> store);
    /// A workspace that lives in memory only (tests, or a process without a file).
    Workspace();
    ~Workspace() override;

    /// The document the application reads and writes, on the UI thread.
    crdt::Document& document();
    const crdt::Document& document() const;
    /// The file behind the document, or nullopt for an in-memory workspace.
    std::optional<std::filesystem::path> path() const;

    /// Commits edits left in the open transaction, then applies what other processes wrote.
    void on_frame() override;
    /// True while local edits wait to be committed or another process's changes wait to be pulled.
    bool has_pending_changes() const override;
    /// Calls `wake` (from the watcher thread) soon after another process writes the file.
    void watch(std::function<void()> wake) override;

  private:
    std::unique_ptr<crdt::Store> store_;
    std::unique_ptr<crdt::Document> memory_;
    std::atomic<bool> remote_pending_{false};
    bool warned_ = false;
};

/// The default workspace file: $XDG_DATA_HOME/db-client/workspace.sqlite, with ~/.local/share when
/// XDG_DATA_HOME is unset or relative; nullopt when neither it nor HOME is usable.
std::optional<std::filesystem::path> default_workspace_path();

/// The persistence opener handed to the launcher: opens `workspace` (from `--workspace PATH`) or the default
/// file, creating its folders as needed. On failure the result carries no document and a clear error text.
OpenedWorkspace open(const std::optional<std::filesystem::path>& workspace);

/// The CRDT document of a workspace opened by `open` (or made as a Workspace), else nullptr.
crdt::Document* document_of(WorkspaceDocument* workspace);

}  // namespace vesk_ui::persist
