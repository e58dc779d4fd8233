/*
 * Writes query results to newly created files, either in one pass from a kept QueryResult or
 * through a buffered streaming writer. Both paths open the file with O_EXCL through
 * create_exclusive and let a RecordWriter produce the opening, the per-row records and the
 * closing. Both push bytes with write_all, which retries interrupted writes. The streaming writer
 * buffers records and writes them out once past kFlushBytes. It tracks where each row ends so it
 * can count the rows that fully reached the file, and it remembers its first failure so later
 * calls repeat it. Moves hand the descriptor over and leave the source at -1, so only one object
 * closes it.
 */
#include "db/csv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include "db/result_order.h"

namespace db_client {

namespace {

// Errors become text through the generic category, which lets csv_export_failed_text compare its
// input with the text for EEXIST.
std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

// written counts bytes that reached the descriptor even when error is set; flush relies on this to
// count complete rows.
struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};

// Loops because write may accept fewer bytes than asked. EINTR is retried; any other error returns
// at once with the bytes written so far.
WriteOutcome write_all(int fd, std::string_view bytes) {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
        if (n < 0) {
            if (errno == EINTR) continue;
            outcome.error = errno;
            return outcome;
        }
        outcome.written += static_cast<std::size_t>(n);
    }
    return outcome;
}

Result<int> create_exclusive(const std::filesystem::path& path) {
    // O_EXCL makes open fail with EEXIST when the path exists, so an existing file is never
    // truncated. O_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Failure{system_error_text(errno)};
    return fd;
}

}  // namespace

std::string csv_export_failed_text(std::string_view error) {
    std::string text = "CSV export failed: " + std::string(error);
    // The note relies on exact equality with the EEXIST message, so the caller must pass the
    // unaltered system text, as create_exclusive produces it.
    if (error == system_error_text(EEXIST)) text += " — nothing was overwritten";
    return text;
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        append_csv_field(out, fields[i], true);
    }
    out += '\n';
}

void append_csv_row(std::string& out, const Row& row, std::string_view null_text) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        append_csv_cell(out, row[i], null_text);
    }
    out += '\n';
}

Result<std::uint64_t> write_csv(const std::filesystem::path& path, const QueryResult& result) {
    return write_result(path, result, ExportOptions{});
}

