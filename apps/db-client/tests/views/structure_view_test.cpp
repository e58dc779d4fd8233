// Table structure view: title, sections, key rows, index columns and striping.
#include "views/structure_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "views/data_view_palette.h"
#include "views/schema_tree.h"

namespace db_client {
namespace {

using vesk_ui::Rect;
using vesk_ui::Scene;
namespace cmd = vesk_ui::cmd;

// Builds a ColumnInfo from its parts; default_value stays empty unless one is given.
ColumnInfo column(std::string name, std::string type, TypeCategory category, bool not_null, bool primary_key,
                  std::optional<std::string> default_value = std::nullopt) {
    ColumnInfo c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.category = category;
    c.not_null = not_null;
    c.primary_key = primary_key;
    c.default_value = std::move(default_value);
    return c;
}

// A junction table: a composite primary key whose parts are also foreign keys, and two indexes.
TableInfo playlist_tracks() {
    TableInfo t;
    t.name = "playlist_track";
    t.row_count = 120;
    // note sits between the two primary-key columns, so the KEYS rows must list only flagged
    // columns, in column order.
    t.columns = {column("playlist_id", "INTEGER", TypeCategory::Integer, true, true),
                 column("note", "TEXT", TypeCategory::Text, false, false, "'none'"),
                 column("track_id", "INTEGER", TypeCategory::Integer, true, true),
                 column("added", "DATETIME", TypeCategory::DateTime, false, false)};
    // Fields in order: the local column, the referenced table and column, then the schema. The
    // targets test reads billing back as the schema and owners as the table.
    t.foreign_keys = {{"playlist_id", "playlists", "playlist_id", "main"},
                      {"track_id", "tracks", "track_id", "main"}};
    // Each index is a name, a unique flag and its columns. The unique one spans two columns, drawn
    // joined as "playlist_id, track_id".
    t.indexes = {{"idx_track", false, {"track_id"}},
                 {"pk_playlist_track", true, {"playlist_id", "track_id"}}};
    return t;
}

// Picks the commands holding one variant alternative out of the scene, keeping drawing order, so
// tests can index fills, badges or lines by position.
template <typename T>
std::vector<const T*> commands_of(const Scene& scene) {
    std::vector<const T*> out;
    for (const auto& command : scene.commands()) {
        if (const auto* c = std::get_if<T>(&command)) out.push_back(c);
    }
    return out;
}

// Shares one renderer and theme. The palette is derived from the same theme so header and stripe
// fills can be compared with it. The area is 800 wide and 650 high from (100, 50).
class StructureViewTest : public ::testing::Test {
  protected:
    vesk_ui::TextRenderer text;
    vesk_ui::Theme theme = vesk_ui::Theme::light();
    DataViewPalette palette = DataViewPalette::from_theme(theme);
    Rect area{100, 50, 900, 700};

    // Draws with the default transform and scroll and returns the scene for inspection.
    Scene draw(const TableInfo& table) {
        Scene scene;
        draw_structure_view(scene, {}, text, theme, area, table);
        return scene;
    }
    // The height helpers mirror the view's sizing: a text height at some size plus padding, with a
    // floor. Rows, for example, are h(12.5) + 10 high, but never less than 26.
    double h(double size) const { return text.measure("Ag", size).height; }
    double row_height() const { return std::max(h(12.5) + 10, 26.0); }
    double band_height() const { return std::max(h(11.5) + 12, 28.0); }
    double title_height() const { return std::max(h(16) + 10, 30.0); }
    double section_title_height() const { return std::max(h(11) + 4, 18.0); }

