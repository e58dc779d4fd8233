// Results grid: sizing, sorting, scrolling, hit tests, drawing and the accessibility rows.
#include "views/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vesk_ui/surface.h"
#include "views/data_view_palette.h"

namespace db_client {
namespace {

using vesk_ui::Rect;
using vesk_ui::Scene;
namespace cmd = vesk_ui::cmd;

// Marks the result as returning rows; returns_rows decides the empty-result message checked
// further on.
QueryResult make_result(std::vector<std::string> columns, std::vector<Row> rows) {
    QueryResult result;
    result.columns = std::move(columns);
    result.rows = std::move(rows);
    result.returns_rows = true;
    return result;
}

// One single-column result whose rows are `cells`.
QueryResult column_of(std::vector<Cell> cells) {
    // Each cell becomes a one-cell row under the single column "v".
    std::vector<Row> rows;
    for (Cell& cell : cells) rows.push_back(Row{std::move(cell)});
    return make_result({"v"}, std::move(rows));
}

// Keeps draw order, which tests rely on when they index lines[3] or bars[1].
template <typename T>
std::vector<const T*> commands_of(const Scene& scene) {
    std::vector<const T*> out;
    for (const auto& command : scene.commands()) {
        if (const auto* c = std::get_if<T>(&command)) out.push_back(c);
    }
    return out;
}

std::vector<std::string> texts_of(const Scene& scene) {
    std::vector<std::string> out;
    for (const cmd::Text* t : scene.texts()) out.push_back(t->text);
    return out;
}

// Needs an exact match on both rectangle and colour; a fill of the same colour with other bounds
// does not count.
bool has_fill(const Scene& scene, const Rect& rect, vesk_ui::Color color) {
    for (const cmd::FillRect* f : commands_of<cmd::FillRect>(scene)) {
        if (f->rect == rect && f->color == color) return true;
    }
    return false;
}

class GridTest : public ::testing::Test {
  protected:
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();
    // The palette is derived from the same light theme the grid draws with, so colours compare
    // exactly.
    DataViewPalette palette = DataViewPalette::from_theme(theme);

    // rect is set before reset_for_result, which then sizes the columns from the result's measured
    // text.
    GridView grid_for(const QueryResult& result, Rect rect = {0, 0, 800, 400}) {
        GridView grid;
        grid.rect = rect;
        grid.reset_for_result(result, text);
        return grid;
    }
    // Each draw goes into a fresh scene so commands from earlier draws never mix in.
    Scene draw(const GridView& grid, const QueryResult& result, vesk_ui::Transform transform = {}) {
        Scene scene;
        grid.draw(scene, transform, text, theme, result);
        return scene;
    }
    // Measures at size 13, the size the auto-size expectations are written against.
    double width(const std::string& s) const { return text.measure(s, 13).width; }
};

// ---- Palette ----------------------------------------------------------------------------------------

TEST_F(GridTest, PaletteDerivesEveryEntryFromTheTheme) {
    using vesk_ui::Color;
    using vesk_ui::paint::mix;
    using vesk_ui::paint::with_alpha;
    // Both themes are checked, so an entry hard-wired to one theme's colour would fail in the
    // other.
    for (const vesk_ui::Theme& t : {vesk_ui::Theme::light(), vesk_ui::Theme::dark()}) {
        const vesk_ui::Colors& c = t.colors;
        const DataViewPalette p = DataViewPalette::from_theme(t);
        EXPECT_EQ(p.header, mix(c.surface_raised, Color::black(), 0.10f));
        EXPECT_EQ(p.stripe, with_alpha(c.tint, 8));
        EXPECT_EQ(p.line, c.outline);
        EXPECT_EQ(p.null_text, with_alpha(c.text_muted, 150));
        EXPECT_EQ(p.number_text, mix(c.text, c.accent, 0.25f));
        EXPECT_EQ(p.sunken, mix(c.surface, Color::black(), 0.08f));
        EXPECT_EQ(p.surface, c.surface);
        EXPECT_EQ(p.selection, with_alpha(c.primary, 60));
        EXPECT_EQ(p.hover, with_alpha(c.tint, 18));
        // Alpha 8 out of 255 is stored as a float, 8/255.
        EXPECT_FLOAT_EQ(p.stripe.a, 8 / 255.0f);
    }
}

// ---- Metrics and auto-sizing ------------------------------------------------------------------------

TEST_F(GridTest, MetricsFollowTheMeasuredLineHeightWithMinimums) {
    GridView grid;
    grid.update_metrics(text);
    // Row height is the line height of "Ag" at 13 plus 8, with a floor of 26; the header adds 12,
    // with a floor of 30. A 15-pixel line gives 23 and 27, raised to 26 and 30.
    const double h = text.measure("Ag", 13).height;
    EXPECT_DOUBLE_EQ(grid.row_height, std::max(h + 8, 26.0));
    EXPECT_DOUBLE_EQ(grid.header_height, std::max(h + 12, 30.0));
    EXPECT_GE(grid.row_height, 26.0);
    EXPECT_GE(grid.header_height, 30.0);
}

// Widths come from measured text: a header adds 36, a cell adds 20 (10 padding each side), the
// floor is 70, and cell-driven widths are capped at 360. A cell counts only its first 40
// characters, and a column's longest value counts even far from the sampled rows.
TEST_F(GridTest, AutoSizingUsesHeadersRowsSpreadOverTheResultAndEachColumnsLongestValueCappedAt360) {
    const std::string wide_header(60, 'H');  // wider than 360 on its own
    const std::string forty(40, 'x');
    const std::string long_cell = forty + std::string(160, 'y');  // only its first 40 characters count
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(Row{std::int64_t{1}, std::string("ab"), std::string("c"), NullCell{}});
    rows[0][2] = long_cell;
    // Far past the first rows and off the spread sample's rows: the longest value of its column.
    rows[371][3] = std::string("a_wider_value_seen_late");
    QueryResult result = make_result({"id", "a_rather_long_column_name", wide_header, "short"}, rows);
    result.rows[1] = Row{std::int64_t{2}};  // a short row sizes only the columns it has

    const GridView grid = grid_for(result);
    ASSERT_EQ(grid.column_widths.size(), 4u);
    // Both "id" + 36 and "1" + 20 fall below 70, so the floor applies.
    EXPECT_DOUBLE_EQ(grid.column_widths[0], 70.0);  // "id" and "1" both fit the minimum
    EXPECT_DOUBLE_EQ(grid.column_widths[1], std::max(width("a_rather_long_column_name") + 36, 70.0));
    const double header_driven = width(wide_header) + 36;
    ASSERT_GT(header_driven, 360.0);
    const double cell_driven = width(forty) + 20;
    // Glyph widths depend on the font, so the branch covers both outcomes: when the 40-character
    // cell beats the oversized header, the 360 cap applies; otherwise the header's width stands
    // uncapped.
    if (cell_driven > header_driven) {
        EXPECT_DOUBLE_EQ(grid.column_widths[2], 360.0);
    } else {
        EXPECT_DOUBLE_EQ(grid.column_widths[2], header_driven);  // header-driven widths have no cap
    }
    // The value at row 371 sets column 3's width, which comes out wider than "short" + 36.
    EXPECT_DOUBLE_EQ(grid.column_widths[3], std::max(width("a_wider_value_seen_late") + 20, 70.0))
        << "the longest value sizes its column wherever it is";
    EXPECT_GT(grid.column_widths[3], std::max(width("short") + 36, 70.0));
}

TEST_F(GridTest, ACellWiderThanAVeryWideHeaderNarrowsTheColumnTo360) {
    // When a cell, not the header, drives the width, the cap applies, so the column ends narrower
    // than its header at 360.
    const std::string header(100, 'i');  // narrow glyphs: a header a little wider than 360
    const std::string cell(40, 'W');
    const QueryResult result = make_result({header}, {Row{cell}});
    ASSERT_GT(width(header) + 36, 360.0);
    ASSERT_GT(width(cell) + 20, width(header) + 36);
    EXPECT_DOUBLE_EQ(grid_for(result).column_widths[0], 360.0);
}

TEST_F(GridTest, ResetScrollsHomeAndKeepsSortAndHover) {
    // Values 3, 1, 2 are sorted descending and then reset with the same result: the scroll goes
    // back to zero, the sort and the hovered row stay, and the order is rebuilt as rows 0, 2, 1
    // (3, 2, 1).
    const QueryResult result = column_of({std::int64_t{3}, std::int64_t{1}, std::int64_t{2}});
    GridView grid = grid_for(result, {0, 0, 50, 400});
    grid.first_row = 2;
    grid.scroll_x = 15;
    grid.hovered_row = 1;
    grid.toggle_sort(0, result);
    grid.toggle_sort(0, result);  // descending
    grid.reset_for_result(result, text);
    EXPECT_EQ(grid.first_row, 0u);
    EXPECT_EQ(grid.scroll_x, 0.0);
    EXPECT_EQ(grid.sort_column, 0u);
    EXPECT_FALSE(grid.sort_ascending);
    EXPECT_EQ(grid.hovered_row, 1u);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{0, 2, 1}));
}

