#pragma once
// Writing results to files: the one-shot export of a kept result and a streaming writer that the worker
// feeds row by row for "export all rows", in any of the record formats (CSV unless told otherwise).
//
// CSV quotes every field; a text field whose first character after leading white space and control
// characters is "=", "+", "-" or "@" gets an apostrophe in front so spreadsheets do not read it as a
// formula (numbers never carry one, so "-12" in an integer cell stays as it is). Records end with a single
// "\n". Files are created exclusively: an existing file is never overwritten.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/export_format.h"
#include "db/results.h"

namespace db_client {

/// Appends the record of `fields` (each a guarded, escaped text field, joined by ",", ended by "\n").
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

/// Appends the record of a row's cells written as their exact values (NULL as `null_text`) to `out`.
void append_csv_row(std::string& out, const Row& row, std::string_view null_text = "NULL");

/// The status of an export that wrote nothing: "CSV export failed: " and the system's description, with a
/// note that nothing was overwritten when the file already existed.
std::string csv_export_failed_text(std::string_view error);

/// Writes `result` to a new file at `path` in the format of `options`: the header (when asked for), then
/// one record per row of exact values, each record written as soon as it is built, then the format's
/// closing. Returns the number of data rows written. Fails with the system's description (for example
/// "File exists") when the file cannot be created or a write fails; what was written before a failing
/// record stays in the file.
Result<std::uint64_t> write_result(const std::filesystem::path& path, const QueryResult& result,
                                   const ExportOptions& options);

/// `write_result` as CSV with the header row and NULL written as "NULL".
Result<std::uint64_t> write_csv(const std::filesystem::path& path, const QueryResult& result);

/// Streams an unbounded result into a new file through a buffer: the header on `create` or
/// `write_header`, then each row through `write_row`, the format's closing on `finish`. Text cells are
/// written whole (the caller does not cut them). Not copyable; a writer that goes without `finish` still
/// writes out its buffer (call `finish` to learn about a failing last write).
class ExportStreamWriter {
  public:
    /// Creates the file exclusively (permissions 0666 before the umask) and buffers the header record.
    static Result<ExportStreamWriter> create(const std::filesystem::path& path,
                                             const std::vector<std::string>& columns,
                                             ExportOptions options = {});
    /// Creates the file exclusively without a header yet: the file is claimed before the rows are known.
    static Result<ExportStreamWriter> create(const std::filesystem::path& path, ExportOptions options = {});

    /// Buffers the header record of `columns` (or the format's opening); call once, before any row.
    vesk::Status write_header(const std::vector<std::string>& columns);

    ExportStreamWriter(ExportStreamWriter&& other) noexcept;
    ExportStreamWriter& operator=(ExportStreamWriter&& other) noexcept;
    ExportStreamWriter(const ExportStreamWriter&) = delete;
    ExportStreamWriter& operator=(const ExportStreamWriter&) = delete;
    ~ExportStreamWriter();

    /// Appends one row's record; writes the buffer out once it is full. A failed write stops the writer:
    /// later calls fail with the same description.
    vesk::Status write_row(const Row& row);

    /// Buffers the format's closing, writes what is buffered and closes the file. Safe to call once; the
    /// writer accepts no rows after.
    vesk::Status finish();

    /// Data rows whose records reached the file completely.
    std::uint64_t rows_written() const { return rows_written_; }

    /// Buffered bytes after which the buffer is written out.
    static constexpr std::size_t kFlushBytes = 256 * 1024;

  private:
    ExportStreamWriter(int fd, ExportOptions options) : fd_(fd), records_(std::move(options)) {}
    vesk::Status flush();
    void close_file();

    int fd_ = -1;
    RecordWriter records_;
    std::string buffer_;
    /// Buffer offsets where each buffered data row's record ends, to count rows after a partial write.
    std::vector<std::size_t> row_ends_;
    std::uint64_t rows_written_ = 0;
    std::string failure_;
};

/// The streaming writer under the name the CSV export has always used; it writes CSV unless told otherwise.
using CsvStreamWriter = ExportStreamWriter;

}  // namespace db_client
