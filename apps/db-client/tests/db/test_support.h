#pragma once
// Small fixtures shared by the database tests.

#include <filesystem>
#include <fstream>
#include <string>

#include "common/uuid.h"
#include "db/connection_record.h"

namespace db_client::testing {

/// A fresh folder under the system's temporary directory, removed when the object goes.
class TempDir {
  public:
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("db-client-test-" + Uuid::random_v4().to_string())) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    /// Creates an empty file `name` (an empty SQLite database) and returns its path.
    std::string new_database(const std::string& name) const {
        const std::string path = file(name);
        std::ofstream(path).close();
        return path;
    }

  private:
    std::filesystem::path path_;
};

/// A SQLite file record for `path`.
inline ConnectionRecord sqlite_file_record(const std::string& path, std::string name = "file") {
    ConnectionRecord record = new_record(Engine::Sqlite, std::move(name));
    record.file_path = path;
    return record;
}

/// A record that opens the built-in sample database.
inline ConnectionRecord sample_record() {
    ConnectionRecord record = new_record(Engine::Sqlite, "Sample · chinook");
    record.file_path = ":memory:";
    record.is_sample = true;
    return record;
}

/// A statement that keeps SQLite busy until it is interrupted.
inline constexpr const char* kEndlessSqliteQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

}  // namespace db_client::testing
