/*
 * Turns one cell into the bytes its saved file should hold, and writes them into a newly created
 * file. Any write or close failure removes that file again.
 */
#include "db/value_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace db_client {

std::optional<std::string> value_file_bytes(const Cell& cell) {
    if (std::holds_alternative<NullCell>(cell)) return std::nullopt;
    if (const auto* blob = std::get_if<BlobCell>(&cell)) {
        if (blob->cut()) return std::nullopt;
        return blob->bytes;
    }
    if (const auto* text = std::get_if<std::string>(&cell)) {
        if (is_cut_cell_text(*text)) return std::nullopt;
        return *text;
    }
    // Other kinds of cell, such as numbers, are saved as their display text.
    return display_text(cell);
}

Result<std::uint64_t> write_value_file(const std::filesystem::path& path, std::string_view bytes) {
    auto failure = [](int error) { return Failure{std::generic_category().message(error)}; };
    // O_EXCL makes the open fail when the path already exists, so nothing is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first, because close and unlink may change it.
            const int error = errno;
            ::close(fd);
            // A file left half written would pass for the value.
            ::unlink(path.c_str());
            return failure(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // close can still report a write error, so its result is checked too.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return failure(error);
    }
    // For empty input this is 0, and the empty file is kept.
    return static_cast<std::uint64_t>(written);
}

}  // namespace db_client
