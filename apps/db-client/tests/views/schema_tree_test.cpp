// Schema tree: flattening, labels, drawing, badges, hit zones, scrolling and selecting a table.
#include "views/schema_tree.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "views/data_view_palette.h"

namespace db_client {
namespace {

using vesk_ui::Rect;
using vesk_ui::Scene;
namespace cmd = vesk_ui::cmd;

// Builds one catalog column; the last two flags default to false, so plain columns are nullable
// and not part of a key.
ColumnInfo column(std::string name, std::string type, TypeCategory category, bool not_null = false,
                  bool primary_key = false) {
    ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.category = category;
    c.not_null = not_null;
    c.primary_key = primary_key;
    return c;
}

// Two schemas, in this order: main holds albums (counted at 347 rows, three columns), artists (no
// count, one key column) and album_view (a view with no columns); archive holds only logs. The
// expected row lists and drawn text sequences below depend on this order and on these counts.
Catalog sample_catalog() {
    TableInfo albums;
    albums.name = "albums";
    albums.row_count = 347;
    albums.columns = {column("album_id", "INTEGER", TypeCategory::Integer, true, true),
                      column("title", "TEXT", TypeCategory::Text, true),
                      column("rating", "REAL", TypeCategory::Float)};
    TableInfo artists;
    artists.name = "artists";
    artists.columns = {column("artist_id", "INTEGER", TypeCategory::Integer, false, true)};
    TableInfo view;
    view.name = "album_view";
    view.is_view = true;
    TableInfo other_table;
    other_table.name = "logs";
    return {SchemaInfo{"main", {albums, artists, view}}, SchemaInfo{"archive", {other_table}}};
}

// Keeps, in draw order, only the scene commands holding alternative T; the pointers point into the
// scene, so they are valid only while that scene lives.
template <typename T>
std::vector<const T*> commands_of(const Scene& scene) {
    std::vector<const T*> out;
    for (const auto& command : scene.commands()) {
        if (const auto* c = std::get_if<T>(&command)) out.push_back(c);
    }
    return out;
}

// Each test gets a tree spanning x 0 to 268 and y 100 to 600, a light theme, and a palette built
// from that theme for the selection and hover colours.
class SchemaTreeTest : public ::testing::Test {
  protected:
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();
    DataViewPalette palette = DataViewPalette::from_theme(theme);
    Catalog catalog = sample_catalog();
    SchemaTree tree;

    SchemaTreeTest() { tree.rect = {0, 100, 268, 600}; }