    // The texts whose box starts at area x0 + offset + 6, in drawing order (one column of the tables).
    static std::vector<std::string> column_texts(const Scene& scene, double x) {
        std::vector<std::string> out;
        for (const cmd::Text* t : scene.texts()) {
            // An exact x match within 1e-6 picks one table column. The three tables put their
            // first column at the same x, so one list can run across all sections.
            if (std::abs(t->origin.x - x) < 1e-6) out.push_back(t->text);
        }
        return out;
    }
};

// The title joins name and counts with three spaces. A known row_count wins over row_estimate,
// which is shown with ≈ only when no count is known. The title is drawn at x0 + 4 on the area's
// top, in size 16.
TEST_F(StructureViewTest, TitleShowsTheColumnCountAndTheRowCountWhenKnown) {
    TableInfo table = playlist_tracks();
    EXPECT_EQ(structure_title(table), "playlist_track   (4 columns, 120 rows)");
    const Scene scene = draw(table);
    const cmd::Text* title = scene.find_text("playlist_track   (4 columns, 120 rows)");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->origin, (vesk_ui::Point{104, 50}));
    EXPECT_EQ(title->style.size, 16);
    EXPECT_EQ(title->color, theme.colors.text);
    table.row_count.reset();
    EXPECT_EQ(structure_title(table), "playlist_track   (4 columns)");
    EXPECT_NE(draw(table).find_text("playlist_track   (4 columns)"), nullptr);
    table.row_estimate = 9800;
    EXPECT_EQ(structure_title(table), "playlist_track   (4 columns, ≈9800 rows)");
    table.row_count = 120;
    EXPECT_EQ(structure_title(table), "playlist_track   (4 columns, 120 rows)") << "a count wins";
}

// Columns that could not be read (a view over a dropped table): no column count, the error in place of
// the COLUMNS section.
TEST_F(StructureViewTest, UnreadableColumnsShowTheirErrorInPlaceOfTheColumnsSection) {
    TableInfo broken;
    broken.name = "orphan";
    broken.is_view = true;
    broken.columns_error = "no such table: main.gone";
    // Without readable columns the title drops the column count. With a row count set, only the
    // rows appear in parentheses.
    EXPECT_EQ(structure_title(broken), "orphan");
    const Scene scene = draw(broken);
    EXPECT_NE(scene.find_text("orphan"), nullptr);
    const cmd::Text* error = scene.find_text("no such table: main.gone");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->color, theme.colors.accent_4);
    EXPECT_EQ(scene.find_text("COLUMNS"), nullptr);
    broken.row_count = 3;
    EXPECT_EQ(structure_title(broken), "orphan   (3 rows)");
}

TEST_F(StructureViewTest, ColumnsSectionShowsTypeNullabilityKeyAndDefault) {
    const Scene scene = draw(playlist_tracks());
    // 106 is offset 0 of each table plus the cell padding of 6, so it gathers the first column of
    // COLUMNS, KEYS and INDEXES, header titles included. The other COLUMNS offsets are Type 200,
    // Null 360, Key 430 and Default 510.
    EXPECT_EQ(column_texts(scene, 106),
              (std::vector<std::string>{"Name", "playlist_id", "note", "track_id", "added", "Constraint",
                                        "PRIMARY KEY", "PRIMARY KEY", "FOREIGN KEY", "FOREIGN KEY", "Index",
                                        "idx_track", "pk_playlist_track"}));
    EXPECT_EQ(column_texts(scene, 306),
              (std::vector<std::string>{"Type", "INTEGER", "TEXT", "INTEGER", "DATETIME"}));
    // Offset 360 is Null in COLUMNS and References in KEYS. Primary-key rows have no reference and
    // show a dash.
    EXPECT_EQ(column_texts(scene, 466),
              (std::vector<std::string>{"Null", "NOT NULL", "nullable", "NOT NULL", "nullable", "References",
                                        "—", "—", "playlists.playlist_id", "tracks.track_id"}));
    // Only key columns fill Key and only note has a default, so empty cells draw no text at all.
    EXPECT_EQ(column_texts(scene, 536), (std::vector<std::string>{"Key", "PK", "PK"}));
    EXPECT_EQ(column_texts(scene, 616), (std::vector<std::string>{"Default", "'none'"}));
    // Colours follow the value. NOT NULL uses accent_4, nullable and type names text_muted, PK and
    // PRIMARY KEY accent_3, and FOREIGN KEY accent.
    for (const cmd::Text* t : scene.texts()) {
        if (t->text == "NOT NULL") {
            EXPECT_EQ(t->color, theme.colors.accent_4);
        }
        if (t->text == "nullable") {
            EXPECT_EQ(t->color, theme.colors.text_muted);
        }
        if (t->text == "PK") {
            EXPECT_EQ(t->color, theme.colors.accent_3);
        }
        if (t->text == "PRIMARY KEY") {
            EXPECT_EQ(t->color, theme.colors.accent_3);
        }
        if (t->text == "FOREIGN KEY") {
            EXPECT_EQ(t->color, theme.colors.accent);
        }
        if (t->text == "INTEGER") {
            EXPECT_EQ(t->color, theme.colors.text_muted);
        }
    }
    // One badge per column at x0 + 178, in the category colour.
    const auto badges = commands_of<cmd::FillRoundedRect>(scene);
    // 278 is 100 + 178. Badges take their colour from the category: Integer accent, Text accent_3,
    // and DateTime an even mix of accent and accent_2.
    ASSERT_EQ(badges.size(), 4u);
    EXPECT_EQ(badges[0]->rect.x0, 278);
    EXPECT_EQ(badges[0]->color, theme.colors.accent);
    EXPECT_EQ(badges[1]->color, theme.colors.accent_3);
    EXPECT_EQ(badges[3]->color, vesk_ui::paint::mix(theme.colors.accent, theme.colors.accent_2, 0.5f));
}