// ---- Sorting ----------------------------------------------------------------------------------------

struct SortCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::size_t> ascending;
    std::vector<std::size_t> descending;
};

TEST_F(GridTest, SortOrdersNullsNumbersAndTextStably) {
    // Equal values keep fetch order in both directions, so descending is not the reverse of
    // ascending. In the first case, missing cells (rows 2 and 5) come before NULLs (1 and 4)
    // ascending, and descending ends with 1, 4, 2, 5. Text against a number compares the bytes of
    // their display texts: "10" < "9" < "Apple". The blob of 10 bytes displays the same as "«10
    // bytes»", so the two keep fetch order. Lower-cased UTF-8 bytes put "zeta" before "éclair" and
    // "ωmega".
    const std::vector<SortCase> cases = {
        {"nulls and missing cells first ascending, last descending",
         {Row{std::int64_t{2}}, Row{NullCell{}}, Row{}, Row{std::int64_t{1}}, Row{NullCell{}}, Row{}},
         {2, 5, 1, 4, 3, 0},
         {0, 3, 1, 4, 2, 5}},
        {"integers and reals compare numerically",
         {Row{std::int64_t{10}}, Row{9.5}, Row{std::int64_t{-3}}, Row{10.0}},
         {2, 1, 0, 3},
         {0, 3, 1, 2}},
        {"text ignores case and keeps fetch order among equals",
         {Row{std::string("b")}, Row{std::string("A")}, Row{std::string("a")}, Row{std::string("B")}},
         {1, 2, 0, 3},
         {0, 3, 1, 2}},
        {"text against a number compares display texts",
         {Row{std::string("9")}, Row{std::int64_t{10}}, Row{std::string("Apple")}},
         {1, 0, 2},
         {2, 0, 1}},
        {"lower-casing covers non-ASCII letters",
         {Row{std::string("ÉCLAIR")}, Row{std::string("éclair")}, Row{std::string("Ωmega")},
          Row{std::string("zeta")}},
         {3, 0, 1, 2},
         {2, 0, 1, 3}},
        {"a proper prefix sorts first",
         {Row{std::string("abc")}, Row{std::string("ab")}, Row{std::string("Abcd")}},
         {1, 0, 2},
         {2, 0, 1}},
        {"blobs compare by their display text",
         {Row{BlobCell{5, {}}}, Row{std::string("«10 bytes»")}, Row{BlobCell{10, {}}}},
         {1, 2, 0},
         {0, 1, 2}},
        {"NaN equals every number and moves nothing",
         {Row{std::nan("")}, Row{std::int64_t{1}}},
         {0, 1},
         {0, 1}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryResult result = make_result({"v"}, c.rows);
        GridView grid = grid_for(result);
        // The first toggle sorts ascending and the second descending on the same column.
        grid.toggle_sort(0, result);
        EXPECT_EQ(grid.row_order, c.ascending);
        grid.toggle_sort(0, result);
        EXPECT_EQ(grid.row_order, c.descending);
    }
}

TEST_F(GridTest, FullLowerCasingFoldsDottedCapitalIAndFinalSigma) {
    // "İ" lowers to "i" + U+0307 (bytes 69 CC 87), which sorts after "iz"; a simple mapping would give "i".
    // A capital sigma ending a word lowers to the final sigma U+03C2 (CF 82), which sorts before the medial
    // sigma U+03C3 (CF 83); the upper-case word then equals the lower-case one and keeps its fetch order.
    const QueryResult result = make_result(
        {"v"},
        {Row{std::string("\u0130")}, Row{std::string("iz")}, Row{std::string("\u039f\u0394\u039f\u03a3")},
         Row{std::string("\u03bf\u03b4\u03bf\u03c2")}, Row{std::string("\u03bf\u03b4\u03bf\u03c3")}});
    GridView grid = grid_for(result);
    grid.toggle_sort(0, result);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{1, 0, 2, 3, 4}));
}