    // Each call draws into a new scene, so commands from an earlier draw never mix into what a
    // test inspects.
    Scene draw() {
        Scene scene;
        tree.draw(scene, {}, text, theme, catalog);
        return scene;
    }
    // The y in the middle of drawn row k.
    double row_y(std::size_t k) const {
        return tree.rect.y0 + tree.header_height + (static_cast<double>(k) + 0.5) * tree.row_height;
    }
};

// Only main starts expanded, so archive shows as a bare schema row. Each column row carries its
// formatted label and its badge glyph.
TEST_F(SchemaTreeTest, FlattensOnlyMainByDefaultAndListsColumnsOfExpandedTables) {
    tree.flatten(catalog);
    EXPECT_EQ(tree.rows,
              (std::vector<TreeRow>{TreeSchemaRow{"main"}, TreeTableRow{"main", "albums"},
                                    TreeTableRow{"main", "artists"}, TreeTableRow{"main", "album_view"},
                                    TreeSchemaRow{"archive"}}));
    // Toggling only changes the expansion sets; the rows stay as they were until flatten runs
    // again.
    tree.toggle_table("main", "albums");
    tree.toggle_schema("archive");
    tree.flatten(catalog);
    EXPECT_EQ(tree.rows,
              (std::vector<TreeRow>{TreeSchemaRow{"main"}, TreeTableRow{"main", "albums"},
                                    TreeColumnRow{"main", "albums", "album_id  PK  INTEGER", "#"},
                                    TreeColumnRow{"main", "albums", "title ·  TEXT", "T"},
                                    TreeColumnRow{"main", "albums", "rating  REAL", "~"},
                                    TreeTableRow{"main", "artists"}, TreeTableRow{"main", "album_view"},
                                    TreeSchemaRow{"archive"}, TreeTableRow{"archive", "logs"}}));
    tree.toggle_schema("main");
    tree.flatten(catalog);
    EXPECT_EQ(tree.rows.size(), 3u);  // main collapsed hides its tables and their columns
}

// Each case gives the full row list expected for one filter, applied to the same catalog and
// expansion state.
TEST_F(SchemaTreeTest, FilterKeepsMatchingTablesAndTheSchemasThatHoldThem) {
    struct Case {
        std::string filter;
        std::vector<TreeRow> rows;
    };
    const std::vector<Case> cases = {
        {"",
         {TreeSchemaRow{"main"}, TreeTableRow{"main", "albums"}, TreeTableRow{"main", "artists"},
          TreeTableRow{"main", "album_view"}, TreeSchemaRow{"archive"}}},
        // Case-insensitive, anywhere in the name; a collapsed schema with matches shows them.
        {"ALBUM",
         {TreeSchemaRow{"main"}, TreeTableRow{"main", "albums"}, TreeTableRow{"main", "album_view"}}},
        {"_v", {TreeSchemaRow{"main"}, TreeTableRow{"main", "album_view"}}},
        {"Log", {TreeSchemaRow{"archive"}, TreeTableRow{"archive", "logs"}}},
        {"s",
         {TreeSchemaRow{"main"}, TreeTableRow{"main", "albums"}, TreeTableRow{"main", "artists"},
          TreeSchemaRow{"archive"}, TreeTableRow{"archive", "logs"}}},
        // Schema names are not matched, only table and view names.
        {"main", {}},
        {"zzz", {}},
    };
    // After every prepare, row_sources must hold one entry per row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        tree.set_filter(c.filter);
        tree.prepare(text, catalog);
        EXPECT_EQ(tree.rows, c.rows);
        EXPECT_EQ(tree.row_sources.size(), tree.rows.size());
    }
    // The expanded table keeps its columns under the filter; clearing the filter restores the full list.
    tree.toggle_table("main", "albums");
    tree.set_filter("albums");
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 5u) << "schema, table and its three columns";
    tree.set_filter("");
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 8u);
    EXPECT_EQ(tree.expanded_schemas, (std::set<std::string>{"main"})) << "filtering expands nothing for good";
}

// Of the 500 tables, those whose index leaves remainder 7 when divided by 100 are named Invoice_:
// 7, 107, 207, 307 and 407. That makes five matches under a case-insensitive filter.
TEST_F(SchemaTreeTest, FilterScrollsBackToTheTopAndDrawsTheMatches) {
    Catalog big(1);
    big[0].name = "main";
    for (int t = 0; t < 500; ++t) {
        TableInfo table;
        table.name = (t % 100 == 7 ? "Invoice_" : "table_") + std::to_string(t);
        big[0].tables.push_back(table);
    }
    catalog = big;
    tree.prepare(text, catalog);
    tree.scroll_tree(400);
    ASSERT_EQ(tree.first_row, 400u);
    // set_filter resets the scroll position at once, before any prepare or draw, so the five
    // matches are not scrolled out of view.
    tree.set_filter("invoice");
    EXPECT_EQ(tree.first_row, 0u);
    const Scene scene = draw();
    std::vector<std::string> names;
    // Table names are drawn at x 50, which separates them from expanders, icons and counts.
    for (const cmd::Text* t : scene.texts()) {
        if (t->origin.x == 50) names.push_back(t->text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Invoice_7", "Invoice_107", "Invoice_207", "Invoice_307",
                                               "Invoice_407"}));
    // listed_tables counts only the matching tables, not the schema row that holds them.
    EXPECT_EQ(tree.listed_tables, 5u);
}

// A marker row that prepare did not produce shows whether the rows were rebuilt. The marker
// survives only when nothing the rows depend on has changed.
TEST_F(SchemaTreeTest, PrepareFlattensAgainOnlyWhenItsInputsChange) {
    tree.prepare(text, catalog);
    ASSERT_EQ(tree.rows.size(), 5u);
    // A marker row shows whether the next prepare rebuilt the rows.
    tree.rows.emplace_back(TreeSchemaRow{"marker"});
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 6u) << "nothing changed: the rows are kept";
    // After the rebuild the rows are main, albums, artists, album_view, archive and logs: six rows
    // again, but logs is now last and the marker is gone.
    tree.toggle_schema("archive");
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 6u) << "archive's table, and the marker gone";
    EXPECT_EQ(tree.rows.back(), (TreeRow{TreeTableRow{"archive", "logs"}}));

    tree.rows.emplace_back(TreeSchemaRow{"marker"});
    // With album_view removed, the rows are main, albums, artists, archive and logs (5).
    Catalog reloaded = catalog;  // a newly loaded catalog brings new lists
    reloaded[0].tables.pop_back();
    catalog = std::move(reloaded);
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 5u);

    tree.rows.emplace_back(TreeSchemaRow{"marker"});
    // A new filter alone forces a rebuild, leaving archive and logs (2).
    tree.set_filter("logs");
    tree.prepare(text, catalog);
    EXPECT_EQ(tree.rows.size(), 2u);
}