// KEYS lists one PRIMARY KEY row per key column in column order, then one row per foreign key. Its
// Column cell sits at offset 220.
TEST_F(StructureViewTest, CompositePrimaryKeyListsOneRowPerKeyColumnBeforeForeignKeys) {
    const Scene scene = draw(playlist_tracks());
    EXPECT_EQ(column_texts(scene, 326),  // "Column" at offset 220
              (std::vector<std::string>{"Column", "playlist_id", "track_id", "playlist_id", "track_id"}));
}

TEST_F(StructureViewTest, IndexesListTheirColumnsAndUniqueness) {
    const Scene scene = draw(playlist_tracks());
    // Unique sits at offset 240 and Columns at 330. A non-unique index shows a dash, and a
    // multi-column index joins its names with a comma and a space.
    EXPECT_EQ(column_texts(scene, 346), (std::vector<std::string>{"Unique", "—", "UNIQUE"}));
    EXPECT_EQ(column_texts(scene, 436),
              (std::vector<std::string>{"Columns", "track_id", "playlist_id, track_id"}));
    EXPECT_EQ(scene.find_text("UNIQUE")->color, theme.colors.accent_2);
}

// Rebuilds where each section's first row starts from the fixture's height helpers. First comes
// the title, then per section its title and column band, four rows and an 18 gap. COLUMNS has four
// columns; KEYS has two primary-key rows and two foreign-key rows.
TEST_F(StructureViewTest, LayoutStripesRestartPerSectionAndKeyRowsFollowTheirKind) {
    const Scene scene = draw(playlist_tracks());
    const double row = row_height();
    const double band = band_height();
    const double header = section_title_height() + band;  // from a section's top to its first row

    double y = 50 + title_height();
    const double columns_top = y + header;
    // 18 is the gap after a section's last row. COLUMNS and KEYS both hold four rows here.
    y = columns_top + 4 * row + 18;
    const double keys_top = y + header;
    y = keys_top + 4 * row + 18;
    const double indexes_top = y + header;

    // Bands of column titles (header colour) and shaded rows (stripe colour), top to bottom.
    std::vector<std::pair<double, vesk_ui::Color>> fills;
    // Every fill spans the whole area width, so only its top and colour tell the fills apart.
    for (const cmd::FillRect* f : commands_of<cmd::FillRect>(scene)) {
        EXPECT_EQ(f->rect.x0, 100);
        EXPECT_EQ(f->rect.x1, 900);
        fills.emplace_back(f->rect.y0, f->color);
    }
    const std::vector<std::pair<double, vesk_ui::Color>> expected = {
        {columns_top - band, palette.header},
        {columns_top + 1 * row, palette.stripe},  // second column row
        {columns_top + 3 * row, palette.stripe},  // fourth column row
        {keys_top - band, palette.header},
        {keys_top + 0 * row, palette.stripe},  // both primary-key rows, no foreign-key row
        {keys_top + 1 * row, palette.stripe},
        {indexes_top - band, palette.header},
        {indexes_top + 1 * row, palette.stripe},  // restarts: the first index row is plain
    };
    // The exact count shows that unshaded rows draw no rect: in COLUMNS only odd rows counted from
    // zero are striped, while KEYS shades by kind.
    ASSERT_EQ(fills.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fills[i].first, expected[i].first, 1e-9);
        EXPECT_EQ(fills[i].second, expected[i].second);
    }

    const cmd::Text* section = scene.find_text("INDEXES");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->origin.x, 100);
    // A section title sits at x0, one section title plus one band above its first row, in size 11.
    EXPECT_NEAR(section->origin.y, indexes_top - header, 1e-9);
    EXPECT_EQ(section->style.size, 11);
    // Cells are centred in their rows; a rule closes each band of column titles.
    const cmd::Text* unique = scene.find_text("UNIQUE");
    // UNIQUE is in the second index row, so its top is indexes_top + row plus half the slack
    // between the row and text heights.
    EXPECT_NEAR(unique->origin.y, indexes_top + row + (row - unique->size.height) / 2, 1e-9);
    const auto lines = commands_of<cmd::Line>(scene);
    // One rule per band of column titles. The third closes the INDEXES band at its first row's
    // top, in the outline colour.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]->from, (vesk_ui::Point{100, indexes_top}));
    EXPECT_EQ(lines[2]->to, (vesk_ui::Point{900, indexes_top}));
    EXPECT_EQ(lines[2]->color, theme.colors.outline);
}

