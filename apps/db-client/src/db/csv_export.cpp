#include "db/csv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

namespace db_client {

namespace {

bool is_skipped_lead(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

bool starts_formula(std::string_view text) {
    const auto first = std::find_if_not(
        text.begin(), text.end(), [](char c) { return is_skipped_lead(static_cast<unsigned char>(c)); });
    return first != text.end() && (*first == '=' || *first == '+' || *first == '-' || *first == '@');
}

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};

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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Failure{system_error_text(errno)};
    return fd;
}

void append_cell(std::string& out, const Cell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) {
        append_csv_field(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), *integer).ptr;
        append_csv_field(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    } else {
        append_csv_field(out, display_text(cell));
    }
}

}  // namespace

std::string csv_export_failed_text(std::string_view error) {
    std::string text = "CSV export failed: " + std::string(error);
    if (error == system_error_text(EEXIST)) text += " — nothing was overwritten";
    return text;
}

void append_csv_field(std::string& out, std::string_view text) {
    out += '"';
    if (starts_formula(text)) out += '\'';
    std::size_t start = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start)) {
        out.append(text.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    out.append(text.substr(start));
    out += '"';
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        append_csv_field(out, fields[i]);
    }
    out += '\n';
}

void append_csv_row(std::string& out, const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        append_cell(out, row[i]);
    }
    out += '\n';
}

Result<std::uint64_t> write_csv(const std::filesystem::path& path, const QueryResult& result) {
    Result<int> opened = create_exclusive(path);
    if (!opened) return opened.error();
    const int fd = *opened;
    std::string record;
    append_csv_record(record, result.columns);
    WriteOutcome outcome = write_all(fd, record);
    for (std::size_t i = 0; outcome.error == 0 && i < result.rows.size(); ++i) {
        record.clear();
        append_csv_row(record, result.rows[i]);
        outcome = write_all(fd, record);
    }
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    if (outcome.error != 0) return Failure{system_error_text(outcome.error)};
    // A full disk on a network file system may only show at close.
    if (close_error != 0) return Failure{system_error_text(close_error)};
    return static_cast<std::uint64_t>(result.rows.size());
}

Result<CsvStreamWriter> CsvStreamWriter::create(const std::filesystem::path& path,
                                                const std::vector<std::string>& columns) {
    Result<CsvStreamWriter> writer = create(path);
    if (writer) (void)writer->write_header(columns);
    return writer;
}

Result<CsvStreamWriter> CsvStreamWriter::create(const std::filesystem::path& path) {
    Result<int> opened = create_exclusive(path);
    if (!opened) return opened.error();
    CsvStreamWriter writer(*opened);
    writer.buffer_.reserve(kFlushBytes + kFlushBytes / 4);
    return writer;
}

vesk::Status CsvStreamWriter::write_header(const std::vector<std::string>& columns) {
    if (!failure_.empty()) return Failure{failure_};
    if (fd_ < 0) return Failure{"the CSV file is already closed"};
    append_csv_record(buffer_, columns);
    return {};
}

CsvStreamWriter::CsvStreamWriter(CsvStreamWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      row_ends_(std::move(other.row_ends_)),
      rows_written_(other.rows_written_),
      failure_(std::move(other.failure_)) {}

CsvStreamWriter& CsvStreamWriter::operator=(CsvStreamWriter&& other) noexcept {
    if (this != &other) {
        close_file();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        row_ends_ = std::move(other.row_ends_);
        rows_written_ = other.rows_written_;
        failure_ = std::move(other.failure_);
    }
    return *this;
}

CsvStreamWriter::~CsvStreamWriter() {
    // A cancelled export keeps what was produced so far.
    if (fd_ >= 0 && failure_.empty()) (void)flush();
    close_file();
}

vesk::Status CsvStreamWriter::write_row(const Row& row) {
    if (!failure_.empty()) return Failure{failure_};
    if (fd_ < 0) return Failure{"the CSV file is already closed"};
    append_csv_row(buffer_, row);
    row_ends_.push_back(buffer_.size());
    if (buffer_.size() >= kFlushBytes) return flush();
    return {};
}

vesk::Status CsvStreamWriter::finish() {
    if (!failure_.empty()) {
        close_file();
        return Failure{failure_};
    }
    if (fd_ < 0) return {};
    vesk::Status flushed = flush();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && flushed) {
        failure_ = system_error_text(errno);
        return Failure{failure_};
    }
    return flushed;
}

vesk::Status CsvStreamWriter::flush() {
    const WriteOutcome outcome = write_all(fd_, buffer_);
    // Rows count once their whole record is in the file, also when the write stopped part way.
    const auto complete = std::upper_bound(row_ends_.begin(), row_ends_.end(), outcome.written);
    rows_written_ += static_cast<std::uint64_t>(complete - row_ends_.begin());
    buffer_.clear();
    row_ends_.clear();
    if (outcome.error != 0) {
        failure_ = system_error_text(outcome.error);
        return Failure{failure_};
    }
    return {};
}

void CsvStreamWriter::close_file() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace db_client