Result<std::uint64_t> write_result(const std::filesystem::path& path, const QueryResult& result,
                                   const ExportOptions& options) {
    Result<int> opened = create_exclusive(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    RecordWriter records(options);
    // Only SQL INSERT output is told which columns are decimal; the flags are indexed like
    // result.columns.
    if (options.format == ExportFormat::SqlInsert) {
        std::vector<bool> decimal(result.columns.size());
        for (std::size_t i = 0; i < decimal.size(); ++i) decimal[i] = is_decimal_column(result, i);
        records.set_decimal_columns(std::move(decimal));
    }
    std::string record;
    records.begin(record, result.columns);
    WriteOutcome outcome = write_all(fd, record);
    // The loop stops at the first failed write, and the records written before it stay in the
    // file; the closing is then skipped as well.
    for (std::size_t i = 0; outcome.error == 0 && i < result.rows.size(); ++i) {
        record.clear();
        records.row(record, result.rows[i]);
        outcome = write_all(fd, record);
    }
    if (outcome.error == 0) {
        record.clear();
        records.end(record);
        outcome = write_all(fd, record);
    }
    // close runs whether or not a write failed, so the descriptor is released on every path. A
    // write error takes precedence over a close error.
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    if (outcome.error != 0) return Failure{system_error_text(outcome.error)};
    // A full disk on a network file system may only show at close.
    if (close_error != 0) return Failure{system_error_text(close_error)};
    // The count is all rows of the result, returned only after every write and the close
    // succeeded.
    return static_cast<std::uint64_t>(result.rows.size());
}

Result<ExportStreamWriter> ExportStreamWriter::create(const std::filesystem::path& path,
                                                      const std::vector<std::string>& columns,
                                                      ExportOptions options) {
    // The header status is dropped: a just-created writer has no failure and an open descriptor,
    // so write_header has nothing to fail on.
    Result<ExportStreamWriter> writer = create(path, std::move(options));
    if (writer) (void)writer->write_header(columns);
    return writer;
}

Result<ExportStreamWriter> ExportStreamWriter::create(const std::filesystem::path& path,
                                                      ExportOptions options) {
    Result<int> opened = create_exclusive(path);
    if (!opened) return opened.error();
    ExportStreamWriter writer(*opened, std::move(options));
    // The extra quarter gives room for the record that pushes the buffer past kFlushBytes, usually
    // without a reallocation.
    writer.buffer_.reserve(kFlushBytes + kFlushBytes / 4);
    return writer;
}

vesk::Status ExportStreamWriter::write_header(const std::vector<std::string>& columns) {
    if (!failure_.empty()) return Failure{failure_};
    if (fd_ < 0) return Failure{"the export file is already closed"};
    records_.begin(buffer_, columns);
    return {};
}

// The source keeps fd_ at -1, so its destructor neither flushes nor closes; rows_written_ is a
// plain copy.
ExportStreamWriter::ExportStreamWriter(ExportStreamWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      records_(std::move(other.records_)),
      buffer_(std::move(other.buffer_)),
      row_ends_(std::move(other.row_ends_)),
      rows_written_(other.rows_written_),
      failure_(std::move(other.failure_)) {}

ExportStreamWriter& ExportStreamWriter::operator=(ExportStreamWriter&& other) noexcept {
    if (this != &other) {
        // The replaced writer's file is closed without a flush, so any rows still in its buffer
        // are not written.
        close_file();
        fd_ = std::exchange(other.fd_, -1);
        records_ = std::move(other.records_);
        buffer_ = std::move(other.buffer_);
        row_ends_ = std::move(other.row_ends_);
        rows_written_ = other.rows_written_;
        failure_ = std::move(other.failure_);
    }
    return *this;
}

ExportStreamWriter::~ExportStreamWriter() {
    // A cancelled export keeps what was produced so far.
    if (fd_ >= 0 && failure_.empty()) (void)flush();
    close_file();
}

vesk::Status ExportStreamWriter::write_row(const Row& row) {
    if (!failure_.empty()) return Failure{failure_};
    if (fd_ < 0) return Failure{"the export file is already closed"};
    records_.row(buffer_, row);
    row_ends_.push_back(buffer_.size());
    // The size check follows the append, so the buffer may exceed kFlushBytes by one record before
    // it is written out.
    if (buffer_.size() >= kFlushBytes) return flush();
    return {};
}

vesk::Status ExportStreamWriter::finish() {
    // After a failure the closing is not buffered; the file is closed and the stored description
    // is returned again.
    if (!failure_.empty()) {
        close_file();
        return Failure{failure_};
    }
    // A repeated finish finds fd_ at -1 and returns success.
    if (fd_ < 0) return {};
    records_.end(buffer_);
    vesk::Status flushed = flush();
    // fd_ becomes -1 before close, so the destructor does not flush or close again, even if close
    // fails.
    const int fd = std::exchange(fd_, -1);
    // A close error is reported only when the flush succeeded; otherwise the flush failure is what
    // returns.
    if (::close(fd) != 0 && flushed) {
        failure_ = system_error_text(errno);
        return Failure{failure_};
    }
    return flushed;
}

vesk::Status ExportStreamWriter::flush() {
    const WriteOutcome outcome = write_all(fd_, buffer_);
    // Rows count once their whole record is in the file, also when the write stopped part way.
    const auto complete = std::upper_bound(row_ends_.begin(), row_ends_.end(), outcome.written);
    rows_written_ += static_cast<std::uint64_t>(complete - row_ends_.begin());
    // The buffer is cleared even after a partial write, and the unwritten bytes are dropped; the
    // failure_ set below stops any further writing.
    buffer_.clear();
    row_ends_.clear();
    if (outcome.error != 0) {
        failure_ = system_error_text(outcome.error);
        return Failure{failure_};
    }
    return {};
}

void ExportStreamWriter::close_file() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace db_client