// A third toggle on the same column returns to ascending rather than clearing the sort.
TEST_F(GridTest, HeaderClicksCycleDirectionAndAnotherColumnStartsAscending) {
    const QueryResult result = make_result(
        {"n", "s"}, {Row{std::int64_t{2}, std::string("x")}, Row{std::int64_t{1}, std::string("z")},
                     Row{std::int64_t{3}, std::string("y")}});
    GridView grid = grid_for(result);
    grid.first_row = 1;
    grid.scroll_x = 3;
    grid.toggle_sort(0, result);
    EXPECT_TRUE(grid.sort_ascending);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{1, 0, 2}));
    grid.toggle_sort(0, result);
    EXPECT_FALSE(grid.sort_ascending);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{2, 0, 1}));
    grid.toggle_sort(0, result);
    EXPECT_TRUE(grid.sort_ascending);
    grid.toggle_sort(0, result);
    // A new column always starts ascending, even right after a descending sort: by "s", x, y, z
    // are rows 0, 2, 1.
    grid.toggle_sort(1, result);
    EXPECT_EQ(grid.sort_column, 1u);
    EXPECT_TRUE(grid.sort_ascending);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(grid.first_row, 1u);  // sorting does not scroll
    EXPECT_EQ(grid.scroll_x, 3.0);
}

TEST_F(GridTest, ASortColumnBeyondTheResultKeepsItsOrderAndShowsNoArrow) {
    // A sort on column 1 is dropped because the new result's column names differ.
    const QueryResult wide = make_result({"a", "b"}, {Row{std::int64_t{1}, std::int64_t{2}}});
    GridView grid = grid_for(wide);
    grid.toggle_sort(1, wide);
    const QueryResult narrow = column_of({std::int64_t{3}, std::int64_t{1}, std::int64_t{2}});
    grid.reset_for_result(narrow, text);
    EXPECT_EQ(grid.sort_column, std::nullopt) << "other columns drop the sort";
    // A sort column forced past the only column leaves fetch order, and no header draws an arrow.
    grid.sort_column = 1;
    grid.rebuild_row_order(narrow);
    EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{0, 1, 2}));
    const Scene scene = draw(grid, narrow);
    for (const std::string& t : texts_of(scene)) {
        EXPECT_EQ(t.find("▲"), std::string::npos) << t;
    }
}

// ---- Scrolling --------------------------------------------------------------------------------------

TEST_F(GridTest, RowScrollingClampsToTheLastFullPage) {
    GridView grid;
    // The height is 30 + 260 + 5, which holds ten whole rows, so with 25 rows first_row is at most
    // 25 - 10 = 15.
    grid.rect = {0, 0, 300, 30 + 26 * 10 + 5};  // ten whole rows fit
    ASSERT_EQ(grid.visible_row_count(), 10u);
    struct Step {
        std::int64_t delta;
        std::uint64_t total;
        std::size_t expected;
    };
    // Steps accumulate: 0+3=3; +100 clamps to 15; -4 gives 11; -100 clamps to 0; eight rows fit on
    // one page, so 0. The int64 extremes clamp without overflowing.
    const std::vector<Step> steps = {
        {3, 25, 3},
        {100, 25, 15},
        {-4, 25, 11},
        {-100, 25, 0},
        {5, 8, 0},
        {std::numeric_limits<std::int64_t>::max(), 25, 15},
        {std::numeric_limits<std::int64_t>::min(), 25, 0},
    };
    for (const Step& s : steps) {
        grid.scroll_rows(s.delta, s.total);
        EXPECT_EQ(grid.first_row, s.expected) << "delta " << s.delta << " total " << s.total;
    }
}

TEST_F(GridTest, HorizontalScrollingClampsToTheContent) {
    GridView grid;
    // The view is 300 wide and the content 450, so scroll_x is clamped to 0..150. NaN leaves it
    // unchanged, and 100 of content allows no scroll at all.
    grid.rect = {10, 0, 310, 200};
    grid.column_widths = {200, 250};  // 150 beyond the grid
    grid.scroll_horizontally(100);
    EXPECT_EQ(grid.scroll_x, 100.0);
    grid.scroll_horizontally(500);
    EXPECT_EQ(grid.scroll_x, 150.0);
    grid.scroll_horizontally(std::nan(""));
    EXPECT_EQ(grid.scroll_x, 150.0);
    grid.scroll_horizontally(-1000);
    EXPECT_EQ(grid.scroll_x, 0.0);
    grid.column_widths = {100};
    grid.scroll_horizontally(40);
    EXPECT_EQ(grid.scroll_x, 0.0);
}

// ---- Hit tests --------------------------------------------------------------------------------------

TEST_F(GridTest, HeaderHitWalksScrolledColumns) {
    GridView grid;
    // Columns span x 100..180, 180..300 and 300..390, and the header band spans y 50..80; each
    // column's start is inclusive. After a 50-pixel scroll, column 0 covers 50..130, so 130
    // already hits column 1.
    grid.rect = {100, 50, 400, 300};
    grid.column_widths = {80, 120, 90};
    EXPECT_EQ(grid.header_hit(100, 50), 0u);
    EXPECT_EQ(grid.header_hit(179.9, 79.9), 0u);
    EXPECT_EQ(grid.header_hit(180, 60), 1u);
    EXPECT_EQ(grid.header_hit(389, 60), 2u);
    EXPECT_EQ(grid.header_hit(391, 60), std::nullopt);  // right of the last column
    EXPECT_EQ(grid.header_hit(150, 80), std::nullopt);  // below the header band
    EXPECT_EQ(grid.header_hit(99, 60), std::nullopt);   // left of the grid
    grid.scroll_x = 50;
    EXPECT_EQ(grid.header_hit(100, 60), 0u);
    EXPECT_EQ(grid.header_hit(130, 60), 1u);
    // Column 2 now reaches 450 but is cut at the grid's right edge, 400, which still hits; 400.5
    // does not.
    grid.column_widths = {80, 120, 200};
    EXPECT_EQ(grid.header_hit(400, 60), 2u);  // the right edge itself still counts
    EXPECT_EQ(grid.header_hit(400.5, 60), std::nullopt);
}

