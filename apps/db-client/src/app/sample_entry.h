#pragma once
// The built-in sample entry of the user's workspace: whether this machine hides it, and where that is kept.

#include <filesystem>
#include <optional>

#include "app/launch.h"

namespace db_client {

/// The file whose presence hides the sample entry on this machine: `$XDG_STATE_HOME/db-client/sample-hidden`
/// (`~/.local/state/...` when the variable is unset or relative); nullopt when neither it nor HOME is usable.
std::optional<std::filesystem::path> sample_hidden_marker(const EnvironmentLookup& environment);

/// Whether `marker` says the sample entry is hidden (an empty path: never).
bool sample_entry_hidden(const std::filesystem::path& marker);

/// Records on disk that the sample entry is hidden or shown; false when the marker could not be written or
/// removed. An empty path records nothing and succeeds.
bool record_sample_entry_hidden(const std::filesystem::path& marker, bool hidden);

}  // namespace db_client
