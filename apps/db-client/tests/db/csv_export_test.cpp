/*
 * Tests CSV export through two paths. write_csv turns a whole QueryResult into a new file.
 * CsvStreamWriter writes the header on create, buffers rows passed to write_row, writes full
 * buffers as they fill and flushes the rest on finish. Every field is double-quoted, NULL becomes
 * the text NULL, and text that could start a spreadsheet formula gets a leading apostrophe. Files
 * are only created, never overwritten. FileSizeLimit lowers the process file-size limit to force
 * write errors, so the tests can check which complete records survive.
 */
#include "db/csv_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "db/test_support.h"

namespace db_client {
namespace {

using testing::TempDir;

// Reads the file as raw bytes so line breaks and control characters are compared exactly as
// written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only returns_rows, columns and rows are set; each test case builds its QueryResult this way.
QueryResult result_of(std::vector<std::string> columns, std::vector<Row> rows) {
    QueryResult result;
    result.returns_rows = true;
    result.columns = std::move(columns);
    result.rows = std::move(rows);
    return result;
}

/// Lowers the largest file this process may write, so writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
  public:
    // The current limits are saved first so the destructor can restore them. SIGXFSZ is ignored
    // before lowering, so a write past the limit fails with EFBIG ("File too large") instead of
    // ending the test process. Only the soft limit changes, leaving the hard limit in place for
    // the restore.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the saved limit, then the signal disposition that was in place before the
    // constructor ran.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

// A text that is a plain number, such as "-0.50", stays bare, while "-1+2" gets an apostrophe;
// numeric cells never get one. Leading spaces, tabs, line breaks and control bytes are skipped
// when looking for =, +, - or @, but the apostrophe goes before them. A UTF-8 no-break space is
// not skipped. Binary cells become "\x" plus hex, and 1e-7 prints as "1e-07".
TEST(WriteCsv, EdgeCasesOfRecordsAndEscaping) {
    struct Case {
        const char* name;
        QueryResult result;
        std::string expected;
    };
    // limit_cell_text cuts this text to kMaxCellTextBytes and appends "… [truncated]", and the
    // export keeps that suffix unchanged.
    const std::string long_text(20'000, 'x');
    const Case cases[] = {
        {"integer and null", result_of({"a", "b"}, {{std::int64_t{1}, NullCell{}}}),
         "\"a\",\"b\"\n\"1\",\"NULL\"\n"},
        {"inner quotes doubled", result_of({"t"}, {{std::string("say \"hi\"")}}),
         "\"t\"\n\"say \"\"hi\"\"\"\n"},
        {"formula starts in texts get an apostrophe; numbers never carry a formula",
         result_of({"v"}, {{std::string("-1+2")},
                           {std::string("=SUM(A1)")},
                           {std::string("@x")},
                           {std::string("+A1")},
                           {std::int64_t{-5}},
                           {-2.5},
                           {-std::numeric_limits<double>::infinity()},
                           {-0.5f},
                           {std::string("-0.50")}}),
         "\"v\"\n\"'-1+2\"\n\"'=SUM(A1)\"\n\"'@x\"\n\"'+A1\"\n\"-5\"\n\"-2.5\"\n\"-Infinity\"\n\"-0.5\"\n\"-"
         "0.50\"\n"},
        {"apostrophe goes before skipped leading characters",
         result_of({"v"}, {{std::string(" =x")},
                           {std::string("\t\r\n-1")},
                           {std::string("\x01@a")},
                           {std::string("\x7f=b")}}),
         "\"v\"\n\"' =x\"\n\"'\t\r\n-1\"\n\"'\x01@a\"\n\"'\x7f=b\"\n"},
        {"no apostrophe inside or after other characters",
         result_of({"v"}, {{std::string("a-b")},
                           {std::string("x=")},
                           {std::string("\xc2\xa0=nbsp")},
                           {std::string("   ")},
                           {std::string("")}}),
         "\"v\"\n\"a-b\"\n\"x=\"\n\"\xc2\xa0=nbsp\"\n\"   \"\n\"\"\n"},
        {"header follows the same rule", result_of({"+col", "b\"q"}, {}), "\"'+col\",\"b\"\"q\"\n"},
        {"exact values of every kind, binary as hex text",
         result_of({"n", "i", "r", "t", "b"},
                   {{NullCell{}, std::int64_t{42}, 1e-7, std::string("line\nbreak, comma"),
                     BlobCell{3, std::string("a\0\xff", 3)}}}),
         "\"n\",\"i\",\"r\",\"t\",\"b\"\n\"NULL\",\"42\",\"1e-07\",\"line\nbreak, comma\",\"\\x6100ff\"\n"},
        {"a truncated text keeps its suffix", result_of({"t"}, {{limit_cell_text(long_text)}}),
         "\"t\"\n\"" + std::string(kMaxCellTextBytes, 'x') + "… [truncated]\"\n"},
        {"zero rows write only the header", result_of({"a"}, {}), "\"a\"\n"},
        {"no columns write an empty header line", result_of({}, {}), "\n"},
    };
    TempDir dir;
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own file because write_csv refuses a path that already exists.
        const std::string path = dir.file("case-" + std::to_string(index++) + ".csv");
        Result<std::uint64_t> written = write_csv(path, c.result);
        ASSERT_TRUE(written.ok()) << c.name << ": " << written.error().message;
        // The returned count is the number of data rows, not counting the header.
        EXPECT_EQ(*written, c.result.rows.size()) << c.name;
        EXPECT_EQ(read_file(path), c.expected) << c.name;
    }
}

// An existing file is refused with the text of EEXIST and left untouched, and a missing folder
// gives the text of ENOENT.
TEST(WriteCsv, CreatesExclusivelyWithDefaultPermissions) {
    TempDir dir;
    const std::string existing = dir.file("existing.csv");
    std::ofstream(existing) << "keep me";
    Result<std::uint64_t> refused = write_csv(existing, result_of({"a"}, {{std::int64_t{1}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "File exists");
    EXPECT_EQ(read_file(existing), "keep me");

    Result<std::uint64_t> missing_folder = write_csv(dir.file("no/such/folder.csv"), result_of({"a"}, {}));
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().message, "No such file or directory");

    // With umask 022, a file created with mode 0666 ends up 0644. The mask is restored right after
    // the write so later tests see the old one.
    const mode_t saved_mask = ::umask(022);
    const std::string fresh = dir.file("fresh.csv");
    ASSERT_TRUE(write_csv(fresh, result_of({"a"}, {})).ok());
    ::umask(saved_mask);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Each record "\"aaaaaaaaaa\"\n" is 13 bytes and the header "\"c\"\n" is 4. The limit 4 + 39 + 5 =
// 48 holds three records, while a fourth would need 56 bytes, so write_csv must fail there.
TEST(WriteCsv, AWriteErrorStopsAtThatRecordAndKeepsTheEarlierOnes) {
    TempDir dir;
    const std::string path = dir.file("limited.csv");
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({std::string(10, static_cast<char>('a' + i))});
    Result<std::uint64_t> written = [&] {
        // Header (4 bytes) and three records of 13 bytes fit; the fourth record does not.
        FileSizeLimit limit(4 + 3 * 13 + 5);
        return write_csv(path, result_of({"c"}, rows));
    }();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "File too large");
    // Only the first 43 bytes are compared, because up to 5 bytes of the fourth record may sit
    // after them.
    EXPECT_EQ(read_file(path).substr(0, 4 + 3 * 13),
              "\"c\"\n\"aaaaaaaaaa\"\n\"bbbbbbbbbb\"\n\"cccccccccc\"\n");
}

// The expected file is built with append_csv_row from the same rows, so the streamed file must
// match that encoding byte for byte. rows_written counts only rows already written to the file.
TEST(CsvStreamWriter, StreamsWholeTextsThroughTheBufferAndCountsRows) {
    TempDir dir;
    const std::string path = dir.file("all.csv");
    const std::string long_text(kMaxCellTextBytes * 3, 'y');
    Result<CsvStreamWriter> created = CsvStreamWriter::create(path, {"id", "body"});
    ASSERT_TRUE(created.ok());
    CsvStreamWriter writer = std::move(*created);
    std::string expected = "\"id\",\"body\"\n";
    const std::size_t row_count = 60;  // enough to cross the flush size more than once
    for (std::size_t i = 0; i < row_count; ++i) {
        // Even rows carry a text three times kMaxCellTextBytes long and odd rows carry NULL, so
        // the buffer fills in large steps.
        const Row row{static_cast<std::int64_t>(i), i % 2 == 0 ? Cell{long_text} : Cell{NullCell{}}};
        ASSERT_TRUE(writer.write_row(row).ok());
        append_csv_row(expected, row);
    }
    // Before finish, some buffers have already been written but the last rows are still held back.
    EXPECT_GT(writer.rows_written(), 0u) << "full buffers are written while rows arrive";
    EXPECT_LT(writer.rows_written(), row_count);
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(writer.rows_written(), row_count);
    EXPECT_EQ(read_file(path), expected);
    // After finish, the writer refuses further rows.
    EXPECT_FALSE(writer.write_row({std::int64_t{1}}).ok()) << "a finished writer takes no rows";

    // create is exclusive, like write_csv.
    Result<CsvStreamWriter> again = CsvStreamWriter::create(path, {"id"});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "File exists");
}

TEST(CsvStreamWriter, AFailedWriteCountsOnlyCompleteRecordsAndStops) {
    TempDir dir;
    const std::string path = dir.file("limited.csv");
    // Two quotes plus the newline make each record 1,003 bytes.
    const std::string text(1000, 'z');  // a record of 1,003 bytes
    const std::size_t header = 4;
    {
        // The limit holds the header, 100 complete records and 500 bytes of the 101st.
        FileSizeLimit limit(header + 100 * 1003 + 500);
        Result<CsvStreamWriter> created = CsvStreamWriter::create(path, {"c"});
        ASSERT_TRUE(created.ok());
        CsvStreamWriter writer = std::move(*created);
        vesk::Status status;
        std::size_t offered = 0;
        while (status.ok() && offered < 1000) {
            status = writer.write_row({text});
            ++offered;
        }
        if (status.ok()) status = writer.finish();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, "File too large");
        // The 101st record was only partly written, so rows_written stops at 100.
        EXPECT_EQ(writer.rows_written(), 100u);
        // Once a write has failed, both write_row and finish keep failing.
        EXPECT_FALSE(writer.write_row({text}).ok());
        EXPECT_FALSE(writer.finish().ok());
    }
    // The file is exactly at the limit: the partial bytes of the 101st record stay on disk.
    EXPECT_EQ(read_file(path).size(), header + 100 * 1003 + 500);
}

// The writer is destroyed without finish, yet the buffered record still reaches the file.
TEST(CsvStreamWriter, AWriterDroppedWithoutFinishKeepsItsRows) {
    TempDir dir;
    const std::string path = dir.file("cancelled.csv");
    {
        Result<CsvStreamWriter> created = CsvStreamWriter::create(path, {"a"});
        ASSERT_TRUE(created.ok());
        ASSERT_TRUE(created->write_row({std::int64_t{7}}).ok());
    }
    EXPECT_EQ(read_file(path), "\"a\"\n\"7\"\n");
}

}  // namespace
}  // namespace db_client
