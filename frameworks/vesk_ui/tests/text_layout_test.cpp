// The text layout's blocks: a line longer than one block wraps exactly where the whole line wraps, before and
// after an edit in its first block.
#include "vesk_ui/edit/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_ui/edit/text_diff.h"
#include "vesk_ui/text.h"

namespace vesk_ui::edit {
namespace {

constexpr double kWrapWidth = 480;

/// Words of varied length, so a cut at a fixed byte count rarely falls on a wrap point.
std::string long_line(std::size_t bytes) {
    static const char* const kWords[] = {
        "select", "a",   "customer_name", "from", "orders",    "where", "id",   "=",
        "42",     "and", "status",        "<>",   "'shipped'", "or",    "total"};
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += kWords[(i * 7) % std::size(kWords)];
        text += ' ';
    }
    text.resize(bytes);
    return text;
}

/// The visual line starts of a layout, read line by line from the top.
std::vector<std::size_t> line_starts(TextLayout& layout, std::string_view text) {
    std::vector<std::size_t> starts;
    const double line = layout.line_height();
    const double height = layout.content_height(text);
    for (double y = line / 2; y < height; y += line) starts.push_back(layout.hit_test(text, {0, y}));
    return starts;
}

/// The visual line starts Pango gives the whole text shaped at once.
std::vector<std::size_t> reference_starts(const TextRenderer& renderer, std::string_view text) {
    const auto shaped = renderer.shape(text, TextStyle::mono(13), kWrapWidth, TextWrap::Word);
    std::vector<std::size_t> starts;
    const double line = shaped->size().height / shaped->line_count();
    for (int k = 0; k < shaped->line_count(); ++k) starts.push_back(shaped->hit_test({0, (k + 0.5) * line}));
    return starts;
}

TEST(TextLayout, ALineLongerThanABlockWrapsWhereTheWholeLineWraps) {
    TextRenderer renderer;
    TextLayout layout;
    layout.set_renderer(&renderer);
    LayoutOptions options;
    options.style = TextStyle::mono(13);
    options.wrap_width = kWrapWidth;
    layout.set_options(options);

    std::string text = long_line(6000);
    ASSERT_GT(text.size(), 2 * TextLayout::kMaxBlockBytes);
    layout.reset(text);
    ASSERT_GT(layout.block_count(), 2u);
    EXPECT_EQ(line_starts(layout, text), reference_starts(renderer, text));

    // Typing in the first block re-cuts it; the rest of the line still wraps as a whole.
    const std::string before = text;
    text.insert(10, "xyz ");
    layout.apply_change(text, diff_texts(before, text));
    EXPECT_EQ(line_starts(layout, text), reference_starts(renderer, text));

    // The caret at the end of the line sits on the last visual line, as in the whole line.
    const std::vector<std::size_t> reference = reference_starts(renderer, text);
    const double line = layout.line_height();
    EXPECT_NEAR(layout.caret_rect(text, text.size()).y0, (reference.size() - 1) * line, line / 2);
}

TEST(TextLayout, CrLfIsOneLineBreakBeforeAndAfterEdits) {
    TextRenderer renderer;
    TextLayout layout;
    layout.set_renderer(&renderer);
    LayoutOptions options;
    options.style = TextStyle::mono(13);
    layout.set_options(options);
    const double line = layout.line_height();

    std::string text = "SELECT 1\r\nFROM t\r\n";
    layout.reset(text);
    EXPECT_EQ(layout.block_count(), 3u);
    EXPECT_NEAR(layout.content_height(text), 3 * line, 0.5) << "no blank line for the CR";
    EXPECT_EQ(layout.move_grapheme(text, 8, true), 10u);
    EXPECT_EQ(layout.move_grapheme(text, 10, false), 8u);
    EXPECT_EQ(layout.line_at(text, 3), (std::pair<std::size_t, std::size_t>{0, 10}));

    // Edits on either side of a CR LF and to the break itself re-cut the blocks right.
    struct Edit {
        std::size_t at;
        std::size_t remove;
        const char* insert;
    };
    const Edit edits[] = {{8, 0, "0"}, {9, 0, "x"}, {18, 1, ""}, {8, 1, ""}, {0, 0, "\r\n"}};
    for (const Edit& e : edits) {
        const std::string before = text;
        text.replace(e.at, e.remove, e.insert);
        layout.apply_change(text, diff_texts(before, text));
        TextLayout fresh;
        fresh.set_renderer(&renderer);
        fresh.set_options(options);
        fresh.reset(text);
        EXPECT_EQ(layout.block_count(), fresh.block_count()) << text;
        EXPECT_NEAR(layout.content_height(text), fresh.content_height(text), 0.5) << text;
        for (std::size_t offset = 0; offset <= text.size(); ++offset) {
            EXPECT_EQ(layout.move_grapheme(text, offset, true), fresh.move_grapheme(text, offset, true))
                << text;
        }
    }
}

}  // namespace
}  // namespace vesk_ui::edit
