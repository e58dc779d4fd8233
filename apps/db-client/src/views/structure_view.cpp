/*
 * Records one table's structure into a scene: a title line, then COLUMNS, KEYS and INDEXES
 * sections laid out as small tables. StructurePainter keeps a running y that each title, header,
 * row and gap pushes down, so sections stack in the order record_sections calls them. Each draw
 * runs record_sections twice: once into a scratch scene to learn the content height, then into the
 * real scene, either unclipped or clipped and shifted up by the clamped scroll. The References
 * cells of foreign keys are returned as press targets, and only those inside the area are kept.
 * The scrollbar helpers share scrollbar_thumb, so a press on the track maps back to the same thumb
 * geometry that is drawn.
 */
#include "views/structure_view.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_ui/painter.h"
#include "views/data_view_palette.h"
#include "views/type_badge.h"

namespace db_client {

namespace {

// Gap between a column's offset and its text, and again before the next column's offset, so a
// cell's band is the column span less 6 on each side.
constexpr double kCellInset = 6;
constexpr double kSectionGap = 18;
// The badge's left edge from the area's left; it sits inside the Name column, just before Type's
// default offset of 200.
constexpr double kBadgeOffset = 178;
constexpr double kMinLastColumn = 160;  // the Default column keeps at least this when Type widens
// Measured only for its height at each text size the metrics need.
constexpr std::string_view kSampleText = "Ag";

// Heights measured once per draw.
struct StructureMetrics {
    double row;
    double band;
    double title;
    double section_title;
};

// Each height is the measured text height plus padding, with a floor: a 15 px line at 12.5 gives
// max(15 + 10, 26) = 26 for a row.
StructureMetrics measure_metrics(const vesk_ui::TextRenderer& text) {
    auto h = [&](double size) { return text.measure(kSampleText, size).height; };
    return {std::max(h(12.5) + 10, 26.0), std::max(h(11.5) + 12, 28.0), std::max(h(16) + 10, 30.0),
            std::max(h(11) + 4, 18.0)};
}

// A section's column title and its offset from the area's left edge.
struct ColumnTitle {
    std::string_view title;
    double offset;
};

// Offsets are from the area's left edge; a cell runs from its offset plus kCellInset to the next
// offset minus kCellInset.
constexpr ColumnTitle kColumnsSection[] = {
    {"Name", 0}, {"Type", 200}, {"Null", 360}, {"Key", 430}, {"Default", 510}};
constexpr ColumnTitle kKeysSection[] = {{"Constraint", 0}, {"Column", 220}, {"References", 360}};
constexpr ColumnTitle kIndexesSection[] = {{"Index", 0}, {"Unique", 240}, {"Columns", 330}};

// Records one section at a time, advancing `y` as it goes.
class StructurePainter {
  public:
    // `scroll` starts y above area.y0, so with scroll 120 the title is recorded 120 above the area
    // and the caller's clip hides it.
    StructurePainter(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
                     const vesk_ui::Theme& theme, const vesk_ui::Rect& area, double scroll = 0)
        : painter_(scene, text, transform),
          theme_(theme),
          palette_(DataViewPalette::from_theme(theme)),
          metrics_(measure_metrics(text)),
          area_(area),
          y_(area.y0 - scroll) {}

    const vesk_ui::Colors& colors() const { return theme_.colors; }
    double x0() const { return area_.x0; }
    double width() const { return area_.x1 - area_.x0; }
    double y() const { return y_; }
    vesk_ui::Painter& painter() { return painter_; }

    void title(const std::string& title) {
        painter_.text(title, {area_.x0 + 4, y_}, 16, colors().text);
        y_ += metrics_.title;
    }

    void gap() { y_ += kSectionGap; }

    // One line of text in place of a section, such as the reason a section could not be read.
    void message(std::string_view s, vesk_ui::Color color) {
        // Limited to the area's width less 4 px on each side.
        painter_.text(s, {area_.x0 + 4, y_}, 12.5, color, area_.x1 - area_.x0 - 8);
        y_ += metrics_.row;
    }

    // The section title, then the band of column titles with its bottom rule; rows follow under the band.
    void section_header(std::string_view title, std::span<const ColumnTitle> columns) {
        painter_.text(title, {area_.x0, y_}, 11, colors().text_muted);
        // The band starts below the section title; y ends on the band's bottom rule so the first
        // row begins under it.
        const double band_top = y_ + metrics_.section_title;
        const double band_bottom = band_top + metrics_.band;
        painter_.fill_rect(vesk_ui::Rect{area_.x0, band_top, area_.x1, band_bottom}, palette_.header);
        for (const ColumnTitle& column : columns) {
            centred(column.title, area_.x0 + column.offset + kCellInset, band_top, metrics_.band, 11.5,
                    colors().text);
        }
        painter_.line(vesk_ui::Point{area_.x0, band_bottom}, vesk_ui::Point{area_.x1, band_bottom},
                      colors().outline, 1);
        y_ = band_bottom;
    }