TEST_F(GridTest, RowHitCountsWholeVisibleBandsFromTheFirstRow) {
    GridView grid;
    // Rows occupy y 30..134 in 26-pixel bands, and the 10-pixel strip below is not a row. The
    // result is first_row plus the band index, and none once that passes the last of the six rows.
    grid.rect = {0, 0, 300, 30 + 26 * 4 + 10};  // four whole rows and a partial strip
    grid.row_order = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(grid.row_hit(10, 29), std::nullopt);  // header
    EXPECT_EQ(grid.row_hit(10, 30), 0u);
    EXPECT_EQ(grid.row_hit(10, 30 + 26 * 3 + 25), 3u);
    EXPECT_EQ(grid.row_hit(10, 30 + 26 * 4 + 1), std::nullopt);  // the partial strip is not a row
    EXPECT_EQ(grid.row_hit(301, 40), std::nullopt);
    grid.first_row = 3;
    EXPECT_EQ(grid.row_hit(10, 30), 3u);
    EXPECT_EQ(grid.row_hit(10, 30 + 26 * 2 + 1), 5u);
    EXPECT_EQ(grid.row_hit(10, 30 + 26 * 3 + 1), std::nullopt);  // beyond the rows
}

// ---- Drawing ----------------------------------------------------------------------------------------

TEST_F(GridTest, AResultWithoutColumnsDrawsOnlyTheBackgroundAndOneMessage) {
    // A result with no columns draws exactly two commands: the background and a message 16 pixels
    // inside the rect's corner, whose text depends on returns_rows.
    for (bool returns_rows : {true, false}) {
        QueryResult result;
        result.returns_rows = returns_rows;
        const Rect rect{20, 40, 520, 340};
        const Scene scene = draw(grid_for(result, rect), result);
        ASSERT_EQ(scene.commands().size(), 2u);
        EXPECT_TRUE(has_fill(scene, rect, palette.surface));
        const cmd::Text* message = scene.texts().at(0);
        EXPECT_EQ(message->text, returns_rows ? "Query returned no columns." : "Statement executed.");
        EXPECT_EQ(message->origin, (vesk_ui::Point{36, 56}));
        EXPECT_EQ(message->style.size, 14);
        EXPECT_EQ(message->color, theme.colors.text_muted);
    }
}

TEST_F(GridTest, ColumnsWithoutRowsDrawHeaderLinesAndBorder) {
    const QueryResult result = make_result({"id", "name"}, {});
    const Rect rect{0, 0, 600, 300};
    const GridView grid = grid_for(result, rect);
    const Scene scene = draw(grid, result);
    EXPECT_EQ(texts_of(scene), (std::vector<std::string>{"id", "name"}));
    EXPECT_TRUE(has_fill(scene, {0, 0, 600, grid.header_height}, palette.header));
    const auto lines = commands_of<cmd::Line>(scene);
    ASSERT_EQ(lines.size(), 4u);  // two column separators, the gutter's edge and the header's underline
    // Column separators run from the top down to the last whole row's bottom, or the grid's bottom
    // if that is nearer.
    const double rows_bottom =
        std::min(grid.header_height + grid.row_height * grid.visible_row_count(), 300.0);
    const double gutter = grid.gutter_width;
    EXPECT_EQ(lines[0]->from, (vesk_ui::Point{gutter + grid.column_widths[0], 0}));
    EXPECT_EQ(lines[0]->to, (vesk_ui::Point{gutter + grid.column_widths[0], rows_bottom}));
    EXPECT_EQ(lines[0]->color, palette.line);
    EXPECT_EQ(lines[2]->from, (vesk_ui::Point{gutter, 0}));
    // The fourth line is the header underline: 1.5 wide, in an edge colour over the header fill,
    // ending at the content's right edge.
    EXPECT_EQ(lines[3]->width, 1.5);
    EXPECT_EQ(lines[3]->color, vesk_ui::surface::edge_on(palette.header));
    EXPECT_EQ(lines[3]->to.x, gutter + grid.content_width());
    const auto strokes = commands_of<cmd::StrokeRect>(scene);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->rect, rect);
    EXPECT_EQ(strokes[0]->color, theme.colors.outline);
    // Everything but the background, scrollbar and border sits inside a clip layer on the grid; headers
    // and cells inside a second one right of the gutter.
    const auto layers = commands_of<cmd::PushLayer>(scene);
    // The two clip layers are pushed and popped in balance, so none stays open after drawing.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->clip, rect);
    EXPECT_EQ(layers[1]->clip, (Rect{gutter, 0, 600, 300}));
    EXPECT_EQ(scene.open_layers(), 0);
}

TEST_F(GridTest, CellsAreCutAfterSixtyCharactersAndColouredByKind) {
    // Truncation counts characters, not bytes: 59 'a' plus 'é' is 60 characters and drawn whole,
    // while 61 characters are drawn as the first 57 plus an ellipsis.
    const std::string sixty = std::string(59, 'a') + "é";
    const std::string sixty_one = std::string(60, 'b') + "c";
    const QueryResult result = make_result({"t", "n"}, {Row{sixty, std::int64_t{42}}, Row{sixty_one, 2.5},
                                                        Row{NullCell{}}, Row{BlobCell{3, {}}, NullCell{}}});
    const Scene scene = draw(grid_for(result), result);
    ASSERT_NE(scene.find_text(sixty), nullptr);
    const cmd::Text* cut = scene.find_text(std::string(57, 'b') + "…");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->color, theme.colors.text);
    EXPECT_EQ(scene.find_text("42")->color, palette.number_text);
    EXPECT_EQ(scene.find_text("2.5")->color, palette.number_text);
    EXPECT_EQ(scene.find_text("«3 bytes»")->color, theme.colors.text);
    int nulls = 0;
    for (const cmd::Text* t : scene.texts()) {
        if (t->text == "NULL") {
            EXPECT_EQ(t->color, palette.null_text);
            ++nulls;
        }
    }
    // Row 2 has a NULL and a missing second cell, and row 3 has a second NULL; all three are drawn
    // as "NULL" in the null colour.
    EXPECT_EQ(nulls, 3);  // two real NULLs and one missing cell
}

