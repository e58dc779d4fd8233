// Saving one value to a file of its own.
#include "db/value_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/server_test_support.h"

namespace db_client {
namespace {

// Each case pairs a cell with the bytes its value file would hold; nullopt means the cell offers
// no file at all, as for NULL and for values that reached the client cut short.
TEST(ValueFile, TheBytesAreTheValueAndCutOrNullValuesHaveNone) {
    struct Case {
        const char* name;
        Cell cell;
        std::optional<std::string> bytes;
    };
    // The length 10 is passed so the embedded zero byte, and the byte after it, stay in the string
    // instead of ending it.
    const std::string png("\x89PNG\r\n\x1a\n\x00\x01", 10);
    // The cut blob declares 20,000 bytes but holds only 16,384, and the cut text goes through
    // limit_cell_text, so neither has a complete value to save.
    const std::vector<Case> cases{
        {"blob bytes as held", BlobCell{png.size(), png}, png},
        {"text as UTF-8", std::string("héllo\n"), std::string("héllo\n")},
        {"real at full precision", 0.1234567, std::string("0.1234567")},
        {"integer", std::int64_t{-12}, std::string("-12")},
        {"NULL", NullCell{}, std::nullopt},
        {"cut blob", BlobCell{20'000, std::string(16'384, 'x')}, std::nullopt},
        {"cut text", limit_cell_text(std::string(20'000, 'y')), std::nullopt},
    };
    for (const Case& test : cases) EXPECT_EQ(value_file_bytes(test.cell), test.bytes) << test.name;
}

// The file must be new: a second write to the same path fails with the "File exists" text and
// leaves the first four bytes in place.
TEST(ValueFile, WritesANewFileAndNeverOverwrites) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / testing::unique_name("dbc_value_");
    std::filesystem::create_directories(dir);
    // A zero byte, 0xff and a newline show the bytes are written as given, with no text
    // translation.
    const std::string bytes("\x00\xff\x41\n", 4);
    auto written = write_value_file(dir / "value.bin", bytes);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(*written, 4u);
    std::ifstream in(dir / "value.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    auto again = write_value_file(dir / "value.bin", "other");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "File exists");
    EXPECT_EQ(std::filesystem::file_size(dir / "value.bin"), 4u);
    // A missing parent directory is an error, not created on the way.
    EXPECT_FALSE(write_value_file(dir / "missing" / "value.bin", bytes).ok());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace db_client
