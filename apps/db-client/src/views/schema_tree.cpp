// Index: labels, flattening, drawing, hits and scrolling, applying a hit.
#include "views/schema_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/hash_mixer.h"
#include "common/utf8.h"
#include "vesk_ui/painter.h"
#include "views/data_view_palette.h"
#include "views/scroll.h"
#include "views/type_badge.h"

namespace db_client {

namespace {

// Window widths below this make `apply_tree_hit` ask for the sidebar to close after a table is
// selected; for example a width of 800 closes it and 820 does not.
constexpr double kNarrowWindowWidth = 820;
// Presses on a table row left of `rect.x0` plus this width toggle the table's column list instead
// of selecting it. The strip covers the expander arrow drawn at `x0 + 18`.
constexpr double kExpanderStripWidth = 30.8;

// True for the code points with Unicode's White_Space property: the ASCII controls tab through
// carriage return, space, next line, no-break space and the wider spaces and separators above
// them.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text before the first white-space character.
std::string_view first_word(std::string_view text) {
    // Walks the text by decoded UTF-8 characters so that multi-byte spaces such as U+3000 end the
    // word too. The returned prefix is cut at the byte offset `i` where that space starts.
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t len = utf8_decode_at(text, i, c);
        // When no character decodes at `i`, the byte is skipped and counted as part of the word,
        // so one bad byte does not end the scan.
        if (len == 0) {
            ++i;
            continue;
        }
        if (is_unicode_space(c)) return text.substr(0, i);
        i += len;
    }
    // No white space was found, so the whole text is the word; an empty text gives an empty word.
    return text;
}

// The badge colour of a column row: the category of the table's column named by the label's first word;
// muted when the table or the column is not in the catalog.
vesk_ui::Color column_badge_color(const TableInfo* table, const TreeColumnRow& row,
                                  const vesk_ui::Theme& theme) {
    // `table` is null when the row's catalog entry is gone or renamed. The label's first word is
    // the column name, because `tree_column_label` starts with it.
    if (table != nullptr) {
        const std::string_view name = first_word(row.label);
        for (const ColumnInfo& column : table->columns) {
            if (column.name == name) return category_color(column.category, theme);
        }
    }
    return theme.colors.text_muted;
}

// The catalog entries a row was flattened from, when the catalog still holds them.
const SchemaInfo* source_schema(const Catalog& catalog, const TreeRowSource& source) {
    // `paint` passes `TreeRowSource{catalog.size()}` when `row_sources` is shorter than `rows`,
    // and that index fails this check.
    return source.schema < catalog.size() ? &catalog[source.schema] : nullptr;
}
const TableInfo* source_table(const Catalog& catalog, const TreeRowSource& source, std::string_view name) {
    const SchemaInfo* schema = source_schema(catalog, source);
    // The name check catches a catalog edited in place whose indices now point at another table.
    // Callers then get null and draw the row without catalog details.
    if (schema == nullptr || source.table >= schema->tables.size()) return nullptr;
    const TableInfo& table = schema->tables[source.table];
    return table.name == name ? &table : nullptr;
}

// Lowers ASCII letters only. Bytes of multi-byte UTF-8 pass unchanged, so non-ASCII letters match
// only in the same case.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Half the band's smaller side, capped at 5. A 24-high band gets min(12, 5) = 5, and a 6-high band
// gets 3.
double band_radius(const vesk_ui::Rect& r) {
    return std::min(std::min(r.width(), r.height()) / 2, 5.0);
}

}  // namespace

// Case-insensitive substring search that tries each start offset. For example "Ord" matches
// "customer_orders" at offset 9. An empty filter matches every name, and a filter longer than the
// name matches none.
bool tree_filter_matches(std::string_view name, std::string_view filter) {
    if (filter.empty()) return true;
    if (filter.size() > name.size()) return false;
    for (std::size_t start = 0; start + filter.size() <= name.size(); ++start) {
        std::size_t i = 0;
        while (i < filter.size() && ascii_lower(name[start + i]) == ascii_lower(filter[i])) ++i;
        if (i == filter.size()) return true;
    }
    return false;
}

// ---- Labels ---------------------------------------------------------------------------------------