TEST_F(GridTest, NumbersAreRightAlignedAndTextIsLimitedToTheColumn) {
    const QueryResult result = make_result({"label", "amount"}, {Row{std::string("x"), std::int64_t{12345}}});
    const GridView grid = grid_for(result, {10, 20, 610, 320});
    // The translate of (5, 7) shifts every origin. A number sits 10 inside its column's right
    // edge; text and headers sit 10 inside the left edge.
    const Scene scene = draw(grid, result, vesk_ui::Transform::translate(5, 7));
    const double left = 10 + grid.gutter_width;
    const double right = left + grid.column_widths[0] + grid.column_widths[1];
    const cmd::Text* number = scene.find_text("12345");
    ASSERT_NE(number, nullptr);
    EXPECT_DOUBLE_EQ(number->origin.x, right - 10 - number->size.width + 5);
    // Every cell limits its text to the column width minus 20, right-aligned numbers included.
    EXPECT_EQ(number->max_width, grid.column_widths[1] - 20) << "numbers stay inside their cell too";
    const double top = 20 + grid.header_height;
    EXPECT_DOUBLE_EQ(number->origin.y, top + (grid.row_height - number->size.height) / 2 + 7);
    const cmd::Text* label = scene.find_text("x");
    EXPECT_DOUBLE_EQ(label->origin.x, left + 10 + 5);
    EXPECT_EQ(label->max_width, grid.column_widths[0] - 20);
    const cmd::Text* header = scene.find_text("amount");
    EXPECT_DOUBLE_EQ(header->origin.x, left + grid.column_widths[0] + 10 + 5);
    EXPECT_DOUBLE_EQ(header->origin.y, 20 + (grid.header_height - header->size.height) / 2 + 7);
}

TEST_F(GridTest, StripesAndHoverFillOnlyTheirBands) {
    std::vector<Cell> cells;
    for (int i = 0; i < 6; ++i) cells.push_back(std::int64_t{i});
    const QueryResult result = column_of(cells);
    GridView grid = grid_for(result, {0, 0, 500, 400});
    // Band k on screen shows display row first_row + k. Odd display rows (1 and 5) get the stripe,
    // and hovered row 3 gets the hover fill instead.
    grid.first_row = 1;
    grid.hovered_row = 3;
    const Scene scene = draw(grid, result);
    const double right = grid.gutter_width + grid.content_width();
    auto band = [&](int k) {
        const double top = grid.header_height + k * grid.row_height;
        return Rect{grid.gutter_width, top, right, top + grid.row_height};
    };
    EXPECT_TRUE(has_fill(scene, band(0), palette.stripe));  // display 1
    EXPECT_TRUE(has_fill(scene, band(2), palette.hover));   // display 3, hovered
    EXPECT_TRUE(has_fill(scene, band(4), palette.stripe));  // display 5
    // Six fills in total: background, header, the three bands, and the gutter.
    EXPECT_EQ(commands_of<cmd::FillRect>(scene).size(),
              2u + 3u + 1u);                   // background, header, three bands, gutter
    EXPECT_EQ(scene.find_text("0"), nullptr);  // scrolled off
}

// The sorted header gains " ▲" ascending or " ▼" descending; the other header draws its bare name.
TEST_F(GridTest, HeaderShowsTheSortArrow) {
    const QueryResult result = make_result({"a", "b"}, {Row{std::int64_t{1}, std::int64_t{2}}});
    GridView grid = grid_for(result);
    grid.toggle_sort(1, result);
    EXPECT_NE(draw(grid, result).find_text("b ▲"), nullptr);
    grid.toggle_sort(1, result);
    const Scene scene = draw(grid, result);
    EXPECT_NE(scene.find_text("b ▼"), nullptr);
    EXPECT_NE(scene.find_text("a"), nullptr);
}

TEST_F(GridTest, OnlyColumnsIntersectingTheGridAndVisibleRowsAreDrawn) {
    std::vector<Row> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back(Row{std::int64_t{i}, std::int64_t{100 + i}, std::int64_t{200 + i}});
    const QueryResult result = make_result({"c0", "c1", "c2"}, rows);
    // Three rows fit. Setting metrics and widths directly fixes the geometry: the column area is
    // 100 wide and each column 70.
    GridView grid = grid_for(result, {0, 0, 100, 30 + 26 * 3});
    grid.rect.x1 += grid.gutter_width;  // 100 pixels of columns beside the gutter
    grid.row_height = 26;
    grid.header_height = 30;
    grid.column_widths = {70, 70, 70};
    // A column is skipped only when it lies wholly outside the column area; c2, cut at 100, is
    // still drawn.
    grid.scroll_x = 75;  // c0 ends 5 left of the column area: skipped; c1 spans -5..65; c2 spans 65..135
    const std::vector<std::string> texts = texts_of(draw(grid, result));
    // Draw order is headers first, then each row's cells, then the gutter's 1-based row numbers.
    EXPECT_EQ(texts, (std::vector<std::string>{"c1", "c2", "100", "200", "101", "201", "102", "202", "1", "2",
                                               "3"}));  // then the gutter's row numbers
}

TEST_F(GridTest, ScrollbarAppearsOnlyWhenContentOverflowsAndTheThumbKeepsAMinimum) {
    const QueryResult result = make_result({"a"}, {});
    GridView grid = grid_for(result, {0, 0, 200, 100});
    // An overflow of 0.5 pixels draws no scrollbar, while 0.6 draws both track and thumb.
    const double view = 200 - grid.gutter_width;
    grid.column_widths = {view + 0.5};
    EXPECT_TRUE(commands_of<cmd::FillRoundedRect>(draw(grid, result)).empty());
    grid.column_widths = {view + 0.6};
    EXPECT_EQ(commands_of<cmd::FillRoundedRect>(draw(grid, result)).size(), 2u);

    // At 10000 wide the thumb would be a sliver, so it keeps a minimum of 8% of the column area.
    // The track is 3 pixels high, one pixel above the bottom, and the fully scrolled thumb ends at
    // the right edge.
    grid.column_widths = {10000};
    grid.scroll_x = grid.max_scroll_x();
    const Scene scene = draw(grid, result);
    const auto bars = commands_of<cmd::FillRoundedRect>(scene);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0]->rect, (Rect{grid.gutter_width, 96, 200, 99}));
    EXPECT_EQ(bars[0]->color, palette.stripe);
    EXPECT_DOUBLE_EQ(bars[0]->radius, 1.5);
    EXPECT_DOUBLE_EQ(bars[1]->rect.width(), view * 0.08);  // 8% of the column area
    EXPECT_DOUBLE_EQ(bars[1]->rect.x1, 200.0);             // fully scrolled: thumb at the right end
    EXPECT_EQ(bars[1]->color, theme.colors.text_muted);
}