    // Starts a row band (shaded when `striped`); returns its top.
    double begin_row(bool striped) {
        const double top = y_;
        if (striped) {
            // The stripe covers the full area width, not only the cells.
            painter_.fill_rect(vesk_ui::Rect{area_.x0, top, area_.x1, top + metrics_.row}, palette_.stripe);
        }
        y_ += metrics_.row;
        return top;
    }

    // Cell `index` of a section row, under its column title; returns the cell's band, which ends where the
    // next column starts (the last at the area's right edge). With `fit`, text wider than the band is cut
    // with "…"; other cells may run into the next column's empty margin as their titles do.
    vesk_ui::Rect cell(double top, std::span<const ColumnTitle> section, std::size_t index,
                       std::string_view s, vesk_ui::Color color, bool fit = false) {
        const double left = area_.x0 + section[index].offset + kCellInset;
        // Example with default offsets: the Type cell (index 1) spans x0 + 206 to x0 + 354, 148
        // wide; the last column ends 6 before the right edge.
        const double right = index + 1 < section.size() ? area_.x0 + section[index + 1].offset - kCellInset
                                                        : area_.x1 - kCellInset;
        // max keeps the width at zero or more when the area ends before the last column's offset.
        const vesk_ui::Rect band{left, top, std::max(left, right), top + metrics_.row};
        // Empty text draws nothing but still returns the band.
        if (s.empty()) return band;
        if (!fit) {
            centred(s, left, top, metrics_.row, 12.5, color);
        } else {
            // Cut to the band's width at the same size it is drawn with.
            centred(painter_.text_renderer().elide_to_width(s, 12.5, band.width()), left, top, metrics_.row,
                    12.5, color);
        }
        return band;
    }

    // Placed at a fixed offset; widening moves only Null and the columns after it, so the badge
    // stays in the Name column.
    void badge(double top, TypeCategory category) {
        draw_category_badge(painter_, theme_, area_.x0 + kBadgeOffset, top, metrics_.row,
                            category_color(category, theme_), category_glyph(category));
    }

  private:
    // Centres the text vertically by its measured height; x stays at the given left edge.
    void centred(std::string_view s, double x, double top, double height, double size, vesk_ui::Color color) {
        const double h = painter_.text_renderer().measure(s, size).height;
        painter_.text(s, {x, top + (height - h) / 2}, size, color);
    }

