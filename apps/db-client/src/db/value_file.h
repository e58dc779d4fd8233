#pragma once
// Saving one cell's value to a file of its own: the bytes the value holds, written to a new file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "db/results.h"

namespace db_client {

/// The bytes a saved value holds: a blob's bytes, a text's UTF-8, a number's exact text; nullopt for NULL
/// and for a value the result bounds cut (its file would lack the rest).
std::optional<std::string> value_file_bytes(const Cell& cell);

/// Writes `bytes` to `path`, which must not exist yet (nothing is ever overwritten); the byte count, or the
/// system's text of why not ("File exists").
Result<std::uint64_t> write_value_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace db_client