// ---- Sort reset, decimal columns, clipping ------------------------------------------------------------

TEST_F(GridTest, ANewResultKeepsTheSortOnlyWhenItsColumnNamesAreTheSame) {
    // The sort survives only when the new column names match the old ones in the same order.
    struct Case {
        const char* name;
        std::vector<std::string> next_columns;
        bool keeps_sort;
    };
    const std::vector<Case> cases = {
        {"the same columns (a re-run)", {"composer", "title"}, true},
        {"other names", {"artist", "title"}, false},
        {"the same names in another order", {"title", "composer"}, false},
        {"fewer columns", {"composer"}, false},
        {"more columns", {"composer", "title", "year"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryResult first =
            make_result({"composer", "title"},
                        {Row{std::string("b"), std::string("x")}, Row{std::string("a"), std::string("y")}});
        GridView grid = grid_for(first);
        grid.toggle_sort(0, first);
        grid.toggle_sort(0, first);  // descending
        std::vector<Row> rows;
        for (const char* v : {"m", "z", "a"})
            rows.push_back(Row(c.next_columns.size(), Cell{std::string(v)}));
        const QueryResult next = make_result(c.next_columns, rows);
        grid.reset_for_result(next, text);
        // Descending on "composer" over m, z, a gives rows 1, 0, 2.
        if (c.keeps_sort) {
            EXPECT_EQ(grid.sort_column, 0u);
            EXPECT_FALSE(grid.sort_ascending);
            EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{1, 0, 2}));
            EXPECT_NE(draw(grid, next).find_text("composer ▼"), nullptr);
        } else {
            EXPECT_EQ(grid.sort_column, std::nullopt);
            // A dropped sort also resets the direction to ascending.
            EXPECT_TRUE(grid.sort_ascending);
            EXPECT_EQ(grid.row_order, (std::vector<std::size_t>{0, 1, 2}));  // the statement's own order
        }
    }
}

TEST_F(GridTest, DecimalColumnsAreRightAlignedAndNoCellTextLeavesItsCell) {
    const QueryResult result =
        make_result({"price", "label", "n"},
                    {Row{std::string("1050.00"), std::string("1050.00"), std::int64_t{1234567890123456789}},
                     Row{NullCell{}, std::string("NaN"), std::int64_t{7}}});
    // The price column holds only "1050.00" and NULL, so it is drawn right-aligned in the number
    // colour; the label column, whose other value is "NaN", stays left-aligned in the text colour.
    GridView grid = grid_for(result, {0, 0, 700, 300});
    grid.column_widths[2] = 60;  // far too narrow for the 19-digit number
    const Scene scene = draw(grid, result);
    const double price_right = grid.column_left(1);
    const cmd::Text* price = nullptr;
    const cmd::Text* label = nullptr;
    for (const cmd::Text* t : scene.texts()) {
        // The two "1050.00" texts are told apart by their x: price lies left of column 1's edge.
        if (t->text != "1050.00") continue;
        (t->origin.x < price_right ? price : label) = t;
    }
    ASSERT_NE(price, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_DOUBLE_EQ(price->origin.x, price_right - 10 - price->size.width);  // right-aligned
    EXPECT_EQ(price->color, palette.number_text);
    EXPECT_DOUBLE_EQ(label->origin.x, grid.column_left(1) + 10);  // "NaN" keeps the column text
    EXPECT_EQ(label->color, theme.colors.text);
    for (const cmd::Text* t : scene.texts()) {
        // Every body cell carries a max_width, and its measured text may exceed that by at most
        // half a pixel.
        if (t->origin.y < grid.header_height || t->origin.x < grid.columns_x0()) continue;  // header, gutter
        ASSERT_TRUE(t->max_width.has_value()) << t->text;
        EXPECT_LE(t->size.width, *t->max_width + 0.5) << t->text;
    }
    // A 60-pixel column gives a 40-pixel limit; the long number is clipped but does not start left
    // of its padding.
    const cmd::Text* number = scene.find_text("1234567890123456789");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->max_width, 40.0);
    EXPECT_GE(number->origin.x, grid.column_left(2) + 10);
}

// ---- Columns, scrollbars, selection ---------------------------------------------------------------------

TEST_F(GridTest, DraggingAHeaderBorderResizesAndADoubleClickAutoSizes) {
    const QueryResult result = make_result({"id", "title"}, {Row{std::int64_t{1}, std::string("short")},
                                                             Row{std::int64_t{2}, std::string(50, 'w')}});
    GridView grid = grid_for(result, {0, 0, 900, 300});
    const double border = grid.column_left(1);
    const double before = grid.column_widths[0];
    // A point 2 pixels right of a column's left edge still hits the previous column's border; 10
    // pixels in hits the header.
    EXPECT_EQ(grid.hit({border + 2, 10}), (std::optional<GridHit>{grid_hit::ColumnBorder{0}}));
    EXPECT_EQ(grid.hit({border + 10, 10}), (std::optional<GridHit>{grid_hit::Header{1}}));
    EXPECT_EQ(grid.press({border + 2, 10}, false, 1, result, text), GridPress::Handled);
    EXPECT_EQ(grid.sort_column, std::nullopt) << "a border press does not sort";
    // The drag widens the column by the pointer's movement since the press: 42 - 2 = 40. A
    // far-left drag clamps at the minimum, and release ends the drag.
    grid.drag_to({border + 42, 15});
    EXPECT_DOUBLE_EQ(grid.column_widths[0], before + 40);
    grid.drag_to({-500, 15});
    EXPECT_DOUBLE_EQ(grid.column_widths[0], kMinDraggedColumnWidth);
    grid.release();
    EXPECT_FALSE(grid.drag.has_value());

    // A double click fits the column to its header and every row's shown text, beyond the 360 cap.
    grid.column_widths[1] = 30;
    // The second click on column 1's right border auto-fits it.
    const double title_border = grid.column_left(2);
    grid.press({title_border - 1, 10}, false, 2, result, text);
    EXPECT_DOUBLE_EQ(grid.column_widths[1], width(std::string(50, 'w')) + 20);
}

