#pragma once
// Writing results as CSV files: the escaping of one field, the record format, the one-shot export of a
// kept result and a streaming writer that the worker feeds row by row for "export all rows".
//
// Every field is quoted; a field whose first character after leading white space and control characters is
// "=", "+", "-" or "@" gets an apostrophe in front so spreadsheets do not read it as a formula. Records end
// with a single "\n". Files are created exclusively: an existing file is never overwritten.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/results.h"

namespace db_client {

/// Appends `text` as one escaped CSV field (apostrophe rule, doubled quotes, enclosed in quotes) to `out`.
void append_csv_field(std::string& out, std::string_view text);

/// Appends the record of `fields` (escaped, joined by ",", ended by "\n") to `out`.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

/// Appends the record of a row's cells written as their display texts to `out`.
void append_csv_row(std::string& out, const Row& row);

/// The status of an export that wrote nothing: "CSV export failed: " and the system's description, with a
/// note that nothing was overwritten when the file already existed.
std::string csv_export_failed_text(std::string_view error);

/// Writes `result` to a new file at `path`: the header of column names, then one record per row of display
/// texts, each record written as soon as it is built. Returns the number of data rows written. Fails with
/// the system's description (for example "File exists") when the file cannot be created or a write fails;
/// what was written before a failing record stays in the file.
Result<std::uint64_t> write_csv(const std::filesystem::path& path, const QueryResult& result);

/// Streams an unbounded result into a new CSV file through a buffer: the header on `create`, then each
/// row through `write_row`. Text cells are written whole (the caller does not cut them). Not copyable; a
/// writer that goes without `finish` still writes out its buffer (call `finish` to learn about a failing
/// last write).
class CsvStreamWriter {
  public:
    /// Creates the file exclusively (permissions 0666 before the umask) and buffers the header record.
    static Result<CsvStreamWriter> create(const std::filesystem::path& path,
                                          const std::vector<std::string>& columns);
    /// Creates the file exclusively without a header yet: the file is claimed before the rows are known.
    static Result<CsvStreamWriter> create(const std::filesystem::path& path);

    /// Buffers the header record of `columns`; call once, before any row.
    vesk::Status write_header(const std::vector<std::string>& columns);

    CsvStreamWriter(CsvStreamWriter&& other) noexcept;
    CsvStreamWriter& operator=(CsvStreamWriter&& other) noexcept;
    CsvStreamWriter(const CsvStreamWriter&) = delete;
    CsvStreamWriter& operator=(const CsvStreamWriter&) = delete;
    ~CsvStreamWriter();

    /// Appends one row's record; writes the buffer out once it is full. A failed write stops the writer:
    /// later calls fail with the same description.
    vesk::Status write_row(const Row& row);

    /// Writes what is buffered and closes the file. Safe to call once; the writer accepts no rows after.
    vesk::Status finish();

    /// Data rows whose records reached the file completely.
    std::uint64_t rows_written() const { return rows_written_; }

    /// Buffered bytes after which the buffer is written out.
    static constexpr std::size_t kFlushBytes = 256 * 1024;

  private:
    explicit CsvStreamWriter(int fd) : fd_(fd) {}
    vesk::Status flush();
    void close_file();

    int fd_ = -1;
    std::string buffer_;
    /// Buffer offsets where each buffered data row's record ends, to count rows after a partial write.
    std::vector<std::size_t> row_ends_;
    std::uint64_t rows_written_ = 0;
    std::string failure_;
};

}  // namespace db_client