std::string tree_column_label(const ColumnInfo& column) {
    // Builds the name, then "  PK" for a primary key or " ·" for NOT NULL, then two spaces and the
    // type, e.g. "id  PK  integer". `first_word` depends on the name coming first.
    std::string label = column.name;
    if (column.primary_key) {
        label += "  PK";
    } else if (column.not_null) {
        label += " ·";
    }
    label += "  ";
    label += column.data_type;
    return label;
}

// ---- Flattening -------------------------------------------------------------------------------------

void SchemaTree::flatten(const Catalog& catalog) {
    // `rows` and `row_sources` are rebuilt in lockstep. `row_sources[i]` holds the schema, table
    // and column indices of `rows[i]` in `catalog`, which `paint` resolves through `source_schema`
    // and `source_table`.
    rows.clear();
    row_sources.clear();
    listed_tables = 0;
    const bool filtering = !filter.empty();
    for (std::size_t s = 0; s < catalog.size(); ++s) {
        const SchemaInfo& schema = catalog[s];
        // While filtering, a schema with no matching table is left out entirely.
        const bool any_match = !filtering || std::any_of(schema.tables.begin(), schema.tables.end(),
                                                         [&](const TableInfo& table) {
                                                             return tree_filter_matches(table.name, filter);
                                                         });
        if (!any_match) continue;
        rows.emplace_back(TreeSchemaRow{schema.name});
        row_sources.push_back({s});
        // While filtering, a matching schema lists its tables whether or not it is expanded; table
        // expansion still applies below.
        if (!filtering && !expanded_schemas.contains(schema.name)) continue;
        for (std::size_t t = 0; t < schema.tables.size(); ++t) {
            const TableInfo& table = schema.tables[t];
            if (!tree_filter_matches(table.name, filter)) continue;
            rows.emplace_back(TreeTableRow{schema.name, table.name});
            row_sources.push_back({s, t});
            // Counts only table rows that passed the filter, including tables of collapsed schemas
            // when filtering.
            ++listed_tables;
            if (!expanded_tables.contains({schema.name, table.name})) continue;
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const ColumnInfo& column = table.columns[c];
                rows.emplace_back(TreeColumnRow{schema.name, table.name, tree_column_label(column),
                                                category_glyph(column.category)});
                row_sources.push_back({s, t, c});
            }
        }
    }
}

void SchemaTree::set_filter(std::string_view text) {
    // Setting the same filter again keeps the scroll position. A new filter returns to the top,
    // since the row list changes.
    if (text == filter) return;
    filter = text;
    first_row = 0;
}

bool SchemaTree::lists_tables_of(const std::string& name) const {
    // Follows the same rule as `flatten`, so the arrow shows ▾ exactly when the schema's tables
    // are listed.
    return !filter.empty() || expanded_schemas.contains(name);
}

std::size_t SchemaTree::visible_row_count() const {
    // Counts whole row bands below the header. For example a height of 300, a header of 26 and
    // rows of 24 give 274 / 24 = 11.4, so 11 rows.
    return floor_to_index((rect.height() - header_height) / row_height);
}

// ---- Drawing ----------------------------------------------------------------------------------------

void SchemaTree::draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
                      const vesk_ui::Theme& theme, const SessionState& session) {
    // Draws from the session's catalog only.
    draw(scene, transform, text, theme, session.catalog);
}

void SchemaTree::draw(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
                      const vesk_ui::Theme& theme, const Catalog& catalog) {
    // Clearing the key forces a fresh flatten on every draw. The key in `prepare` hashes list
    // addresses, sizes and names and would miss other in-place edits.
    flattened_inputs = 0;  // the caller may have edited the catalog in place
    prepare(text, catalog);
    paint(scene, transform, text, theme, catalog);
}

