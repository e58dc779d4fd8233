// The line index that converts between byte offsets and code point positions, checked against counting the
// whole text after random edits; and the splices an edit buffer records, replayed on a copy of the text.
#include "vesk_ui/edit/line_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vesk_ui/edit/edit_buffer.h"

namespace vesk_ui::edit {
namespace {

// Pieces of 1 to 4 bytes, line breaks among them, so lines and code points both vary.
constexpr std::string_view kPieces[] = {"a",   "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\n\n"};

std::string random_text(std::mt19937& rng, int pieces) {
    std::string text;
    for (int i = 0; i < pieces; ++i) text += kPieces[rng() % std::size(kPieces)];
    return text;
}

std::size_t random_boundary(std::mt19937& rng, std::string_view text) {
    return vesk::utf8::floor_to_boundary(text, rng() % (text.size() + 1));
}

void expect_matches(const LineIndex& index, std::string_view text) {
    ASSERT_EQ(index.bytes().value, text.size());
    ASSERT_EQ(index.code_points().value, vesk::utf8::count(text));
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    ASSERT_EQ(index.line_count(), lines);
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        const std::size_t floor = vesk::utf8::floor_to_boundary(text, offset);
        ASSERT_EQ(index.code_point_of(text, Bytes{offset}).value, vesk::utf8::count(text.substr(0, floor)))
            << offset;
    }
    for (std::size_t position = 0; position <= vesk::utf8::count(text) + 1; ++position) {
        ASSERT_EQ(index.byte_of(text, CodePoints{position}).value, vesk::utf8::byte_offset(text, position))
            << position;
    }
}

TEST(LineIndex, ConvertsPositionsAsCountingTheWholeTextAfterRandomEdits) {
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(static_cast<unsigned>(seed));
        // Long enough that the lines span several chunks.
        std::string text = random_text(rng, seed == 1 ? 20 : 3000);
        LineIndex index;
        index.reset(text);
        expect_matches(index, text);
        for (int step = 0; step < 60; ++step) {
            const std::size_t a = random_boundary(rng, text);
            const std::size_t b = random_boundary(rng, text);
            const std::size_t start = std::min(a, b);
            // Mostly small edits, now and then a big cut or paste across many lines.
            const std::size_t end = step % 10 == 0 ? std::max(a, b) : std::min(std::max(a, b), start + 8);
            const std::string inserted =
                random_text(rng, step % 10 == 5 ? 1200 : static_cast<int>(rng() % 4));
            text.replace(start, end - start, inserted);
            index.apply(text, TextChange{start, end, start + inserted.size(), start});
            if (step % 15 == 0 || seed == 1) expect_matches(index, text);
        }
        expect_matches(index, text);
    }
}

std::string replayed(std::string_view start, const std::vector<Splice>& splices) {
    std::u32string text = *vesk::utf8::decode(start);
    for (const Splice& splice : splices) {
        text.replace(splice.position.value, splice.removed.value, *vesk::utf8::decode(splice.inserted));
    }
    std::string out;
    for (const char32_t cp : text) vesk::utf8::append(out, cp);
    return out;
}

TEST(LineIndex, TheEditBufferRecordsEveryEditAsTheSpliceMade) {
    EditBuffer buffer;
    buffer.reset("caf\xC3\xA9\nline two\n", 0);
    buffer.record_outgoing(true);
    std::string start = buffer.text();
    buffer.replace(5, 5, "\xE2\x82\xAC", EditKind::Typing);  // after "café"
    buffer.replace(0, 1, "C", EditKind::Other);
    buffer.replace(6, 11, "", EditKind::DeleteBackward);  // across the line break
    buffer.undo();
    buffer.redo();
    EXPECT_EQ(buffer.outgoing().front(), (Splice{CodePoints{4}, CodePoints{0}, "\xE2\x82\xAC"}));
    EXPECT_EQ(buffer.outgoing().size(), 5u);
    EXPECT_EQ(replayed(start, buffer.outgoing()), buffer.text());

    // An edit from elsewhere is adopted, not recorded; the next local one is recorded in its coordinates.
    buffer.clear_outgoing();
    start = buffer.text();
    buffer.adopt_splice(CodePoints{0}, CodePoints{0}, "-- ");
    EXPECT_TRUE(buffer.outgoing().empty());
    EXPECT_TRUE(buffer.text().starts_with("-- C"));
    start = buffer.text();
    buffer.replace(3, 3, "\xF0\x9F\x98\x80", EditKind::Typing);
    buffer.reset("new", 3);
    EXPECT_EQ(replayed(start, buffer.outgoing()), "new");
    EXPECT_EQ(buffer.outgoing().back(),
              (Splice{CodePoints{0}, CodePoints{vesk::utf8::count(start) + 1}, "new"}));
}

}  // namespace
}  // namespace vesk_ui::edit