TEST_F(GridTest, TheVerticalScrollbarShowsThePositionAndBothBarsDrag) {
    std::vector<Cell> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(std::int64_t{i});
    const QueryResult result = column_of(cells);
    // 100 rows with ten visible. The vertical track is 3 wide at x 396..399 and spans y 30..289
    // (259 pixels), and the thumb is 10/100 of it, 25.9.
    GridView grid = grid_for(result, {0, 0, 400, 30 + 26 * 10});
    grid.header_height = 30;
    grid.row_height = 26;
    ASSERT_EQ(grid.visible_row_count(), 10u);
    ASSERT_FALSE(grid.horizontal_scrollbar().has_value());
    auto bar = grid.vertical_scrollbar();
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->track, (Rect{396, 30, 399, 289}));
    EXPECT_DOUBLE_EQ(bar->thumb.height(), 259 * 0.1);
    EXPECT_DOUBLE_EQ(bar->thumb.y0, 30);
    // The thumb's position is first_row over the largest first_row, 90: row 90 puts its bottom at
    // 289, and row 45 puts its top halfway along the 259 - 25.9 of travel.
    grid.first_row = 90;  // the last page
    EXPECT_DOUBLE_EQ(grid.vertical_scrollbar()->thumb.y1, 289);
    grid.first_row = 45;
    bar = grid.vertical_scrollbar();
    EXPECT_DOUBLE_EQ(bar->thumb.y0, 30 + 0.5 * (259 - 25.9));
    const Scene scene = draw(grid, result);
    const auto rounded = commands_of<cmd::FillRoundedRect>(scene);
    ASSERT_EQ(rounded.size(), 2u);
    EXPECT_EQ(rounded[1]->rect, bar->thumb);

    // Dragging the thumb by its middle to the track's end shows the last rows; a press on the track
    // beside the thumb centres the thumb there.
    const vesk_ui::Point middle = bar->thumb.center();
    EXPECT_EQ(grid.hit({398, middle.y}), (std::optional<GridHit>{grid_hit::VerticalScrollbar{}}));
    // Dragging the thumb past either track end clamps to the first or last page.
    grid.press({398, middle.y}, false, 1, result, text);
    grid.drag_to({398, 1000});
    EXPECT_EQ(grid.first_row, 90u);
    grid.drag_to({398, -1000});
    EXPECT_EQ(grid.first_row, 0u);
    grid.release();
    // A track press centres the thumb at 159.5, which gives first_row 45.
    grid.press({398, 30 + 259 / 2.0}, false, 1, result, text);
    EXPECT_EQ(grid.first_row, 45u);
    grid.release();
    EXPECT_EQ(grid.selection, std::nullopt) << "the scrollbar selects nothing";

    // The horizontal bar drags the same way.
    grid.column_widths = {2000};
    // With one 2000-wide column, the horizontal bar starts at the columns' left edge and drags to
    // the maximum scroll the same way.
    const ScrollbarGeometry h = *grid.horizontal_scrollbar();
    EXPECT_EQ(h.track.x0, grid.columns_x0());
    grid.press({h.thumb.center().x, 287}, false, 1, result, text);
    grid.drag_to({10000, 287});
    EXPECT_DOUBLE_EQ(grid.scroll_x, grid.max_scroll_x());
}

TEST_F(GridTest, PointerSelectsCellsRangesRowsAndEverything) {
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(Row{std::int64_t{i}, std::string("n") + std::to_string(i), 1.5});
    const QueryResult result = make_result({"id", "name", "x"}, rows);
    GridView grid = grid_for(result, {0, 0, 600, 400});
    const auto centre = [&](std::size_t row, std::size_t column) {
        return grid.cell_rect({row, column})->center();
    };

    // A single click sets anchor and cursor to the cell. Dragging to (3, 2) covers rows 1 to 3 and
    // columns 1 to 2, and Shift+click at (0, 0) spans from anchor (1, 1).
    EXPECT_EQ(grid.press(centre(1, 1), false, 1, result, text), GridPress::Handled);
    EXPECT_EQ(grid.selection, (GridSelection{{1, 1}, {1, 1}, false}));
    grid.drag_to(centre(3, 2));
    grid.release();
    EXPECT_EQ(grid.selected_range(), (GridRange{1, 3, 1, 2}));
    grid.press(centre(0, 0), true, 1, result, text);  // Shift+click extends from the anchor
    EXPECT_EQ(grid.selected_range(), (GridRange{0, 1, 0, 1}));
    grid.release();

    // The gutter selects whole rows, the corner everything.
    const vesk_ui::Point gutter{grid.rect.x0 + 2, centre(4, 0).y};
    // A gutter press and drag select rows 4 and 5 across every column; the corner above the gutter
    // selects all six rows.
    EXPECT_EQ(grid.hit(gutter), (std::optional<GridHit>{grid_hit::Gutter{4}}));
    grid.press(gutter, false, 1, result, text);
    grid.drag_to({gutter.x, centre(5, 0).y});
    grid.release();
    EXPECT_EQ(grid.selected_range(), (GridRange{4, 5, 0, 2}));
    grid.press({grid.rect.x0 + 2, 5}, false, 1, result, text);
    EXPECT_EQ(grid.selected_range(), (GridRange{0, 5, 0, 2}));

    // The copied block follows the display order.
    grid.toggle_sort(0, result);
    // Under the descending sort, display rows 0 to 2 are fetched rows 5, 4, 3, and the copy block
    // lists them in that order.
    grid.toggle_sort(0, result);  // descending: display 0 is row 5
    grid.press(centre(0, 1), false, 1, result, text);
    grid.drag_to(centre(2, 1));
    grid.release();
    const CopyBlock block = grid.selected_block();
    EXPECT_EQ(block.rows, (std::vector<std::size_t>{5, 4, 3}));
    EXPECT_EQ(block.columns, (std::vector<std::size_t>{1}));

    // A double click asks for the value viewer; the cursor is the clicked cell.
    EXPECT_EQ(grid.press(centre(2, 2), false, 2, result, text), GridPress::OpenValue);
    // A double click returns OpenValue and moves the cursor to the clicked cell, whose value is
    // 1.5. A press on empty space past the rows returns Missed.
    EXPECT_EQ(*grid.cursor_value(result), Cell{1.5});
    EXPECT_EQ(grid.press({599, 399}, false, 1, result, text), GridPress::Missed);

    // The selection shows: filled bands, a cursor outline, selected cells in the accessibility rows.
    const Scene scene = draw(grid, result);
    // The selection band runs from the cursor cell to column 3's left edge; only that cell is
    // selected in the accessibility rows.
    const Rect cursor = *grid.cell_rect({2, 2});
    EXPECT_TRUE(has_fill(scene, {cursor.x0, cursor.y0, grid.column_left(3), cursor.y1}, palette.selection));
    const auto access = grid.access_rows(result);
    EXPECT_TRUE(access.at(2).children.at(2).selected);
    EXPECT_FALSE(access.at(2).children.at(1).selected);
}

