/*
 * Saves changes that could not reach a workspace into recovery files in a directory, finds the
 * files that belong to a given workspace, and reads their changes back. `write_recovery` names
 * each file after a hash of the workspace's normalised absolute path and the time of writing.
 * `find_recovery` uses that name prefix to pick candidates and the path stored in each file to
 * confirm them. `read_recovery` decodes the changes in the order they were written.
 */
#include "crdt/recovery.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

// A recovery file: the line "db-client recovery 1", the workspace file's absolute path on a line of its
// own, then each change as a 4-byte big-endian length and its encoded bytes. Its name starts with a hash of
// that path, so the files of one workspace are found without reading the others.

namespace crdt {

namespace {

constexpr std::string_view kMagic = "db-client recovery 1\n";

// The key is the absolute, lexically normalised path, so "a/./b/../c" and "a/c" give one key;
// symlinks are not resolved. When the absolute path cannot be formed, the path is used as given.
std::string workspace_key(const std::filesystem::path& workspace) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(workspace, ec);
    if (ec) absolute = workspace;
    return absolute.lexically_normal().string();
}

// Each key byte is XORed into a 64-bit hash that is then multiplied by a fixed prime. The result
// is spelled as 16 lowercase hex digits, most significant first, plus "-", so every prefix is 17
// characters long.
std::string name_prefix(const std::string& key) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string prefix;
    for (int shift = 60; shift >= 0; shift -= 4) prefix += kHex[(hash >> shift) & 0xF];
    return prefix + "-";
}

// The workspace a recovery file names, nullopt when the file is not one.
std::optional<std::string> named_workspace(const std::filesystem::path& file) {
    // A missing, short or foreign file fails the magic check and yields nullopt, so
    // `find_recovery` skips it rather than failing.
    std::ifstream in(file, std::ios::binary);
    std::string magic(kMagic.size(), '\0');
    if (!in.read(magic.data(), static_cast<std::streamsize>(magic.size())) || magic != kMagic)
        return std::nullopt;
    std::string key;
    // The stored key is compared exactly with the caller's key, which rules out another workspace
    // whose hash prefix happens to match.
    if (!std::getline(in, key)) return std::nullopt;
    return key;
}

}  // namespace

Result<std::filesystem::path> write_recovery(const std::filesystem::path& dir,
                                             const std::filesystem::path& workspace,
                                             const std::vector<Change>& changes) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error{"cannot make " + dir.string() + ": " + ec.message()};
    const std::string key = workspace_key(workspace);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The microsecond time and the process id keep two writers of one workspace from choosing the
    // same name.
    const std::string name = name_prefix(key) + std::to_string(now) + "-" + std::to_string(getpid());
    const std::filesystem::path file = dir / (name + ".recovery");
    // Content goes to ".partial" first and is renamed only when complete, so `find_recovery`,
    // which matches ".recovery" only, never picks up a half-written file.
    const std::filesystem::path partial = dir / (name + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(kMagic.data(), static_cast<std::streamsize>(kMagic.size()));
        out << key << '\n';
        for (const Change& change : changes) {
            const std::vector<std::uint8_t> bytes = encode_change(change);
            // Lengths are stored big-endian; for example, 300 bytes is written as 00 00 01 2C.
            const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
            const char length[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                    static_cast<char>(size >> 8), static_cast<char>(size)};
            out.write(length, 4);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        out.flush();
        if (!out) {
            out.close();
            // Removal errors are ignored here; the write error is what gets reported.
            std::filesystem::remove(partial, ec);
            return Error{"cannot write " + file.string()};
        }
    }
    // The stream's scope has ended, so the file is closed before the rename.
    std::filesystem::rename(partial, file, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        return Error{"cannot write " + file.string() + ": " + ec.message()};
    }
    return file;
}

std::vector<std::filesystem::path> find_recovery(const std::filesystem::path& dir,
                                                 const std::filesystem::path& workspace) {
    const std::string key = workspace_key(workspace);
    const std::string prefix = name_prefix(key);
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // When the directory is missing or unreadable, `ec` is set, the loop does not run, and the
    // result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.path().extension() != ".recovery") continue;
        if (named_workspace(entry.path()) == key) found.push_back(entry.path());
    }
    // Names hold the time of writing after the prefix, all of one width for years to come.
    std::sort(found.begin(), found.end());
    return found;
}

Result<std::vector<Change>> read_recovery(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{"cannot read " + file.string()};
    std::string magic(kMagic.size(), '\0');
    if (!in.read(magic.data(), static_cast<std::streamsize>(magic.size())) || magic != kMagic)
        return Error{file.string() + " is not a recovery file"};
    std::string key;
    if (!std::getline(in, key)) return Error{file.string() + " is cut short"};
    std::vector<Change> changes;
    while (true) {
        unsigned char length[4];
        if (!in.read(reinterpret_cast<char*>(length), 4)) {
            // Zero bytes read means the file ends cleanly between changes. One to three bytes,
            // such as a file ending two bytes into a length, means the file was cut short.
            if (in.gcount() == 0) break;
            return Error{file.string() + " is cut short"};
        }
        const std::uint32_t size = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                                   (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
        // The buffer is sized from the stored length before the read checks that that many bytes
        // exist.
        std::vector<std::uint8_t> bytes(size);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
            return Error{file.string() + " is cut short"};
        auto change = decode_change(bytes);
        // One damaged change fails the whole file, and the changes already decoded are not
        // returned.
        if (!change) return Error{file.string() + " holds a damaged change: " + change.error().message};
        changes.push_back(std::move(change).value());
    }
    return changes;
}

}  // namespace crdt