    vesk_ui::Painter painter_;
    // Held by reference, so the theme must outlive the painter; every painter here is a local of
    // one draw or measure call.
    const vesk_ui::Theme& theme_;
    DataViewPalette palette_;
    StructureMetrics metrics_;
    vesk_ui::Rect area_;
    // Top of the next thing to record; it starts at area.y0 - scroll and only grows.
    double y_;
};

// An empty list gives an empty string; {"a", "b"} with ", " gives "a, b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The columns section's titles for `table`: the Type column widens to its longest type while the area has
// room beside the later columns, so a type is cut only when the area really is too narrow for it.
std::array<ColumnTitle, std::size(kColumnsSection)> columns_section_for(StructurePainter& p,
                                                                        const TableInfo& table,
                                                                        double width) {
    std::array<ColumnTitle, std::size(kColumnsSection)> section{};
    std::copy(std::begin(kColumnsSection), std::end(kColumnsSection), section.begin());
    double widest = 0;
    for (const ColumnInfo& column : table.columns)
        widest = std::max(widest, p.painter().text_renderer().measure(column.data_type, 12.5).width);
    // The Type column's default span: 360 - 200 = 160.
    const double band = kColumnsSection[2].offset - kColumnsSection[1].offset;
    // How far the later columns may shift while Default keeps kMinLastColumn: a width of 800 gives
    // 800 - 510 - 160 = 130.
    const double room = std::max(0.0, width - kColumnsSection[4].offset - kMinLastColumn);
    // Example: a 200 px widest type needs 200 + 12 - 160 = 52 more, which fits in 130, so Null,
    // Key and Default move to 412, 482 and 562; a negative need clamps to 0 and the defaults stay.
    const double extra = std::clamp(widest + 2 * kCellInset - band, 0.0, room);
    // Shifting from index 2 on moves every column to the right of Type, so Type's own band grows
    // by `extra`.
    for (std::size_t i = 2; i < section.size(); ++i) section[i].offset += extra;
    return section;
}

void draw_columns(StructurePainter& p, const TableInfo& table, double width) {
    const auto section = columns_section_for(p, table, width);
    // The header and every row use these widened titles, so the cells line up under their titles.
    const std::span<const ColumnTitle> kColumnsSection(section);
    p.section_header("COLUMNS", kColumnsSection);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnInfo& column = table.columns[i];
        // Odd rows are shaded, so the first row under the header is plain.
        const double top = p.begin_row(i % 2 == 1);
        p.cell(top, kColumnsSection, 0, column.name, p.colors().text);
        p.badge(top, column.category);
        p.cell(top, kColumnsSection, 1, column.data_type, p.colors().text_muted, true);
        p.cell(top, kColumnsSection, 2, column.not_null ? "NOT NULL" : "nullable",
               column.not_null ? p.colors().accent_4 : p.colors().text_muted);
        // PK wins over FK; FK needs a foreign key whose column name matches exactly.
        if (column.primary_key) {
            p.cell(top, kColumnsSection, 3, "PK", p.colors().accent_3);
        } else if (std::ranges::find(table.foreign_keys, column.name, &ForeignKeyInfo::column) !=
                   table.foreign_keys.end()) {
            p.cell(top, kColumnsSection, 3, "FK", p.colors().accent);
        }
        // A column with no default leaves the Default cell empty.
        if (column.default_value)
            p.cell(top, kColumnsSection, 4, *column.default_value, p.colors().text_muted);
    }
}

void draw_keys(StructurePainter& p, const TableInfo& table, std::vector<ForeignKeyTarget>& targets) {
    // Primary-key rows come first, one per key column and all shaded; foreign-key rows follow
    // unshaded.
    p.section_header("KEYS", kKeysSection);
    for (const ColumnInfo& column : table.columns) {
        if (!column.primary_key) continue;
        const double top = p.begin_row(true);
        p.cell(top, kKeysSection, 0, "PRIMARY KEY", p.colors().accent_3);
        p.cell(top, kKeysSection, 1, column.name, p.colors().text);
        p.cell(top, kKeysSection, 2, "—", p.colors().text_muted);
    }
    for (const ForeignKeyInfo& key : table.foreign_keys) {
        const double top = p.begin_row(false);
        p.cell(top, kKeysSection, 0, "FOREIGN KEY", p.colors().accent);
        p.cell(top, kKeysSection, 1, key.column, p.colors().text);
        // The press target is the cell's whole band, not the text's extent.
        const vesk_ui::Rect target = p.cell(
            top, kKeysSection, 2, key.referenced_table + "." + key.referenced_column, p.colors().accent);
        targets.push_back({target, key.referenced_schema, key.referenced_table});
    }
}

void draw_indexes(StructurePainter& p, const TableInfo& table) {
    p.section_header("INDEXES", kIndexesSection);
    for (std::size_t i = 0; i < table.indexes.size(); ++i) {
        const IndexInfo& index = table.indexes[i];
        const double top = p.begin_row(i % 2 == 1);
        p.cell(top, kIndexesSection, 0, index.name, p.colors().text);
        p.cell(top, kIndexesSection, 1, index.unique ? "UNIQUE" : "—",
               index.unique ? p.colors().accent_2 : p.colors().text_muted);
        p.cell(top, kIndexesSection, 2, join(index.columns, ", "), p.colors().text_muted);
    }
}

}  // namespace

std::string structure_title(const TableInfo& table) {
    // Columns that could not be read have no count to show.
    const std::optional<std::string> rows = row_count_label(table);
    // When the columns could not be read, the title is the name alone, or the name with just the
    // row label.
    if (table.columns_error) return rows ? table.name + "   (" + *rows + " rows)" : table.name;
    // Example: table "t" with 4 columns and a row label of "120" gives "t   (4 columns, 120
    // rows)".
    std::string title = table.name + "   (" + std::to_string(table.columns.size()) + " columns";
    if (rows) title += ", " + *rows + " rows";
    title += ")";
    return title;
}