// Expanding is a set insert, so repeating it changes nothing, while each toggle flips membership.
// Toggling a table that is absent from the catalog still adds it and then removes it.
TEST_F(SchemaTreeTest, ExpansionSetsToggleAndExpandIsIdempotent) {
    EXPECT_EQ(tree.expanded_schemas, (std::set<std::string>{"main"}));
    tree.expand_schema("main");
    EXPECT_EQ(tree.expanded_schemas, (std::set<std::string>{"main"}));
    tree.expand_schema("archive");
    tree.toggle_schema("main");
    EXPECT_EQ(tree.expanded_schemas, (std::set<std::string>{"archive"}));
    tree.toggle_table("s", "t");
    tree.toggle_table("s", "t");
    EXPECT_TRUE(tree.expanded_tables.empty());
}

// A key column shows PK and no not-null dot even when it is also not null. A not-null column shows
// a dot after its name, and an empty type leaves the two trailing spaces.
TEST(SchemaTreeLabels, PrimaryKeyWinsOverNotNull) {
    EXPECT_EQ(tree_column_label(column("id", "INTEGER", TypeCategory::Integer, true, true)),
              "id  PK  INTEGER");
    EXPECT_EQ(tree_column_label(column("name", "varchar(20)", TypeCategory::Text, true)),
              "name ·  varchar(20)");
    EXPECT_EQ(tree_column_label(column("note", "", TypeCategory::Binary)), "note  ");
}

// Texts come in row order. The title comes first. A schema row draws its expander, name and table
// count. A table row draws its expander, icon, name and any row count. A column row draws its
// badge glyph and then its label, with no expander.
TEST_F(SchemaTreeTest, DrawsTitleExpandersIconsAndCounts) {
    tree.toggle_table("main", "albums");
    const Scene scene = draw();
    const cmd::Text* title = scene.find_text("SCHEMA");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->origin.x, 14);
    EXPECT_DOUBLE_EQ(title->origin.y, 100 + (tree.header_height - title->size.height) / 2);
    EXPECT_EQ(title->color, theme.colors.text_muted);

    std::vector<std::string> texts;
    for (const cmd::Text* t : scene.texts()) texts.push_back(t->text);
    // main's count of 3 includes the view; archive's is 1.
    const std::vector<std::string> expected = {"SCHEMA",     "▾",
                                               "main",       "3",  // schema row with its table count
                                               "▾",          "▦",
                                               "albums",     "347",  // expanded table with a row count
                                               "#",          "album_id  PK  INTEGER",
                                               "T",          "title ·  TEXT",
                                               "~",          "rating  REAL",  // badge glyph, then label
                                               "▸",          "▦",
                                               "artists",  // no row count: nothing at the right
                                               "▸",          "◫",
                                               "album_view",  // a view
                                               "▸",          "archive",
                                               "1"};
    EXPECT_EQ(texts, expected);

    const cmd::Text* count = scene.find_text("347");
    // Table row counts end 14 units before the right edge, while schema table counts end 12 units
    // before it.
    EXPECT_DOUBLE_EQ(count->origin.x + count->size.width, 268 - 14);
    EXPECT_EQ(count->style.size, 10.5);
    const cmd::Text* tables = scene.find_text("3");
    EXPECT_DOUBLE_EQ(tables->origin.x + tables->size.width, 268 - 12);
    EXPECT_EQ(scene.find_text("◫")->color, theme.colors.accent);
    EXPECT_EQ(scene.find_text("▦")->color, theme.colors.primary);
    const cmd::Text* name = scene.find_text("albums");
    // Table names sit at x 50 and are centred vertically in the second drawn row. Column labels
    // are indented further, to x 58.
    EXPECT_EQ(name->origin.x, 50);
    EXPECT_DOUBLE_EQ(name->origin.y,
                     100 + tree.header_height + tree.row_height + (tree.row_height - name->size.height) / 2);
    EXPECT_EQ(scene.find_text("title ·  TEXT")->origin.x, 58);
}