TEST_F(GridTest, ArrowKeysMoveTheCursorExtendAndScrollItIntoView) {
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(Row{std::int64_t{i}, std::string("wide"), std::string("more")});
    const QueryResult result = make_result({"a", "b", "c"}, rows);
    // Five rows and about two of the three 90-wide columns are visible.
    GridView grid = grid_for(result, {0, 0, 200, 30 + 26 * 5});
    grid.header_height = 30;
    grid.row_height = 26;
    grid.column_widths = {90, 90, 90};
    // From an empty selection, one row down lands on (1, 0); seven extending moves keep the anchor
    // at row 1 and bring the cursor to row 8.
    EXPECT_TRUE(grid.move_cursor(1, 0, false));
    EXPECT_EQ(grid.selection, (GridSelection{{1, 0}, {1, 0}, false}));
    for (int i = 0; i < 7; ++i) grid.move_cursor(1, 0, true);
    EXPECT_EQ(grid.selected_range(), (GridRange{1, 8, 0, 0}));
    // The cursor is scrolled into view: row 8 as the last of five visible rows needs first_row = 8
    // - 5 + 1 = 4.
    EXPECT_EQ(grid.first_row, 4u) << "row 8 is the last visible one";
    // Column moves clamp at the last column, and a non-extending move collapses the anchor onto
    // the cursor.
    grid.move_cursor(0, 5, false);  // clamped at the last column
    EXPECT_EQ(grid.selection->cursor, (GridCell{8, 2}));
    EXPECT_EQ(grid.selection->anchor, grid.selection->cursor);
    EXPECT_DOUBLE_EQ(grid.scroll_x, grid.max_scroll_x()) << "the last column scrolled into view";
    // Large negative moves clamp to (0, 0) and scroll back to the origin.
    grid.move_cursor(-100, -100, false);
    EXPECT_EQ(grid.selection->cursor, (GridCell{0, 0}));
    EXPECT_EQ(grid.first_row, 0u);
    EXPECT_EQ(grid.scroll_x, 0.0);
    grid.select_all();
    EXPECT_EQ(grid.selected_range(), (GridRange{0, 39, 0, 2}));
    grid.reset_for_result(result, text);
    EXPECT_EQ(grid.selection, std::nullopt) << "a new result starts unselected";
}

// ---- Accessibility rows -----------------------------------------------------------------------------

TEST_F(GridTest, AccessRowsFollowScrollingAndSorting) {
    // Eight rows with three visible. Row 5 lacks its second cell and row 6 has an 80-character
    // name.
    const std::string long_text(80, 'q');
    std::vector<Row> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(Row{std::int64_t{i}, std::string("r") + std::to_string(i)});
    rows[5].pop_back();
    rows[6][1] = long_text;
    const QueryResult result = make_result({"id", "name"}, rows);
    GridView grid = grid_for(result, {0, 0, 400, 30 + 26 * 3});
    grid.row_height = 26;
    grid.header_height = 30;

    auto labels_and_ids = [&] {
        std::vector<std::string> out;
        for (const vesk_ui::AccessNode& row : grid.access_rows(result)) {
            EXPECT_EQ(row.role, vesk_ui::Role::Row);
            EXPECT_EQ(row.children.size(), 2u);
            // Each row's label is its 1-based display position, and its first child's value is the
            // id.
            out.push_back(*row.label + "=" + *row.children.at(0).value);
        }
        return out;
    };
    EXPECT_EQ(labels_and_ids(), (std::vector<std::string>{"1=0", "2=1", "3=2"}));
    // After a scroll of 4, the rows are display 4 to 6, labelled 5 to 7.
    grid.scroll_rows(4, result.rows.size());
    EXPECT_EQ(labels_and_ids(), (std::vector<std::string>{"5=4", "6=5", "7=6"}));
    grid.toggle_sort(0, result);
    grid.toggle_sort(0, result);  // descending: display 4 is row 3
    EXPECT_EQ(labels_and_ids(), (std::vector<std::string>{"5=3", "6=2", "7=1"}));

    // A third toggle returns to ascending, so nodes[1] is fetched row 5; its missing cell still
    // gets a node, labelled with its column and valued "NULL".
    grid.toggle_sort(0, result);
    const std::vector<vesk_ui::AccessNode> nodes = grid.access_rows(result);
    const vesk_ui::AccessNode& missing = nodes.at(1).children.at(1);  // row 5 lacks its second cell
    EXPECT_EQ(missing.role, vesk_ui::Role::Cell);
    EXPECT_EQ(missing.label, "name");
    EXPECT_EQ(missing.value, "NULL");
    EXPECT_EQ(nodes.at(2).children.at(1).value, long_text);  // the whole text, not the drawn cut
    // Pins the numeric values of the two roles.
    EXPECT_EQ(static_cast<int>(kGridRowRole), 11);
    EXPECT_EQ(static_cast<int>(kGridCellRole), 12);
}

TEST_F(GridTest, AccessRowsAreEmptyWithoutColumns) {
    // A row with no columns produces no access rows at all.
    QueryResult result;
    result.rows.push_back(Row{});
    const GridView grid = grid_for(result);
    EXPECT_TRUE(grid.access_rows(result).empty());
}

}  // namespace
}  // namespace db_client
