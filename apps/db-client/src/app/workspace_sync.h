#pragma once
// The status strip's item for a workspace shared through a server: where it lives and whether it is in sync.

#include <optional>
#include <string>

namespace db_client {

/// What the item shows, refreshed every frame from the workspace document.
struct WorkspaceSyncItem {
    /// "Synced", "Offline — 3 changes waiting", "Sync failed: …"; nullopt for a workspace file (no item).
    std::optional<std::string> text;
    /// The server URI without password.
    std::string location;
    /// The text's measured width at the strip's text size.
    double text_width = 0;
    /// True while the text reports a failure (drawn in the error colour).
    bool failed = false;
    /// True while the server asks for a password: a press (or Activate) opens the prompt.
    bool needs_password = false;

    friend bool operator==(const WorkspaceSyncItem&, const WorkspaceSyncItem&) = default;
};

}  // namespace db_client