namespace {

// Records every section; returns the foreign-key targets wherever they fell.
std::vector<ForeignKeyTarget> record_sections(StructurePainter& painter, const TableInfo& table,
                                              const vesk_ui::Theme& theme) {
    std::vector<ForeignKeyTarget> targets;
    painter.title(structure_title(table));
    // A columns error replaces only the COLUMNS section with its text; KEYS and INDEXES still
    // follow from the same TableInfo.
    if (table.columns_error) {
        painter.message(*table.columns_error, theme.colors.accent_4);
    } else {
        draw_columns(painter, table, painter.width());
    }
    painter.gap();
    const bool has_primary_key = std::any_of(table.columns.begin(), table.columns.end(),
                                             [](const ColumnInfo& c) { return c.primary_key; });
    // KEYS and its gap are skipped when there is neither a primary-key column nor a foreign key.
    if (has_primary_key || !table.foreign_keys.empty()) {
        draw_keys(painter, table, targets);
        painter.gap();
    }
    // INDEXES has no trailing gap, so the final y is the bottom of the last index row, or of
    // whatever section came before.
    if (!table.indexes.empty()) draw_indexes(painter, table);
    return targets;
}

// The thumb of the scrollbar for content of `content_height` scrolled by `scroll` in `area`.
vesk_ui::Rect scrollbar_thumb(const vesk_ui::Rect& area, double content_height, double scroll) {
    const double track = area.height();
    // The thumb's length is the visible share of the track, at least 24: a 400 track over 1000 of
    // content gives 160.
    const double length = std::max(24.0, track * track / content_height);
    const double range = content_height - track;
    // The top moves over track - length as scroll goes from 0 to range: scroll 300 of range 600
    // puts it 120 below area.y0.
    const double top = area.y0 + (range > 0 ? scroll / range : 0) * (track - length);
    return {area.x1 - kStructureScrollbarWidth, top, area.x1, top + length};
}

}  // namespace

double structure_content_height(const vesk_ui::TextRenderer& text, const TableInfo& table) {
    // Recorded into a scratch scene, so the height is the drawing's own and cannot drift from it.
    vesk_ui::Scene scratch;
    // Heights come only from the text metrics, so this fixed theme and the 1000 width leave the
    // result unchanged.
    const vesk_ui::Theme theme = vesk_ui::Theme::light();
    StructurePainter painter(scratch, {}, text, theme, vesk_ui::Rect{0, 0, 1000, 0});
    record_sections(painter, table, theme);
    // y started at 0 with no scroll, so its end value is the whole height.
    return painter.y();
}

double clamped_structure_scroll(double offset, double content_height, double area_height) {
    // Example: 1000 of content in a 400 area clamps offsets to 0..600; 300 of content clamps every
    // offset to 0.
    return std::clamp(offset, 0.0, std::max(0.0, content_height - area_height));
}

double structure_scroll_at(double y, const vesk_ui::Rect& area, double content_height) {
    // Uses the same thumb length as drawing, so the thumb's middle lands under the press.
    const double length = scrollbar_thumb(area, content_height, 0).height();
    const double travel = area.height() - length;
    // A thumb that fills the track leaves nowhere to scroll.
    if (travel <= 0) return 0;
    // Example: area.y0 = 0, length 160, track 400 and y = 200 give (200 - 80) / 240 = 0.5, so
    // scroll 300 of 600, which scrollbar_thumb turns back into the same thumb.
    const double fraction = std::clamp((y - area.y0 - length / 2) / travel, 0.0, 1.0);
    return fraction * std::max(0.0, content_height - area.height());
}

std::vector<ForeignKeyTarget> draw_structure_view(vesk_ui::Scene& scene, vesk_ui::Transform transform,
                                                  const vesk_ui::TextRenderer& text,
                                                  const vesk_ui::Theme& theme, const vesk_ui::Rect& area,
                                                  const TableInfo& table, double scroll) {
    // Measured on every call; content that fits is drawn at full width with no clip, scroll or
    // scrollbar.
    const double content_height = structure_content_height(text, table);
    if (content_height <= area.height()) {
        StructurePainter painter(scene, transform, text, theme, area);
        return record_sections(painter, table, theme);
    }
    // Taller than the area: clipped to it, scrolled, with room for the scrollbar at the right.
    const double offset = clamped_structure_scroll(scroll, content_height, area.height());
    // The content narrows by the scrollbar plus a 4 px gap, so cells and targets stay clear of the
    // bar.
    const vesk_ui::Rect content{area.x0, area.y0, area.x1 - kStructureScrollbarWidth - 4, area.y1};
    StructurePainter painter(scene, transform, text, theme, content, offset);
    // The clip wraps only the sections; it is popped before the scrollbar is recorded.
    painter.painter().push_clip(area);
    std::vector<ForeignKeyTarget> targets = record_sections(painter, table, theme);
    painter.painter().pop();
    // Targets scrolled wholly above or below the area are dropped; a partly visible one keeps its
    // full rect.
    std::erase_if(targets, [&area](const ForeignKeyTarget& target) {
        return target.rect.y1 <= area.y0 || target.rect.y0 >= area.y1;
    });

    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    const vesk_ui::Rect track{area.x1 - kStructureScrollbarWidth, area.y0, area.x1, area.y1};
    // The track is recorded after the content, so it lies on top of it.
    painter.painter().fill_rounded_rect(track, kStructureScrollbarWidth / 2, palette.stripe);
    painter.painter().fill_rounded_rect(scrollbar_thumb(area, content_height, offset),
                                        kStructureScrollbarWidth / 2, theme.colors.text_muted);
    return targets;
}

}  // namespace db_client