// A section is drawn only when it has rows. With neither keys nor indexes, KEYS and INDEXES are
// left out. A single foreign key brings KEYS back with its reference and no PRIMARY KEY row.
TEST_F(StructureViewTest, SectionsWithoutContentAreLeftOut) {
    TableInfo plain;
    plain.name = "notes";
    plain.columns = {column("body", "TEXT", TypeCategory::Text, false, false)};
    const Scene scene = draw(plain);
    EXPECT_NE(scene.find_text("COLUMNS"), nullptr);
    EXPECT_EQ(scene.find_text("KEYS"), nullptr);
    EXPECT_EQ(scene.find_text("INDEXES"), nullptr);

    plain.foreign_keys = {{"body", "other", "id", "main"}};  // a foreign key alone is enough for KEYS
    const Scene with_key = draw(plain);
    EXPECT_NE(with_key.find_text("KEYS"), nullptr);
    EXPECT_NE(with_key.find_text("other.id"), nullptr);
    EXPECT_EQ(with_key.find_text("PRIMARY KEY"), nullptr);
}

// A translate of (7, -3) must shift each text origin and fill rect by that amount. Both scenes
// must draw the same number of texts and fills, compared pairwise in order.
TEST_F(StructureViewTest, TransformMovesEveryCommand) {
    Scene plain;
    Scene moved;
    const TableInfo table = playlist_tracks();
    draw_structure_view(plain, {}, text, theme, area, table);
    draw_structure_view(moved, vesk_ui::Transform::translate(7, -3), text, theme, area, table);
    ASSERT_EQ(plain.texts().size(), moved.texts().size());
    for (std::size_t i = 0; i < plain.texts().size(); ++i) {
        EXPECT_EQ(moved.texts()[i]->origin,
                  (vesk_ui::Point{plain.texts()[i]->origin.x + 7, plain.texts()[i]->origin.y - 3}));
    }
    const auto a = commands_of<cmd::FillRect>(plain);
    const auto b = commands_of<cmd::FillRect>(moved);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(b[0]->rect, a[0]->rect.translate(7, -3));
}

// A table whose description is taller than the area: 61 columns, a long type, a foreign key in another
// schema and an index at the very end.
TableInfo wide_table() {
    // Sixty integer columns and one long-typed label make 61. The only key and index sit far down,
    // so the scroll decides whether they show.
    TableInfo t;
    t.name = "wide";
    for (int i = 0; i < 60; ++i)
        t.columns.push_back(column("c" + std::to_string(i), "integer", TypeCategory::Integer, false, false));
    t.columns[0].primary_key = true;
    t.columns.push_back(column("label", "character varying(255) with a very long type name",
                               TypeCategory::Text, false, false));
    t.foreign_keys = {{"c1", "owners", "id", "billing"}};
    t.indexes = {{"wide_last_index", false, {"c59"}}};
    return t;
}