// A count wins over an estimate; an estimate alone is marked; neither shows nothing.
TEST_F(SchemaTreeTest, AnAbsentCountShowsTheServersEstimateMarked) {
    catalog[0].tables[0].row_estimate = 400;   // albums: counted 347
    catalog[0].tables[1].row_estimate = 1200;  // artists: no count
    // The estimate is right-aligned at the same place a count would be.
    const Scene scene = draw();
    EXPECT_NE(scene.find_text("347"), nullptr);
    EXPECT_EQ(scene.find_text("≈400"), nullptr);
    const cmd::Text* estimate = scene.find_text("≈1200");
    ASSERT_NE(estimate, nullptr);
    EXPECT_DOUBLE_EQ(estimate->origin.x + estimate->size.width, 268 - 14);
    EXPECT_EQ(scene.find_text("1200"), nullptr) << "an estimate is never shown as a count";
}

// The tree is narrowed to 200 units and albums is renamed to 80 letters. The name, starting at x
// 50, must be cut with an ellipsis so that it is at most 106 units wide.
TEST_F(SchemaTreeTest, LongNamesAreElidedToTheRowWidth) {
    const std::string long_name(80, 'n');
    catalog[0].tables[0].name = long_name;
    tree.rect = {0, 0, 200, 400};
    const Scene scene = draw();
    const cmd::Text* name = scene.texts().at(6);  // SCHEMA, ▾, main, 3, ▸, ▦, then the name
    EXPECT_EQ(name->origin.x, 50);
    EXPECT_NE(name->text, long_name);
    EXPECT_TRUE(name->text.ends_with("…")) << name->text;
    EXPECT_LE(name->size.width, 200 - 94);
    // The text command carries no width limit, because the string itself was already shortened.
    EXPECT_FALSE(name->max_width.has_value());  // elided before drawing, drawn whole
}

// One column per category, plus a column whose name contains a space. That gives nine badges,
// drawn on rows 2 through 10 below the schema and table rows.
TEST_F(SchemaTreeTest, BadgesTakeTheColourOfTheirCategoryAndUnknownColumnsAreMuted) {
    TableInfo typed;
    typed.name = "typed";
    const std::vector<TypeCategory> categories = {
        TypeCategory::Integer, TypeCategory::Float,    TypeCategory::Text,    TypeCategory::Binary,
        TypeCategory::Boolean, TypeCategory::DateTime, TypeCategory::Decimal, TypeCategory::Other};
    for (std::size_t i = 0; i < categories.size(); ++i) {
        typed.columns.push_back(column("c" + std::to_string(i), "T", categories[i]));
    }
    // The badge colour is looked up by the label's first word, so a name with a space is not found.
    typed.columns.push_back(column("first name", "INTEGER", TypeCategory::Integer));
    catalog = {SchemaInfo{"main", {typed}}};
    tree.toggle_table("main", "typed");
    const Scene scene = draw();

    const vesk_ui::Colors& c = theme.colors;
    // Binary and Other share the muted colour, DateTime is an even mix of the first two accents,
    // and Decimal uses the primary colour. The last entry is the named column whose lookup fails.
    const std::vector<vesk_ui::Color> expected = {
        c.accent,     c.accent_2,   c.accent_3,
        c.text_muted, c.accent_4,   vesk_ui::paint::mix(c.accent, c.accent_2, 0.5f),
        c.primary,    c.text_muted, c.text_muted};
    const auto badges = commands_of<cmd::FillRoundedRect>(scene);
    ASSERT_EQ(badges.size(), expected.size());
    const std::vector<std::string> glyphs = {"#", "~", "T", "B", "?", "@", "$", "•", "#"};
    std::vector<std::string> drawn_glyphs;
    // Glyphs are picked by x position, counting only those that start inside the badge square at x
    // 34.
    for (const cmd::Text* t : scene.texts()) {
        if (t->origin.x >= 34 && t->origin.x < 34 + theme.badge_size) drawn_glyphs.push_back(t->text);
    }
    EXPECT_EQ(drawn_glyphs, glyphs);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(badges[i]->color, expected[i]);
        // Badge i sits on drawn row i + 2 and is centred vertically in it. Its corner radius is
        // half the badge size, capped at 4.
        const double top = 0 + 100 + tree.header_height + static_cast<double>(i + 2) * tree.row_height;
        EXPECT_EQ(badges[i]->rect,
                  (Rect{34, top + (tree.row_height - theme.badge_size) / 2, 34 + theme.badge_size,
                        top + (tree.row_height - theme.badge_size) / 2 + theme.badge_size}));
        EXPECT_EQ(badges[i]->radius, std::min(theme.badge_size / 2, 4.0));
    }
    // Glyphs use the on-surface text colour of their badge.
    for (const cmd::Text* t : scene.texts()) {
        if (t->text == "?") {
            EXPECT_EQ(t->color, vesk_ui::Colors::on_surface(c.accent_4).text);
        }
    }
}

