#include "vesk_ui/persist.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace vesk_ui::persist {

Workspace::Workspace(std::unique_ptr<crdt::Store> store) : store_(std::move(store)) {}

Workspace::Workspace() : memory_(std::make_unique<crdt::Document>()) {}

Workspace::~Workspace() {
    // Edits of the last frame still belong in the file.
    if (store_) {
        store_->stop_watching();
        if (document().has_pending_changes()) (void)document().commit();
    }
}

crdt::Document& Workspace::document() {
    return store_ ? store_->document() : *memory_;
}
const crdt::Document& Workspace::document() const {
    return store_ ? store_->document() : *memory_;
}

std::optional<std::filesystem::path> Workspace::path() const {
    if (!store_) return std::nullopt;
    return store_->path();
}

void Workspace::on_frame() {
    if (document().has_pending_changes()) {
        auto committed = document().commit();
        if (!committed && !warned_) {
            std::cerr << "warning: workspace changes could not be saved: " << committed.error().message
                      << "\n";
            warned_ = true;
        }
    }
    if (!store_) return;
    remote_pending_ = false;
    auto pulled = store_->pull();
    if (!pulled && !warned_) {
        std::cerr << "warning: workspace changes of other windows could not be read: "
                  << pulled.error().message << "\n";
        warned_ = true;
    }
}

bool Workspace::has_pending_changes() const {
    return document().has_pending_changes() || remote_pending_;
}

void Workspace::watch(std::function<void()> wake) {
    if (!store_) return;
    store_->watch([this, wake = std::move(wake)] {
        remote_pending_ = true;
        if (wake) wake();
    });
}

std::optional<std::filesystem::path> default_workspace_path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base directory spec says relative values are invalid and must be ignored.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "db-client" / "workspace.sqlite";
}

OpenedWorkspace open(const std::optional<std::filesystem::path>& workspace) {
    std::optional<std::filesystem::path> path = workspace;
    if (!path) path = default_workspace_path();
    if (!path)
        return {nullptr,
                "no place for the workspace file: set XDG_DATA_HOME or HOME, or pass --workspace PATH"};
    if (path->empty()) return {nullptr, "the workspace path is empty"};

    const std::filesystem::path folder = path->parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return {nullptr, "cannot create the folder " + folder.string() + ": " + error.message()};
    }
    if (std::filesystem::is_directory(*path))
        return {nullptr, path->string() + " is a folder, not a workspace file"};

    auto store = crdt::Store::open(*path);
    if (!store) return {nullptr, store.error().message};
    return {std::make_unique<Workspace>(std::move(store).value()), {}};
}

crdt::Document* document_of(WorkspaceDocument* workspace) {
    auto* opened = dynamic_cast<Workspace*>(workspace);
    return opened ? &opened->document() : nullptr;
}

}  // namespace vesk_ui::persist