TEST_F(StructureViewTest, ContentTallerThanTheAreaIsClippedScrolledAndGetsAScrollbar) {
    const TableInfo table = wide_table();
    const double content = structure_content_height(text, table);
    ASSERT_GT(content, area.height());
    // Scroll is clamped into [0, content - area height]: -5 gives 0, and 1e9 gives the largest
    // scroll.
    EXPECT_EQ(clamped_structure_scroll(-5, content, area.height()), 0);
    EXPECT_EQ(clamped_structure_scroll(1e9, content, area.height()), content - area.height());

    Scene top;
    // Content out of view is still emitted, under a single PushLayer clipped to the area. At
    // scroll 0 no foreign-key target comes back, since KEYS lies below the area.
    EXPECT_TRUE(draw_structure_view(top, {}, text, theme, area, table, 0).empty())
        << "the KEYS section lies below the area: no target to press";
    const auto layers = commands_of<cmd::PushLayer>(top);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->clip, area);
    const cmd::Text* below = top.find_text("wide_last_index");
    ASSERT_NE(below, nullptr);
    EXPECT_GT(below->origin.y, area.y1) << "below the clip at the top";

    Scene bottom;
    const std::vector<ForeignKeyTarget> targets =
        draw_structure_view(bottom, {}, text, theme, area, table, 1e9);
    const cmd::Text* last = bottom.find_text("wide_last_index");
    ASSERT_NE(last, nullptr) << "scrolled to the end, the last index shows";
    EXPECT_LT(last->origin.y + last->size.height, area.y1 + 1);
    ASSERT_EQ(targets.size(), 1u) << "at the end the KEYS section shows";
    EXPECT_GE(targets[0].rect.y0, area.y0);
    // The scrollbar's thumb sits at the bottom of its track at the right edge.
    const auto rounded = commands_of<cmd::FillRoundedRect>(bottom);
    ASSERT_GE(rounded.size(), 2u);
    EXPECT_EQ(rounded.back()->rect.x1, area.x1);
    EXPECT_DOUBLE_EQ(rounded.back()->rect.y1, area.y1);
    // structure_scroll_at maps a pointer y on the track to a scroll: the track's bottom gives the
    // largest scroll, its top zero.
    EXPECT_EQ(structure_scroll_at(area.y1, area, content), content - area.height());
    EXPECT_EQ(structure_scroll_at(area.y0, area, content), 0);

    // A table that fits is neither clipped nor given a scrollbar.
    Scene small = draw(playlist_tracks());
    EXPECT_TRUE(commands_of<cmd::PushLayer>(small).empty());
}

TEST_F(StructureViewTest, LongTypesAreCutOnlyWhenTheAreaIsTooNarrowAndForeignKeyColumnsAreMarked) {
    const TableInfo table = wide_table();
    const std::string long_type = table.columns.back().data_type;
    const double type_width = text.measure(long_type, 12.5).width;
    // A wide area: the Type column widens to the longest type and the later columns move right.
    area = {100, 50, 100 + 510 + type_width + 200, 5000};
    const double extra = type_width + 12 - 160;
    ASSERT_GT(extra, 0);
    const std::vector<std::string> whole = column_texts(draw(table), area.x0 + 200 + 6);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back(), long_type) << "room enough: shown whole";
    EXPECT_FALSE(column_texts(draw(table), area.x0 + 360 + extra + 6).empty()) << "Null moved right";

    // A narrow area: the Default column keeps its room and the type is cut to what is left.
    area = {100, 50, 900, 5000};
    const Scene scene = draw(table);
    const double narrow_extra = 800 - 510 - 160;
    const std::vector<std::string> types = column_texts(scene, area.x0 + 200 + 6);
    ASSERT_FALSE(types.empty());
    EXPECT_TRUE(types.back().ends_with("…")) << types.back();
    EXPECT_LE(text.measure(types.back(), 12.5).width, 360 + narrow_extra - 200 - 12);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], "Type");
    EXPECT_EQ(types[1], "integer") << "a short type is never cut";
    // The Key column has moved by the same 130, to offset 560. c0 shows PK, and c1, a foreign-key
    // column, shows FK.
    const std::vector<std::string> keys = column_texts(scene, area.x0 + 430 + narrow_extra + 6);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "PK"), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "FK"), 1) << "c1 is a foreign key, not a primary key";

    Scene scratch;
    // The one foreign key yields one target carrying its schema and table. The drawn reference
    // shows only owners.id, and the target rect covers that text.
    const std::vector<ForeignKeyTarget> targets = draw_structure_view(scratch, {}, text, theme, area, table);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].schema, "billing");
    EXPECT_EQ(targets[0].table, "owners");
    const cmd::Text* reference = scene.find_text("owners.id");
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(targets[0].rect.contains({reference->origin.x + 1, reference->origin.y + 1}));
}

}  // namespace
}  // namespace db_client