// Drawn rows are 0 main, 1 albums, 2 to 4 its columns, and 5 artists, which is selected. Hover
// bands appear only on table and column rows that are not selected, and only while the pointer is
// inside the band's x range of 4 up to, but not including, 264.
TEST_F(SchemaTreeTest, SelectionAndHoverBands) {
    tree.toggle_table("main", "albums");
    tree.set_selected_table("main", "artists");
    // The band height is taken from the tree after one draw, before any case moves the pointer.
    const double band_height = [&] {
        draw();
        return tree.row_height;
    }();
    struct Case {
        const char* name;
        std::size_t pointer_row;  // drawn row under the pointer
        double pointer_x;
        std::vector<std::pair<std::size_t, vesk_ui::Color>> bands;  // (drawn row, fill)
    };
    const std::vector<Case> cases = {
        {"pointer on a schema row: only the selection", 0, 100, {{5, palette.selection}}},
        {"pointer on a table row", 1, 100, {{1, palette.hover}, {5, palette.selection}}},
        {"pointer on a column row", 3, 100, {{3, palette.hover}, {5, palette.selection}}},
        {"pointer on the selected row: selection only", 5, 100, {{5, palette.selection}}},
        {"pointer in the margin left of the band", 1, 3.9, {{5, palette.selection}}},
        {"pointer at the band's right edge (exclusive)", 1, 264, {{5, palette.selection}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.pointer = {c.pointer_x, row_y(c.pointer_row)};
        const Scene scene = draw();
        const auto fills = commands_of<cmd::FillRoundedRect>(scene);
        std::vector<std::pair<std::size_t, vesk_ui::Color>> bands;
        for (const cmd::FillRoundedRect* f : fills) {
            if (f->rect.x0 != 4) continue;  // badges start at 34
            EXPECT_EQ(f->rect.x1, 264);
            EXPECT_DOUBLE_EQ(f->rect.height(), band_height);
            EXPECT_EQ(f->radius, 5);
            // The drawn row index is recovered by rounding. For example, a band starting at 100 +
            // header_height + 5 * row_height gives 5.5 and truncates to 5.
            bands.emplace_back(
                static_cast<std::size_t>((f->rect.y0 - 100 - tree.header_height) / tree.row_height + 0.5),
                f->color);
        }
        EXPECT_EQ(bands, c.bands);
    }
}

// The tree now spans x 10 to 278. Drawn rows are main, albums, album_id and title, where title is
// only partly visible.
TEST_F(SchemaTreeTest, HitZonesToggleSelectAndReachPastTheDrawnRows) {
    tree.toggle_table("main", "albums");
    // The first draw, with a zero-height rect, comes before header_height and row_height are read
    // to size the second.
    tree.rect = {10, 100, 278, 0};
    draw();
    tree.rect.y1 = 100 + tree.header_height + tree.row_height * 3.7;  // three rows and a partial strip
    draw();
    ASSERT_EQ(tree.visible_row_count(), 3u);
    struct Case {
        double x;
        double y;
        std::optional<TreeHit> hit;
    };
    // On a table row, the toggle zone ends between 30.7 and 30.8 units right of the tree's left
    // edge; past it, a hit selects the table. Points in the title band, left of the tree, or at
    // its right edge hit nothing.
    const std::vector<Case> cases = {
        {100, row_y(0), ToggleSchema{"main"}},
        {10 + 30.7, row_y(1), ToggleTable{"main", "albums"}},
        {10 + 30.8, row_y(1), SelectTable{"main", "albums"}},
        {12, row_y(2), SelectTable{"main", "albums"}},        // a column row selects its table, even left
        {100, row_y(3), SelectTable{"main", "albums"}},       // the partial strip reaches the next row
        {100, 100 + tree.header_height - 0.1, std::nullopt},  // title band
        {9.9, row_y(0), std::nullopt},                        // left of the tree
        {278, row_y(0), std::nullopt},                        // right edge is outside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.tree_hit(c.x, c.y), c.hit) << c.x << "," << c.y;
    }
    ASSERT_EQ(tree.rows.size(), 8u);  // main, albums, its 3 columns, artists, album_view, archive
    // Scrolled to index 7, the first drawn row is archive. Index 8 is past the eight rows, so a
    // hit there gives nothing even though there is room to draw it.
    tree.first_row = 7;
    EXPECT_EQ(tree.tree_hit(100, row_y(0)), (TreeHit{ToggleSchema{"archive"}}));
    EXPECT_EQ(tree.tree_hit(100, row_y(1)), std::nullopt);  // bounded by the rows, not the drawn ones
}

// Eight rows with room for four leave a largest first row of 8 - 4 = 4. Scrolling clamps to the
// range 0 to 4, and the int64 extremes clamp without wrapping.
TEST_F(SchemaTreeTest, ScrollingStopsWithTheLastRowsFillingTheTree) {
    tree.toggle_table("main", "albums");
    tree.rect = {0, 0, 268, 0};
    draw();
    tree.rect.y1 = tree.header_height + tree.row_height * 4 + 3;
    draw();  // eight rows, four fit
    ASSERT_EQ(tree.rows.size(), 8u);
    ASSERT_EQ(tree.visible_row_count(), 4u);
    tree.scroll_tree(3);
    EXPECT_EQ(tree.first_row, 3u);
    tree.scroll_tree(100);
    EXPECT_EQ(tree.first_row, 4u);
    tree.scroll_tree(-2);
    EXPECT_EQ(tree.first_row, 2u);
    tree.scroll_tree(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(tree.first_row, 0u);
    tree.scroll_tree(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(tree.first_row, 4u);

    // The bound follows the new height with no draw in between; once every row fits, the largest
    // first row is 0.
    tree.rect.y1 = 1000;  // everything fits: scrolling keeps the first row at the top
    tree.first_row = 0;
    tree.scroll_tree(3);
    EXPECT_EQ(tree.first_row, 0u);
}

// The sample session is connected and is shared by both cases, and each case starts from page
// offset 40. A width of 819.5 closes the sidebar while 820 does not, so the cut-off lies between
// them.
TEST(SchemaTreeSelect, SelectingATableRequestsItsPageAndClosesTheSidebarOnlyWhenNarrow) {
    SessionState session = SessionState::new_sample();
    ASSERT_TRUE(session.connected);
    SchemaTree tree;
    tree.rect = {0, 0, 268, 800};

    struct Case {
        double window_width;
        bool close_sidebar;
    };
    for (const Case& c : {Case{819.5, true}, Case{820, false}}) {
        SCOPED_TRACE(c.window_width);
        session.page_offset = 40;
        const TreeHitEffect effect =
            apply_tree_hit(tree, session, SelectTable{"main", "albums"}, c.window_width);
        EXPECT_EQ(effect.close_sidebar, c.close_sidebar);
        ASSERT_TRUE(session.selected_table.has_value());
        EXPECT_EQ(*session.selected_table, (TableRef{"main", "albums"}));
        EXPECT_EQ(session.page_offset, 0u);
        ASSERT_TRUE(tree.selected_table.has_value());
        EXPECT_EQ(*tree.selected_table, (TableRef{"main", "albums"}));
        const std::uint64_t generation = session.data_generation;
        // Waiting for replies shows that selecting a table sent a page request: the data
        // generation increases, and the result's first column is albums' key.
        session.pump_replies_blocking();
        EXPECT_GT(session.data_generation, generation);
        ASSERT_TRUE(session.data_result.has_value());
        EXPECT_FALSE(session.data_result->rows.empty());
        EXPECT_EQ(session.data_result->columns.front(), "album_id");
    }
    // Toggles neither select nor close.
    const TreeHitEffect toggle = apply_tree_hit(tree, session, ToggleTable{"main", "artists"}, 500);
    EXPECT_FALSE(toggle.close_sidebar);
    EXPECT_TRUE(tree.expanded_tables.contains({"main", "artists"}));
    EXPECT_EQ(*tree.selected_table, (TableRef{"main", "albums"}));
}

}  // namespace
}  // namespace db_client
