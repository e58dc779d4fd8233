#pragma once
// Changes a process could not write to its workspace file (a full disk, a read-only file or folder), kept in
// a file of their own elsewhere until the next open of that workspace merges them.

#include <filesystem>
#include <vector>

#include "crdt/change.h"
#include "crdt/expected.h"

namespace crdt {

/// Writes `changes` of the workspace file `workspace` into a new file in `dir` (made when missing), whole
/// or not at all (a temporary file renamed into place); answers its path.
Result<std::filesystem::path> write_recovery(const std::filesystem::path& dir,
                                             const std::filesystem::path& workspace,
                                             const std::vector<Change>& changes);

/// The recovery files in `dir` kept for the workspace file `workspace`, oldest first.
std::vector<std::filesystem::path> find_recovery(const std::filesystem::path& dir,
                                                 const std::filesystem::path& workspace);

/// The changes a recovery file holds, in the order they were made; fails on a file that is not one or is
/// cut short.
Result<std::vector<Change>> read_recovery(const std::filesystem::path& file);

}  // namespace crdt