void SchemaTree::prepare(const vesk_ui::TextRenderer& text, const Catalog& catalog) {
    // Row height is the measured "Ag" height at 12.5 px plus 8, at least 24; the header is the 10
    // px height plus 12, at least 26. `visible_row_count`, `paint` and `tree_hit` read these
    // values.
    row_height = std::max(text.measure("Ag", 12.5).height + 8, 24.0);
    header_height = std::max(text.measure("Ag", 10).height + 12, 26.0);
    // What the flattened rows depend on: the identity and length of the catalog's lists (a newly loaded
    // catalog brings new lists), the schema names, the expansion sets and the filter. It walks the schemas
    // and the expansion sets, never the tables, so it stays cheap with thousands of tables.
    HashMixer inputs;
    inputs.add_address(catalog.data());
    inputs.add(std::uint64_t{catalog.size()});
    for (const SchemaInfo& schema : catalog) {
        inputs.add(schema.name);
        inputs.add_address(schema.tables.data());
        inputs.add(std::uint64_t{schema.tables.size()});
    }
    for (const std::string& name : expanded_schemas) inputs.add(name);
    // Only the pair count and contents are mixed in, while schema names are added without their
    // count.
    inputs.add(std::uint64_t{expanded_tables.size()});
    for (const auto& [schema, table] : expanded_tables) {
        inputs.add(schema);
        inputs.add(table);
    }
    inputs.add(filter);
    // Never 0, which stands for "not flattened yet".
    const std::uint64_t key = inputs.value() == 0 ? 1 : inputs.value();
    if (key == flattened_inputs) return;
    flattened_inputs = key;
    flatten(catalog);
}

void SchemaTree::paint(vesk_ui::Scene& scene, vesk_ui::Transform transform, const vesk_ui::TextRenderer& text,
                       const vesk_ui::Theme& theme, const Catalog& catalog) const {
    using vesk_ui::Rect;
    vesk_ui::Painter p(scene, text, transform);

    const vesk_ui::Colors& colors = theme.colors;
    const DataViewPalette palette = DataViewPalette::from_theme(theme);
    const auto [x0, y0, x1, y1] = rect;

    // Draws `s` at `x` (or with its right edge at `x` when `right_aligned`), centred in the band at `top`.
    auto label = [&](std::string_view s, double x, double top, double band, double size, vesk_ui::Color color,
                     bool right_aligned = false) {
        const vesk_ui::Size m = text.measure(s, size);
        p.text(s, {right_aligned ? x - m.width : x, top + (band - m.height) / 2}, size, color);
    };

    label("SCHEMA", x0 + 14, y0, header_height, 10, colors.text_muted);

    const std::size_t visible = visible_row_count();
    // Stops at the page size or the end of the rows. The floor in `visible_row_count` leaves a
    // partly fitting bottom row undrawn.
    for (std::size_t k = 0; k < visible && first_row + k < rows.size(); ++k) {
        const TreeRow& row = rows[first_row + k];
        const TreeRowSource source =
            first_row + k < row_sources.size() ? row_sources[first_row + k] : TreeRowSource{catalog.size()};
        const double top = y0 + header_height + static_cast<double>(k) * row_height;
        const Rect band{x0 + 4, top, x1 - 4, top + row_height};
        // `pointer` is compared against `rect` coordinates before `transform` is applied, the same
        // space `tree_hit` uses.
        const bool hovered = band.contains(pointer);

        if (const auto* schema = std::get_if<TreeSchemaRow>(&row)) {
            const bool expanded = lists_tables_of(schema->schema);
            label(expanded ? "▾" : "▸", x0 + 8, top, row_height, 11, colors.text_muted);
            label(schema->schema, x0 + 24, top, row_height, 12.5, colors.text);
            const SchemaInfo* info = source_schema(catalog, source);
            // Shows 0 tables when the schema's catalog entry cannot be found.
            const std::size_t count = info != nullptr ? info->tables.size() : 0;
            label(std::to_string(count), x1 - 12, top, row_height, 11, colors.text_muted, true);
        } else if (const auto* table = std::get_if<TreeTableRow>(&row)) {
            // The selection fill takes precedence over the hover fill.
            const bool selected = selected_table && selected_table->schema == table->schema &&
                                  selected_table->table == table->table;
            if (selected) {
                p.fill_rounded_rect(band, band_radius(band), palette.selection);
            } else if (hovered) {
                p.fill_rounded_rect(band, band_radius(band), palette.hover);
            }
            const TableInfo* info = source_table(catalog, source, table->table);
            const bool is_view = info != nullptr && info->is_view;
            const bool expanded = expanded_tables.contains({table->schema, table->table});
            label(expanded ? "▾" : "▸", x0 + 18, top, row_height, 10, colors.text_muted);
            label(is_view ? "◫" : "▦", x0 + 32, top, row_height, 12,
                  is_view ? colors.accent : colors.primary);
            // Leaves 94 px for the expander, icon and row count, and never elides below 24 px.
            label(text.elide_to_width(table->table, 12.5, std::max(x1 - x0 - 94, 24.0)), x0 + 50, top,
                  row_height, 12.5, colors.text);
            // The row-count label is drawn only when the catalog still holds the table and
            // `row_count_label` gives a value.
            if (const auto rows = info != nullptr ? row_count_label(*info) : std::nullopt) {
                label(*rows, x1 - 14, top, row_height, 10.5, colors.text_muted, true);
            }
        } else if (const auto* column = std::get_if<TreeColumnRow>(&row)) {
            if (hovered) p.fill_rounded_rect(band, band_radius(band), palette.hover);
            draw_category_badge(
                p, theme, x0 + 34, top, row_height,
                column_badge_color(source_table(catalog, source, column->table), *column, theme),
                column->glyph);
            label(text.elide_to_width(column->label, 11.5, std::max(x1 - x0 - 68, 24.0)), x0 + 58, top,
                  row_height, 11.5, colors.text_muted);
        }
    }
}

