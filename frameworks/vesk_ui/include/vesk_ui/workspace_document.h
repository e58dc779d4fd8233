// The workspace document as the frame loop sees it. The persistence layer opens it (the
// LaunchSpec's persistence opener) and derives from this class; widgets receive it through their contexts.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk_ui {

/// The document the framework opened for the window. The frame loop owns it for the window's life.
class WorkspaceDocument {
  public:
    virtual ~WorkspaceDocument() = default;

    /// Called on the UI thread at the start of every frame, before the root's per-frame hook: applies the
    /// changes other processes wrote since the last frame.
    virtual void on_frame() {}
    /// True while changes wait to be applied or written; automation's `idle` waits for false.
    virtual bool has_pending_changes() const { return false; }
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