// ---- Hits and scrolling -----------------------------------------------------------------------------

std::optional<TreeHit> SchemaTree::tree_hit(double x, double y) const {
    // Points outside the tree or on its header hit nothing.
    if (!rect.contains({x, y}) || y < rect.y0 + header_height) return std::nullopt;
    const std::size_t offset = floor_to_index((y - rect.y0 - header_height) / row_height);
    // Saturates instead of wrapping on overflow; the saturated index then fails the bounds check
    // below.
    const std::size_t r = offset > std::numeric_limits<std::size_t>::max() - first_row
                              ? std::numeric_limits<std::size_t>::max()
                              : offset + first_row;
    if (r >= rows.size()) return std::nullopt;
    const TreeRow& row = rows[r];
    // A press anywhere on a schema row toggles it.
    if (const auto* schema = std::get_if<TreeSchemaRow>(&row)) return ToggleSchema{schema->schema};
    if (const auto* table = std::get_if<TreeTableRow>(&row)) {
        if (x < rect.x0 + kExpanderStripWidth) return ToggleTable{table->schema, table->table};
        return SelectTable{table->schema, table->table};
    }
    // Every other row is a column row, and pressing one selects its table.
    const auto& column = std::get<TreeColumnRow>(row);
    return SelectTable{column.schema, column.table};
}

void SchemaTree::toggle_schema(const std::string& name) {
    // `erase` returns 0 when the schema was collapsed, so it is then inserted; each call flips the
    // state.
    if (!expanded_schemas.erase(name)) expanded_schemas.insert(name);
}

void SchemaTree::toggle_table(const std::string& schema, const std::string& table) {
    std::pair<std::string, std::string> key{schema, table};
    // Same toggle keyed by the (schema, table) pair; the key is moved in only when inserting.
    if (!expanded_tables.erase(key)) expanded_tables.insert(std::move(key));
}

// Expands without toggling, so repeated calls keep the schema open.
void SchemaTree::expand_schema(const std::string& name) {
    expanded_schemas.insert(name);
}

void SchemaTree::set_selected_table(std::string schema, std::string table) {
    selected_table = TableRef{std::move(schema), std::move(table)};
}

void SchemaTree::scroll_tree(std::int64_t delta) {
    // Clamping is left to `scrolled_first_row`, using the flattened row count and the page size,
    // so the result depends on the last flatten.
    first_row = scrolled_first_row(first_row, delta, rows.size(), visible_row_count());
}

// ---- Applying a hit ---------------------------------------------------------------------------------

TreeHitEffect apply_tree_hit(SchemaTree& tree, SessionState& session, const TreeHit& hit,
                             double window_width) {
    // Toggles leave the effect at its defaults; only a selection can close the sidebar.
    TreeHitEffect effect;
    if (const auto* schema = std::get_if<ToggleSchema>(&hit)) {
        tree.toggle_schema(schema->schema);
    } else if (const auto* table = std::get_if<ToggleTable>(&hit)) {
        tree.toggle_table(table->schema, table->table);
    } else if (const auto* select = std::get_if<SelectTable>(&hit)) {
        // The session's selection is updated first, then the tree's highlight, which `paint`
        // compares by schema and table name.
        session.select_table(select->schema, select->table);
        tree.set_selected_table(select->schema, select->table);
        effect.close_sidebar = window_width < kNarrowWindowWidth;
    }
    return effect;
}

}  // namespace db_client
